#pragma once
// The staged package: a file of one fixed name in the staging folder, written
// once and then renamed into place or removed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "shell/updater/settings.hpp"

namespace launcher::shell::updater {

// The fixed texts of a failure to write the package and to put it in place,
// each followed by the system's message.
inline constexpr std::string_view save_failed_text = "Could not save the launcher update";
inline constexpr std::string_view install_failed_text = "Could not install the launcher update";

// A file of its own beside the executable, written once (by the download, or
// from an archive's entry) and then either moved over the executable or
// removed with this object.
class StagedFile {
 public:
  // "Could not save the launcher update: " + cause when it cannot be made.
  static core::CommandResult<StagedFile> create(const std::filesystem::path& path);
  // A file already written, flushed and closed at `path`.
  static StagedFile adopt(const std::filesystem::path& path, std::uint64_t size);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  core::CommandResult<void> write(std::string_view bytes);
  // Completes the writes and closes the file.
  core::CommandResult<void> finish();
  // Renames the finished file to `path`, still staged.
  core::CommandResult<void> move_to(const std::filesystem::path& path);
  // Removes the file now.
  void discard();
  // Leaves the file where it is when this object goes.
  void keep() { kept_ = true; }
  // Reads the finished file in pieces.
  core::CommandResult<void> read(const std::function<void(std::string_view)>& take) const;
  // Gives the file the permissions of `target` and renames it over `target`.
  core::CommandResult<void> replace(const std::filesystem::path& target);

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

 private:
  StagedFile(std::filesystem::path path, std::optional<platform::OutputFile> file)
      : path_(std::move(path)), file_(std::move(file)) {}
  std::filesystem::path path_;
  std::optional<platform::OutputFile> file_;  // open until finish()
  std::uint64_t size_ = 0;
  bool kept_ = false;  // renamed into place: nothing to remove
};

// Where a package is staged: a hidden file of one fixed name in the staging
// folder, named after the executable and `kind`; whatever an earlier run left
// there is replaced.
std::filesystem::path staging_path(const Settings& settings, std::string_view kind);
// The installer's own name in the staging folder, one per process.
std::filesystem::path installer_path(const Settings& settings);
// Removes the installers earlier runs staged and that no longer run
// (installer packages only).
void remove_leftover_installers(const Settings& settings);

}  // namespace launcher::shell::updater
