#pragma once
// Helpers of the fault tests: archives of tiny images and the in-process
// conversion that yields the files an archive must give. Scratch folders,
// files and runs of grpconv come from tests/support.

#include <string>
#include <string_view>
#include <vector>

#include "archive/problem.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/tool_run.h"

namespace pallimor::faults {

using testkit::Bytes;
using testkit::ChildSetup;
using testkit::FileMap;
using testkit::FilesIn;
using testkit::HiddenNames;
using testkit::ReadFile;
using testkit::RunGrpconv;
using testkit::ScratchFolder;
using testkit::TestImage;
using testkit::ToolRun;
using testkit::WriteFile;

// Images of a few pixels with distinct contents, opaque palettes.
TestImage TinyImage(int width, int height, unsigned seed);
std::vector<TestImage> TinyImages(std::size_t count, unsigned seed);

// The files an archive gives when nothing goes wrong (8-bit BMP files: no
// background), worked out without the program's code.
FileMap ExpectedFiles(const Bytes& archive, std::string_view baseName);

// The files in `actual` whose name starts with `baseName` must be exactly
// those of `expected`.
void ExpectSameFiles(const FileMap& actual, const FileMap& expected, std::string_view baseName);

// A grpconv that meets file modes: as root, run as the unprivileged user
// 65534 (root reads and writes whatever the mode says); otherwise as is.
ChildSetup Unprivileged();

// Each line of `text` that contains `needle`.
std::vector<std::string> LinesWith(const std::string& text, std::string_view needle);

}  // namespace pallimor::faults
