// record-reader-driver RECORD FILE: reads FILE as the record type RECORD and
// prints "ok " with the record as compact JSON, or "err " with the error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "support/record_reader.hpp"
#include "support/run_driver.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args = launcher::testing::driver_arguments(argc, argv);
  if (args.size() != 2) {
    std::cerr << "usage: record-reader-driver RECORD FILE\n";
    return 2;
  }
  std::ifstream file(std::filesystem::path(std::u8string(args[1].begin(), args[1].end())), std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << args[1] << "\n";
    return 2;
  }
  const std::string input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto line = launcher::testing::read_record_line(args[0], input);
  if (!line) {
    std::cerr << "unknown record " << args[0]
              << " (ReleaseManifest, InstalledRecord, PersistedLauncherSession, AuthResponse,"
                 " AccountResponse, VerificationCodeResponse)\n";
    return 2;
  }
  std::cout << *line << "\n";
  return 0;
}
