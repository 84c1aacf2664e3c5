// grpconv pack on hostile manifests: deep nesting, a file past the size pack
// reads, and keys it does not know (skipped, with a warning, without being
// kept); and unpack and pack of an archive whose name is not UTF-8, kept
// byte for byte, without stopping the archives after it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/system.h"
#include "support/tool_run.h"

namespace pallimor {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::ReadFile;
using testkit::RunGrpconv;
using testkit::ScratchFolder;
using testkit::ToolRun;

// Damages or extends a real manifest and checks how pack answers. The first test unpacks a bundled
// sample, then for each table row rewrites archive.json from the original text and packs the
// folder, expecting either a refusal that leaves no output or the sample's exact bytes plus a
// warning. The second sends an archive with a non-UTF-8 name through unpack and pack and compares
// the result with the sample.
std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

struct HostileManifest {
  const char* name;
  // Takes the untouched manifest and returns the whole new file. A plain function pointer is
  // enough because the lambdas in the table capture nothing.
  std::string (*make)(const std::string& manifest);
  const char* message;  // empty: packed, the same archive, with a warning
  const char* warning;
};

// Nested(2) gives "[[]]": the brackets balance, so depth is the one thing to object to.
std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The manifest's own object counts as a level: Nested(7) inside it reaches exactly the 8 allowed,
// Nested(9) reaches 10. Those rows write a new opening brace, and m.substr(1) drops the old one.
// The size row pads with spaces to 67,108,865 bytes, one past the limit.
const HostileManifest kManifests[] = {
    {"100,000 nested arrays", [](const std::string&) { return Nested(100'000); },
     "archive.json: nested deeper than 8 arrays and objects", ""},
    {"deep nesting under an unknown key",
     [](const std::string& m) { return "{\"x\": " + Nested(9) + ", " + m.substr(1); },
     "archive.json: nested deeper than 8 arrays and objects", ""},
    {"nesting of 8 under an unknown key, skipped",
     [](const std::string& m) { return "{\"x\": " + Nested(7) + ", " + m.substr(1); }, "", "archive.json: x: not a field"},
    {"past 64 MiB", [](const std::string& m) { return m + std::string((64u << 20) + 1 - m.size(), ' '); },
     "archive.json: larger than 67,108,864 bytes", ""},
    {"an unknown key of an image",
     [](const std::string& m) {
       std::string text = m;
       // The closing quote in the search keeps "fileBytes" from matching. The first hit belongs to
       // the first image, hence images[0] in the warning.
       text.insert(text.find("\"file\""), "\"comment\": [1, 2, 3], ");
       return text;
     },
     "", "archive.json: images[0].comment: not a field of the manifest, skipped"},
    {"a 1,000-entry palette", [](const std::string& m) {
       std::string text = m;
       // 12 is the length of the searched text, so the position is just after the bracket.
       const std::size_t at = text.find("\"palette\": [") + 12;
       // Each entry brings its own comma and goes before those already there, so the array stays
       // well formed while growing past 256.
       for (int k = 0; k < 1000; ++k) text.insert(at, "\"00000000\",");
       return text;
     },
     "images[0].palette: must be an array of 256 entries", ""},
};

TEST(PackHostileTest, RefusesOrSkipsWhatNoManifestHolds) {
  ScratchFolder scratch;
  const Bytes sample = ReadFile(PALLIMOR_SAMPLES "/SCENE.GRP");
  ToolRun run = RunGrpconv({"unpack", "-o", scratch.path(), PALLIMOR_SAMPLES "/SCENE.GRP"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string manifest = scratch / "SCENE/archive.json";
  const std::string original = Text(ReadFile(manifest));
  for (const HostileManifest& c : kManifests) {
    SCOPED_TRACE(c.name);
    testkit::WriteFile(manifest, c.make(original));
    // An archive left by an earlier row would fail a refusal's check that no output exists, or
    // stand in for one that pack did not write. Removing a file that is not there is no error.
    fs::remove(scratch / "out.GRP");
    run = RunGrpconv({"pack", "-o", scratch / "out.GRP", scratch / "SCENE"});
    if (std::string(c.message).empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
      EXPECT_TRUE(ReadFile(scratch / "out.GRP") == sample);
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(scratch / "out.GRP"));
    }
  }
}

TEST(PackHostileTest, KeepsANameThatIsNotUtf8) {
  PALLIMOR_POSIX_ONLY("file names of any bytes");
  ScratchFolder scratch;
  const Bytes sample = ReadFile(PALLIMOR_SAMPLES "/GLASS.GRP");
  // 0xC9 opens a two-byte UTF-8 sequence, and 'T' cannot continue it, so the name is invalid as
  // UTF-8.
  const std::string latin1 = "\xC9T\xC9";  // "ÉTÉ" in Latin-1
  testkit::WriteFile(scratch / (latin1 + ".GRP"), sample);
  ToolRun run = RunGrpconv({"unpack", "-o", scratch / "out", scratch / (latin1 + ".GRP"), PALLIMOR_SAMPLES "/WIDE.GRP"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string folder = scratch / ("out/" + latin1);
  EXPECT_TRUE(fs::exists(folder + "/" + latin1 + "00.PNG"));
  const std::string manifest = Text(ReadFile(folder + "/archive.json"));
  // The hex digits are the raw bytes of the image's file name, latin1 followed by "00.PNG": c9 54
  // c9, then 30 30 2e 50 4e 47.
  EXPECT_NE(manifest.find("\"fileBytes\": \"c954c930302e504e47\""), std::string::npos) << manifest;
  // The archive after it is unpacked too.
  EXPECT_TRUE(fs::exists(scratch / "out/WIDE/archive.json"));
  run = RunGrpconv({"pack", "-o", scratch / "again.GRP", folder});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ReadFile(scratch / "again.GRP") == sample);
}

}  // namespace
}  // namespace pallimor
