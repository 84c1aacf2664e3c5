#include "jobs/edit_archive.h"

#include "archive/archive_writer.h"
#include "output/replace_file.h"

namespace pallimor {

namespace {

// "PATH: what[: the system's reason]", as grpconv reports an archive.
std::string ArchiveLine(const std::string& path, Problem problem, int systemError) {
  std::string line = path + ": " + std::string(Describe(problem));
  const std::string reason = SystemReason(systemError);
  if (!reason.empty()) line += ": " + reason;
  return line;
}

// The archive refused as a whole becomes the refusal's line; the problems
// of single images go on to the job's receiver.
class RefusalCatcher final : public ProblemReceiver {
 public:
  RefusalCatcher(const std::string& path, ProblemReceiver& next) : path_(path), next_(next) {}
  void Report(const ProblemReport& report) override {
    if (report.imageNumber < 0 && IsFailure(report.problem)) {
      if (!refusal) refusal = ArchiveLine(path_, report.problem, report.systemError);
      return;
    }
    next_.Report(report);
  }
  std::optional<std::string> refusal;

 private:
  const std::string& path_;
  ProblemReceiver& next_;
};

}  // namespace

std::string UnpackFolder(const std::string& outputDirectory, const std::string& baseName) {
  return outputDirectory + baseName + "/";
}

std::optional<std::string> UnpackArchive(pack::Unpacker& unpacker, const std::string& path,
                                         ProblemReceiver& problems, std::stop_token stop) {
  RefusalCatcher catcher(path, problems);
  pack::UnpackedArchive done;
  if (const std::optional<pack::PackFailure> failure = unpacker.Unpack(path, catcher, stop, done)) {
    if (failure->failure.problem == Problem::kStopped) return std::nullopt;
    return failure->message;
  }
  return catcher.refusal;
}

std::optional<std::string> PackFolder(pack::Packer& packer, const std::string& folder, const std::string& output,
                                      std::stop_token stop) {
  ArchiveWriter writer;
  if (const std::optional<pack::PackFailure> failure = packer.Pack(folder, writer, stop)) {
    if (failure->failure.problem == Problem::kStopped) return std::nullopt;
    return failure->message + "; no archive written";
  }
  FileReplacer replacer;
  const ReplaceResult replaced = replacer.Replace(output.c_str(), writer.bytes(), stop);
  if (replaced.outcome == ReplaceOutcome::kFailed) {
    return output + ": cannot be written: " + SystemReason(replaced.error) + "; no archive written";
  }
  return std::nullopt;
}

}  // namespace pallimor
