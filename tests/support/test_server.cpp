/*
 * Implements the platform-independent half of TestServer: header lookup for requests and
 * responses, ready-made responses, the route table, and the dispatch that every transport calls
 * for each request. Routes, the catch-all handler and the request log live in Impl behind one
 * mutex, so the test thread can add routes while server threads dispatch. The constructor creates
 * Impl before start_transport, which fills port_ and certificates_ by reference. The destructor
 * raises the stop signal before dropping the transport, so handlers paused in sleep wake before
 * the transport waits for its threads.
 */
#include "support/test_server.hpp"

#include <algorithm>

#include "support/test_server_impl.hpp"

namespace launcher::testing {

// Compares byte by byte after std::tolower, casting each char to unsigned char first because
// tolower accepts only values representable as unsigned char or EOF.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Scans in arrival order, so with two Accept headers the first one's value comes back.
std::optional<std::string> ServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

// Only the first match changes: it keeps its original spelling and position and takes the new
// value; with no match the header is appended.
void ServerResponse::set_header(std::string name, std::string value) {
  for (auto& header : headers) {
    if (iequals(header.first, name)) {
      header.second = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

ServerResponse ServerResponse::text(int status, std::string body, std::string content_type) {
  ServerResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers.emplace_back("Content-Type", std::move(content_type));
  return response;
}

ServerResponse ServerResponse::json(int status, std::string body) {
  return text(status, std::move(body), "application/json");
}

ServerResponse ServerResponse::redirect(int status, std::string location) {
  ServerResponse response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

ServerResponse TestServer::Impl::dispatch(const ServerRequest& request) {
  // The handler is copied out under the lock and run after the lock is released, so a slow handler
  // blocks neither other requests nor route changes.
  Handler handler;
  {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    if (everything) {
      handler = everything;
    } else {
      // The key is the exact (method, path) pair with the query already stripped, so a GET /a
      // route does not answer POST /a or GET /a/.
      auto found = routes.find({request.method, request.path});
      if (found == routes.end() && request.method == "HEAD") found = routes.find({"GET", request.path});
      if (found != routes.end()) handler = found->second;
    }
  }
  if (!handler) return ServerResponse::text(404, "not found");
  // Handlers start from a default response: status 200, no headers, empty body.
  ServerResponse response;
  handler(request, response);
  return response;
}

TestServer::TestServer(Scheme scheme, std::string_view revocation_url)
    : scheme_(scheme), impl_(std::make_unique<Impl>()) {
  impl_->transport = start_transport(scheme, revocation_url, *impl_, certificates_, port_);
}

TestServer::~TestServer() {
  impl_->stop.stop();
  impl_->transport.reset();
}

void TestServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void TestServer::route_everything(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->everything = std::move(handler);
}

void TestServer::serve(std::string method, std::string path, ServerResponse response) {
  // The response is captured by value, and each matching request gets its own copy of it.
  route(std::move(method), std::move(path),
        [response = std::move(response)](const ServerRequest&, ServerResponse& out) { out = response; });
}

void TestServer::redirect_chain(const std::string& prefix, int hops, const std::string& target, int status) {
  for (int i = 0; i < hops; ++i) {
    // With prefix "/hop", hops 3 and target "/file": /hop/0 -> /hop/1, /hop/1 -> /hop/2, /hop/2 ->
    // /file. A hops value of 0 or less registers nothing.
    std::string next = i + 1 < hops ? prefix + "/" + std::to_string(i + 1) : target;
    serve("GET", prefix + "/" + std::to_string(i), ServerResponse::redirect(status, next));
  }
}

std::string TestServer::url(std::string_view path) const {
#ifdef _WIN32
  // curl's Schannel check matches the certificate's DNS names only, not its
  // IP addresses, so https is addressed by name there.
  std::string text = https() ? "https://localhost:" : "http://127.0.0.1:";
#else
  std::string text = https() ? "https://127.0.0.1:" : "http://127.0.0.1:";
#endif
  text += std::to_string(port_);
  text += path;
  return text;
}

std::vector<ServerRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy taken under the lock, so requests that arrive later do not change it.
  return impl_->requests;
}

std::size_t TestServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

void TestServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

bool TestServer::sleep(std::chrono::milliseconds duration) { return impl_->stop.sleep(duration); }

std::string RawServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace launcher::testing
