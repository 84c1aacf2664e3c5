#include "output/replace_file.h"

#include <cstring>

#include "platform/system_error.h"

namespace pallimor {

namespace {

// Random names practically never meet; the attempts are for files a cleaner
// is removing at the very moment.
constexpr int kCreateAttempts = 16;
static_assert(platform::kTemporaryNameBytes == kTempNameBytes);

// Every FileReplacer of the process, for RemoveTemporariesBeforeExit().
std::mutex& ReplacersMutex() {
  static std::mutex mutex;
  return mutex;
}
FileReplacer* replacers = nullptr;

}  // namespace

FileReplacer::FileReplacer() {
  const std::scoped_lock lock(ReplacersMutex());
  next_ = replacers;
  if (next_ != nullptr) next_->previous_ = this;
  replacers = this;
}

FileReplacer::~FileReplacer() {
  const std::scoped_lock lock(ReplacersMutex());
  if (previous_ != nullptr) previous_->next_ = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  if (replacers == this) replacers = next_;
}

// The temporary lies in the target's folder, so that the rename never
// crosses file systems. It is made and held under the mutex, so that
// RemoveTemporariesBeforeExit() removes it whenever it exists.
int FileReplacer::CreateLockedTemporary(const platform::FolderHandle& folder) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::scoped_lock lock(mutex_);
    platform::WriteTemporaryName(temporaryName_.data());
    const int error = temporary_.Create(folder, temporaryName_.data());
    if (error == platform::kAlreadyExists) continue;
    if (error != 0) return error;
    temporaryExists_ = true;
    temporaryFolder_ = &folder;
    return 0;
  }
  return platform::kAlreadyExists;
}

void FileReplacer::DropTemporary() {
  if (temporaryExists_) temporary_.Remove(*temporaryFolder_, temporaryName_.data());
  temporaryExists_ = false;
}

ReplaceResult FileReplacer::ReplaceAt(const platform::FolderHandle& folder, const char* name, std::span<const std::uint8_t> bytes,
                                      std::stop_token stop) {
  // A name with a '/' would be looked up through the folders on its way,
  // links and all.
  if (!platform::IsFileName(name)) return {ReplaceOutcome::kFailed, platform::kInvalidName};
  if (!folder.IsOpen()) return {ReplaceOutcome::kFailed, folder.error()};
  platform::RemoveStaleTemporariesOnce(folder);
  if (const int error = CreateLockedTemporary(folder); error != 0) return {ReplaceOutcome::kFailed, error};

  int error = temporary_.WriteAll(bytes, stop);
  const int late = temporary_.EndWriting(folder, name, error == 0);
  if (error == 0) error = late;
  ReplaceResult result{ReplaceOutcome::kFailed, 0};
  {
    const std::scoped_lock lock(mutex_);
    if (error == 0 && !stop.stop_requested()) {
      error = temporary_.RenameOver(folder, temporaryName_.data(), name);
      if (error == 0) {
        temporaryExists_ = false;
        result.outcome = ReplaceOutcome::kReplaced;
      }
    }
    if (result.outcome != ReplaceOutcome::kReplaced) {
      DropTemporary();
      if (stop.stop_requested()) {
        result.outcome = ReplaceOutcome::kStopped;
      } else {
        result.error = error;
      }
    }
  }
  temporary_.Close();
  return result;
}

ReplaceResult FileReplacer::Replace(const char* target, std::span<const std::uint8_t> bytes, std::stop_token stop) {
  const std::size_t folderLength = platform::FolderPartLength(target);
  std::array<char, kOutputNameBufferSize> folderPath{};
  if (folderLength >= folderPath.size()) return {ReplaceOutcome::kFailed, platform::kNameTooLong};
  std::memcpy(folderPath.data(), target, folderLength);
  const platform::FolderHandle folder = platform::FolderHandle::Open(folderPath.data());
  if (!folder.IsOpen()) return {ReplaceOutcome::kFailed, folder.error()};
  return ReplaceAt(folder, target + folderLength, bytes, stop);
}

void RemoveTemporariesBeforeExit() {
  // Both locks stay taken: no replacer makes, renames or forgets a temporary
  // after this, and the process ends before anyone would wait for them.
  ReplacersMutex().lock();
  for (FileReplacer* replacer = replacers; replacer != nullptr; replacer = replacer->next_) {
    replacer->mutex_.lock();
    replacer->DropTemporary();
  }
}

}  // namespace pallimor
