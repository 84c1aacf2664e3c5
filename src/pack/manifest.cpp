/*
 * Turns a Manifest into JSON text, and JSON text back into a checked Manifest. Writing builds an
 * ordered tree, so keys come out in the order they are inserted. Reading has two stages: the
 * parser builds a tree while Steering drops parts of it, then FieldReader walks what is left,
 * checks it and fills the caller's Manifest. The stages depend on each other: Steering lets one
 * element too many through so that FieldReader's size checks can still see that an array is too
 * long. Unknown keys go from Steering straight into the Manifest, so they may be filled even when
 * a later check fails.
 */
#include "pack/manifest.h"

#include <nlohmann/json.hpp>

#include <functional>

#include "archive/limits.h"
#include "archive/problem_text.h"
#include "pack/unpack_folder.h"
#include "platform/ascii.h"

namespace pallimor::pack {

namespace {

using Json = nlohmann::ordered_json;

// Built at compile time from the constant that sizes the header array, so the message and the
// check cannot drift apart.
constexpr FixedText kHeaderSizeText = FixedText{}
                                          .Add("must hold ")
                                          .Number(kRecordPaletteOffset)
                                          .Add(" bytes (")
                                          .Number(2 * kRecordPaletteOffset)
                                          .Add(" hexadecimal digits)");
constexpr FixedText kPaletteSizeText = FixedText{}.Add("must be an array of ").Number(kPaletteEntries).Add(" entries");

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  std::string text(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    text[2 * i] = HexDigit(bytes[i] >> 4u);
    // The whole byte is passed here, so HexDigit has to go by the low four bits alone: 0x4D gives
    // the digit for 4 above and the digit for D here.
    text[2 * i + 1] = HexDigit(bytes[i]);
  }
  return text;
}

// Reads the manifest's fields. The first field at fault is kept with the
// reason ("images[2].palette[7]: ..."); every read returns false from then on.
class FieldReader {
 public:
  const std::optional<std::string>& why() const { return why_; }

  // Returns false whatever happens, so a check can report and leave in one statement. A later call
  // cannot replace the reason of an earlier one.
  bool Fail(const std::string& field, const std::string& why) {
    if (!why_) why_ = field + ": " + why;
    return false;
  }

  // The member `key` of `object` (a field named `field` + key), or nullptr.
  const Json* Member(const Json& object, const std::string& field, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
      // The key is appended directly, so `field` must already end in its dot, or be empty for the
      // top level.
      Fail(field + key, "missing");
      return nullptr;
    }
    // Points into the parsed tree, so it is good only as long as that tree lives.
    return &*it;
  }

  // A null `value` means that Member has already recorded the missing field. An empty string
  // succeeds with no bytes, so callers that need a certain length check it themselves. On failure
  // `bytes` may be partly filled.
  bool HexBytes(const Json* value, const std::string& field, std::vector<std::uint8_t>& bytes) {
    if (value == nullptr) return false;
    if (!value->is_string()) return Fail(field, "must be a string of hexadecimal digits");
    const std::string& text = value->get_ref<const std::string&>();
    if (text.size() % 2 != 0) return Fail(field, "must have an even number of hexadecimal digits");
    bytes.resize(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const int high = HexDigitValue(text[2 * i]);
      const int low = HexDigitValue(text[2 * i + 1]);
      if (high < 0 || low < 0) return Fail(field, "holds a character that is not a hexadecimal digit");
      bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
  }

  // `max` must fit T, since the cast at the end does not check: a byte field passes 255.
  template <typename T>
  bool Unsigned(const Json* value, const std::string& field, std::uint64_t max, T& out) {
    if (value == nullptr) return false;
    // The parser stores a number without a minus sign as unsigned and one with it as signed. The
    // sign is tested before the value is taken as unsigned, so -1 is refused here and not wrapped
    // to a huge number. 1.0 is a floating-point value and is refused as well.
    const bool whole = value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0);
    if (!whole || value->get<std::uint64_t>() > max) {
      return Fail(field, "must be a whole number from 0 to " + std::to_string(max));
    }
    out = static_cast<T>(value->get<std::uint64_t>());
    return true;
  }

