/*
 * Implements the hub's wire format and the loopback sockets beneath it. Writer appends
 * little-endian fields after a kind byte, and Reader walks them back with a cursor that throws on
 * any field running past the end. The write_ and read_ pairs for requests and responses must
 * handle fields in exactly the same order. send_frame prefixes a 4-byte length and receive_frame
 * strips it. open_at_hub connects, sends one control request and demands an `opened` answer;
 * stop_at_hub sends `stop` and waits for one reply before closing.
 */
#include "support/hub_link.hpp"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace launcher::testing::hub {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr int send_flags = 0;
constexpr int shut_both = SD_BOTH;
using Length = int;
int close_native(SOCKET s) { return ::closesocket(s); }
// Winsock wants its start-up call once per process.
const bool winsock_started = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
#else
using Socket = int;
// MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE, so send_all sees an error
// return and reports false instead.
constexpr int send_flags = MSG_NOSIGNAL;
constexpr int shut_both = SHUT_RDWR;
using Length = socklen_t;
int close_native(int s) { return ::close(s); }
#endif

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// A SOCKET or an fd is carried as intptr_t so one signed type serves both platforms, with -1 for
// failure on each.
std::intptr_t opened_socket() {
  Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
#ifdef _WIN32
  if (s == INVALID_SOCKET) return -1;
#else
  if (s < 0) return -1;
#endif
  return static_cast<std::intptr_t>(s);
}

// Loops because send may take fewer bytes than offered. Each call is capped at 1 MiB (1 << 20) so
// the length fits the int that Winsock takes. A return of zero or less counts as the peer being
// gone.
bool send_all(std::intptr_t socket, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::send(static_cast<Socket>(socket), bytes.data(),
                    static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), send_flags);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads exactly `size` bytes. An orderly close (0) or an error before that returns false, so a
