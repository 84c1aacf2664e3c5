#pragma once
// Everything the desktop program keeps for its whole run: the fixed blocks
// made once at start, the pending list, the palette, the output options
// and the folders. Passed to the parts that need it; never global.

#include <memory>
#include <string>

#include "archive/buffers.h"
#include "archive/palette.h"
#include "jobs/output_choice.h"
#include "jobs/pending_list.h"
#include "output/background.h"
#include "output/canvas.h"

namespace pallimor {

struct ProgramState {
  // All blocks made and zero-filled, or nullptr when one cannot be had.
  static std::unique_ptr<ProgramState> Create();

  std::unique_ptr<PreviewCanvas> canvas;
  std::unique_ptr<ArchiveBuffers> buffers;
  std::unique_ptr<PendingList> list;
  Palette palette{};
  BackgroundOptions options;
  std::string programDirectory;  // the executable's folder, ending in '/'
  OutputChoice output;           // the image files' format and folder
};

}  // namespace pallimor
