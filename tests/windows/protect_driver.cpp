// protect-driver HEX OUT: protects the bytes HEX names for the user this
// process runs as and writes the protected bytes to OUT, whole or not at all.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/data_protection.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring hex = argv[1];
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    data.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  auto blob = launcher::platform::protect_for_user(data, "");
  if (!blob) return 1;
  const std::wstring part = std::wstring(argv[2]) + L".part";
  FILE* out = _wfopen(part.c_str(), L"wb");
  if (!out) return 1;
  const bool written = std::fwrite(blob->data(), 1, blob->size(), out) == blob->size();
  if (std::fclose(out) != 0 || !written) return 1;
  return MoveFileExW(part.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
