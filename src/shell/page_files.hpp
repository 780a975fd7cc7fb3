#pragma once
// The page files carried in the program: one raw Brotli stream per distinct
// content, with the script hashes that complete the page's security policy.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"

namespace launcher::shell {

struct EmbeddedFile {
  std::string_view path;        // begins with "/"
  std::size_t offset = 0;       // of its stream in the blob
  std::size_t stored_size = 0;  // bytes of the stream
  std::size_t size = 0;         // bytes when decompressed
  std::size_t hash_begin = 0;   // its inline-script hashes in EmbeddedPage::page_hashes
  std::size_t hash_count = 0;
};

// What the build-time embedding tool generates.
struct EmbeddedPage {
  std::span<const EmbeddedFile> files;  // sorted by path
  std::span<const std::uint8_t> blob;
  std::span<const std::string_view> script_hashes;  // every .js file, in path order
  std::span<const std::string_view> page_hashes;    // inline scripts of the HTML files
};

struct PageFile {
  std::string path;  // the table path that was served
  std::string bytes;
  std::string_view content_type;
  std::optional<std::string> csp;  // HTML only
};

class PageFiles {
 public:
  PageFiles(const EmbeddedPage& page, std::span<const std::string_view> csp_directives);

  // Answers a requested path: trailing "/", percent-decoding, the ".html",
  // "/index.html" and "index.html" fallbacks; or "asset not found: " + path.
  core::CommandResult<PageFile> get(std::string_view request_path) const;

  const EmbeddedFile* find(std::string_view table_path) const;
  std::size_t count() const { return page_.files.size(); }

 private:
  const EmbeddedPage& page_;
  std::vector<std::string_view> directives_;
};

// By signature for images and HTML, by extension for SVG and the rest.
std::string_view content_type_of(std::string_view path, std::string_view bytes);

// The policy with "'self'" and every hash (once each) in script-src.
std::string complete_csp(std::span<const std::string_view> directives,
                         std::span<const std::string_view> global_hashes,
                         std::span<const std::string_view> page_hashes);

std::string percent_decode(std::string_view text);

// The launcher's own page, generated at build time.
const EmbeddedPage& launcher_page();

}  // namespace launcher::shell
