// Test program: reports what it was started with, in args-recorder's record
// form, to the file named by its last argument: its command line as the
// system gave it, what its standard input, output and error handles are,
// then what each other argument (a handle value in decimal) is here.
// A handle is "none" when it is not open in this process, "file:" and the
// file's first bytes when it is a file, "open" when it is anything else.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string describe(HANDLE handle) {
  DWORD flags = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetHandleInformation(handle, &flags))
    return "none";
  if (GetFileType(handle) != FILE_TYPE_DISK) return "open";
  char bytes[64];
  DWORD read = 0;
  OVERLAPPED from_start{};
  if (!ReadFile(handle, bytes, sizeof bytes, &read, &from_start)) read = 0;
  return "file:" + std::string(bytes, read);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::string text;
  auto line = [&](const std::string& s) { text += std::to_string(s.size()) + ":" + s + "\n"; };
  line(utf8(GetCommandLineW()));
  for (DWORD standard : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    line(describe(GetStdHandle(standard)));
  for (int i = 1; i < argc - 1; ++i)
    line(
        describe(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[i], nullptr, 10)))));
  text += "end\n";
  // Written under another name and renamed, so the reader never sees half.
  const std::wstring record = argv[argc - 1], part = record + L".part";
  FILE* f = _wfopen(part.c_str(), L"wb");
  if (!f) return 1;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
