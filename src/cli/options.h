#pragma once
// grpconv's command line, parsed with CLI11:
//   grpconv [options] PATH...    convert archives and the archives of folders
//   grpconv info ARCHIVE...      show the layout and images of archives
//   grpconv unpack [-o DIR] ARCHIVE...   PNG files and archive.json per archive
//   grpconv pack [-o FILE] FOLDER        an archive from such a folder

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/pack_command.h"
#include "cli/unpack_command.h"
#include "output/background.h"
#include "output/output_file.h"
#include "output/png_format.h"

namespace pallimor::cli {

struct ConvertSettings {
  std::vector<std::string> paths;
  std::string outputDirectory;    // empty (the current directory) or ending in '/'
  std::optional<Rgb> background;  // set: composite partly transparent colours over it
  bool dryRun = false;            // decode and report, write nothing
  unsigned jobs = 1;              // archives converted at once
  bool quiet = false;             // no progress bar, no summary
  ImageFormat format = ImageFormat::kBmp;
  int pngLevel = kPngDefaultLevel;  // 0 to 12, for PNG files
  bool tree = false;                // archives found in folders keep their folders below the output folder
};

enum class Command { kConvert, kInfo, kPack, kUnpack, kExit };

struct ParsedArguments {
  Command command = Command::kExit;
  ConvertSettings settings;  // for kInfo only `paths` counts
  PackSettings pack;         // for kPack
  UnpackSettings unpack;     // for kUnpack
  int exitCode = 0;          // for kExit: 0 after --help or --version, 2 on a usage error
};

// Help and version go to `out`, usage errors to `err`.
ParsedArguments ParseArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// "RRGGBB" (or "#RRGGBB") in hexadecimal, red first.
std::optional<Rgb> ParseHexColor(std::string_view text);

}  // namespace pallimor::cli
