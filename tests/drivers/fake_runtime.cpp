// Stands in for the game runtime: records how it was started, then ends.
// FAKE_RUNTIME_RECORD names the file that receives, one per line, the
// working folder and then each argument.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_driver.hpp"

int main(int argc, char** argv) {
  const char* record = std::getenv("FAKE_RUNTIME_RECORD");
  if (!record || !*record) return 2;
  std::error_code ec;
  const std::u8string cwd = std::filesystem::current_path(ec).u8string();
  if (ec) return 3;
  std::string text = "cwd " + std::string(cwd.begin(), cwd.end()) + "\n";
  for (const auto& arg : launcher::testing::driver_arguments(argc, argv)) text += "arg " + arg + "\n";
  // Written whole under a temporary name, so a reader never sees half of it.
  std::string temporary = std::string(record) + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return 4;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return std::rename(temporary.c_str(), record) == 0 ? 0 : 5;
}
