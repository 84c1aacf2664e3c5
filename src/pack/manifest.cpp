#include "pack/manifest.h"

#include <nlohmann/json.hpp>

#include "archive/limits.h"
#include "archive/problem_text.h"
#include "platform/ascii.h"

namespace pallimor::pack {

namespace {

using Json = nlohmann::ordered_json;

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
    text[2 * i + 1] = HexDigit(bytes[i]);
  }
  return text;
}

// Reads the manifest's fields. The first field at fault is kept with the
// reason ("images[2].palette[7]: ..."); every read returns false from then on.
class FieldReader {
 public:
  const std::optional<std::string>& why() const { return why_; }

  bool Fail(const std::string& field, const std::string& why) {
    if (!why_) why_ = field + ": " + why;
    return false;
  }

  // The member `key` of `object` (a field named `field` + key), or nullptr.
  const Json* Member(const Json& object, const std::string& field, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
      Fail(field + key, "missing");
      return nullptr;
    }
    return &*it;
  }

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

  template <typename T>
  bool Unsigned(const Json* value, const std::string& field, std::uint64_t max, T& out) {
    if (value == nullptr) return false;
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
    const Json* file = Member(object, field + ".", "file");
    if (file == nullptr) return false;
    if (!file->is_string() || file->get_ref<const std::string&>().empty()) return Fail(field + ".file", "must be a file name");
    image.file = file->get<std::string>();
    if (image.file.find('/') != std::string::npos || image.file == "." || image.file == "..") {
      return Fail(field + ".file", "must name a file in the folder itself");
    }
    if (!UnsignedMember(object, field, "width", kMaxImageDimension, image.width) ||
        !UnsignedMember(object, field, "height", kMaxImageDimension, image.height) ||
        !UnsignedMember(object, field, "recordSize", kRecordBufferSize, image.recordSize) ||
        !UnsignedMember(object, field, "chunkLength", UINT32_MAX, image.chunkLength)) {
      return false;
    }
    if (table && (!UnsignedMember(object, field, "byte7", 255, image.byte7) ||
                  !UnsignedMember(object, field, "secondWord", UINT32_MAX, image.secondWord))) {
      return false;
    }
    std::vector<std::uint8_t> header;
    if (!HexBytes(Member(object, field + ".", "header"), field + ".header", header)) return false;
    if (header.size() != image.header.size()) return Fail(field + ".header", std::string(kHeaderSizeText.view()));
    std::copy(header.begin(), header.end(), image.header.begin());
    if (!HexBytes(Member(object, field + ".", "trailing"), field + ".trailing", image.trailing)) return false;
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
      std::copy(entry.begin(), entry.end(), image.palette.begin() + static_cast<std::ptrdiff_t>(4 * e));
    }
    return true;
  }

  bool Root(const Json& root, Manifest& out) {
    if (!root.is_object()) return Fail("(top level)", "must be an object");
    const Json* format = Member(root, "", "format");
    if (format == nullptr) return false;
    if (!format->is_number_integer() || format->get<std::int64_t>() != kManifestFormat) {
      return Fail("format", "must be " + std::to_string(kManifestFormat));
    }
    const Json* layout = Member(root, "", "layout");
    if (layout == nullptr) return false;
    if (*layout == "table") out.layout = Layout::kTable;
    else if (*layout == "concatenated") out.layout = Layout::kConcatenated;
    else return Fail("layout", "must be \"table\" or \"concatenated\"");
    const bool table = out.layout == Layout::kTable;
    out.headerHigh = 0;
    if (table) {
      std::vector<std::uint8_t> high;
      if (!HexBytes(Member(root, "", "headerWord"), "headerWord", high)) return false;
      if (high.size() != 2) return Fail("headerWord", "must hold 2 bytes (4 hexadecimal digits)");
      out.headerHigh = static_cast<std::uint16_t>(high[0] | (high[1] << 8));
    }
    const Json* images = Member(root, "", "images");
    if (images == nullptr) return false;
    if (!images->is_array()) return Fail("images", "must be an array");
    if (images->empty() || images->size() > kMaxChunks) {
      return Fail("images", "must hold from 1 to " + std::to_string(kMaxChunks) + " images");
    }
    out.images.assign(images->size(), {});
    for (std::size_t k = 0; k < images->size(); ++k) {
      if (!Image((*images)[k], "images[" + std::to_string(k) + "]", table, out.images[k])) return false;
    }
    return true;
  }

 private:
  std::optional<std::string> why_;
};

}  // namespace

std::string WriteManifest(const Manifest& manifest) {
  const bool table = manifest.layout == Layout::kTable;
  Json root;
  root["format"] = kManifestFormat;
  root["layout"] = table ? "table" : "concatenated";
  if (table) {
    const std::uint8_t high[2] = {static_cast<std::uint8_t>(manifest.headerHigh & 0xFF),
                                  static_cast<std::uint8_t>(manifest.headerHigh >> 8)};
    root["headerWord"] = Hex(high, 2);
  }
  Json images = Json::array();
  for (const ManifestImage& image : manifest.images) {
    Json object;
    object["file"] = image.file;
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

std::optional<PackFailure> ReadManifest(std::string_view text, Manifest& out) {
  const Json root = Json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) return PackFailure{{Problem::kPackManifestInvalid}, "not valid JSON"};
  FieldReader reader;
  if (!reader.Root(root, out)) return PackFailure{{Problem::kPackManifestInvalid}, *reader.why()};
  return std::nullopt;
}

}  // namespace pallimor::pack
