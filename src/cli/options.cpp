/*
 * Describes the command line to CLI11, parses it and sorts the result into one ParsedArguments.
 * Options are bound by reference, so parsing writes straight into the settings or into raw strings
 * that live beside the app in ParseArguments. Folder names, the colour and the format are
 * converted once the parse has succeeded, and just for the command given. Rules that span several
 * options are checked by hand and thrown as CLI11 errors, so one catch block turns refusals, help
 * and version into text and an exit code.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <thread>

#include "archive/problem.h"
#include "cli/exit_status.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace pallimor::cli {

namespace {

unsigned DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  // The library returns 0 when it cannot tell, and --jobs takes nothing below 1.
  return cores == 0 ? 1 : cores;
}

// A check without its name in the help, where the type name says it all.
CLI::Validator Unnamed(CLI::Validator validator) {
  validator.description("");
  return validator;
}

CLI::Validator HexColorCheck() {
  // CLI11 reads an empty string from a check as accepted and other text as the refusal's message.
  // The parsed colour is dropped here; FinishConvert parses the text again.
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
          // A parent that is missing too passes: for a/b/c with nothing of it there, a/b is
          // kMissing, not kOther, and the whole chain is made later.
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

// The usage line of grpconv itself shows each of its forms: a conversion
// takes its paths, each command its own after the command's name.
class UsageFormatter final : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    if (app->get_parent() != nullptr) return CLI::Formatter::make_usage(app, std::move(name));
    std::string usage = get_label("Usage") + ": " + name + " [OPTIONS] PATH...\n";
    // As wide as the label with its colon and blank: "Usage: " gives 7 columns, so the commands
    // line up under the first form.
    const std::string indent(get_label("Usage").size() + 2, ' ');
    // With an empty filter CLI11 returns the commands as defined; without an argument it would
    // return just those parsed.
    for (const CLI::App* command : app->get_subcommands({})) {
      std::string line = CLI::Formatter::make_usage(command, name + " " + command->get_name());
      line.erase(0, line.find(':') + 2);
      usage += indent + line;
    }
    return usage;
  }
};

}  // namespace

// A leading # goes before the length is tested, so "#128040" counts as six digits and gives 1*16+2
// = 18, 8*16+0 = 128 and 4*16+0 = 64. The length test also keeps the index 2 * i + 1, at most 5,
// inside the text.
std::optional<Rgb> ParseHexColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

namespace {

// Directory options as given, ending in the separator they need: a folder
// given with its closing separator (on Windows a backslash too) takes no
// second one.
std::string AsDirectory(std::string folder) {
  // An empty name must stay empty: it means the current folder, and with a separator added it
  // would name the root. On Linux "out" becomes "out/", and "out/" stays as it is.
  if (!folder.empty() && !platform::IsSeparator(folder.back())) folder.push_back(platform::kSeparator);
  return folder;
}

// The conversion's options, on the program itself; what they take in before
// it becomes ConvertSettings.
struct ConvertOptions {
  std::string output;
  std::string background;
  std::string format = "bmp";
  // Owned by the CLI::App, so usable only while that lives. Its count tells whether --png-level
  // was given, which the level cannot, having a default.
  CLI::Option* pngLevel = nullptr;
};

// CLI11 keeps references to the fields of settings and raw and fills them during the parse, so
// both must outlive it. PATH is not marked as required, because a line with a command has none;
// ParseArguments checks that by hand.
void AddConvertOptions(CLI::App& app, ConvertSettings& settings, ConvertOptions& raw) {
  app.add_option("PATH", settings.paths,
                 "archives, and folders searched for *.GRP (any case, recursively, skipping folders whose names "
                 "begin with a full stop)");
  app.add_option("-o,--output", raw.output, "folder the files go to, made if missing (default: the current folder)")
      ->check(OutputFolderCheck())
      ->type_name("DIR");
  app.add_option("-b,--background", raw.background,
                 "composite partly transparent colours over this colour and write such images as 24-bit files")
      ->check(HexColorCheck())
      ->type_name("RRGGBB");
  // The transform replaces what was typed with the listed spelling: "PNG" arrives as "png", so
  // later code can compare exactly.
  app.add_option("-f,--format", raw.format,
                 "bmp: BMP files, 8-bit with the palette or 24-bit for composites (the default); png: PNG files, "
                 "8-bit with the palette and its transparency, or 24-bit RGB for composites")
      ->transform(Unnamed(CLI::IsMember({"bmp", "png"}, CLI::ignore_case)))
      ->type_name("bmp|png");
  raw.pngLevel =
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
}

// Call only after a successful parse: the colour has then passed HexColorCheck and the format is
// in lower case. Without --background the optional stays unset.
void FinishConvert(ConvertOptions& raw, ConvertSettings& settings) {
  settings.outputDirectory = AsDirectory(std::move(raw.output));
  if (!raw.background.empty()) settings.background = ParseHexColor(raw.background);
  settings.format = raw.format == "png" ? ImageFormat::kPng : ImageFormat::kBmp;
}

// These paths get a list of their own, not settings.paths, so that ParseArguments can still
// recognise paths given before the word info.
CLI::App* AddInfoCommand(CLI::App& app, std::vector<std::string>& paths, bool& json) {
  CLI::App* info = app.add_subcommand("info", "show each archive's layout and, per image, its size, chunk and alpha");
  info->add_option("ARCHIVE", paths, "archives, and folders searched for *.GRP as for a conversion")->required();
  info->add_flag("--json", json,
                 "one JSON document on standard output: per archive its path, layout and images (or its problem)");
  return info;
}

CLI::App* AddUnpackCommand(CLI::App& app, UnpackSettings& settings, std::string& output) {
  CLI::App* unpack = app.add_subcommand(
      "unpack", "write each archive's images as PNG files into DIR/BASE/, with archive.json holding the rest of it");
  unpack->add_option("ARCHIVE", settings.archives, "archives to unpack, and folders searched for *.GRP as for a conversion")
      ->required();
  unpack->add_option("-o,--output", output, "folder the BASE folders go to, made if missing (default: the current folder)")
      ->check(OutputFolderCheck())
      ->type_name("DIR");
  unpack->add_flag("--force", settings.force,
                   "write into an archive's folder even when it holds files (its images and archive.json are replaced)");
  unpack->add_flag("--tree", settings.tree,
                   "an archive found in a folder gets its BASE folder in the same folder below DIR (made as needed), "
                   "so archives of one name in different folders are kept apart; archives named directly go to DIR "
                   "itself");
  return unpack;
}

CLI::App* AddPackCommand(CLI::App& app, PackSettings& settings) {
  CLI::App* pack = app.add_subcommand(
      "pack",
      "build an archive from FOLDER: with FOLDER/archive.json (as unpack made it), the images it names, edited or "
      "not, as PNG or BMP files (indexed, or true-colour with every pixel a colour of the image's palette); without it, the folder's PNG and BMP files in name order, as a new table archive whose "
      "records hold only \"TM++\", the width and the height in their headers");
  pack->add_option("FOLDER", settings.folder, "folder made by grpconv unpack, or of PNG and BMP files")->required();
  // This names a file, so it gets neither the folder check nor a closing separator; when it is
  // empty, RunPack picks the default.
  pack->add_option("-o,--output", settings.output, "the archive to write (default: FOLDER.GRP beside the folder)")
      ->type_name("FILE");
  pack->add_flag("--force", settings.force, "replace the archive when it exists");
  pack->add_flag("--remap", settings.remap,
                 "map every colour that is not in the image's palette to its nearest entry (of the same opacity), "
                 "saying how many pixels of which image changed");
  return pack;
}

}  // namespace

ParsedArguments ParseArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  ParsedArguments parsed;
  ConvertSettings& settings = parsed.settings;
  // Must come before the parse, which overwrites it when --jobs is given.
  settings.jobs = DefaultJobs();
  ConvertOptions convert;
  std::vector<std::string> infoPaths;
  std::string unpackOutput;

  CLI::App app("Converts GRP image archives into BMP or PNG files: BASE + image number + .BMP or .PNG.", "grpconv");
  app.set_version_flag("--version", "grpconv " PALLIMOR_VERSION);
  // The same options on every system: CLI11 would take "/o" for -o on
  // Windows, and so every path that begins with a slash for an option.
  app.allow_windows_style_options(false);
  // Must be set before the commands are added: CLI11 hands a new subcommand the settings its
  // parent has at that moment, so info, unpack and pack inherit this formatter and the rule on
  // "/o" above.
  app.formatter(std::make_shared<UsageFormatter>());
  AddConvertOptions(app, settings, convert);
  CLI::App* info = AddInfoCommand(app, infoPaths, parsed.json);
  CLI::App* unpack = AddUnpackCommand(app, parsed.unpack, unpackOutput);
  CLI::App* pack = AddPackCommand(app, parsed.pack);

  // CLI11 reports what it refuses by throwing; nothing of it leaves here.
  try {
    app.parse(argc, argv);
    // PATH is needed exactly when no command is given, which a plain required() would not say.
    // Both cases are thrown as CLI11's own errors to reach the handler below.
    const bool subcommand = info->parsed() || pack->parsed() || unpack->parsed();
    if (subcommand && !settings.paths.empty()) throw CLI::ExtrasError({settings.paths.front()});
    if (!subcommand && settings.paths.empty()) throw CLI::RequiredError("PATH");
    // The option is counted, not its value compared, so --png-level 1 with BMP output is refused
    // although 1 is the default.
    if (convert.pngLevel->count() > 0 && convert.format != "png") {
      throw CLI::ValidationError("--png-level", "applies to --format png only");
    }
  } catch (const CLI::ParseError& error) {
    // "grpconv -n X.GRP info": paths (and options) before a command's name
    // belong to a conversion, not to the command.
    for (CLI::App* command : {info, unpack, pack}) {
      // For "grpconv X.GRP info" CLI11 throws first, about the missing ARCHIVE. Testing
      // settings.paths instead of the kind of error still gives the message that names the real
      // cause.
      if (command->parsed() && !settings.paths.empty()) {
        std::string usage = CLI::Formatter().make_usage(command, "grpconv " + command->get_name());
        usage.erase(0, usage.find(':') + 2);
        err << "grpconv: " << settings.paths.front() << " comes before " << command->get_name()
            << ": a command takes its paths and options after its name: " << usage;
        parsed.exitCode = kExitUsage;
        return parsed;
      }
    }
    // Help and version arrive here as errors too, and exit returns 0 for them; CLI11's various
    // other codes all become kExitUsage.
    parsed.exitCode = app.exit(error, out, err) == 0 ? kExitSuccess : kExitUsage;
    return parsed;
  }

  if (pack->parsed()) {
    parsed.command = Command::kPack;
  } else if (unpack->parsed()) {
    parsed.command = Command::kUnpack;
    parsed.unpack.outputDirectory = AsDirectory(std::move(unpackOutput));
  } else if (info->parsed()) {
    parsed.command = Command::kInfo;
    // settings.paths is empty at this point, since a command that came with paths before it was
    // refused above.
    settings.paths = std::move(infoPaths);
  } else {
    parsed.command = Command::kConvert;
    FinishConvert(convert, settings);
  }
  return parsed;
}

}  // namespace pallimor::cli
