// Build-time tool: embeds every file of a built page folder into the program.
//
//   embed-page --dir DIR --out-cpp FILE --out-bin FILE --function NAME [--depfile FILE]
//
// Each distinct content becomes one raw Brotli stream in the .bin file, which the
// generated .cpp pulls in with .incbin; the .cpp also carries the path table and
// the script hashes (every .js file, and each HTML file's inline scripts).
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path dir, out_cpp, out_bin, depfile;
  std::string function;
};

[[noreturn]] void die(const std::string& text) {
  std::cerr << "embed-page: " << text << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sha256_source(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr)) die("SHA-256 failed");
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, md, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string raw_digest(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string brotli(std::string_view bytes) {
  // Text compresses well at the top setting; large images barely compress, so
  // they get a faster one to keep the build quick.
  int quality = bytes.size() <= (1u << 20) ? BROTLI_MAX_QUALITY : 9;
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    die("Brotli compression failed");
  out.resize(size);
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// The exact text of every inline <script> element (those without a src attribute).
std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = find_ci(html, "<script", pos)) != std::string_view::npos) {
    std::size_t i = pos + 7;
    if (i < html.size() &&
        !(html[i] == '>' || html[i] == '/' || std::isspace(static_cast<unsigned char>(html[i])))) {
      pos = i;
      continue;
    }
    // Attributes up to the closing '>', honouring quotes.
    bool has_src = false;
    char quote = 0;
    std::size_t attr_start = i;
    for (; i < html.size(); ++i) {
      char c = html[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (i >= html.size()) break;
    std::string attrs(html.substr(attr_start, i - attr_start));
    for (auto& c : attrs) c = lower(c);
    for (std::size_t s = attrs.find("src"); s != std::string::npos; s = attrs.find("src", s + 1)) {
      bool left = s == 0 || std::isspace(static_cast<unsigned char>(attrs[s - 1]));
      std::size_t e = s + 3;
      while (e < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[e]))) ++e;
      bool right = e >= attrs.size() || attrs[e] == '=' ||
                   std::isspace(static_cast<unsigned char>(attrs[e])) || attrs[e] == '/';
      if (left && right) has_src = true;
    }
    std::size_t body = i + 1;
    std::size_t end = find_ci(html, "</script", body);
    if (end == std::string_view::npos) break;
    if (!has_src) out.emplace_back(html.substr(body, end - body));
    pos = end + 8;
  }
  return out;
}

// A C++ string literal with every unusual byte escaped.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == ' ' || c == '\'' ||
        c == '+' || c == '=' || c == '@') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string table_path(const fs::path& rel) {
  std::string out;
  for (auto& part : rel) out += "/" + part.string();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--dir")
      o.dir = value;
    else if (key == "--out-cpp")
      o.out_cpp = value;
    else if (key == "--out-bin")
      o.out_bin = value;
    else if (key == "--function")
      o.function = value;
    else if (key == "--depfile")
      o.depfile = value;
    else
      die("unknown option " + key);
  }
  if (o.dir.empty() || o.out_cpp.empty() || o.out_bin.empty() || o.function.empty())
    die("usage: embed-page --dir DIR --out-cpp FILE --out-bin FILE --function NAME [--depfile FILE]");
  if (!fs::is_directory(o.dir)) die("not a folder: " + o.dir.string());

  struct File {
    std::string path;
    fs::path source;
    std::string bytes;
  };
  std::vector<File> files;
  for (auto& entry : fs::recursive_directory_iterator(o.dir)) {
    if (!entry.is_regular_file()) continue;
    File f{table_path(fs::relative(entry.path(), o.dir)), entry.path(), read_file(entry.path())};
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.path < b.path; });
  if (files.empty()) die("no page files in " + o.dir.string());

  std::string blob;
  std::map<std::string, std::pair<std::size_t, std::size_t>> streams;  // digest -> offset, size
  std::vector<std::string> script_hashes, page_hashes;
  std::ostringstream table;
  for (auto& f : files) {
    std::string digest = raw_digest(f.bytes);
    auto it = streams.find(digest);
    if (it == streams.end()) {
      std::string stream = brotli(f.bytes);
      it = streams.emplace(digest, std::make_pair(blob.size(), stream.size())).first;
      blob += stream;
    }
    std::size_t hash_begin = page_hashes.size();
    if (f.path.ends_with(".js")) script_hashes.push_back(sha256_source(f.bytes));
    if (f.path.ends_with(".html"))
      for (auto& script : inline_scripts(f.bytes)) page_hashes.push_back(sha256_source(script));
    table << "    {" << literal(f.path) << ", " << it->second.first << "u, " << it->second.second << "u, "
          << f.bytes.size() << "u, " << hash_begin << "u, " << page_hashes.size() - hash_begin << "u},\n";
  }

  {
    std::ofstream bin(o.out_bin, std::ios::binary | std::ios::trunc);
    bin.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    if (!bin) die("cannot write " + o.out_bin.string());
  }

  std::string sym = "launcher_page_blob_" + o.function;
  std::ostringstream cpp;
  cpp << "// Generated by embed-page from " << o.dir.string() << "; do not edit.\n"
      << "#include <cstdint>\n#include <string_view>\n\n#include \"shell/page_files.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.global " << sym << "\\n.hidden " << sym << "\\n"
      << sym << ":\\n.incbin \\\"" << fs::absolute(o.out_bin).string()
      << "\\\"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const std::uint8_t " << sym << "[];\n\n"
      << "namespace launcher::shell {\nnamespace {\n"
      << "constexpr EmbeddedFile files[] = {\n"
      << table.str() << "};\n";
  cpp << "constexpr std::string_view script_hashes[] = {";
  for (auto& h : script_hashes) cpp << "\n    " << literal(h) << ",";
  cpp << "\n    \"\"};\n";
  cpp << "constexpr std::string_view page_hashes[] = {";
  for (auto& h : page_hashes) cpp << "\n    " << literal(h) << ",";
  cpp << "\n    \"\"};\n}  // namespace\n\n";
  cpp << "const EmbeddedPage& " << o.function << "() {\n"
      << "  static const EmbeddedPage page{files, {" << sym << ", " << blob.size() << "u},\n"
      << "      {script_hashes, " << script_hashes.size() << "u}, {page_hashes, " << page_hashes.size()
      << "u}};\n  return page;\n}\n\n}  // namespace launcher::shell\n";
  {
    std::ofstream out(o.out_cpp, std::ios::trunc);
    out << cpp.str();
    if (!out) die("cannot write " + o.out_cpp.string());
  }
  if (!o.depfile.empty()) {
    std::ofstream dep(o.depfile, std::ios::trunc);
    dep << o.out_cpp.string() << ":";
    for (auto& f : files) {
      std::string p = fs::absolute(f.source).string();
      std::string escaped;
      for (char c : p) {
        if (c == ' ') escaped += '\\';
        escaped += c;
      }
      dep << " \\\n  " << escaped;
    }
    dep << "\n";
  }
  std::cerr << "embed-page: " << files.size() << " files, " << streams.size() << " streams, " << blob.size()
            << " bytes stored\n";
  return 0;
}
