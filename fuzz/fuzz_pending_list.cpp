// The pending list under arbitrary sequences of appends (of any bytes, any
// length, many at a time so that the block fills up), takes and clears,
// against a plain model of it. AddressSanitizer watches the block.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz_check.h"
#include "jobs/pending_list.h"
#include "list_model.h"

namespace {

// Reads the operations one after another from the input.
class OperationReader {
 public:
  OperationReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view Piece(std::size_t length) {
    const std::size_t n = std::min(length, size_ - at_);
    const std::string_view piece(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return piece;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<pallimor::PendingList> list = pallimor::PendingList::Create();
  FUZZ_CHECK(list != nullptr);
  list->Clear();
  pallimor::fuzzing::ListModel model;
  OperationReader reader(data, size);

  while (!reader.AtEnd()) {
    const std::uint8_t op = reader.Byte();
    switch (op % 4) {
      case 0:
      case 1: {  // append one piece, or the same piece many times over
        const std::size_t length = reader.Byte() + static_cast<std::size_t>(op >> 2) * 4;
        const std::size_t times = op % 4 == 0 ? 1 : 1 + static_cast<std::size_t>(reader.Byte()) * 4;
        const std::string_view piece = reader.Piece(length);
        for (std::size_t t = 0; t < times; ++t) FUZZ_CHECK(list->Append(piece) == model.Append(piece));
        break;
      }
      case 2: {
        const auto taken = list->TakeNext();
        const auto expected = model.TakeNext();
        FUZZ_CHECK(taken.has_value() == expected.has_value());
        if (taken) {
          FUZZ_CHECK(*taken == *expected);
          FUZZ_CHECK(list->currentEntry() == *expected);
        }
        break;
      }
      default:
        list->Clear();
        model.Clear();
        break;
    }
    model.CheckSame(*list);
  }
  return 0;
}
