// validate_manifest on any manifest the reader gives: what it accepts has a
// plain version and plain, distinct file names (one path component each,
// never "." or "..", nothing a path could climb with, no name Windows reads
// as another file or a device), valid addresses,
// digests and sizes, and a runtime for the platform. parse_release_manifest
// is exactly the reader followed by the validation.
#include <string>
#include <string_view>

#include "core/address_check.hpp"
#include "core/ascii.hpp"
#include "core/hex.hpp"
#include "core/records.hpp"
#include "fuzz/check.hpp"
#include "release/manifest_fetch.hpp"

namespace {

using namespace launcher::core;
using launcher::release::max_artifact_bytes;

bool plain_name(std::string_view s) {
  if (s.empty() || s.size() > 128 || s == "." || s.find("..") != std::string_view::npos) return false;
  for (char c : s)
    if (!(is_ascii_alnum(c) || c == ' ' || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

// Windows would open another file, or a device, for this name.
bool windows_alias(std::string_view name) {
  if (name.back() == '.' || name.back() == ' ') return true;
  std::string base = ascii_lowercase(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (std::string_view device : {"con", "prn", "aux", "nul"})
    if (base == device) return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' &&
         base[3] <= '9';
}

void check_artifact(const Artifact& a) {
  FUZZ_CHECK(plain_name(a.fileName));
  FUZZ_CHECK(!windows_alias(a.fileName));
  FUZZ_CHECK(validate_release_url(a.url));
  FUZZ_CHECK(a.sizeBytes >= 1 && a.sizeBytes <= max_artifact_bytes);
  FUZZ_CHECK(a.sha256.size() == 64);
  for (char c : a.sha256) FUZZ_CHECK(hex_value(c) >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = launcher::fuzz::bytes(data, size);
  auto manifest = release_manifest_from_json(input);
  auto parsed = launcher::release::parse_release_manifest(input);
  if (!manifest) {
    FUZZ_CHECK(!parsed);
    FUZZ_CHECK(parsed.error().message == "The release manifest is invalid: " + manifest.error().text());
    return 0;
  }
  auto valid = launcher::release::validate_manifest(*manifest);
  FUZZ_CHECK(valid.has_value() == parsed.has_value());
  if (!valid) {
    FUZZ_CHECK(!valid.error().message.empty());
    FUZZ_CHECK(parsed.error().message == valid.error().message);
    return 0;
  }
  const ReleaseManifest& m = *manifest;
  FUZZ_CHECK(m.schemaVersion == 1);
  FUZZ_CHECK(plain_name(m.version));
  FUZZ_CHECK(m.releaseNotes.size() <= 30 && m.channel.size() <= 32 && m.serverName.size() <= 80);
  check_artifact(m.client);
  FUZZ_CHECK(m.runtimes.windows);
  const Artifact& runtime = *m.runtimes.windows;
  check_artifact(runtime);
  FUZZ_CHECK(!ascii_iequals(runtime.fileName, m.client.fileName));
  FUZZ_CHECK(!ascii_iequals(runtime.fileName, m.client.fileName + ".download"));
  return 0;
}
