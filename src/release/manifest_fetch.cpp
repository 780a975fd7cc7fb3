/*
 * Gets the release manifest over HTTP and turns it into a checked ReleaseManifest.
 * fetch_release_manifest validates the address, builds a client with the context's proxies, and
 * reads at most max_manifest_bytes of the body. It hands the body to parse_release_manifest, which
 * parses the JSON and then applies validate_manifest. Each kind of failure gets its own message.
 */
#include <string>

#include "core/address_check.hpp"
#include "core/fetch.hpp"
#include "core/http_client.hpp"
#include "release/manifest.hpp"
#include "release/manifest_fetch.hpp"

namespace launcher::release {

using core::CommandResult;
using core::fail;
using core::ReleaseManifest;

namespace {
constexpr const char* too_large = "The release manifest is larger than allowed.";
}

CommandResult<ReleaseManifest> parse_release_manifest(std::string_view body) {
  auto manifest = core::release_manifest_from_json(body);
  // JSON that does not parse is reported before any field is checked.
  if (!manifest) return fail("The release manifest is invalid", manifest.error().text());
  if (auto ok = validate_manifest(*manifest); !ok) return std::unexpected(ok.error());
  return std::move(*manifest);
}

CommandResult<ReleaseManifest> fetch_release_manifest(const core::Context& context,
                                                      std::string_view manifest_url) {
  auto url = core::validate_release_url(manifest_url);
  if (!url) return std::unexpected(url.error());
  auto client = core::build_http_client(context.proxies);
  if (!client) return std::unexpected(client.error());

  core::HttpRequest request{.url = url->href()};
  auto document = core::fetch_bounded(
      *client, request, max_manifest_bytes,
      [](const core::HttpResponseHead& head) { return head.status < 400 || head.status > 599; });
  if (!document) {
    const core::FetchError& error = document.error();
    switch (error.failure) {
      case core::FetchFailure::refused:
        return fail("The release server returned an error", core::http_status_cause(error.head.status));
      case core::FetchFailure::too_large: return fail(too_large);
      case core::FetchFailure::body: return fail("Could not read the release manifest", error.error.cause);
      // A failed request falls out of the switch to the unreachable-server text.
      case core::FetchFailure::request: break;
    }
    return fail("Could not reach the release server", error.error.cause);
  }
  return parse_release_manifest(document->body);
}

}  // namespace launcher::release
