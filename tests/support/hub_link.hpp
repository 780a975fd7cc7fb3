#pragma once
// The link between a Windows test process under Wine and the Linux program
// that serves for it (tests/hub): the servers listen, frame HTTP and speak TLS
// on the Linux side, while routes and handlers stay in the test that wrote
// them. Every message is one frame: a 4-byte little-endian length, then a
// kind byte and the fields (texts with a 4-byte length, numbers as 8 bytes).
//
// A test process opens one control connection per server and names the port
// of its own callback listener; the Linux side then opens one callback
// connection per HTTP request (or raw connection) and asks the test what to
// answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_server.hpp"

namespace launcher::testing::hub {

// Control requests (test -> hub) and their answers.
inline constexpr char open_http = 'H';       // callback port, revocation url -> port
inline constexpr char open_https = 'S';      // callback port, revocation url -> port, ca, cert, key
inline constexpr char open_raw = 'R';        // callback port -> port
inline constexpr char open_proxy = 'Y';      // -> port
inline constexpr char open_files = 'F';      // count, then name, size, seed each -> port
inline constexpr char proxy_requests = 'Q';  // -> count, request lines
inline constexpr char stop = 'X';            // -> stopped (the server is gone)
inline constexpr char opened = 'P';
inline constexpr char stopped = 'x';
inline constexpr char answer = 'A';

// Callback messages (hub -> test, and the test's answers).
inline constexpr char request = 'q';       // ServerRequest -> response
inline constexpr char response = 'r';      // ServerResponse, then a stream flag
inline constexpr char stream_go = 'G';     // the head is out: write the body
inline constexpr char stream_write = 'W';  // bytes -> answer(bool)
inline constexpr char stream_sleep = 'Z';  // milliseconds -> answer(bool)
inline constexpr char stream_end = 'E';    // bool: the stream's own result
inline constexpr char raw_connection = 'C';
inline constexpr char raw_read_head = 'h';  // -> answer(text)
inline constexpr char raw_write = 'w';      // bytes -> answer(bool)
inline constexpr char raw_close = 'c';
inline constexpr char raw_wait_closed = 'k';  // milliseconds -> answer(bool)
inline constexpr char raw_done = 'e';

// The environment variable that holds the hub's port on 127.0.0.1.
inline constexpr const char* port_variable = "LAUNCHER_TEST_HUB";

class Writer {
 public:
  explicit Writer(char kind) { bytes_.push_back(kind); }
  Writer& number(std::uint64_t value);
  Writer& text(std::string_view value);
  Writer& flag(bool value) { return number(value ? 1 : 0); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads the fields of one frame; a short or malformed frame throws.
class Reader {
 public:
  explicit Reader(std::string frame);
  char kind() const { return kind_; }
  std::uint64_t number();
  std::string text();
  bool flag() { return number() != 0; }

 private:
  std::string frame_;
  std::size_t at_ = 1;
  char kind_;
};

void write_request(Writer& out, const ServerRequest& request);
ServerRequest read_request(Reader& in);
// Everything but `stream`, which stays with the test; then whether it has one.
void write_response(Writer& out, const ServerResponse& response);
ServerResponse read_response(Reader& in, bool& has_stream);

// Loopback sockets on either platform; -1 on failure.
std::intptr_t connect_loopback(std::uint16_t port);
std::intptr_t listen_loopback(std::uint16_t& port);
std::intptr_t accept_connection(std::intptr_t listener);
void shutdown_socket(std::intptr_t socket);
void close_socket(std::intptr_t socket);

// A control connection to the hub that LAUNCHER_TEST_HUB names; throws
// with the reason when there is none.
std::intptr_t connect_hub();

// Frame I/O over a connected socket; false or nullopt once the peer is gone.
bool send_frame(std::intptr_t socket, const Writer& frame);
std::optional<Reader> receive_frame(std::intptr_t socket);

// The frame if it is of that kind; else throws.
Reader expect(std::optional<Reader> frame, char kind);
// Opens a server at the hub: the control link, and the hub's `opened` answer.
Reader open_at_hub(std::intptr_t& control, const Writer& request);
// Stops the server at the hub, waits until it is gone there, closes the link.
void stop_at_hub(std::intptr_t control);

}  // namespace launcher::testing::hub