  // The unsigned member `key` of `object`.
  template <typename T>
  bool UnsignedMember(const Json& object, const std::string& field, const char* key, std::uint64_t max, T& out) {
    return Unsigned(Member(object, field + ".", key), field + "." + key, max, out);
  }

  bool Image(const Json& object, const std::string& field, bool table, ManifestImage& image) {
    if (!object.is_object()) return Fail(field, "must be an object");
    // When an image holds both keys, fileBytes wins and file is not looked at.
    if (const auto bytes = object.find("fileBytes"); bytes != object.end()) {
      // A name that is not UTF-8, kept byte for byte.
      std::vector<std::uint8_t> name;
      if (!HexBytes(&*bytes, field + ".fileBytes", name)) return false;
      if (name.empty()) return Fail(field + ".fileBytes", "must be a file name");
      image.file.assign(name.begin(), name.end());
    } else {
      const Json* file = Member(object, field + ".", "file");
      if (file == nullptr) return false;
      if (!file->is_string() || file->get_ref<const std::string&>().empty()) return Fail(field + ".file", "must be a file name");
      image.file = file->get<std::string>();
    }
    if (image.file.find('\0') != std::string::npos) return Fail(field + ".file", "must be a file name");
    if (image.file.find('/') != std::string::npos || image.file == "." || image.file == "..") {
      return Fail(field + ".file", "must name a file in the folder itself");
    }
    if (!UnsignedMember(object, field, "width", kMaxImageDimension, image.width) ||
        !UnsignedMember(object, field, "height", kMaxImageDimension, image.height) ||
        !UnsignedMember(object, field, "recordSize", kRecordBufferSize, image.recordSize) ||
        !UnsignedMember(object, field, "chunkLength", UINT32_MAX, image.chunkLength)) {
      return false;
    }
    // In a concatenated manifest these two keys are neither required nor checked, and the fields
    // keep their default of 0.
    if (table && (!UnsignedMember(object, field, "byte7", 255, image.byte7) ||
                  !UnsignedMember(object, field, "secondWord", UINT32_MAX, image.secondWord))) {
      return false;
    }
    std::vector<std::uint8_t> header;
    if (!HexBytes(Member(object, field + ".", "header"), field + ".header", header)) return false;
    // The array has a fixed size, so the length must match before the copy.
    if (header.size() != image.header.size()) return Fail(field + ".header", std::string(kHeaderSizeText.view()));
    std::copy(header.begin(), header.end(), image.header.begin());
    if (!HexBytes(Member(object, field + ".", "trailing"), field + ".trailing", image.trailing)) return false;
    // Bounds this field alone. Whether header, palette, pixels and trailing bytes fit together is
    // checked by the packer once it knows the image's size.
    if (image.trailing.size() > kRecordBufferSize) return Fail(field + ".trailing", "is longer than the record buffer");
    const Json* palette = Member(object, field + ".", "palette");
    if (palette == nullptr) return false;
    if (!palette->is_array() || palette->size() != kPaletteEntries) {
      return Fail(field + ".palette", std::string(kPaletteSizeText.view()));
    }
    std::vector<std::uint8_t> entry;
    for (std::size_t e = 0; e < kPaletteEntries; ++e) {
      const std::string entryField = field + ".palette[" + std::to_string(e) + "]";
      if (!HexBytes(&(*palette)[e], entryField, entry)) return false;
      if (entry.size() != 4) return Fail(entryField, "must be 8 hexadecimal digits: red, green, blue, alpha");
      // Entry e fills four bytes from 4 * e: entry 7 goes to bytes 28 to 31.
      std::copy(entry.begin(), entry.end(), image.palette.begin() + static_cast<std::ptrdiff_t>(4 * e));
    }
    return true;
  }

