// grpconv pack takes what image editors save, made here by PIL and
// ImageMagick from the unpacked files of the bundled samples, and rebuilds
// each sample byte for byte: RGBA with fully transparent pixels zeroed,
// BMP files saved in place of the PNG files (ImageMagick's default RLE8 and
// BITFIELDS, 24, 32 and 4 bits), reordered and cut-down palettes. A blurred image packs only with
// --remap, which maps each colour outside the palette to its nearest entry
// and counts the pixels it changed; PIL computes both independently.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/palette.h"
#include "platform/file_system.h"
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

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kConvert = "/usr/bin/convert";

// The pieces as one string. Appended one by one: GCC 12 warns of a false
// array bound in a chain of operator+ on string literals at some levels.
std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

// Why the editors cannot run here, or empty. They are programs of the build
// machine, which the Windows build's tests cannot hand their paths.
std::string EditorsMissing() {
  if (testkit::kOnWindows) return "PIL and ImageMagick are Linux programs: the Linux suite runs this test";
  if (std::system(Joined({kPython, " -c 'import PIL' >/dev/null 2>&1"}).c_str()) != 0) {
    return Joined({"PIL is not installed for ", kPython});
  }
  if (!fs::exists(kConvert)) return Joined({"ImageMagick's ", kConvert, " is not installed"});
  return "";
}

// Runs `program` (Python with PIL; `convert` is ImageMagick's, `folder` the
// unpacked folder, `images` its PNG files) and returns whether it succeeded.
bool Edit(const ScratchFolder& scratch, const std::string& folder, const std::string& program) {
  const std::string script = scratch / "edit.py";
  testkit::WriteFile(script, Joined({"import glob, os, subprocess, sys\nfrom PIL import Image, ImageFilter\n"
                                     "folder = sys.argv[1]\nconvert = '",
                                     kConvert, "'\nimages = sorted(glob.glob(os.path.join(folder, '*.PNG')))\n", program}));
  return std::system(Joined({kPython, " ", script, " '", folder, "'"}).c_str()) == 0;
}

struct EditorSave {
  const char* name;
  const char* program;
  const char* only;  // the samples it applies to (empty: all)
};

const EditorSave kSaves[] = {
    {"RGBA, transparent pixels zeroed",
     "for path in images:\n"
     "    im = Image.open(path).convert('RGBA')\n"
     "    im.putdata([(0, 0, 0, 0) if p[3] == 0 else p for p in im.getdata()])\n"
     "    im.save(path)\n",
     ""},
    {"32-bit BMP with alpha (ImageMagick)",
     "for path in images:\n"
     "    subprocess.run([convert, path, '-type', 'TrueColorAlpha', path[:-4] + '.BMP'], check=True)\n"
     "    assert open(path[:-4] + '.BMP', 'rb').read()[28] == 32\n"
     "    os.remove(path)\n",
     ""},
    {"ImageMagick's default BMP: RLE8 when indexed, 32-bit BITFIELDS when partly transparent",
     "for path in images:\n"
     "    subprocess.run([convert, path, path[:-4] + '.BMP'], check=True)\n"
     "    os.remove(path)\n",
     ""},
    {"24-bit BMP (ImageMagick)",
     "for path in images:\n"
     "    subprocess.run([convert, path, '-type', 'TrueColor', path[:-4] + '.BMP'], check=True)\n"
     "    assert open(path[:-4] + '.BMP', 'rb').read()[28] == 24\n"
     "    os.remove(path)\n",
     "SCENE WIDE"},  // GLASS has partly transparent colours, which 24 bits cannot hold
    {"4-bit BMP of an image of few colours (ImageMagick)",
     "for path in images:\n"
     "    if len(set(Image.open(path).getdata())) <= 16:\n"
     "        subprocess.run([convert, path, '+dither', '-colors', '16', '-compress', 'none', 'BMP3:' + path[:-4] + '.BMP'], check=True)\n"
     "        assert open(path[:-4] + '.BMP', 'rb').read()[28] == 4\n"
     "        os.remove(path)\n",
     ""},
    {"palette reversed",
     "for path in images:\n"
     "    im = Image.open(path)\n"
     "    t = im.info.get('transparency')\n"
     "    out = im.remap_palette(list(range(255, -1, -1)))\n"
     "    if t is None: out.save(path)\n"
     "    else: out.save(path, transparency=bytes(reversed(t + b'\\xff' * (256 - len(t)))))\n",
     ""},
    {"palette cut down to the colours used, in order of first use",
     "for path in images:\n"
     "    im = Image.open(path)\n"
     "    t = im.info.get('transparency')\n"
     "    used = list(dict.fromkeys(im.getdata()))\n"
     "    out = im.remap_palette(used)\n"
     "    out.putpalette(out.getpalette()[:3 * len(used)])\n"
     "    if t is None: out.save(path)\n"
     "    else: out.save(path, transparency=bytes((t + b'\\xff' * 256)[i] for i in used))\n",
     ""},
};

