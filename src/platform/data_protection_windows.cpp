#include <windows.h>
#include <dpapi.h>

#include "platform/data_protection.hpp"
#include "platform/fault_point.hpp"

namespace launcher::platform {

namespace {

// The blob is bound to the current Windows user: no description, no extra
// entropy, no prompt. The identifier names a folder on POSIX only.
std::expected<std::vector<std::uint8_t>, OsError> run(std::span<const std::uint8_t> input, bool protect) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (input.size() > MAXDWORD) return std::unexpected(os_error(ERROR_INVALID_PARAMETER));
  DATA_BLOB in{static_cast<DWORD>(input.size()), const_cast<BYTE*>(input.data())};
  DATA_BLOB out{};
  const BOOL ok =
      protect ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
              : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) {
    const DWORD error = GetLastError();
    return std::unexpected(os_error(static_cast<int>(error != 0 ? error : ERROR_INVALID_DATA)));
  }
  // A success without an output buffer is a failure too.
  if (out.pbData == nullptr) return std::unexpected(os_error(ERROR_INVALID_DATA));
  std::vector<std::uint8_t> bytes(out.pbData, out.pbData + out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, OsError> protect_for_user(std::span<const std::uint8_t> data,
                                                                   std::string_view) {
  return run(data, true);
}

std::expected<std::vector<std::uint8_t>, OsError> unprotect_for_user(std::span<const std::uint8_t> blob,
                                                                     std::string_view) {
  return run(blob, false);
}

}  // namespace launcher::platform
