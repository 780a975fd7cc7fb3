/*
 * Builds the updater's side of an HTTP GET from its Settings. It checks addresses against the
 * core's rule, makes a client trusting the system roots plus any test roots, and builds requests
 * with a time-out. It also turns an HttpError into the updater's failure text.
 */
#include "shell/updater/transfer.hpp"

#include <utility>

#include "core/address_check.hpp"
#include "core/url.hpp"

namespace launcher::shell::updater {

bool acceptable_address(const Settings& settings, std::string_view url) {
  // An address the parser cannot read is refused like any other.
  auto parsed = core::Url::parse(url);
  // Loopback http passes only when the settings allow it; otherwise a plain-http address fails
  // like any other non-https one.
  return parsed && core::secure_address(*parsed, settings.allow_loopback_http ? core::LocalHttp::allowed
                                                                              : core::LocalHttp::refused);
}

core::CommandResult<core::HttpClient> updater_client(const Settings& settings) {
  auto client = core::build_http_client(settings.proxies, core::HttpTrust::system_roots);
  if (!client) return std::unexpected(std::move(client.error()));
  // The test roots are added on top of the system roots, not in their place. A PEM the client
  // rejects ends the build with that error.
  if (!settings.trusted_roots_pem.empty())
    if (auto added = client->add_trusted_root_pem(settings.trusted_roots_pem); !added)
      return std::unexpected(std::move(added.error()));
  return std::move(*client);
}

core::HttpRequest get_request(const std::string& url, Timeout timeout) {
  // No time-out given: the request may take as long as it takes.
  return {.url = url, .timeout = timeout.value_or(std::chrono::hours(24 * 365 * 100))};
}

std::unexpected<core::CommandError> transfer_error(const std::string& url, const core::HttpError& error,
                                                   std::string_view address_text,
                                                   std::string_view read_text) {
  // The order matters: a refused redirect reports `address_text` whatever the stage. Next comes a
  // failure after the body began, and any other failure is reported as a send error naming the
  // URL.
  if (error.kind == core::HttpErrorKind::redirect_refused) return core::fail(std::string(address_text));
  if (error.stage == core::HttpStage::body) return core::fail(read_text, error.cause);
  return core::fail("error sending request for url (" + url + ")", error.cause);
}

}  // namespace launcher::shell::updater
