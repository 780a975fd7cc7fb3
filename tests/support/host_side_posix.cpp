/*
 * On POSIX a test plays the host side itself. A folder link is a plain directory symlink that the
 * object owns for its lifetime. Another user's protected data is protection made while a TempHome
 * lives.
 */
#include "support/host_side.hpp"

#include "platform/data_protection.hpp"
#include "support/temp_home.hpp"

namespace launcher::testing {

FolderLink::FolderLink(const std::filesystem::path& target, std::filesystem::path link)
    : link_(std::move(link)) {
  std::error_code ec;
  // The error_code form reports failure instead of throwing, so the reason lands in failure_ for
  // the test to show.
  std::filesystem::create_directory_symlink(target, link_, ec);
  if (ec) failure_ = ec.message();
}

FolderLink::~FolderLink() {
  std::error_code ec;
  // Only a link this object made is removed; std::filesystem::remove deletes the symlink itself,
  // not the folder it points to.
  if (!failure_) std::filesystem::remove(link_, ec);
}

// The stand-in's key lives in the user's configuration folder: another home
// is another user.
std::optional<std::vector<std::uint8_t>> protect_as_another_user(std::span<const std::uint8_t> data,
                                                                 std::string_view identifier,
                                                                 std::string& why) {
  // `other` has to stay alive across the call below so the protection happens while it is in
  // place; `identifier` passes through unchanged.
  TempHome other;
  auto blob = platform::protect_for_user(data, identifier);
  if (!blob) {
    why = blob.error().text();
    return std::nullopt;
  }
  return std::move(*blob);
}

}  // namespace launcher::testing
