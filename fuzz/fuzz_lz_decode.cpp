// LzDecode on arbitrary bytes, into an output block of exactly the record
// buffer's size, so that AddressSanitizer reports any byte written or read
// past it. Each result is compared with the reference decoder, as are the
// decoder's ways without vector lanes and without pshufb, and decoding again
// into half the room must give the same bytes, cut short.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "archive/buffers.h"
#include "archive/lz_codec.h"
#include "archive/lz_decode_paths.h"
#include "archive_builder/reference_lz.h"
#include "fuzz_check.h"

namespace {

using pallimor::LzDecode;
using pallimor::LzResult;
using pallimor::LzStatus;

// Exact-size heap blocks, made once: the redzone sits right behind the last
// byte.
struct Outputs {
  std::unique_ptr<std::uint8_t[]> decoded{new std::uint8_t[pallimor::kRecordBufferSize]};
  std::unique_ptr<std::uint8_t[]> reference{new std::uint8_t[pallimor::kRecordBufferSize]};
  std::unique_ptr<std::uint8_t[]> withoutShuffle{new std::uint8_t[pallimor::kRecordBufferSize]};
  std::unique_ptr<std::uint8_t[]> withoutVectors{new std::uint8_t[pallimor::kRecordBufferSize]};
};

void CheckCutShort(std::span<const std::uint8_t> input, std::span<const std::uint8_t> full) {
  // A fresh block of exactly `room` bytes for every input.
  const std::size_t room = full.size() / 2;
  std::unique_ptr<std::uint8_t[]> half(new std::uint8_t[room]);
  const LzResult cut = LzDecode(input, std::span<std::uint8_t>(half.get(), room));
  FUZZ_CHECK(cut.written == room);
  FUZZ_CHECK(cut.status == LzStatus::kOutputFull || room == full.size());
  FUZZ_CHECK(std::memcmp(half.get(), full.data(), room) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Outputs outputs;
  const std::span<const std::uint8_t> input(data, size);
  const std::span<std::uint8_t> decoded(outputs.decoded.get(), pallimor::kRecordBufferSize);
  const std::span<std::uint8_t> reference(outputs.reference.get(), pallimor::kRecordBufferSize);

  const LzResult result = LzDecode(input, decoded);
  FUZZ_CHECK(result.written <= decoded.size());
  if (result.status == LzStatus::kOutputFull) FUZZ_CHECK(result.written == decoded.size());
  if (size == 0) FUZZ_CHECK(result.written == 0 && result.status == LzStatus::kComplete);

  const std::size_t expected = pallimor::builder::ReferenceLzDecode(input, reference);
  FUZZ_CHECK(result.written == expected);
  FUZZ_CHECK(std::memcmp(decoded.data(), reference.data(), expected) == 0);

  const std::span<std::uint8_t> words(outputs.withoutShuffle.get(), pallimor::kRecordBufferSize);
  const LzResult inWords = pallimor::LzDecodeWithoutShuffle(input, words);
  FUZZ_CHECK(inWords.written == expected && inWords.status == result.status);
  FUZZ_CHECK(std::memcmp(words.data(), reference.data(), expected) == 0);

  const std::span<std::uint8_t> stepped(outputs.withoutVectors.get(), pallimor::kRecordBufferSize);
  const LzResult inSteps = pallimor::LzDecodeWithoutVectors(input, stepped);
  FUZZ_CHECK(inSteps.written == expected && inSteps.status == result.status);
  FUZZ_CHECK(std::memcmp(stepped.data(), reference.data(), expected) == 0);

  if (result.written >= 2) CheckCutShort(input, decoded.first(result.written));
  return 0;
}