// half-received frame is never handed on.
bool receive_all(std::intptr_t socket, char* out, std::size_t size) {
  while (size > 0) {
    auto n =
        ::recv(static_cast<Socket>(socket), out, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Little-endian, low byte first. For example, value 0x0102 with bytes 4 appends 02 01 00 00; bits
// above 8*bytes are dropped.
void put_number(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The inverse of put_number. `in` must hold at least `bytes` bytes, which Reader checks before
// each call.
std::uint64_t get_number(std::string_view in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return value;
}

void write_headers(Writer& out, const HeaderList& headers) {
  out.number(headers.size());
  for (const auto& [name, value] : headers) out.text(name).text(value);
}

HeaderList read_headers(Reader& in) {
  HeaderList headers(in.number());
  for (auto& [name, value] : headers) {
    name = in.text();
    value = in.text();
  }
  return headers;
}

// The value field is written even when absent (as 0), so the layout never changes and
// read_optional can read both fields unconditionally.
void write_optional(Writer& out, const std::optional<std::uint64_t>& value) {
  out.flag(value.has_value()).number(value.value_or(0));
}

std::optional<std::uint64_t> read_optional(Reader& in) {
  bool present = in.flag();
  std::uint64_t value = in.number();
  return present ? std::optional(value) : std::nullopt;
}

}  // namespace

Writer& Writer::number(std::uint64_t value) {
  put_number(bytes_, value, 8);
  return *this;
}

Writer& Writer::text(std::string_view value) {
  put_number(bytes_, value.size(), 4);
  bytes_.append(value);
  return *this;
}

// An empty frame throws because it has no kind byte; the field cursor at_ starts just past that
// byte.
Reader::Reader(std::string frame) : frame_(std::move(frame)) {
  if (frame_.empty()) throw std::runtime_error("hub link: empty frame");
  kind_ = frame_[0];
}

std::uint64_t Reader::number() {
  // at_ never passes the frame size, so the subtraction cannot wrap; fewer than 8 bytes left
  // throws rather than reading past the end.
  if (frame_.size() - at_ < 8) throw std::runtime_error("hub link: short frame");
  std::uint64_t value = get_number(std::string_view(frame_).substr(at_), 8);
  at_ += 8;
  return value;
}

std::string Reader::text() {
  if (frame_.size() - at_ < 4) throw std::runtime_error("hub link: short frame");
  // There are two checks, first for the 4-byte length and then for the body it announces. Example:
  // 'q', then 05 00 00 00, then "hello" yields "hello" and leaves at_ at 10.
  std::size_t size = get_number(std::string_view(frame_).substr(at_), 4);
  at_ += 4;
  if (frame_.size() - at_ < size) throw std::runtime_error("hub link: short frame");
  std::string value = frame_.substr(at_, size);
  at_ += size;
  return value;
}

// The field order must match read_request exactly; the port travels as a number and is cast back
// to int on read.
void write_request(Writer& out, const ServerRequest& request) {
  out.text(request.method).text(request.path).text(request.target).text(request.version);
  write_headers(out, request.headers);
  out.text(request.body).number(static_cast<std::uint64_t>(request.remote_port));
}

ServerRequest read_request(Reader& in) {
  ServerRequest request;
  request.method = in.text();
  request.path = in.text();
  request.target = in.text();
  request.version = in.text();
  request.headers = read_headers(in);
  request.body = in.text();
  request.remote_port = static_cast<int>(in.number());
  return request;
}

// This mirrors read_response field for field: chunks go as a count and then each text, and the
// delays go as their millisecond counts.
void write_response(Writer& out, const ServerResponse& response) {
  out.number(static_cast<std::uint64_t>(response.status));
  write_headers(out, response.headers);
  out.text(response.body).number(response.chunks.size());
  for (const auto& chunk : response.chunks) out.text(chunk);
  out.flag(response.chunked);
  write_optional(out, response.declared_length);
  out.number(static_cast<std::uint64_t>(response.delay_before_head.count()))
      .number(static_cast<std::uint64_t>(response.delay_between_chunks.count()));
  write_optional(out, response.drop_after);
  out.flag(static_cast<bool>(response.stream));
}

ServerResponse read_response(Reader& in, bool& has_stream) {
  ServerResponse response;
  response.status = static_cast<int>(in.number());
  response.headers = read_headers(in);
  response.body = in.text();
  // Resizing from the sent count and then reading each text restores the chunks in their original
  // order.
  response.chunks.resize(in.number());
  for (auto& chunk : response.chunks) chunk = in.text();
  response.chunked = in.flag();
  response.declared_length = read_optional(in);
  response.delay_before_head = std::chrono::milliseconds(in.number());
  response.delay_between_chunks = std::chrono::milliseconds(in.number());
  response.drop_after = read_optional(in);
  // The stream flag comes back through the out-parameter, since the response's stream field is
  // left empty on this side.
  has_stream = in.flag();
  return response;
}

std::intptr_t connect_loopback(std::uint16_t port) {
  std::intptr_t s = opened_socket();
  if (s < 0) return -1;
  sockaddr_in addr = loopback(port);
  // A failed connect closes the socket before returning -1, so the caller gets no half-open
  // handle.
  if (::connect(static_cast<Socket>(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close_socket(s);
    return -1;
  }
  // TCP_NODELAY sends each small frame at once instead of holding it for coalescing, which keeps
  // request-and-answer round trips quick.
  int one = 1;
  ::setsockopt(static_cast<Socket>(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
  return s;
}

// `port` is an out-parameter. The socket is bound to port 0, and getsockname reads back the port
// the system chose so the test can name it to the hub.
std::intptr_t listen_loopback(std::uint16_t& port) {
  std::intptr_t s = opened_socket();
  if (s < 0) return -1;
  sockaddr_in addr = loopback(0);
  if (::bind(static_cast<Socket>(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(static_cast<Socket>(s), 64) != 0) {
    close_socket(s);
    return -1;
  }
  Length length = sizeof addr;
  ::getsockname(static_cast<Socket>(s), reinterpret_cast<sockaddr*>(&addr), &length);
  port = ntohs(addr.sin_port);
  return s;
}

std::intptr_t accept_connection(std::intptr_t listener) {
  for (;;) {
    Socket s = ::accept(static_cast<Socket>(listener), nullptr, nullptr);
#ifdef _WIN32
    if (s == INVALID_SOCKET) return -1;
#else
    // An accept interrupted by a signal is retried rather than reported as a failure.
    if (s < 0 && errno == EINTR) continue;
    if (s < 0) return -1;
#endif
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<std::intptr_t>(s);
  }
}

// This ends both directions, so a peer blocked reading sees the end of the stream, while the
// handle stays open until close_socket.
void shutdown_socket(std::intptr_t socket) { ::shutdown(static_cast<Socket>(socket), shut_both); }

void close_socket(std::intptr_t socket) { close_native(static_cast<Socket>(socket)); }

// The port is read as decimal from LAUNCHER_TEST_HUB and cast to 16 bits; an unset or empty
// variable throws with a hint about starting the hub.
std::intptr_t connect_hub() {
  const char* port = std::getenv(port_variable);
  if (port == nullptr || *port == '\0')
    throw std::runtime_error(
        std::string(port_variable) +
        " is not set: no test server hub to serve this test (tools/windows/run-tests.sh starts one)");
  std::intptr_t s = connect_loopback(static_cast<std::uint16_t>(std::strtoul(port, nullptr, 10)));
  if (s < 0) throw std::runtime_error(std::string("cannot reach the test server hub on 127.0.0.1:") + port);
  return s;
}

bool send_frame(std::intptr_t socket, const Writer& frame) {
  std::string length;
  // The length covers the kind byte and the fields but not its own 4 bytes. Example: Writer(stop)
  // is 1 byte, so the wire carries 01 00 00 00 'X'.
  put_number(length, frame.bytes().size(), 4);
  return send_all(socket, length) && send_all(socket, frame.bytes());
}

std::optional<Reader> receive_frame(std::intptr_t socket) {
  char length[4];
  if (!receive_all(socket, length, sizeof length)) return std::nullopt;
  std::string frame(get_number(std::string_view(length, 4), 4), '\0');
  // A zero length is refused as well, since Reader needs a kind byte.
  if (frame.empty() || !receive_all(socket, frame.data(), frame.size())) return std::nullopt;
  return Reader(std::move(frame));
}

// Both nullopt (peer gone) and a frame of another kind throw, so callers can chain receive_frame
// straight into this.
Reader expect(std::optional<Reader> frame, char kind) {
  if (!frame || frame->kind() != kind) throw std::runtime_error("test server hub: unexpected answer");
  return std::move(*frame);
}

// `control` is set before anything can throw, so the caller holds the socket to close even when
// the send or the answer fails.
Reader open_at_hub(std::intptr_t& control, const Writer& request) {
  control = connect_hub();
  if (!send_frame(control, request)) throw std::runtime_error("test server hub: link lost");
  return expect(receive_frame(control), opened);
}

void stop_at_hub(std::intptr_t control) {
  // The reply is read only to wait for the hub and its kind is not checked; the socket is closed
  // whether or not stop was delivered.
  if (send_frame(control, Writer(stop))) receive_frame(control);
  close_socket(control);
}

}  // namespace launcher::testing::hub
