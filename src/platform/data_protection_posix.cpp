#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/data_protection.hpp"
#include "platform/files.hpp"
#include "platform/handle.hpp"
#include "platform/io_posix.hpp"

namespace launcher::platform {

namespace {

constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr std::uint8_t blob_version = 1;
constexpr const char* key_file_name = "data-protection.key";

// Blob: version byte, nonce, cipher text, tag.
constexpr std::size_t blob_overhead = 1 + nonce_size + tag_size;

struct Key {
  std::array<unsigned char, key_size> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::optional<std::filesystem::path> key_folder(std::string_view app_identifier) {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config && std::filesystem::path(config).is_absolute()) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !std::filesystem::path(home).is_absolute()) return std::nullopt;
    base = std::filesystem::path(home) / ".config";
  }
  if (app_identifier.empty() || app_identifier.find('/') != std::string_view::npos)
    return std::nullopt;
  return base / std::string(app_identifier);
}

bool read_all(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// 1: read; 0: no key file; -1: a key file that cannot be used.
int read_key(const std::filesystem::path& path, Key& key) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return errno == ENOENT ? 0 : -1;
  const int fd = posix::fd_of(file);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size != static_cast<off_t>(key_size))
    return -1;
  return read_all(fd, key.bytes.data(), key_size) ? 1 : -1;
}

// Makes the key once. A new key is written whole to a file of its own and
// then linked to the final name, which fails when another writer got there
// first: readers never see a partial key, and no key is ever replaced.
bool create_key(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  ::chmod(folder.c_str(), 0700);

  Key fresh;
  if (RAND_bytes(fresh.bytes.data(), static_cast<int>(key_size)) != 1) return false;
  std::array<unsigned char, 8> suffix{};
  if (RAND_bytes(suffix.data(), static_cast<int>(suffix.size())) != 1) return false;
  std::string temp_name = std::string(key_file_name) + ".new-";
  for (unsigned char b : suffix) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    temp_name += digits;
  }
  std::filesystem::path temp = folder / temp_name;

  FileHandle file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) return false;
  const int fd = posix::fd_of(file);
  auto key_bytes = std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()), key_size);
  bool written = posix::write_all(fd, key_bytes) == 0 && ::fsync(fd) == 0;
  written = (::close(static_cast<int>(file.release())) == 0) && written;
  bool linked = written && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
  ::unlink(temp.c_str());
  return linked;
}

bool load_key(std::string_view app_identifier, bool create, Key& key) {
  auto folder = key_folder(app_identifier);
  if (!folder) return false;
  auto path = *folder / key_file_name;
  int found = read_key(path, key);
  if (found != 0) return found == 1;
  if (!create || !create_key(*folder, path)) return false;
  return read_key(path, key) == 1;
}

using Cipher = Handle<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free>;

}  // namespace

std::optional<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> data,
                                                          std::string_view app_identifier) {
  if (data.size() > static_cast<std::size_t>(INT32_MAX) - blob_overhead) return std::nullopt;
  Key key;
  if (!load_key(app_identifier, true, key)) return std::nullopt;

  std::vector<std::uint8_t> blob(blob_overhead + data.size());
  blob[0] = blob_version;
  unsigned char* nonce = blob.data() + 1;
  unsigned char* body = nonce + nonce_size;
  unsigned char* tag = body + data.size();
  if (RAND_bytes(nonce, static_cast<int>(nonce_size)) != 1) return std::nullopt;

  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &len, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size), tag) != 1)
    return std::nullopt;
  return blob;
}

std::optional<std::vector<std::uint8_t>> unprotect_for_user(std::span<const std::uint8_t> blob,
                                                            std::string_view app_identifier) {
  if (blob.size() < blob_overhead || blob[0] != blob_version ||
      blob.size() > static_cast<std::size_t>(INT32_MAX))
    return std::nullopt;
  Key key;
  if (!load_key(app_identifier, false, key)) return std::nullopt;

  const unsigned char* nonce = blob.data() + 1;
  const unsigned char* body = nonce + nonce_size;
  std::size_t body_size = blob.size() - blob_overhead;
  std::array<unsigned char, tag_size> tag{};
  std::copy_n(body + body_size, tag_size, tag.begin());

  std::vector<std::uint8_t> plain(body_size);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, body, static_cast<int>(body_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size),
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace launcher::platform
