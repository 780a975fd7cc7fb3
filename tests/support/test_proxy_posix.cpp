/*
 * Runs the test proxy on POSIX. The constructor binds a loopback socket on a port the system picks
 * and starts an acceptor thread; run() hands each accepted socket to connections_ with a callback
 * that runs serve(). serve() reads the request head and records its method and target under
 * mutex_. It then either tunnels a CONNECT, or rewrites an absolute-form request to origin form on
 * a fresh loopback connection, and relays bytes both ways. The destructor sets stopping_, shuts
 * down the listening socket, joins the thread, then calls connections_.close_all().
 */
#include "support/test_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace launcher::testing {

namespace {

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a peer that has gone fail with an error instead of raising
    // SIGPIPE; after a partial send, the loop sends the remainder.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // TCP_NODELAY sends small relayed chunks at once; a failure to set it is ignored.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// "127.0.0.1:8080" or "localhost:8080" -> port; 0 for anything not local.
std::uint16_t local_port(std::string_view authority) {
  // rfind takes the last colon, so the port is what follows it: "localhost:8080" gives 8080, while
  // "example:80" gives 0 because the host is not local.
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view host = authority.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost") return 0;
  unsigned long port = 0;
  for (char c : authority.substr(colon + 1)) {
    // An empty port, as in "localhost:", skips the loop and also ends as 0, which callers treat as
    // a refusal.
    if (c < '0' || c > '9') return 0;
    port = port * 10 + static_cast<unsigned long>(c - '0');
    // Checking after each digit keeps a long digit string from overflowing: "70000" stops at the
    // fifth digit.
    if (port > 65535) return 0;
  }
  return static_cast<std::uint16_t>(port);
}

// Copies bytes both ways until `until_fd` reaches its end (or either fails).
void pipe_both(int a, int b, int until_fd) {
  char buffer[65536];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (true) {
    // Ten seconds with no traffic on either side ends the relay.
    int ready = ::poll(fds, 2, 10000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        // With until_fd < 0, as for CONNECT, the first side to end stops the tunnel. Otherwise
        // only until_fd ending stops it, and an end on the other side is passed on as a
        // half-close.
        if (fds[i].fd == until_fd || until_fd < 0) return;
        // poll skips negative descriptors, and -fd - 1 stays negative even for fd 0; the SHUT_WR
        // that follows tells the peer that nothing more will come.
        fds[i].fd = -fds[i].fd - 1;  // stop polling the closed side
        ::shutdown(fds[1 - i].fd, SHUT_WR);
        continue;
      }
      // A failed send ends the relay; the caller then closes origin.
      if (!send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

}  // namespace

TestProxy::TestProxy() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("test proxy: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed sin_port asks the system for a free port, and getsockname reads back the port it
  // chose.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("test proxy: bind failed");
  port_ = ntohs(addr.sin_port);
  // The lambda captures this, so the object must outlive the thread; the destructor joins the
  // thread before anything is torn down.
  acceptor_ = std::thread([this] { run(); });
}

TestProxy::~TestProxy() {
  // shutdown makes the blocked accept4 return with an error, so run() sees stopping_ and returns
  // before the join.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  // This runs after the acceptor has stopped, so no new connection can be added while the others
  // are closed.
  connections_.close_all();
}

std::vector<std::string> TestProxy::requests() const {
  // Returns a copy taken under the same lock that serve() holds while appending.
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestProxy::run() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // EINTR and ECONNABORTED are passing failures; any other error, such as the one shutdown
      // causes, ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // A connection accepted while the destructor runs is closed without being served.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.serve(fd, [this](std::intptr_t socket) { serve(static_cast<int>(socket)); });
  }
}

void TestProxy::serve(int client) {
  std::string data;
  char buffer[8192];
  std::size_t head_end;
  // Reads until the blank line that ends the head; a peer that closes first gets no reply. Bytes
  // read past the head stay in data.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, head_end + 2);  // keeps the last header's CRLF
  // rest holds any body or tunnel bytes already read; they are sent to the origin before the relay
  // starts.
  std::string rest = data.substr(head_end + 4);

  auto line_end = head.find("\r\n");
  // line_end is always found, because head keeps the final CRLF.
  std::string_view line(head.data(), line_end);
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  // The line needs two separate spaces: "GET /x HTTP/1.1" splits into method "GET" and target
  // "/x". A line with only one space is dropped without a reply.
  if (sp1 == std::string_view::npos || sp2 == sp1) return;
  std::string method(line.substr(0, sp1));
  std::string target(line.substr(sp1 + 1, sp2 - sp1 - 1));
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before any check, so refused requests appear in requests() too.
    requests_.push_back(method + " " + target);
  }
  const std::string_view bad_gateway =
      "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

  if (method == "CONNECT") {
    std::uint16_t port = local_port(target);
    // A port of 0 means the target is not local, and no connection is tried.
    int origin = port ? connect_loopback(port) : -1;
    if (origin < 0) {
      send_all(client, bad_gateway);
      return;
    }
    // Tunnel data flows only after the 200 reply has gone out; bytes the client sent early are
    // delivered to the origin first.
    if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
        (rest.empty() || send_all(origin, rest)))
      pipe_both(client, origin, -1);
    ::close(origin);
    return;
  }

  // Absolute form: http://host:port/path -> origin form on a fresh connection.
  constexpr std::string_view scheme = "http://";
  if (target.compare(0, scheme.size(), scheme) != 0) {
    send_all(client, bad_gateway);
    return;
  }
  std::string authority_and_path = target.substr(scheme.size());
  auto slash = authority_and_path.find('/');
  std::string authority = authority_and_path.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : authority_and_path.substr(slash);
  // A bare host gets port 80, so local_port has a port to read.
  if (authority.find(':') == std::string::npos) authority += ":80";
  std::uint16_t port = local_port(authority);
  int origin = port ? connect_loopback(port) : -1;
  if (origin < 0) {
    send_all(client, bad_gateway);
    return;
  }
  std::string forwarded = method + " " + path + " HTTP/1.1\r\n";
  // Header lines start after the request line; the loop ends at head's end, which is a CRLF, so
  // every find succeeds.
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    std::string header = head.substr(pos, end - pos);
    pos = end + 2;
    auto colon = header.find(':');
    std::string name = header.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Connection-related hop-by-hop headers are dropped, and a single Connection: close is added,
    // so the origin serves one request per connection.
    if (name == "proxy-connection" || name == "connection" || name == "keep-alive") continue;
    forwarded += header + "\r\n";
  }
  forwarded += "Connection: close\r\n\r\n";
  // Here only the origin ending stops the relay, so a half-close from the client does not cut off
  // the response.
  if (send_all(origin, forwarded) && (rest.empty() || send_all(origin, rest)))
    pipe_both(client, origin, origin);
  ::close(origin);
}

}  // namespace launcher::testing
