// The page-file lookup over any request path, on the test fixture page as
// embedded and on the same page without its index: every answer is one of
// the embedded files with exactly its bytes, either the one the path names
// (after the ".html" and "/index.html" fallbacks) or the page's index; with
// no index, anything else is "asset not found: " and the path.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "fuzz/check.hpp"
#include "shell/page_files.hpp"

namespace launcher::shell {
const EmbeddedPage& fixture_page();
}

namespace {

using namespace launcher::shell;

struct Fixture {
  std::map<std::string, std::string, std::less<>> bytes;  // table path -> file bytes
  std::vector<EmbeddedFile> without_index_files;
  EmbeddedPage without_index;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    const EmbeddedPage& page = fixture_page();
    for (const EmbeddedFile& file : page.files) {
      std::ifstream in(std::filesystem::path(FUZZ_FIXTURE_PAGE_DIR) / file.path.substr(1), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      FUZZ_CHECK(in);
      out.bytes.emplace(std::string(file.path), s.str());
      if (file.path != "/index.html") out.without_index_files.push_back(file);
    }
    FUZZ_CHECK(out.bytes.contains("/index.html"));
    out.without_index = page;
    out.without_index.files = out.without_index_files;
    return out;
  }();
  return f;
}

// The table path a request names before any fallback, without its "/".
std::string named(std::string_view request) {
  if (request.ends_with('/')) request.remove_suffix(1);
  std::string path = percent_decode(request);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

void check(const PageFiles& files, std::string_view request, bool has_index) {
  auto answer = files.get(request);
  const std::string path = named(request);
  if (!answer) {
    FUZZ_CHECK(!has_index);
    FUZZ_CHECK(answer.error().message == "asset not found: " + path);
    return;
  }
  auto known = fixture().bytes.find(answer->path);
  FUZZ_CHECK(known != fixture().bytes.end());
  FUZZ_CHECK(has_index || answer->path != "/index.html");
  FUZZ_CHECK(answer->bytes == known->second);
  FUZZ_CHECK(answer->path == "/" + path || answer->path == "/" + path + ".html" ||
             answer->path == "/" + path + "/index.html" || answer->path == "/index.html");
  FUZZ_CHECK(!answer->content_type.empty());
  FUZZ_CHECK(answer->csp.has_value() == answer->path.ends_with(".html"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PageFiles with_index(fixture_page(), launcher::config::csp_directives);
  static const PageFiles without_index(fixture().without_index, launcher::config::csp_directives);
  const std::string_view request = launcher::fuzz::bytes(data, size);
  check(with_index, request, true);
  check(without_index, request, false);
  return 0;
}
