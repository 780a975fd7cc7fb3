/*
 * Platform-independent test helpers: the launcher's data and legacy directories beneath
 * data_home(), whole-file binary reads and writes that throw on failure, and the CI check that
 * LAUNCHER_REQUIRE consults.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace launcher::testing {

std::filesystem::path TempHome::data_dir() const { return data_home() / "com.tarqvelmora.launcher"; }

std::filesystem::path TempHome::legacy_dir() const { return data_home() / "com.ostrelvane.launcher"; }

void write_file(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Checked after the write, so a failed open and a failed write both throw; trunc makes empty
  // content leave an empty file.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  // Only the exact text "true" counts; "1" or "TRUE" do not.
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace launcher::testing