  bool Root(const Json& root, Manifest& out) {
    if (!root.is_object()) return Fail("(top level)", "must be an object");
    // Tested before the other fields because an unfinished manifest has no layout, and would
    // otherwise be reported as missing one. The key's presence is enough; its value is not looked
    // at.
    if (root.contains("unfinished")) {
      return Fail("unfinished", "an unpack into this folder did not finish, so its images may be of two archives, or "
                                "some missing; unpack the archive again (with --force)");
    }
    const Json* format = Member(root, "", "format");
    if (format == nullptr) return false;
    // The type is tested first because get would throw on a string or an array.
    if (!format->is_number_integer() || format->get<std::int64_t>() != kManifestFormat) {
      return Fail("format", "must be " + std::to_string(kManifestFormat));
    }
    const Json* layout = Member(root, "", "layout");
    if (layout == nullptr) return false;
    // A layout that is not a string compares unequal to both names and ends in the refusal below.
    if (*layout == "table") out.layout = Layout::kTable;
    else if (*layout == "concatenated") out.layout = Layout::kConcatenated;
    else return Fail("layout", "must be \"table\" or \"concatenated\"");
    const bool table = out.layout == Layout::kTable;
    out.headerHigh = 0;
    if (table) {
      std::vector<std::uint8_t> high;
      if (!HexBytes(Member(root, "", "headerWord"), "headerWord", high)) return false;
      if (high.size() != 2) return Fail("headerWord", "must hold 2 bytes (4 hexadecimal digits)");
      // Low byte first: "3412" gives the bytes 0x34 and 0x12, and so 0x1234.
      out.headerHigh = static_cast<std::uint16_t>(high[0] | (high[1] << 8));
    }
    const Json* images = Member(root, "", "images");
    if (images == nullptr) return false;
    if (!images->is_array()) return Fail("images", "must be an array");
    if (images->empty() || images->size() > kMaxChunks) {
      return Fail("images", "must hold from 1 to " + std::to_string(kMaxChunks) + " images");
    }
    // Every image starts from default values, so nothing remains from an earlier use of `out`.
    out.images.assign(images->size(), {});
    for (std::size_t k = 0; k < images->size(); ++k) {
      if (!Image((*images)[k], "images[" + std::to_string(k) + "]", table, out.images[k])) return false;
    }
    return true;
  }

 private:
  std::optional<std::string> why_;
};

// A key that is not listed is dropped during parsing, so a new field must be added here as well as
// in FieldReader, which would otherwise report it missing.
constexpr std::string_view kTopKeys[] = {"format", "layout", "headerWord", "images", "unfinished"};
constexpr std::string_view kImageKeys[] = {"file",       "fileBytes", "width",  "height",   "recordSize", "chunkLength",
                                           "byte7",      "secondWord", "header", "trailing", "palette"};
constexpr std::size_t kUnknownKeysKept = 8;

template <std::size_t N>
bool Knows(const std::string_view (&keys)[N], const std::string& key) {
  for (const std::string_view known : keys) {
    if (known == key) return true;
  }
  return false;
}

// Steers the parser so that it keeps only what a manifest may hold: the
// known keys at their places, the images array as far as one past the most
// images, each palette as far as one past its entries. Anything nested
// deeper than kMaxManifestDepth marks the manifest refused and is dropped.
// Depths as the parser counts them: the top level's keys 1, an image 2, its
// keys 3, a palette's entries 4.
class Steering {
 public:
  explicit Steering(std::vector<std::string>& unknownKeys) : unknownKeys_(unknownKeys) {}

  bool tooDeep() const { return tooDeep_; }

  // Returning false makes the parser leave the element out of the tree while it goes on through
  // the text.
  bool operator()(int depth, nlohmann::json::parse_event_t event, Json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        // The top level opens at depth 0, so with a limit of 8 the eighth nested container opens
        // at depth 7 and passes, and the ninth is refused.
        if (depth >= kMaxManifestDepth) {
          tooDeep_ = true;
          return false;
        }
        if (depth == 2 && inImages_ && event == Event::object_start) {
          // Each image counts its own palette entries; without the reset the second image's
          // palette would be cut off.
          palette_ = 0;
          return ++images_ <= kMaxChunks + 1;
        }
        return true;
      case Event::key: {
        const std::string& key = parsed.get_ref<const std::string&>();
        if (depth == 1) {
          // Set before the key is judged, so that the contents of an unknown key after the images
          // are not counted as images.
          inImages_ = key == "images";
          if (!Knows(kTopKeys, key)) return Unknown(key);
        }
        if (depth == 3 && inImages_) {
          inPalette_ = key == "palette";
          // The count was raised when this object opened, so the current index is one less: 0 for
          // the first image.
          if (!Knows(kImageKeys, key)) return Unknown("images[" + std::to_string(images_ - 1) + "]." + key);
        }
        return true;
      }
      case Event::value:
        // Plain values in the images array count too, so a long list of numbers is cut off like a
        // long list of objects.
        if (depth == 2 && inImages_) return ++images_ <= kMaxChunks + 1;
        if (depth == 4 && inPalette_) return ++palette_ <= kPaletteEntries + 1;
        return true;
      // The end of an object or array: false here would discard the container just completed.
      default:
        return true;
    }
  }

 private:
  bool Unknown(const std::string& key) {
    if (unknownKeys_.size() < kUnknownKeysKept) unknownKeys_.push_back(key);
    return false;
  }

  std::vector<std::string>& unknownKeys_;
  std::size_t images_ = 0;
  std::size_t palette_ = 0;
  // Stays set until the next top-level key, so it means something only together with the depth.
  bool inImages_ = false;
  bool inPalette_ = false;
  bool tooDeep_ = false;
};

}  // namespace

