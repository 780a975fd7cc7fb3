/*
 * Serves the pages embedded in the program. A request path is trimmed, percent-decoded and tried
 * against the sorted file table through a fixed list of fallbacks, and the matching Brotli stream
 * is decompressed out of the shared blob. The content type comes from the leading bytes first and
 * from the extension only after that. HTML files also get a security policy whose script-src holds
 * every global script hash plus the file's own inline-script hashes. PageFiles keeps a reference
 * to the EmbeddedPage and views of the directives, so both must outlive it.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/ascii.hpp"
#include "core/hex.hpp"

namespace launcher::shell {
namespace {

// Skips an optional UTF-8 byte-order mark and any leading whitespace, then matches the tags
// case-insensitively. A tag counts only when the text ends there or the tag is followed by '>' or
// whitespace, so "<HTML>" and "<html lang=x>" count but "<headline>" does not. A comment opener
// counts on its own.
bool looks_like_html(std::string_view bytes) {
  std::size_t i = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) i = 3;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\f'))
    ++i;
  auto rest = bytes.substr(i);
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<title", "<!--"}) {
    if (!core::ascii_istarts_with(rest, tag)) continue;
    if (tag == "<!--") return true;
    auto after = rest.substr(tag.size());
    if (after.empty() || after[0] == '>' || after[0] == ' ' || after[0] == '\t' || after[0] == '\n' ||
        after[0] == '\r')
      return true;
  }
  return false;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Splits each directive on spaces only: "img-src 'self' data:" gives the name img-src and two
// sources. Blank entries are dropped, and tabs do not separate words.
std::vector<Directive> parse_policy(std::span<const std::string_view> directives) {
  std::vector<Directive> out;
  for (std::string_view text : directives) {
    Directive d;
    std::size_t i = 0;
    auto next = [&]() -> std::string {
      while (i < text.size() && text[i] == ' ') ++i;
      std::size_t start = i;
      while (i < text.size() && text[i] != ' ') ++i;
      return std::string(text.substr(start, i - start));
    };
    d.name = next();
    if (d.name.empty()) continue;
    for (std::string s = next(); !s.empty(); s = next()) d.sources.push_back(std::move(s));
    out.push_back(std::move(d));
  }
  return out;
}

void add_once(std::vector<std::string>& sources, std::string_view source) {
  if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.emplace_back(source);
}

}  // namespace

// Turns each "%" followed by two hex digits into one byte and copies everything else as it is:
// "a%2Fb" becomes "a/b", while "%zz" and a trailing "%4" stay unchanged.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = core::hex_value(text[i + 1]), lo = core::hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// An ".svg" path is decided before any signature test, so an SVG that opens with a comment is not
// taken for HTML. For every other file the leading bytes win over the extension.
std::string_view content_type_of(std::string_view path, std::string_view bytes) {
  if (core::ascii_iends_with(path, ".svg")) return "image/svg+xml";
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  if (bytes.starts_with(std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (bytes.starts_with("wOF2")) return "font/woff2";
  if (bytes.starts_with("wOFF")) return "font/woff";
  if (looks_like_html(bytes)) return "text/html";
  struct Ext {
    std::string_view ext, type;
  };
  static constexpr Ext by_extension[] = {
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".html", "text/html"},        {".htm", "text/html"},
      {".txt", "text/plain"},        {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"}, {".xml", "application/xml"}};
  for (auto& e : by_extension)
    if (core::ascii_iends_with(path, e.ext)) return e.type;
  return "application/octet-stream";
}

// script-src changes only when some hash is given. The first directive with that name, or a new
// one appended at the end, receives 'self' and then every hash, each added once. For example,
// "default-src 'self'" with hash 'sha256-A' gives "default-src 'self'; script-src 'self'
// 'sha256-A'".
std::string complete_csp(std::span<const std::string_view> directives,
                         std::span<const std::string_view> global_hashes,
                         std::span<const std::string_view> page_hashes) {
  auto policy = parse_policy(directives);
  if (!global_hashes.empty() || !page_hashes.empty()) {
    auto it =
        std::find_if(policy.begin(), policy.end(), [](const Directive& d) { return d.name == "script-src"; });
    if (it == policy.end()) {
      policy.push_back({"script-src", {}});
      it = policy.end() - 1;
    }
    add_once(it->sources, "'self'");
    for (auto h : global_hashes) add_once(it->sources, h);
    for (auto h : page_hashes) add_once(it->sources, h);
  }
  std::string out;
  for (auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (auto& s : d.sources) out.append(" ").append(s);
  }
  return out;
}

PageFiles::PageFiles(const EmbeddedPage& page, std::span<const std::string_view> csp_directives)
    : page_(page), directives_(csp_directives.begin(), csp_directives.end()) {}

// lower_bound needs the table sorted by path in string_view's byte order. The equality test
// rejects the next larger path that lower_bound returns on a miss.
const EmbeddedFile* PageFiles::find(std::string_view table_path) const {
  auto files = page_.files;
  auto it = std::lower_bound(files.begin(), files.end(), table_path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != table_path) return nullptr;
  return &*it;
}

// "docs/" becomes "docs", which tries "/docs", "/docs.html", "/docs/index.html" and then
// "/index.html". Because the last candidate is always /index.html, "asset not found" arises only
// when the table has no /index.html.
core::CommandResult<PageFile> PageFiles::get(std::string_view request_path) const {
  std::string_view trimmed = request_path;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  const EmbeddedFile* file = nullptr;
  std::string served;
  for (std::string candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if ((file = find(candidate))) {
      served = std::move(candidate);
      break;
    }
  }
  if (!file) return core::fail("asset not found: " + path);

  PageFile out;
  out.path = std::move(served);
  out.bytes.resize(file->size);
  std::size_t decoded = file->size;
  // The bounds check runs first so the decoder never reads past the blob. decoded goes in as the
  // buffer's capacity and must come back as exactly file->size, so a stream that decodes short
  // also fails.
  if (file->offset + file->stored_size > page_.blob.size() ||
      BrotliDecoderDecompress(file->stored_size, page_.blob.data() + file->offset, &decoded,
                              reinterpret_cast<std::uint8_t*>(out.bytes.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file->size)
    return core::fail("failed to decompress page file " + out.path);

  out.content_type = content_type_of(out.path, out.bytes);
  // The policy is attached by the served path's extension, not by the detected type, so a "/docs"
  // request answered by "/docs.html" gets one.
  if (core::ascii_iends_with(out.path, ".html")) {
    auto own = page_.page_hashes.subspan(file->hash_begin, file->hash_count);
    out.csp = complete_csp(directives_, page_.script_hashes, own);
  }
  return out;
}

}  // namespace launcher::shell
