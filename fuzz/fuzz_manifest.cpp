// The manifest reader of grpconv pack on arbitrary text: it never crashes,
// and what it accepts is written back as a manifest that reads the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pack/manifest.h"
#include "fuzz_check.h"

namespace {

bool Same(const pallimor::pack::Manifest& a, const pallimor::pack::Manifest& b) {
  if (a.layout != b.layout || a.headerHigh != b.headerHigh || a.images.size() != b.images.size()) return false;
  for (std::size_t k = 0; k < a.images.size(); ++k) {
    const auto& x = a.images[k];
    const auto& y = b.images[k];
    const bool table = a.layout == pallimor::Layout::kTable;
    if (x.file != y.file || x.width != y.width || x.height != y.height || x.recordSize != y.recordSize ||
        x.chunkLength != y.chunkLength || x.header != y.header || x.trailing != y.trailing || x.palette != y.palette ||
        (table && (x.byte7 != y.byte7 || x.secondWord != y.secondWord))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pallimor::pack::Manifest manifest;
  if (pallimor::pack::ReadManifest(text, manifest)) return 0;
  pallimor::pack::Manifest again;
  FUZZ_CHECK(!pallimor::pack::ReadManifest(pallimor::pack::WriteManifest(manifest), again));
  FUZZ_CHECK(Same(manifest, again));
  return 0;
}
