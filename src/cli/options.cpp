#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <thread>

#include "archive/problem.h"
#include "cli/exit_status.h"
#include "platform/file_system.h"

namespace pallimor::cli {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// A check without its name in the help, where the type name says it all.
CLI::Validator Unnamed(CLI::Validator validator) {
  validator.description("");
  return validator;
}

CLI::Validator HexColorCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return ParseHexColor(text) ? std::string() : "expected RRGGBB in hexadecimal, red first, not " + text;
      },
      "");
}

// An output folder must be a folder if it exists; a missing one is made
// when the conversion starts (not for a dry run, which writes nothing).
CLI::Validator OutputFolderCheck() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        platform::PathType type = platform::PathType::kMissing;
        const int error = platform::StatusOf(path.c_str(), type);
        if (error == 0 && type == platform::PathType::kMissing) {
          // Missing, or below something that is not a folder.
          const std::string parent(platform::ParentOf(path));
          platform::PathType parentType = platform::PathType::kMissing;
          if (parent.empty() || (platform::StatusOf(parent.c_str(), parentType) == 0 &&
                                 parentType != platform::PathType::kOther)) {
            return {};
          }
          return "not a folder: " + parent;
        }
        if (error != 0) return "cannot examine " + path + ": " + SystemReason(error);
        return type == platform::PathType::kFolder ? std::string() : "not a folder: " + path;
      },
      "");
}

}  // namespace

std::optional<Rgb> ParseHexColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

ParsedArguments ParseArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  ParsedArguments parsed;
  ConvertSettings& settings = parsed.settings;
  settings.jobs = DefaultJobs();
  std::string output;
  std::string background;
  std::vector<std::string> infoPaths;

  std::string format = "bmp";
  CLI::App app("Converts GRP image archives into BMP or PNG files: BASE + image number + .BMP or .PNG.", "grpconv");
  app.set_version_flag("--version", "grpconv " PALLIMOR_VERSION);
  // The same options on every system: CLI11 would take "/o" for -o on
  // Windows, and so every path that begins with a slash for an option.
  app.allow_windows_style_options(false);
  app.add_option("PATH", settings.paths,
                 "archives, and folders searched for *.GRP (any case, recursively, skipping folders whose names "
                 "begin with a full stop)");
  app.add_option("-o,--output", output, "folder the files go to, made if missing (default: the current folder)")
      ->check(OutputFolderCheck())
      ->type_name("DIR");
  app.add_option("-b,--background", background,
                 "composite partly transparent colours over this colour and write such images as 24-bit files")
      ->check(HexColorCheck())
      ->type_name("RRGGBB");
  app.add_option("-f,--format", format,
                 "bmp: BMP files, 8-bit with the palette or 24-bit for composites (the default); png: PNG files, "
                 "8-bit with the palette and its transparency, or 24-bit RGB for composites")
      ->check(Unnamed(CLI::IsMember({"bmp", "png"})))
      ->type_name("bmp|png");
  CLI::Option* pngLevel =
      app.add_option("--png-level", settings.pngLevel,
                     "PNG compression from 0 (none) to 12 (smallest files, slowest); default 1, the fastest")
          ->check(Unnamed(CLI::Range(kPngMinLevel, kPngMaxLevel)))
          ->type_name("0-12");
  app.add_flag("--tree", settings.tree,
               "an archive found in a folder goes to the same folder below the output folder (made as needed), "
               "so archives of one name in different folders keep their files apart; archives named directly "
               "go to the output folder itself");
  app.add_flag("-n,--dry-run", settings.dryRun, "decode and report, write nothing");
  app.add_option("-j,--jobs", settings.jobs, "archives converted at once (default: the number of cores; at most one per archive and four per core)")
      ->check(Unnamed(CLI::Range(1u, 1024u)))
      ->type_name("N");
  app.add_flag("-q,--quiet", settings.quiet, "no progress bar and no summary; problems are still shown");
  CLI::App* info = app.add_subcommand("info", "show each archive's layout and, per image, its size, chunk and alpha");
  info->add_option("ARCHIVE", infoPaths, "archives to describe")->required();

  std::string unpackOutput;
  CLI::App* unpack = app.add_subcommand(
      "unpack", "write each archive's images as PNG files into DIR/BASE/, with archive.json holding the rest of it");
  unpack->add_option("ARCHIVE", parsed.unpack.archives, "archives to unpack")->required();
  unpack->add_option("-o,--output", unpackOutput, "folder the BASE folders go to, made if missing (default: the current folder)")
      ->check(OutputFolderCheck())
      ->type_name("DIR");
  CLI::App* pack = app.add_subcommand(
      "pack",
      "build an archive from FOLDER: with FOLDER/archive.json (as unpack made it), the images it names, edited or "
      "not, as indexed PNG or 8-bit BMP files, or as true-colour PNG files whose every pixel is a colour of the "
      "image's palette; without it, the folder's PNG and BMP files in name order, as a new table archive whose "
      "records hold only \"TM++\", the width and the height in their headers");
  pack->add_option("FOLDER", parsed.pack.folder, "folder made by grpconv unpack, or of PNG and BMP files")->required();
  pack->add_option("-o,--output", parsed.pack.output, "the archive to write (default: FOLDER.GRP beside the folder)")
      ->type_name("FILE");

  try {
    app.parse(argc, argv);
    const bool subcommand = info->parsed() || pack->parsed() || unpack->parsed();
    if (subcommand && !settings.paths.empty()) throw CLI::ExtrasError({settings.paths.front()});
    if (!subcommand && settings.paths.empty()) throw CLI::RequiredError("PATH");
    if (pngLevel->count() > 0 && format != "png") throw CLI::ValidationError("--png-level", "applies to --format png only");
  } catch (const CLI::ParseError& error) {
    parsed.exitCode = app.exit(error, out, err) == 0 ? kExitSuccess : kExitUsage;
    return parsed;
  }

  if (pack->parsed()) {
    parsed.command = Command::kPack;
    return parsed;
  }
  if (unpack->parsed()) {
    parsed.command = Command::kUnpack;
    // A folder given with its closing separator (on Windows a backslash too)
    // takes no second one.
    if (!unpackOutput.empty() && !platform::IsSeparator(unpackOutput.back())) unpackOutput.push_back('/');
    parsed.unpack.outputDirectory = std::move(unpackOutput);
    return parsed;
  }
  if (info->parsed()) {
    parsed.command = Command::kInfo;
    settings.paths = std::move(infoPaths);
    return parsed;
  }
  parsed.command = Command::kConvert;
  if (!output.empty() && !platform::IsSeparator(output.back())) output.push_back('/');
  settings.outputDirectory = std::move(output);
  if (!background.empty()) settings.background = ParseHexColor(background);
  settings.format = format == "png" ? ImageFormat::kPng : ImageFormat::kBmp;
  return parsed;
}

}  // namespace pallimor::cli
