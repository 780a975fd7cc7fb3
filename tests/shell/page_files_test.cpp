/*
 * Tests how PageFiles serves the embedded fixture page by request path, together with the free
 * helpers complete_csp, content_type_of and percent_decode. The expected bytes and script hashes
 * are taken from the fixture folder on disk and hashed here with OpenSSL, so each expected policy
 * is built without the code under test. The cases cover path fallback, content types, storing
 * identical content once, the Content-Security-Policy attached to HTML files, and not-found errors
 * when the page has no document.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/app_config.hpp"
#include "shell/page_files.hpp"

namespace launcher::shell {
// Declared here so the tests can build PageFiles on the embedded fixture and read its
// script_hashes directly.
const EmbeddedPage& fixture_page();
}

namespace {

using namespace launcher::shell;
namespace fs = std::filesystem;

// On-disk copy of the fixture page; every expected byte string and hash is read from here and
// compared with what PageFiles serves.
const fs::path fixture_dir = fs::path(LAUNCHER_SOURCE_DIR) / "tests/shell/fixture-page";

// Binary mode keeps the bytes exact for comparison; a file that cannot be opened gives an empty
// string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a CSP hash source: the 32-byte SHA-256 digest base64-encodes to 44 characters, so a
// result looks like 'sha256-' plus 44 characters, wrapped in single quotes.
std::string hash_source(std::string_view text) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  // EVP_EncodeBlock writes the 44 characters plus a terminating NUL, so 64 bytes is enough; the
  // returned length n excludes the NUL.
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, md, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// The configured directives joined with "; ", exactly as complete_csp returns them when it is
// given no hashes.
const std::string configured =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost";

class PageFilesTest : public ::testing::Test {
 protected:
  // The members are initialised in declaration order, so the hashes below are computed before each
  // test body runs.
  PageFiles files{fixture_page(), launcher::config::csp_directives};
  // The fixture's scripts: app.js and sub/copy.js are identical, so two distinct
  // file hashes; index.html has two inline scripts and one external one.
  std::string app = hash_source(read(fixture_dir / "app.js"));
  std::string chunk = hash_source(read(fixture_dir / "sub/chunk.js"));
  // Inline hashes cover the script text exactly as it sits in index.html, including its newline
  // and indentation; any whitespace change alters the hash.
  std::string inline_module = hash_source("import('/app.js');");
  std::string inline_boot = hash_source("\n  window.booted = \"yes\";\n");
};

// The expected order is the configured directives, then an appended script-src with 'self', then
// the file hashes, then the inline hashes in document order.
TEST_F(PageFilesTest, RootServesTheDocumentWithEveryHashOnceAfterSelf) {
  auto file = files.get("/");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->path, "/index.html");
  EXPECT_EQ(file->bytes, read(fixture_dir / "index.html"));
  EXPECT_EQ(file->content_type, "text/html");
  ASSERT_TRUE(file->csp);
  // app and chunk appear once each, even though the page embeds three script files.
  EXPECT_EQ(*file->csp, configured + "; script-src 'self' " + app + " " + chunk + " " + inline_module + " " +
                            inline_boot);
}

// Extensionless paths try .html, directories try index.html, and unknown multi-segment routes fall
// back to /index.html; requests are percent-decoded before lookup.
TEST_F(PageFilesTest, PathsFallBackAsTheRouterExpects) {
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // The last case has a malformed escape: "%zz" stays literal, no such file exists, and the
  // request falls back to /index.html.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/about/", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/players/42/profile", "/index.html", "text/html"},
      {"/app.js", "/app.js", "text/javascript"},
      {"/%61pp.js", "/app.js", "text/javascript"},
      {"/style.css", "/style.css", "text/css"},
      {"/version.json", "/version.json", "application/json"},
      {"/notes%20with%20space.txt", "/notes with space.txt", "text/plain"},
      {"/pixel.png", "/pixel.png", "image/png"},
      {"/photo.jpg", "/photo.jpg", "image/jpeg"},
      {"/pic.webp", "/pic.webp", "image/webp"},
      {"/logo.svg", "/logo.svg", "image/svg+xml"},
      {"/100%zz", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto file = files.get(c.request);
    ASSERT_TRUE(file) << c.request << ": " << file.error().message;
    EXPECT_EQ(file->path, c.served) << c.request;
    EXPECT_EQ(file->content_type, c.type) << c.request;
    // relative_path drops the leading "/", because appending an absolute path with operator/ would
    // replace fixture_dir instead of extending it.
    EXPECT_EQ(file->bytes, read(fixture_dir / fs::path(file->path).relative_path())) << c.request;
    // Only files served as .html carry a policy; scripts, styles and images have none.
    EXPECT_EQ(file->csp.has_value(), file->path.ends_with(".html")) << c.request;
  }
}

// about.html has no inline scripts, yet both file hashes are still listed: file hashes apply to
// every document, while inline hashes belong to their own document.
TEST_F(PageFilesTest, AnHtmlFileWithoutInlineScriptsGetsTheFileHashesOnly) {
  auto file = files.get("/about");
  ASSERT_TRUE(file && file->csp);
  EXPECT_EQ(*file->csp, configured + "; script-src 'self' " + app + " " + chunk);
}

// find exposes the EmbeddedFile records; equal offsets mean both paths point at the same stored
// bytes.
TEST_F(PageFilesTest, IdenticalContentIsStoredOnce) {
  const EmbeddedFile* a = files.find("/photo.jpg");
  const EmbeddedFile* b = files.find("/sub/same-photo.jpg");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->offset, b->offset);
  EXPECT_EQ(files.get("/photo.jpg")->bytes, files.get("/sub/same-photo.jpg")->bytes);
  EXPECT_NE(files.find("/app.js")->offset, files.find("/sub/chunk.js")->offset);
  EXPECT_EQ(fixture_page().script_hashes.size(), 3u);  // every .js file, duplicates included
}

// The span has length zero, so the page has no files at all; the array exists only to supply a
// pointer.
TEST(PageFiles, WithoutADocumentAMissingPathIsNotFound) {
  static const EmbeddedFile none[] = {{"/app.js", 0, 0, 0, 0, 0}};
  EmbeddedPage page{std::span<const EmbeddedFile>(none, 0), {}, {}, {}};
  PageFiles files(page, launcher::config::csp_directives);
  // The error names the path without its leading and trailing slashes, and "/" maps to index.html
  // before lookup; with no document, there is nothing to fall back to.
  EXPECT_EQ(files.get("/nothing/here/").error().message, "asset not found: nothing/here");
  EXPECT_EQ(files.get("/").error().message, "asset not found: index.html");
}

// complete_csp takes the directives, then the file hashes, then the inline hashes, and adds 'self'
// and any hash not already present to the existing script-src in place.
TEST(PageFiles, PolicyCompletion) {
  std::array<std::string_view, 1> hash{"'sha256-A'"};
  std::array<std::string_view, 2> two{"'sha256-A'", "'sha256-B'"};
  std::array<std::string_view, 2> with_script{"default-src 'self'", "script-src 'sha256-B' blob:"};
  std::array<std::string_view, 2> with_self{"script-src 'self'", "default-src 'none'"};
  // Here 'sha256-B' is already in script-src, so of the list {A, A, B} only 'self' and A are
  // appended, and A only once.
  EXPECT_EQ(complete_csp(with_script, hash, two),
            "default-src 'self'; script-src 'sha256-B' blob: 'self' 'sha256-A'");
  EXPECT_EQ(complete_csp(with_self, two, {}), "script-src 'self' 'sha256-A' 'sha256-B'; default-src 'none'");
  // Without any hash the policy stays as configured.
  EXPECT_EQ(complete_csp(launcher::config::csp_directives, {}, {}), configured);
}

// A recognised signature wins over the extension (a.txt holding "<html" is HTML, and leading
// spaces are skipped); "<htmlish" is no signature, so .js decides; unknown content with no known
// extension is octet-stream.
TEST(PageFiles, ContentTypeBySignatureThenExtension) {
  EXPECT_EQ(content_type_of("/page", "  <!DOCTYPE html><p>"), "text/html");
  EXPECT_EQ(content_type_of("/a.txt", "<html lang=en>"), "text/html");
  EXPECT_EQ(content_type_of("/logo.svg", "<!-- drawn --><svg/>"), "image/svg+xml");
  EXPECT_EQ(content_type_of("/img.bin", "\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(content_type_of("/x.js", "<htmlish"), "text/javascript");
  EXPECT_EQ(content_type_of("/blob", "\x01\x02"), "application/octet-stream");
}

// %2F decodes to a slash like any other escape, while a lone "%", a truncated escape or non-hex
// digits stay literal and decoding continues after them.
TEST(PageFiles, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b%2Fc"), "/a b/c");
  EXPECT_EQ(percent_decode("%"), "%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
}

}  // namespace
