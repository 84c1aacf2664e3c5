// archive.json: its exact text, both layouts read back as written, and each
// refusal naming the field at fault.

#include "pack/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <string>

namespace pallimor::pack {
namespace {

using Json = nlohmann::ordered_json;

// Values sit in the first and last header bytes and in the first and last palette entries, so text
// that is cut short or shifted shows up in a comparison. The numbers differ from one another, so
// two swapped fields are noticed as well.
ManifestImage SampleImage() {
  ManifestImage image;
  image.file = "FACE00.PNG";
  image.width = 3;
  image.height = 2;
  image.recordSize = 1158;
  image.chunkLength = 77;
  image.byte7 = 0x5A;
  image.secondWord = 0xA1000486;
  image.header[0] = 'T';
  image.header[127] = 0xFE;
  image.trailing = {0xAB, 0x01};
  image.palette[0] = 0x0A;
  image.palette[3] = 0x7F;
  // Byte 2 of entry 255, its blue: offset 1022 of the 1024 palette bytes.
  image.palette[4 * 255 + 2] = 0xC0;
  return image;
}

// The second image has no trailing bytes, so both a filled and an empty byte string are covered.
// `headerHigh` is set for the table layout only, because BothLayoutsReadBackAsWritten expects it
// back unchanged in either layout.
Manifest SampleManifest(Layout layout) {
  Manifest manifest;
  manifest.layout = layout;
  manifest.headerHigh = layout == Layout::kTable ? 0x0012 : 0;
  manifest.images = {SampleImage(), SampleImage()};
  manifest.images[1].file = "FACE01.PNG";
  manifest.images[1].trailing.clear();
  return manifest;
}

// Compares field by field, so that a failure points at the field that differs. The size check is
// an ASSERT because the loop indexes both lists by the same `k`; it ends this helper only, and the
// calling test goes on.
void ExpectSame(const Manifest& a, const Manifest& b) {
  EXPECT_EQ(a.layout, b.layout);
  EXPECT_EQ(a.headerHigh, b.headerHigh);
  ASSERT_EQ(a.images.size(), b.images.size());
  for (std::size_t k = 0; k < a.images.size(); ++k) {
    const ManifestImage& x = a.images[k];
    const ManifestImage& y = b.images[k];
    EXPECT_EQ(x.file, y.file);
    // The six numbers are compared as one tuple, so a difference in one of them fails the whole
    // comparison.
    EXPECT_EQ(std::tie(x.width, x.height, x.recordSize, x.chunkLength, x.byte7, x.secondWord),
              std::tie(y.width, y.height, y.recordSize, y.chunkLength, y.byte7, y.secondWord));
    EXPECT_EQ(x.header, y.header);
    EXPECT_EQ(x.trailing, y.trailing);
    EXPECT_EQ(x.palette, y.palette);
  }
}

// The text as a person reads it: the fields in their order, byte strings in
// lower-case hexadecimal, the header word's bytes 2 and 3 in file order.
TEST(ManifestTest, IsWrittenFieldByFieldInItsOrder) {
  Manifest manifest = SampleManifest(Layout::kTable);
  // One image is enough to fix the layout of the text, and it keeps the expected string short.
  manifest.images.resize(1);
  std::string palette;
  for (int e = 0; e < 256; ++e) {
    // Entry 0 holds 0A and 7F in its bytes 0 and 3, entry 255 holds C0 in its byte 2, and the
    // others stay zero.
    const char* entry = e == 0 ? "0a00007f" : e == 255 ? "0000c000" : "00000000";
    palette += std::string(e == 0 ? "" : ",\n") + "        \"" + entry + "\"";
  }
  // 128 bytes make 256 digits: 54 for 'T', 252 zeros for the 126 bytes between, and fe for the
  // last.
  const std::string header = "54" + std::string(252, '0') + "fe";
  // Byte strings are quoted, while single numbers are written in decimal: 0x5A becomes 90 and
  // 0xA1000486 becomes 2701132934. The header word 0x0012 appears as "1200", low byte first.
  const std::string expected =
      "{\n"
      "  \"format\": 1,\n"
      "  \"layout\": \"table\",\n"
      "  \"headerWord\": \"1200\",\n"
      "  \"images\": [\n"
      "    {\n"
      "      \"file\": \"FACE00.PNG\",\n"
      "      \"width\": 3,\n"
      "      \"height\": 2,\n"
      "      \"recordSize\": 1158,\n"
      "      \"chunkLength\": 77,\n"
      "      \"byte7\": 90,\n"
      "      \"secondWord\": 2701132934,\n"
      "      \"header\": \"" + header + "\",\n"
      "      \"trailing\": \"ab01\",\n"
      "      \"palette\": [\n" + palette + "\n"
      "      ]\n"
      "    }\n"
      "  ]\n"
      "}\n";
  // The whole text is compared, so a change in indentation, field order or the final newline fails
  // here too.
  EXPECT_EQ(WriteManifest(manifest), expected);
}

// Writes a sample in each layout, reads the text into a fresh manifest and compares the two.
TEST(ManifestTest, BothLayoutsReadBackAsWritten) {
  for (const Layout layout : {Layout::kTable, Layout::kConcatenated}) {
    const Manifest written = SampleManifest(layout);
    const std::string text = WriteManifest(written);
    // The concatenated layout has no table: nothing of one is written.
    EXPECT_EQ(text.find("byte7") == std::string::npos, layout == Layout::kConcatenated);
    Manifest read;
    const auto failure = ReadManifest(text, read);
    ASSERT_FALSE(failure) << failure->message;
    Manifest expected = written;
    // The concatenated text carries neither `byte7` nor `secondWord`, so they read back as 0
    // although the sample sets them. The expected copy is adjusted to match, and the other fields
    // must survive unchanged.
    if (layout == Layout::kConcatenated) {
      for (ManifestImage& image : expected.images) {
        image.byte7 = 0;
        image.secondWord = 0;
      }
    }
    ExpectSame(read, expected);
  }
}

// Each case spoils one field of a valid manifest; the message names it.
TEST(ManifestTest, RefusalsNameTheFieldAtFault) {
  // `spoil` edits the parsed JSON and `message` is the complete text expected. Some cases spoil
  // image 0 and others image 1, which shows that the index in the message follows the image at
  // fault. Near misses keep the rules apart: "zz000000" has the right length but wrong digits,
  // "000000" has valid digits but only six of them, and 65536 is one past the largest width.
  const struct {
    const char* what;
    std::function<void(Json&)> spoil;
    std::string message;
  } cases[] = {
      {"top level", [](Json& j) { j = Json::array(); }, "(top level): must be an object"},
      {"format", [](Json& j) { j["format"] = 2; }, "format: must be 1"},
      {"layout", [](Json& j) { j["layout"] = "tiles"; }, "layout: must be \"table\" or \"concatenated\""},
      {"header word", [](Json& j) { j["headerWord"] = "12"; }, "headerWord: must hold 2 bytes (4 hexadecimal digits)"},
      {"no images", [](Json& j) { j["images"] = Json::array(); }, "images: must hold from 1 to 383 images"},
      {"missing", [](Json& j) { j["images"][1].erase("width"); }, "images[1].width: missing"},
      {"negative", [](Json& j) { j["images"][0]["height"] = -1; }, "images[0].height: must be a whole number from 0 to 65535"},
      {"too wide", [](Json& j) { j["images"][0]["width"] = 65536; }, "images[0].width: must be a whole number from 0 to 65535"},
      {"fraction", [](Json& j) { j["images"][0]["byte7"] = 1.5; }, "images[0].byte7: must be a whole number from 0 to 255"},
      {"path", [](Json& j) { j["images"][0]["file"] = "../FACE00.PNG"; }, "images[0].file: must name a file in the folder itself"},
      {"short header", [](Json& j) { j["images"][0]["header"] = "00"; },
       "images[0].header: must hold 128 bytes (256 hexadecimal digits)"},
      {"odd digits", [](Json& j) { j["images"][0]["trailing"] = "abc"; },
       "images[0].trailing: must have an even number of hexadecimal digits"},
      {"palette size", [](Json& j) { j["images"][0]["palette"].erase(0); },
       "images[0].palette: must be an array of 256 entries"},
      {"palette digit", [](Json& j) { j["images"][1]["palette"][7] = "zz000000"; },
       "images[1].palette[7]: holds a character that is not a hexadecimal digit"},
      {"palette entry", [](Json& j) { j["images"][1]["palette"][7] = "000000"; },
       "images[1].palette[7]: must be 8 hexadecimal digits: red, green, blue, alpha"},
  };
  for (const auto& c : cases) {
    // Each case starts from a freshly written and parsed manifest, so no edit carries over into
    // the next.
    Json json = Json::parse(WriteManifest(SampleManifest(Layout::kTable)));
    c.spoil(json);
    Manifest read;
    const auto failure = ReadManifest(json.dump(), read);
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->failure.problem, Problem::kPackManifestInvalid) << c.what;
    EXPECT_EQ(failure->message, c.message) << c.what;
  }
  // Text cut off in the middle cannot come out of a JSON object's `dump`, so this refusal is
  // tested on a literal string. Its message names no field.
  Manifest read;
  const auto failure = ReadManifest("{\"format\": 1,", read);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "not valid JSON");
}

}  // namespace
}  // namespace pallimor::pack
