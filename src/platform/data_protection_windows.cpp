#include <windows.h>
#include <dpapi.h>

#include "platform/data_protection.hpp"

namespace launcher::platform {

namespace {

// The blob is bound to the current Windows user: no description, no extra
// entropy, no prompt. The identifier names a folder on POSIX only.
std::optional<std::vector<std::uint8_t>> run(std::span<const std::uint8_t> input, bool protect) {
  DATA_BLOB in{static_cast<DWORD>(input.size()), const_cast<BYTE*>(input.data())};
  DATA_BLOB out{};
  const BOOL ok = protect ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                          : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                               &out);
  if (!ok) return std::nullopt;
  std::vector<std::uint8_t> bytes(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> data, std::string_view) {
  return run(data, true);
}

std::optional<std::vector<std::uint8_t>> unprotect_for_user(std::span<const std::uint8_t> blob, std::string_view) {
  return run(blob, false);
}

}  // namespace launcher::platform
