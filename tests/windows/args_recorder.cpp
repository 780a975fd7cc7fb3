// Test program: writes its current folder and each argument it was given,
// as the C runtime parsed its command line, to the file named by its first
// argument (UTF-8; one "length:text" line each), then a final "end" line.
// Started as an installer, with arguments it does not choose, it writes
// every argument to the file named by LAUNCHER_TEST_RECORD instead.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* named = _wgetenv(L"LAUNCHER_TEST_RECORD");
  if (!named && argc < 2) return 2;
  const std::wstring record = named ? named : argv[1];
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::string text;
  auto line = [&](const std::string& s) { text += std::to_string(s.size()) + ":" + s + "\n"; };
  line(utf8(folder));
  for (int i = named ? 1 : 2; i < argc; ++i) line(utf8(argv[i]));
  text += "end\n";
  // Written under another name and renamed, so the reader never sees half.
  std::wstring part = record + L".part";
  FILE* f = _wfopen(part.c_str(), L"wb");
  if (!f) return 1;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
