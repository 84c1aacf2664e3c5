#include "fault_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/conversion.h"
#include "output/bmp_writer.h"
#include "output/render.h"
#include "support/recorders.h"

namespace pallimor::faults {

namespace fs = std::filesystem;

Scratch::Scratch() {
  std::string pattern = ::testing::TempDir() + "pallimor-faults-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
  // Readable by the unprivileged user some tests run grpconv as.
  ::chmod(pattern.c_str(), 0755);
  path_ = pattern;
}

Scratch::~Scratch() {
  std::error_code ignored;
  // Folders made read-only by a test must be writable again to be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

FileMap FilesIn(const std::string& folder) {
  FileMap files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) names.push_back(name);
  }
  return names;
}

TestImage TinyImage(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  TestImage image = testkit::RandomImage(rng, width, height, false);
  return image;
}

std::vector<TestImage> TinyImages(std::size_t count, unsigned seed) {
  std::vector<TestImage> images;
  for (std::size_t k = 0; k < count; ++k) {
    images.push_back(TinyImage(3 + static_cast<int>(k % 5), 2 + static_cast<int>(k % 3), seed + static_cast<unsigned>(k)));
  }
  return images;
}

FileMap ExpectedFiles(const Bytes& archive, std::string_view baseName) {
  Scratch folder;
  auto buffers = ArchiveBuffers::Create();
  testkit::RecordingProblems problems;
  testkit::RecordingProgress progress;
  auto writer = BmpWriter::Create(folder.directory(), problems);
  BackgroundOptions options;
  ImageRenderer renderer(options, {nullptr, nullptr, writer.get()}, problems);
  Palette palette{};
  MemorySource source(archive);
  ConvertArchive(source, baseName, *buffers, palette, {renderer, progress, problems});
  EXPECT_TRUE(problems.reports.empty()) << "the reference archive itself has problems";
  return FilesIn(folder.path());
}

void ExpectSameFiles(const FileMap& actual, const FileMap& expected, std::string_view baseName) {
  FileMap mine;
  for (const auto& [name, bytes] : actual) {
    if (name.starts_with(baseName)) mine[name] = bytes;
  }
  ASSERT_EQ(mine.size(), expected.size()) << "files of " << baseName;
  for (const auto& [name, bytes] : expected) {
    const auto found = mine.find(name);
    ASSERT_NE(found, mine.end()) << name << " is missing";
    EXPECT_TRUE(found->second == bytes) << name << " differs (" << found->second.size() << " bytes, expected "
                                        << bytes.size() << ")";
  }
}

namespace {

int ScratchDescriptor() {
  std::string pattern = ::testing::TempDir() + "pallimor-faults-stream-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

std::string ReadBack(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeGrpconv(char* const* argv, const ChildSetup& setup, int out, int err) {
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  if (!setup.workingFolder.empty() && ::chdir(setup.workingFolder.c_str()) != 0) ::_exit(126);
  if (setup.fileSizeLimit) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit limit{static_cast<rlim_t>(*setup.fileSizeLimit), static_cast<rlim_t>(*setup.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (setup.user) {
    if (::setgid(*setup.user) != 0 || ::setuid(*setup.user) != 0) ::_exit(126);
  }
  ::execv(argv[0], argv);
  ::_exit(127);
}

}  // namespace

ToolRun RunGrpconv(const std::vector<std::string>& args, const ChildSetup& setup) {
  std::vector<std::string> words = {PALLIMOR_GRPCONV};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  ToolRun run;
  const int out = ScratchDescriptor();
  const int err = ScratchDescriptor();
  const pid_t child = ::fork();
  if (child == 0) BecomeGrpconv(argv.data(), setup, out, err);
  if (child < 0) {
    ADD_FAILURE() << "cannot start grpconv";
  } else {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadBack(out);
    run.err = ReadBack(err);
  }
  ::close(out);
  ::close(err);
  return run;
}

std::vector<std::string> LinesWith(const std::string& text, std::string_view needle) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace pallimor::faults
