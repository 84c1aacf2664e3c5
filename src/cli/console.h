#pragma once
// Where grpconv's messages go: results on the output stream; problems,
// warnings and the progress bar on the error stream. Every worker may call
// it at once; each line is written whole.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace pallimor::cli {

class Console {
 public:
  // The progress bar is drawn only when `progressBar` is set (grpconv sets
  // it when the error stream is a terminal and -q is not given). Unless the
  // terminal `clearsLines` ("\033[K"), the bar is cleared with spaces.
  Console(std::FILE* out, std::FILE* err, bool progressBar, bool clearsLines = true);

  void Error(std::string_view text);    // "grpconv: TEXT"
  void Warning(std::string_view text);  // "grpconv: warning: TEXT"
  void Result(std::string_view text);   // TEXT, on the output stream

  // Progress: images done out of the images of the archives indexed so far,
  // and archives done out of all.
  void StartProgress(std::size_t archives);
  void ImagesFound(std::size_t count);
  void ImageDone();
  void ArchiveDone();
  void FinishProgress();

 private:
  void WriteLine(std::string_view prefix, std::string_view text);
  void DrawBar(bool force);  // with the lock held

  std::FILE* out_;
  std::FILE* err_;
  bool progressBar_;
  std::string_view clearLine_;  // what takes the cursor back and clears the bar's line
  std::mutex mutex_;
  bool running_ = false;  // between StartProgress() and FinishProgress()
  bool barShown_ = false;
  std::size_t archives_ = 0;
  std::size_t archivesDone_ = 0;
  std::size_t images_ = 0;
  std::size_t imagesDone_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace pallimor::cli
