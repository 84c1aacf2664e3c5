// The archive's base name and the output file names made from it.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "output/base_name.h"
#include "output/output_file.h"

namespace pallimor {
namespace {

// One row of the base name table. GoogleTest puts the label into the test's name, so labels must
// differ from one another and hold only letters, digits and underscores.
struct BaseNameCase {
  const char* label;
  std::string path;
  std::string expected;
};

class BaseNameTest : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(BaseNameTest, TakesFileNameUpToFirstFullStopUpperCased) {
  EXPECT_EQ(BaseName(GetParam().path), GetParam().expected);
}

// The name starts after the last slash, backslash or colon and stops at the first full stop from
// there: "x/y\\z:Mixed.GRP" leaves "Mixed.GRP" behind the colon, then "Mixed", then "MIXED". When
// nothing lies between those two points the result is an empty string. The bytes next to the range
// a to z, such as ` and {, must come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Paths, BaseNameTest,
    ::testing::Values(
        BaseNameCase{"first_full_stop_ends_it", "a.b.grp", "A"},
        BaseNameCase{"backslash_and_colon", "C:\\data\\face01.grp", "FACE01"},
        BaseNameCase{"slash", "/home/pallimor/face01.grp", "FACE01"},
        BaseNameCase{"last_of_mixed_separators", "x/y\\z:Mixed.GRP", "MIXED"},
        BaseNameCase{"drive_colon_only", "D:face02.grp", "FACE02"},
        BaseNameCase{"no_extension", "data/Face", "FACE"},
        BaseNameCase{"only_a_to_z_change", "dir/aZ09_-~[`{.grp", "AZ09_-~[`{"},
        BaseNameCase{"leading_full_stop", "dir/.hidden.grp", ""},
        BaseNameCase{"ends_with_separator", "dir/", ""},
        BaseNameCase{"empty", "", ""},
        // Shift-JIS 0x95 0x5C: the trail byte is a backslash and separates.
        BaseNameCase{"trail_byte_backslash_separates", "dir/\x95\x5C" "abc.grp", "ABC"},
        // Shift-JIS 0x82 0x61: the trail byte is upper-cased like 'a'.
        BaseNameCase{"trail_byte_a_to_z_upper_cased", "\x82\x61\x82\x7A.grp", "\x82\x41\x82\x5A"},
        BaseNameCase{"high_bytes_kept", "\xE3\x81\x82x.grp", "\xE3\x81\x82X"},
        // A Windows path in UTF-8, C:\データ\顔０１.grp: kana folder, a kanji and
        // full-width digits, none of whose bytes is a separator or a letter.
        BaseNameCase{"japanese_windows_path",
                     "C:\\\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\\\xE9\xA1\x94\xEF\xBC\x90\xEF\xBC\x91.grp",
                     "\xE9\xA1\x94\xEF\xBC\x90\xEF\xBC\x91"}),
    [](const auto& p) { return std::string(p.param.label); });

struct OutputNameCase {
  const char* label;
  std::string directory;
  std::string base;
  int number;
  std::string expected;
  // Last and defaulted because the rows are filled by position: those that leave it out ask for a
  // BMP file.
  ImageFormat format = ImageFormat::kBmp;
};

class OutputNameTest : public ::testing::TestWithParam<OutputNameCase> {};

TEST_P(OutputNameTest, AppendsNumberCharactersAndExtension) {
  const OutputNameCase& c = GetParam();
  std::array<char, kOutputNameBufferSize> name{};
  // std::nullopt means success; a problem ends the test here, before the name is compared.
  ASSERT_EQ(MakeOutputName(c.directory, c.base, c.number, c.format, name), std::nullopt);
  EXPECT_EQ(std::string(name.data()), c.expected);
}

// The first number character counts sixteens and runs on past F through the alphabet, the second
// is the remainder in hexadecimal: 382 is 23 * 16 + 14, which gives N and E, and 256 is 16 * 16 +
// 0, which gives G0. The directory goes in front as given, so it must bring its own separator.
INSTANTIATE_TEST_SUITE_P(
    Numbers, OutputNameTest,
    ::testing::Values(OutputNameCase{"first", "", "FACE01", 0, "FACE0100.BMP"},
                      OutputNameCase{"ten", "", "FACE01", 10, "FACE010A.BMP"},
                      OutputNameCase{"largest_hex", "", "FACE01", 255, "FACE01FF.BMP"},
                      OutputNameCase{"past_f_starts_at_g", "", "FACE01", 256, "FACE01G0.BMP"},
                      OutputNameCase{"last_image", "", "FACE01", 382, "FACE01NE.BMP"},
                      OutputNameCase{"in_a_folder", "out/sub/", "A", 0x3C, "out/sub/A3C.BMP"},
                      OutputNameCase{"empty_base", "out/", "", 1, "out/01.BMP"},
                      OutputNameCase{"png_first", "", "FACE01", 0, "FACE0100.PNG", ImageFormat::kPng},
                      OutputNameCase{"png_last_image", "out/a/", "FACE01", 382, "out/a/FACE01NE.PNG", ImageFormat::kPng}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(OutputNameLimits, LongestNameThatFitsHas255Bytes) {
  std::array<char, kOutputNameBufferSize> name{};
  // 249 bytes of base plus 6 for number and extension make 255.
  const std::string base(255 - 6, 'B');  // + "00.BMP"
  ASSERT_EQ(MakeOutputName("", base, 0, ImageFormat::kBmp, name), std::nullopt);
  EXPECT_EQ(std::string(name.data()).size(), kMaxOutputPathBytes);
  // The directory counts towards the limit: 1 + 249 + 6 is 256.
  EXPECT_EQ(MakeOutputName("d", base, 0, ImageFormat::kBmp, name), Problem::kNameTooLong)
      << "one byte more leaves no room for the NUL";
  EXPECT_EQ(MakeOutputName(std::string(300, 'd'), "A", 0, ImageFormat::kBmp, name), Problem::kNameTooLong);
}

// Accepted numbers end at 382, which passes in the table above; these two lie just outside either
// end of the range.
TEST(OutputNameLimits, RefusesNumbersNoArchiveHolds) {
  std::array<char, kOutputNameBufferSize> name{};
  EXPECT_EQ(MakeOutputName("", "A", -1, ImageFormat::kBmp, name), Problem::kCannotWrite);
  EXPECT_EQ(MakeOutputName("", "A", 383, ImageFormat::kBmp, name), Problem::kCannotWrite);
}

}  // namespace
}  // namespace pallimor
