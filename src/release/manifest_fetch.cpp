#include <optional>
#include <string>

#include "lib/address_check.hpp"
#include "lib/http_client.hpp"
#include "release/manifest.hpp"
#include "release/manifest_fetch.hpp"

namespace launcher::release {

using core::CommandResult;
using core::ReleaseManifest;
using core::fail;

namespace {
constexpr const char* too_large = "The release manifest is larger than allowed.";
}

CommandResult<ReleaseManifest> parse_release_manifest(std::string_view body) {
  auto manifest = core::release_manifest_from_json(body);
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

  std::string body;
  std::optional<CommandResult<ReleaseManifest>> failure;
  core::HttpRequest request{.url = url->href()};
  auto outcome = client->send(request, {
      .on_head =
          [&](const core::HttpResponseHead& head) {
            if (head.status >= 400 && head.status <= 599) {
              failure = fail("The release server returned an error",
                             core::http_status_cause(head.status));
              return false;
            }
            if (head.content_length && *head.content_length > max_manifest_bytes) {
              failure = fail(too_large);
              return false;
            }
            return true;
          },
      .on_data =
          [&](std::span<const char> piece) {
            // Stop as soon as the body passes the limit, whatever was declared.
            if (piece.size() > max_manifest_bytes - body.size()) {
              failure = fail(too_large);
              return false;
            }
            body.append(piece.data(), piece.size());
            return true;
          },
  });
  if (failure) return std::move(*failure);
  if (!outcome) {
    if (outcome.error().stage == core::HttpStage::body)
      return fail("Could not read the release manifest", outcome.error().cause);
    return fail("Could not reach the release server", outcome.error().cause);
  }
  return parse_release_manifest(body);
}

}  // namespace launcher::release
