#pragma once
// What a test makes as someone other than the launcher would: a link to a
// folder, and data protected by another user of the system.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_directory.hpp"

namespace launcher::testing {

// A symbolic link to a folder, made at `link` for as long as this lives (then
// the link alone is removed). Wine makes none itself: there the host's ln
// makes it, and Wine lists it as a reparse point of a folder.
class FolderLink {
 public:
  FolderLink(const std::filesystem::path& target, std::filesystem::path link);
  FolderLink(const FolderLink&) = delete;
  FolderLink& operator=(const FolderLink&) = delete;
  ~FolderLink();
  // Why the link could not be made; std::nullopt once it is there.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::filesystem::path link_;
  std::optional<std::string> failure_;
};

// `data` as platform::protect_for_user(data, identifier) protects it for
// another user of this system; std::nullopt (with the reason in `why`) when none can be played here.
std::optional<std::vector<std::uint8_t>> protect_as_another_user(std::span<const std::uint8_t> data,
                                                                 std::string_view identifier,
                                                                 std::string& why);

// The saved session's protected-token text (the launcher's hex form) of
// `token` as another user's launcher saves it; std::nullopt as above.
std::optional<std::string> another_users_protected_text(const core::DataDirectory& data_directory,
                                                        std::string_view token, std::string& why);

}  // namespace launcher::testing