TEST(PackEditorsTest, EverySampleComesBackExactlyFromWhatEditorsSave) {
  if (const std::string missing = EditorsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  ScratchFolder scratch;
  for (const EditorSave& save : kSaves) {
    for (const std::string name : {"SCENE", "WIDE", "GLASS"}) {
      if (std::string(save.only).size() != 0 && std::string(save.only).find(name) == std::string::npos) continue;
      SCOPED_TRACE(std::string(save.name) + ", " + name);
      scratch.Clear();
      const std::string sample = std::string(PALLIMOR_SAMPLES "/") + name + ".GRP";
      ToolRun run = RunGrpconv({"unpack", "-o", scratch.path(), sample});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::string folder = scratch / name;
      ASSERT_TRUE(Edit(scratch, folder, save.program));
      run = RunGrpconv({"pack", "-o", scratch / "packed.GRP", folder});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(ReadFile(scratch / "packed.GRP") == ReadFile(sample));
    }
  }
}

TEST(PackEditorsTest, RemapMapsABlurredImageToItsNearestColours) {
  if (const std::string missing = EditorsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  ScratchFolder scratch;
  ToolRun run = RunGrpconv({"unpack", "-o", scratch.path(), PALLIMOR_SAMPLES "/SCENE.GRP"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string folder = scratch / "SCENE";
  // PIL blurs SCENE00 and computes what --remap must give: a colour of the
  // palette is its first entry, any other the nearest opaque entry by
  // squared distance, the first of equals.
  ASSERT_TRUE(Edit(scratch, folder,
                   "path = os.path.join(folder, 'SCENE00.PNG')\n"
                   "im = Image.open(path)\n"
                   "palette = [tuple(im.getpalette()[3 * e:3 * e + 3]) for e in range(256)]\n"
                   "blurred = im.convert('RGB').filter(ImageFilter.GaussianBlur(2))\n"
                   "blurred.save(path)\n"
                   "first = {}\n"
                   "for e, c in enumerate(palette): first.setdefault(c, e)\n"
                   "near = {}\n"
                   "def nearest(c):\n"
                   "    if c not in near: near[c] = min(range(256), key=lambda e: (sum((a - b) ** 2 for a, b in zip(c, palette[e])), e))\n"
                   "    return near[c]\n"
                   "pixels = list(blurred.getdata())\n"
                   "changed = sum(1 for c in pixels if c not in first)\n"
                   "open(os.path.join(folder, 'expected.raw'), 'wb').write(bytes(first[c] if c in first else nearest(c) for c in pixels))\n"
                   "open(os.path.join(folder, 'changed.txt'), 'w').write(str(changed))\n"));
  const Bytes changedText = ReadFile(folder + "/changed.txt");
  const std::string changed(changedText.begin(), changedText.end());
  run = RunGrpconv({"pack", "-o", scratch / "blurred.GRP", folder});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("which is no colour of the image's palette (--remap maps such colours to the nearest)"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(scratch / "blurred.GRP"));

  run = RunGrpconv({"pack", "--remap", "-o", scratch / "blurred.GRP", folder});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("SCENE00.PNG: " + changed + " of 307200 pixel(s) remapped to the nearest colour of the palette"),
            std::string::npos)
      << run.err;
  auto buffers = ArchiveBuffers::Create();
  const Bytes packed = ReadFile(scratch / "blurred.GRP");
  MemorySource source(packed);
  ArchiveReader reader(source, *buffers);
  ASSERT_FALSE(reader.ReadIndex().refused);
  Palette palette{};
  const ImageResult image = reader.ReadImage(0, palette);
  ASSERT_FALSE(image.skipped);
  const Bytes expected = ReadFile(folder + "/expected.raw");
  ASSERT_EQ(expected.size(), 640u * 480u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffers->image().begin()));
  // The archive's palette is the one it had.
  const Bytes original = ReadFile(PALLIMOR_SAMPLES "/SCENE.GRP");
  MemorySource originalSource(original);
  auto originalBuffers = ArchiveBuffers::Create();
  ArchiveReader originalReader(originalSource, *originalBuffers);
  ASSERT_FALSE(originalReader.ReadIndex().refused);
  Palette originalPalette{};
  ASSERT_FALSE(originalReader.ReadImage(0, originalPalette).skipped);
  EXPECT_EQ(palette, originalPalette);
}

TEST(PackEditorsTest, SaysWhatItCannotDecideAndWhatItLeavesOut) {
  ScratchFolder scratch;
  ToolRun run = RunGrpconv({"unpack", "-o", scratch.path(), PALLIMOR_SAMPLES "/SCENE.GRP"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string folder = scratch / "SCENE";
  // An image added to the folder is packed by no one: a warning names it.
  testkit::WriteFile(folder + "/SCENE03.PNG", ReadFile(folder + "/SCENE02.PNG"));
  run = RunGrpconv({"pack", "-o", scratch / "a.GRP", folder});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find(folder + platform::kSeparator + "SCENE03.PNG: not in archive.json, not packed"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadFile(scratch / "a.GRP") == ReadFile(PALLIMOR_SAMPLES "/SCENE.GRP"));
  // A PNG and a BMP for one image: which holds the work is not pack's guess.
  testkit::WriteFile(folder + "/SCENE01.BMP", std::string_view("BM"));
  run = RunGrpconv({"pack", "-o", scratch / "b.GRP", folder});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(folder + platform::kSeparator + "SCENE01.PNG and SCENE01.BMP: both stand for one image; remove the one not to be packed"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(scratch / "b.GRP"));
}

TEST(PackEditorsTest, TakesANameOfAnotherCaseForTheListedOneWhereTheSystemDoes) {
  // An editor saved SCENE00.PNG as scene00.png. Windows opens it under the
  // listed name, so it is packed and not warned about; Linux has no
  // SCENE00.PNG, and names scene00.png as a file not in archive.json.
  ScratchFolder scratch;
  ToolRun run = RunGrpconv({"unpack", "-o", scratch.path(), PALLIMOR_SAMPLES "/SCENE.GRP"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string folder = scratch / "SCENE";
  const std::string lower = folder + testkit::kSeparator + "scene00.png";
  fs::rename(folder + testkit::kSeparator + "SCENE00.PNG", folder + testkit::kSeparator + "moved.tmp");
  fs::rename(folder + testkit::kSeparator + "moved.tmp", lower);
  run = RunGrpconv({"pack", "-o", scratch / "a.GRP", folder});
  const bool warned = run.err.find(lower + ": not in archive.json") != std::string::npos;
  if (testkit::kOnWindows) {
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(warned) << run.err;
    EXPECT_TRUE(ReadFile(scratch / "a.GRP") == ReadFile(PALLIMOR_SAMPLES "/SCENE.GRP"));
  } else {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(warned) << run.err;
    EXPECT_FALSE(fs::exists(scratch / "a.GRP"));
  }
}

}  // namespace
}  // namespace pallimor
