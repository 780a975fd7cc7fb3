#pragma once
// What the two download benchmarks share: their baselines are command-line
// tools found on PATH and run to their end. Under Wine those are Windows
// builds of the same tools (tools/windows/run-bench.sh), and the figures have
// no goal there: Wine is not Windows.
#ifdef _WIN32
#include <windows.h>

#include "platform/wide_windows.hpp"
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_driver.hpp"

namespace bench {

// The full path of the program NAME on PATH; ends the benchmark when there is none.
inline std::string baseline_program(const std::string& name) {
#ifdef _WIN32
  wchar_t found[MAX_PATH];
  const DWORD n =
      SearchPathW(nullptr, launcher::platform::widen(name)->c_str(), L".exe", MAX_PATH, found, nullptr);
  if (n > 0 && n < MAX_PATH) return launcher::platform::narrow(found);
#else
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = (end > start ? folders.substr(start, end - start) : ".") + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
#endif
  std::fprintf(stderr, "no %s on PATH: it is this benchmark's baseline\n", name.c_str());
  std::exit(1);
}

// Runs a baseline to its end; false (with its output shown) unless it exits with 0.
inline bool run_baseline(const std::string& program, const std::vector<std::string>& arguments) {
  auto run = launcher::testing::run_program(program, arguments);
  if (run.exit_code != 0)
    std::fprintf(stderr, "%s failed (exit code %d): %s\n", program.c_str(), run.exit_code,
                 run.output.c_str());
  return run.exit_code == 0;
}

inline bool under_wine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Where the baselines write what they fetch and nothing reads it back.
#ifdef _WIN32
inline constexpr const char* null_device = "NUL";
#else
inline constexpr const char* null_device = "/dev/null";
#endif

}  // namespace bench
