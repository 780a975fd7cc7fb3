#include "shell/updater/staged_file.hpp"

#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "platform/directory.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

namespace launcher::shell::updater {

namespace {

std::filesystem::path staging_folder(const Settings& settings) {
  auto folder = settings.staging_folder;
  std::error_code ec;
  // An installer stays after the launcher ends: not in the folder it replaces.
  if (folder.empty() && settings.target.form == PackageForm::installer)
    folder = std::filesystem::temp_directory_path(ec);
  if (folder.empty() || ec) folder = settings.executable.parent_path();
  return folder;
}

std::string staged_prefix(const Settings& settings) {
  return "." + platform::utf8_text(settings.executable.filename()) + ".";
}

constexpr std::string_view installer_kind = "installer-";

}  // namespace

std::filesystem::path staging_path(const Settings& settings, std::string_view kind) {
  return staging_folder(settings) / platform::utf8_path(staged_prefix(settings) + std::string(kind));
}

std::filesystem::path installer_path(const Settings& settings) {
  // The installer still runs when the launcher it started is back: each
  // process stages its own, and leftovers go at the next start.
  return staging_path(settings,
                      std::string(installer_kind) + std::to_string(platform::current_process_id()) + ".exe");
}

void remove_leftover_installers(const Settings& settings) {
  if (settings.target.form != PackageForm::installer) return;
  const auto folder = staging_folder(settings);
  const std::string prefix = staged_prefix(settings) + std::string(installer_kind);
  auto reader = platform::DirectoryReader::open(folder);
  if (!reader) return;
  std::vector<std::filesystem::path> leftovers;
  while (true) {
    auto entry = reader->next();
    if (!entry || !*entry) break;
    std::string name = platform::utf8_text((*entry)->name);
    if ((*entry)->kind == platform::EntryKind::file && name.starts_with(prefix) &&
        core::ascii_iends_with(name, ".exe"))
      leftovers.push_back(folder / (*entry)->name);
  }
  // An installer that still runs keeps its file; a later start removes it.
  for (const auto& path : leftovers) platform::remove_quietly(path);
}

core::CommandResult<StagedFile> StagedFile::create(const std::filesystem::path& path) {
  // Made anew: whatever an earlier run left there is removed first, and a
  // link put in its place is never followed.
  auto file = platform::OutputFile::create_new(path);
  if (!file) return core::fail(save_failed_text, file.error());
  return StagedFile(path, std::optional<platform::OutputFile>(std::move(*file)));
}

StagedFile StagedFile::adopt(const std::filesystem::path& path, std::uint64_t size) {
  StagedFile file(path, std::nullopt);
  file.size_ = size;
  return file;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      size_(other.size_),
      kept_(std::exchange(other.kept_, true)) {}

StagedFile::~StagedFile() {
  if (file_) (void)file_->close();  // Windows removes no file that is still open
  if (!kept_) platform::remove_quietly(path_);
}

core::CommandResult<void> StagedFile::write(std::string_view bytes) {
  if (auto written = file_->write(bytes); !written) return core::fail(save_failed_text, written.error());
  size_ += bytes.size();
  return {};
}

core::CommandResult<void> StagedFile::finish() {
  auto synced = file_->sync();
  auto closed = file_->close();
  file_.reset();
  if (!synced) return core::fail(save_failed_text, synced.error());
  if (!closed) return core::fail(save_failed_text, closed.error());
  return {};
}

core::CommandResult<void> StagedFile::read(const std::function<void(std::string_view)>& take) const {
  auto file = platform::InputFile::open(path_);
  if (!file) return core::fail(install_failed_text, file.error());
  std::vector<char> buffer(1 << 16);
  while (true) {
    auto n = file->read(buffer);
    if (!n) return core::fail(install_failed_text, n.error());
    if (*n == 0) return {};
    take(std::string_view(buffer.data(), *n));
  }
}

core::CommandResult<void> StagedFile::move_to(const std::filesystem::path& path) {
  if (auto moved = platform::rename_over(path_, path); !moved)
    return core::fail(install_failed_text, moved.error());
  path_ = path;
  return {};
}

void StagedFile::discard() {
  if (file_) (void)file_->close();
  if (!kept_) platform::remove_quietly(path_);
  kept_ = true;
}

// The launcher's path never names a partial file: the staged file takes the
// old one's permissions and is renamed over it.
core::CommandResult<void> StagedFile::replace(const std::filesystem::path& target) {
  if (auto copied = platform::copy_permissions(target, path_); !copied)
    return core::fail(install_failed_text, copied.error());
  if (auto moved = platform::rename_over(path_, target); !moved)
    return core::fail(install_failed_text, moved.error());
  kept_ = true;
  return {};
}

}  // namespace launcher::shell::updater
