#pragma once
// Turns the problems of one archive into one line each on the console,
// naming the file concerned, and counts them. One per worker, pointed at
// each archive in turn.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "archive/problem.h"
#include "cli/console.h"

namespace pallimor::cli {

class ProblemLines final : public ProblemReceiver {
 public:
  // Room for the longest paths Linux takes, made once.
  explicit ProblemLines(Console& console) : console_(console) { line_.reserve(3 * 4096); }

  // `archive` must stay valid until the next Begin().
  void Begin(std::string_view archive);
  void Report(const ProblemReport& report) override;

  std::size_t failures() const { return failures_; }
  // Images handed to the renderer that then wrote no file.
  std::size_t imagesNotWritten() const { return imagesNotWritten_; }

 private:
  std::string_view Number(int value);  // in number_

  Console& console_;
  std::string_view archive_;
  std::size_t failures_ = 0;
  std::size_t imagesNotWritten_ = 0;
  std::array<char, 256> reason_{};
  std::array<char, 16> number_{};
  std::string line_;
};

}  // namespace pallimor::cli
