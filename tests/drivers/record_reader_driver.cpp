// record-reader-driver RECORD FILE: reads FILE as the record type RECORD and
// prints "ok " with the record as compact JSON, or "err " with the error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "support/record_reader.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: record-reader-driver RECORD FILE\n";
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  const std::string input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto line = launcher::testing::read_record_line(argv[1], input);
  if (!line) {
    std::cerr << "unknown record " << argv[1]
              << " (ReleaseManifest, InstalledRecord, PersistedLauncherSession, AuthResponse,"
                 " AccountResponse, VerificationCodeResponse)\n";
    return 2;
  }
  std::cout << *line << "\n";
  return 0;
}
