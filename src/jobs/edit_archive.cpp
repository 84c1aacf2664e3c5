/*
 * Runs one unpack or one pack and folds its outcome into an optional line of text. Success and a
 * stop both give nullopt, so a caller that must tell them apart has to look at its stop token.
 * Unpacking draws its line from the returned failure or from a caught report; packing plans, packs
 * in memory and writes, and the first step that fails ends it.
 */
#include "jobs/edit_archive.h"

#include "archive/archive_writer.h"
#include "platform/file_system.h"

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
  // Keeps references only: the path and the next receiver must outlive the catcher.
  RefusalCatcher(const std::string& path, ProblemReceiver& next) : path_(path), next_(next) {}
  void Report(const ProblemReport& report) override {
    // A negative image number marks a report on the whole archive; one that is no failure still
    // goes on.
    if (report.imageNumber < 0 && IsFailure(report.problem)) {
      // The first refusal wins; later ones are swallowed.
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

// Adds no separator between the two: "out" and "A1" would give "outA1/", not "out/A1/".
std::string UnpackFolder(const std::string& outputDirectory, const std::string& baseName) {
  return outputDirectory + baseName + platform::kSeparator;
}

std::optional<std::string> UnpackArchive(pack::Unpacker& unpacker, const std::string& path, bool force,
                                         ProblemReceiver& problems, ProgressReceiver* progress,
                                         std::stop_token stop) {
  RefusalCatcher catcher(path, problems);
  pack::UnpackedArchive done;
  unpacker.BeginRun();
  // The unpacker outlives this job: it tells this job's progress only.
  unpacker.ReportProgressTo(progress);
  const std::optional<pack::PackFailure> failure = unpacker.Unpack(path, force, catcher, stop, done);
  unpacker.ReportProgressTo(nullptr);
  if (failure) {
    // Tested before the message is used, so a stopped job returns no line, even if a refusal was
    // caught earlier.
    if (failure->failure.problem == Problem::kStopped) return std::nullopt;
    return failure->message;
  }
  return catcher.refusal;
}

std::optional<std::string> PackFolder(pack::Packer& packer, const std::string& folder, const std::string& output,
                                      bool force, ProgressReceiver* progress, std::vector<std::string>& notes,
                                      std::stop_token stop) {
  pack::ArchiveOutput planned;
  // Planned first, so a refused output ends the job before anything is packed.
  if (const std::optional<pack::PackFailure> refused = pack::PlanArchiveOutput({folder, output, force}, planned)) {
    return refused->message + "; no archive written";
  }
  ArchiveWriter writer;
  pack::PackOptions options;
  options.progress = progress;
  // Notes added here stay with the caller even when the write below fails.
  if (const std::optional<pack::PackFailure> failure = packer.Pack(folder, options, writer, notes, stop)) {
    if (failure->failure.problem == Problem::kStopped) return std::nullopt;
    return failure->message + "; no archive written";
  }
  if (const std::optional<pack::PackFailure> failed = pack::WriteArchive(planned, writer.bytes(), stop)) {
    if (failed->failure.problem == Problem::kStopped) return std::nullopt;
    return failed->message + "; no archive written";
  }
  return std::nullopt;
}

}  // namespace pallimor
