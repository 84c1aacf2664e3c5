#pragma once
// What job control tells the user interface, and the two questions it asks
// it. Job control names events; how they look (menus, boxes, texts) is the
// user interface's own business. The desktop program implements this over
// Qt; the tests implement it with recorders. Every function is called on the
// user-interface thread only: the worker reaches it through a HandOff
// (hand_off.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/progress_word.h"

namespace pallimor {

class JobEvents {
 public:
  virtual ~JobEvents() = default;

  // A job's archive is open and its worker about to start: the job commands
  // go away and the progress shows, until JobEnded. The next job of a batch
  // starts only after the previous one has ended.
  virtual void JobStarted() = 0;
  // The running job's progress: analysing, then the image being started
  // and the image count.
  virtual void ProgressChanged(ProgressWord word) = 0;
  // The preview canvas holds the newest image: show it now. The worker waits
  // meanwhile, so the canvas may be read.
  virtual void PreviewChanged() = 0;
  // The job is over, done or cancelled: the job commands come back.
  virtual void JobEnded() = 0;
  // Browsing (BatchController::ShowImage), which runs without JobStarted and
  // JobEnded: the preview has been given image `number` (counted from 0) of
  // the `count` images of the archive at `path`. Previews of it come before.
  virtual void ImageShown(std::string_view path, std::size_t number, std::size_t count) = 0;

  // The archive at `path` cannot be read. Returns once the user has seen it.
  virtual void CannotRead(std::string_view path) = 0;
  // An output file cannot be written. Returns once the user has seen it (the
  // worker waits meanwhile).
  virtual void CannotWrite() = 0;

  // Unpack or pack could not be done: `message` is grpconv's line for it,
  // naming the file or field at fault. Returns once the user has seen it.
  virtual void EditRefused(std::string_view message) = 0;
  // A pack wrote its archive with notes: grpconv's warnings of it, one line
  // each, in the order grpconv prints them. Returns once the user has seen
  // them.
  virtual void PackNoted(const std::vector<std::string>& notes) = 0;
  // `path` exists and unpacking or packing would replace what it holds:
  // true when the user agrees.
  virtual bool AskReplace(std::string_view path) = 0;

  // The archive to open; nullopt when the user chose none.
  virtual std::optional<std::string> AskArchive() = 0;
  // The folder to search; nullopt when the user chose none.
  virtual std::optional<std::string> AskFolder() = 0;
};

}  // namespace pallimor
