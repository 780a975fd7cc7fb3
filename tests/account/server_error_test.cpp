/*
 * Checks how account_server_error turns an HTTP status and body into either no error, meaning the
 * caller goes on, or the text to show. The table covers 2xx replies that carry an error text, the
 * errorDetails status that can mark a 2xx reply as expired, 401 replies that become the expired
 * text, and the status-and-reason fallback used when there is no text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account/account_client.hpp"

using launcher::account::account_server_error;
using launcher::account::session_expired_text;

namespace {

// expected holds nullopt when the reply must not count as an error.
struct Case {
  const char* name;
  std::uint16_t status;
  std::string body;
  std::optional<std::string> expected;
};

const std::string expired(session_expired_text);

// Builds the fallback text for a reply without an error string, for example "... returned 503
// Service Unavailable.".
std::string server_returned(const char* status_text) {
  return std::string("The Tarq Velmora account server returned ") + status_text + ".";
}

}  // namespace

TEST(AccountServerError, TurnsRepliesIntoGoOnOrTheirText) {
  // Success needs a 2xx status and no non-empty error string; a body that fails to parse, like
  // trailing text after the object, also counts as having none. The errorDetails status marks a
  // 2xx reply expired only as the integer 401, not 401.0, 4.01e2, "401", -401, 1000 or 99. Outside
  // 2xx, only a 401 with exactly "Could not authenticate" or its "with user token" form is
  // expired. Other texts are returned verbatim, and an empty or missing text falls back to the
  // status and reason phrase, with "<unknown status code>" for 306 and 599.
  const Case cases[] = {
      // Success: no error text, whatever the body is.
      {"ok object", 200, R"({"token":"t"})", std::nullopt},
      {"ok not json", 200, "<html>", std::nullopt},
      {"ok empty body", 204, "", std::nullopt},
      {"ok empty error", 200, R"({"error":""})", std::nullopt},
      {"ok error not a string", 200, R"({"error":42})", std::nullopt},
      {"ok array", 200, R"(["error","x"])", std::nullopt},
      {"ok string", 200, R"("error")", std::nullopt},
      {"ok trailing whitespace", 299, "{\"a\":1} \t\r\n", std::nullopt},
      // A 2xx reply with an error text is an error.
      {"ok with error", 200, R"({"error":"Account locked"})", "Account locked"},
      {"ok error trailing garbage", 200, R"({"error":"x"} x)", std::nullopt},
      {"ok could not authenticate", 200, R"({"error":"Could not authenticate"})", "Could not authenticate"},
      // The effective status of a 2xx reply comes from errorDetails.
      {"details 401", 200, R"({"error":"Could not authenticate","errorDetails":{"status":401}})", expired},
      {"details 401 token text", 201,
       R"({"errorDetails":{"status":401},"error":"Could not authenticate with user token"})", expired},
      {"details 401.0", 200, R"({"error":"Could not authenticate","errorDetails":{"status":401.0}})",
       "Could not authenticate"},
      {"details 4.01e2", 200, R"({"error":"Could not authenticate","errorDetails":{"status":4.01e2}})",
       "Could not authenticate"},
      {"details string", 200, R"({"error":"Could not authenticate","errorDetails":{"status":"401"}})",
       "Could not authenticate"},
      {"details negative", 200, R"({"error":"Could not authenticate","errorDetails":{"status":-401}})",
       "Could not authenticate"},
      {"details 1000", 200, R"({"error":"Could not authenticate","errorDetails":{"status":1000}})",
       "Could not authenticate"},
      {"details 99", 200, R"({"error":"Could not authenticate","errorDetails":{"status":99}})",
       "Could not authenticate"},
      // Outside 2xx the reply's own status always counts.
      {"401 token text", 401, R"({"error":"Could not authenticate with user token"})", expired},
      {"401 short text", 401, R"({"error":"Could not authenticate"})", expired},
      {"403 with details 401", 403, R"({"error":"Could not authenticate","errorDetails":{"status":401}})",
       "Could not authenticate"},
      {"401 other case", 401, R"({"error":"could not authenticate"})", "could not authenticate"},
      {"401 trailing space", 401, R"({"error":"Could not authenticate "})", "Could not authenticate "},
      {"401 full stop", 401, R"({"error":"Could not authenticate."})", "Could not authenticate."},
      {"400 own text", 400, R"({"error":"Wrong password"})", "Wrong password"},
      // No error text: the status and its reason phrase.
      {"401 empty body", 401, "", server_returned("401 Unauthorized")},
      {"500 empty error", 500, R"({"error":""})", server_returned("500 Internal Server Error")},
      {"503 html", 503, "<h1>down</h1>", server_returned("503 Service Unavailable")},
      {"599 no body", 599, "", server_returned("599 <unknown status code>")},
      {"302 found", 302, "", server_returned("302 Found")},
      {"418 teapot", 418, "", server_returned("418 I'm a teapot")},
      {"203 never an error alone", 203, "{}", std::nullopt},
      {"100 continue", 100, "", server_returned("100 Continue")},
      {"306 unknown", 306, "", server_returned("306 <unknown status code>")},
      {"details ignored for text", 200, R"({"error":"Nope","errorDetails":{"status":503}})", "Nope"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(account_server_error(c.status, c.body), c.expected) << c.name;
  }
}
