/*
 * Makes real minisign key pairs and signatures at test time by running the minisign command
 * through the shell: the constructor generates a password-less pair into a folder, sign writes a
 * signature beside it, and both hand base64 text back to the tests. Every path and comment is
 * single-quoted before it reaches the shell.
 */
#pragma once
// Real minisign keys and signatures, made at test time with Debian's minisign.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace launcher::testing {

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters per three bytes plus a closing NUL; e.g. 5 bytes need 4
  // * ((5 + 2) / 3) + 1 = 9 chars and it returns 8, the length kept.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Wraps in single quotes and turns each quote into '\'' so the shell reads it literally, e.g. it's
// becomes 'it'\''s'.
inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool have_minisign() { return std::system("command -v minisign >/dev/null 2>&1") == 0; }

// A key pair in `folder`, without a password.
class MinisignKeys {
 public:
  explicit MinisignKeys(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    // -G generates, -W asks for no password and -f overwrites an existing pair.
    std::string cmd = "minisign -G -W -f -p " + shell_quote(pub().string()) + " -s " +
                      shell_quote(sec().string()) + " >/dev/null 2>&1";
    ok_ = std::system(cmd.c_str()) == 0;
  }
  bool ok() const { return ok_; }
  std::filesystem::path pub() const { return folder_ / "key.pub"; }
  std::filesystem::path sec() const { return folder_ / "key.sec"; }
  // The base64 text of the public-key file, as the launcher carries it.
  std::string pubkey_base64() const { return base64(read_all(pub())); }

  // The base64 text of the .minisig file for `file`.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const {
    auto sig = folder_ / "last.minisig";
    // Removing the last signature first keeps a failed run from returning an earlier file's
    // signature.
    std::filesystem::remove(sig);
    std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                      shell_quote(sec().string()) + " -m " + shell_quote(file.string()) + " -x " +
                      shell_quote(sig.string()) + " -t " + shell_quote(trusted_comment) +
                      " </dev/null >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    return base64(read_all(sig));
  }

 private:
  std::filesystem::path folder_;
  bool ok_ = false;
};

// A missing minisign is a failure when CI is "true" and a skip otherwise.
#define REQUIRE_MINISIGN()                                               \
  do {                                                                   \
    if (!::launcher::testing::have_minisign()) {                         \
      if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") \
        FAIL() << "minisign is not installed";                           \
      GTEST_SKIP() << "minisign is not installed";                       \
    }                                                                    \
  } while (0)

}  // namespace launcher::testing
