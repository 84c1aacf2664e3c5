/*
 * Puts all of grpconv's messages behind one mutex, so that lines and progress bar from several
 * workers do not mix. The public methods take the lock, change the shared counters or write a
 * line, and leave the drawing to DrawBar. DrawBar relies on that lock and must not take it again,
 * as std::mutex is not recursive. The bar appears only between StartProgress and FinishProgress.
 */
#include "cli/console.h"

#include <array>

namespace pallimor::cli {

namespace {
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr std::string_view kClearLine = "\r\033[K";
// Where the terminal takes no sequences, the bar is written over with
// spaces: one less than a standard console's 80 columns, so the line never
// wraps.
constexpr auto kBlankLine = [] {
  // A carriage return, 79 spaces and a second carriage return, which leaves the cursor at the
  // start of the blanked line.
  std::array<char, 81> text{};
  text.fill(' ');
  text.front() = '\r';
  text.back() = '\r';
  return text;
}();
}  // namespace

Console::Console(std::FILE* out, std::FILE* err, bool progressBar, bool clearsLines)
    : out_(out),
      err_(err),
      progressBar_(progressBar),
      clearLine_(clearsLines ? kClearLine : std::string_view(kBlankLine.data(), kBlankLine.size())) {}

void Console::Error(std::string_view text) { WriteLine("grpconv: ", text); }
void Console::Warning(std::string_view text) { WriteLine("grpconv: warning: ", text); }

void Console::Result(std::string_view text) {
  const std::scoped_lock lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void Console::WriteLine(std::string_view prefix, std::string_view text) {
  const std::scoped_lock lock(mutex_);
  // The line takes the bar's place; the bar comes back below it.
  if (barShown_) std::fwrite(clearLine_.data(), 1, clearLine_.size(), err_);
  std::fwrite(prefix.data(), 1, prefix.size(), err_);
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fputc('\n', err_);
  barShown_ = false;
  // Forced, since the line has just taken the bar's place and waiting for the redraw interval
  // would leave the bar missing.
  DrawBar(true);
  std::fflush(err_);
}

void Console::StartProgress(std::size_t archives) {
  const std::scoped_lock lock(mutex_);
  archives_ = archives;
  running_ = true;
  DrawBar(true);
}

void Console::ImagesFound(std::size_t count) {
  const std::scoped_lock lock(mutex_);
  images_ += count;
  DrawBar(false);
}

void Console::ImageDone() {
  const std::scoped_lock lock(mutex_);
  ++imagesDone_;
  DrawBar(false);
}

void Console::ArchiveDone() {
  const std::scoped_lock lock(mutex_);
  ++archivesDone_;
  // The last archive forces a draw, so the bar does not stay at an older count.
  DrawBar(archivesDone_ == archives_);
}

void Console::FinishProgress() {
  const std::scoped_lock lock(mutex_);
  // Cleared first, so that messages written later do not bring the bar back; the newline keeps the
  // last bar on screen.
  running_ = false;
  if (!barShown_) return;
  std::fputc('\n', err_);
  std::fflush(err_);
  barShown_ = false;
}

void Console::DrawBar(bool force) {
  if (!progressBar_ || !running_) return;
  const auto now = std::chrono::steady_clock::now();
  // A skipped draw loses nothing: the counters are already updated, and the next draw shows them.
  if (!force && barShown_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  // Multiplied before dividing, as the quotient alone would round to 0 until the end: 5 of 20
  // images fill 30 * 5 / 20 = 7 places.
  const std::size_t filled = images_ == 0 ? 0 : kBarWidth * imagesDone_ / images_;
  // The extra element stays zero and ends the string for %s. The clearing text has no such end, so
  // it is printed with its length.
  std::array<char, kBarWidth + 1> bar{};
  for (std::size_t i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  std::fprintf(err_, "%.*s[%s] %zu/%zu images, %zu/%zu archives", static_cast<int>(clearLine_.size()),
               clearLine_.data(), bar.data(), imagesDone_, images_, archivesDone_, archives_);
  std::fflush(err_);
  barShown_ = true;
}

}  // namespace pallimor::cli