std::string WriteManifest(const Manifest& manifest) {
  const bool table = manifest.layout == Layout::kTable;
  Json root;
  root["format"] = kManifestFormat;
  root["layout"] = table ? "table" : "concatenated";
  if (table) {
    // Low byte first, the order in which Root puts the word together again.
    const std::uint8_t high[2] = {static_cast<std::uint8_t>(manifest.headerHigh & 0xFF),
                                  static_cast<std::uint8_t>(manifest.headerHigh >> 8)};
    root["headerWord"] = Hex(high, 2);
  }
  Json images = Json::array();
  for (const ManifestImage& image : manifest.images) {
    Json object;
    // dump throws on a string that is not valid UTF-8, so such a name has to be written as digits.
    if (IsUtf8(image.file)) {
      object["file"] = image.file;
    } else {
      object["fileBytes"] = Hex(reinterpret_cast<const std::uint8_t*>(image.file.data()), image.file.size());
    }
    object["width"] = image.width;
    object["height"] = image.height;
    object["recordSize"] = image.recordSize;
    object["chunkLength"] = image.chunkLength;
    if (table) {
      object["byte7"] = image.byte7;
      object["secondWord"] = image.secondWord;
    }
    object["header"] = Hex(image.header.data(), image.header.size());
    object["trailing"] = Hex(image.trailing.data(), image.trailing.size());
    Json palette = Json::array();
    for (std::size_t e = 0; e < kPaletteEntries; ++e) palette.push_back(Hex(image.palette.data() + 4 * e, 4));
    object["palette"] = std::move(palette);
    images.push_back(std::move(object));
  }
  root["images"] = std::move(images);
  return root.dump(2) + "\n";
}

std::string UnfinishedManifest() {
  Json root;
  root["format"] = kManifestFormat;
  root["unfinished"] = true;
  return root.dump(2) + "\n";
}

std::optional<PackFailure> ReadManifest(std::string_view text, Manifest& out) {
  if (text.size() > kMaxManifestSize) {
    return PackFailure{{Problem::kPackFileTooLarge}, "larger than " + GroupedNumber(kMaxManifestSize) + " bytes"};
  }
  // Steering only appends, so keys from an earlier read must go first.
  out.unknownKeys.clear();
  Steering steering(out.unknownKeys);
  // The parser takes its callback by value; std::ref makes it work on this object, whose tooDeep
  // is asked afterwards. The final false turns exceptions off, so a syntax error gives a discarded
  // value.
  const Json root = Json::parse(text.begin(), text.end(), std::ref(steering), false);
  // Must be asked even when parsing succeeds: the part nested too deep was merely dropped, and the
  // rest could pass as a complete manifest.
  if (steering.tooDeep()) {
    return PackFailure{{Problem::kPackManifestInvalid},
                       "nested deeper than " + std::to_string(kMaxManifestDepth) + " arrays and objects"};
  }
  if (root.is_discarded()) return PackFailure{{Problem::kPackManifestInvalid}, "not valid JSON"};
  FieldReader reader;
  // why() is set whenever Root returns false, because each refusal goes through Fail; a new check
  // has to do the same or this dereference has nothing to read.
  if (!reader.Root(root, out)) return PackFailure{{Problem::kPackManifestInvalid}, *reader.why()};
  return std::nullopt;
}

}  // namespace pallimor::pack
