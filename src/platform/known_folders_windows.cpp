#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/known_folders.hpp"

namespace launcher::platform {

std::expected<std::filesystem::path, OsError> roaming_app_data() {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  // The buffer is the caller's to free whether or not the call succeeded.
  std::expected<std::filesystem::path, OsError> out = std::unexpected(
      OsError{static_cast<int>(FAILED(result) ? result : ERROR_PATH_NOT_FOUND), "unknown path"});
  if (SUCCEEDED(result) && folder != nullptr && folder[0] != L'\0') out = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  return out;
}

}  // namespace launcher::platform
