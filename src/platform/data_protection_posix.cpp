#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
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
#include "platform/directory.hpp"
#include "platform/fault_point.hpp"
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

std::unexpected<OsError> failure(int code) { return std::unexpected(os_error(code)); }

struct Key {
  std::array<unsigned char, key_size> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::expected<std::filesystem::path, OsError> key_folder(std::string_view app_identifier) {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config && std::filesystem::path(config).is_absolute()) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !std::filesystem::path(home).is_absolute()) return failure(ENOENT);
    base = std::filesystem::path(home) / ".config";
  }
  if (app_identifier.empty() || app_identifier.find('/') != std::string_view::npos) return failure(EINVAL);
  return base / std::string(app_identifier);
}

// What stands at the key file's name.
enum class KeyFile {
  key,      // a key, now in `key`
  absent,   // nothing
  damaged,  // something that can never be a key: wrong length, unreadable, not a file
};

// 0 once `size` bytes are read; EIO when the file ends first; else the error.
int read_exactly(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Reads the key file of the open folder, and narrows it to its owner (0600),
// as the saved session file is. A failure is one that may pass (no file
// handles left, no memory): only a file that can never be a key is damaged.
std::expected<KeyFile, OsError> read_key(int folder, Key& key) {
  // Non-blocking, so a named pipe in its place cannot hang the caller.
  FileHandle file(::openat(folder, key_file_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) {
    const int error = errno;
    if (error == ENOENT) {
      // A dangling link holds the name: it can never be a key.
      struct stat name{};
      return ::fstatat(folder, key_file_name, &name, AT_SYMLINK_NOFOLLOW) == 0 ? KeyFile::damaged
                                                                               : KeyFile::absent;
    }
    if (error == EACCES || error == EPERM || error == ELOOP || error == ENXIO) return KeyFile::damaged;
    return failure(error);
  }
  const int fd = posix::fd_of(file);
  struct stat info{};
  if (::fstat(fd, &info) != 0) return failure(errno);
  if (!S_ISREG(info.st_mode)) return KeyFile::damaged;
  // Another owner's file keeps its own bits.
  if ((info.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
  if (info.st_size != static_cast<off_t>(key_size)) return KeyFile::damaged;
  if (read_exactly(fd, key.bytes.data(), key_size) != 0) return KeyFile::damaged;
  return KeyFile::key;
}

// Writes a new random key to a file of its own, then gives it the final
// name: linked when the name is free (which fails when another writer got
// there first, whose key then stands), renamed over it when what stands
// there is damaged. Readers never see a partial key.
std::expected<void, OsError> write_new_key(int folder, bool replace) {
  Key fresh;
  std::array<unsigned char, 8> suffix{};
  if (RAND_bytes(fresh.bytes.data(), static_cast<int>(key_size)) != 1 ||
      RAND_bytes(suffix.data(), static_cast<int>(suffix.size())) != 1)
    return failure(EIO);
  std::string temp = std::string(key_file_name) + ".new-";
  for (unsigned char b : suffix) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    temp += digits;
  }

  FileHandle file(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return failure(errno);
  const int fd = posix::fd_of(file);
  auto key_bytes = std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()), key_size);
  int error = posix::write_all(fd, key_bytes);
  LAUNCHER_FAULT(fault, if (error == 0) error = fault->code);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(static_cast<int>(file.release())) != 0 && error == 0) error = errno;
  LAUNCHER_FAULT(fault, if (error == 0) error = fault->code);
  if (error == 0) {
    if (replace) {
      if (::renameat(folder, temp.c_str(), folder, key_file_name) != 0) error = errno;
    } else if (::linkat(folder, temp.c_str(), folder, key_file_name, 0) != 0 && errno != EEXIST) {
      error = errno;
    }
  }
  ::unlinkat(folder, temp.c_str(), 0);
  if (error != 0) return failure(error);
  ::fsync(folder);
  return {};
}

// Holds an exclusive lock on the open folder while it lives, so one process
// or thread at a time makes or replaces the key. Where the file system has no
// such locks, the link of a first key still keeps writers apart.
class FolderLock {
 public:
  explicit FolderLock(int folder) : folder_(folder) {
    while (::flock(folder_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { ::flock(folder_, LOCK_UN); }

 private:
  int folder_;
};

// The user's key. With `create`, a missing key is made and a damaged one
// replaced; without, either is a failure (ENOKEY).
std::expected<void, OsError> load_key(std::string_view app_identifier, bool create, Key& key) {
  auto path = key_folder(app_identifier);
  if (!path) return std::unexpected(path.error());
  FileHandle folder(::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder && errno == ENOENT) {
    if (!create) return failure(ENOKEY);
    if (auto made = create_folders(*path); !made) return std::unexpected(made.error());
    folder = FileHandle(::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder) return failure(errno);
  const int fd = posix::fd_of(folder);
  // The folder is its owner's alone, as the key file is; another owner's
  // folder keeps its own bits.
  struct stat info{};
  if (::fstat(fd, &info) == 0 && (info.st_mode & 07777) != 0700) ::fchmod(fd, 0700);

  auto found = read_key(fd, key);
  if (!found) return std::unexpected(found.error());
  if (*found == KeyFile::key) return {};
  if (!create) return failure(ENOKEY);

  FolderLock lock(fd);
  // Another writer may have made or replaced the key meanwhile.
  found = read_key(fd, key);
  if (!found) return std::unexpected(found.error());
  if (*found == KeyFile::key) return {};
  if (auto written = write_new_key(fd, *found == KeyFile::damaged); !written) return written;
  found = read_key(fd, key);
  if (!found) return std::unexpected(found.error());
  if (*found != KeyFile::key) return failure(ENOKEY);
  return {};
}

using Cipher = Handle<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free>;

}  // namespace

std::expected<std::vector<std::uint8_t>, OsError> protect_for_user(std::span<const std::uint8_t> data,
                                                                   std::string_view app_identifier) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (data.size() > static_cast<std::size_t>(INT32_MAX) - blob_overhead) return failure(EOVERFLOW);
  Key key;
  if (auto loaded = load_key(app_identifier, true, key); !loaded) return std::unexpected(loaded.error());

  std::vector<std::uint8_t> blob(blob_overhead + data.size());
  blob[0] = blob_version;
  unsigned char* nonce = blob.data() + 1;
  unsigned char* body = nonce + nonce_size;
  unsigned char* tag = body + data.size();
  if (RAND_bytes(nonce, static_cast<int>(nonce_size)) != 1) return failure(EIO);

  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &len, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size), tag) != 1)
    return failure(EIO);
  return blob;
}

std::expected<std::vector<std::uint8_t>, OsError> unprotect_for_user(std::span<const std::uint8_t> blob,
                                                                     std::string_view app_identifier) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (blob.size() < blob_overhead || blob[0] != blob_version ||
      blob.size() > static_cast<std::size_t>(INT32_MAX))
    return failure(EBADMSG);
  Key key;
  if (auto loaded = load_key(app_identifier, false, key); !loaded) return std::unexpected(loaded.error());

  const unsigned char* nonce = blob.data() + 1;
  const unsigned char* body = nonce + nonce_size;
  std::size_t body_size = blob.size() - blob_overhead;
  std::array<unsigned char, tag_size> tag{};
  std::copy_n(body + body_size, tag_size, tag.begin());

  std::vector<std::uint8_t> plain(body_size);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, body, static_cast<int>(body_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return failure(EBADMSG);
  }
  return plain;
}

}  // namespace launcher::platform
