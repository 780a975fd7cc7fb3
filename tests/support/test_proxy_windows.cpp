// Under Wine the proxy runs in the Linux test-server-hub; listen_fd_ is the
// control link to it.
#include "support/hub_link.hpp"
#include "support/test_proxy.hpp"

namespace launcher::testing {

TestProxy::TestProxy() {
  std::intptr_t control = -1;
  // The hub opens the proxy and replies with its port; control receives the link, which this
  // object keeps in listen_fd_.
  hub::Reader opened = hub::open_at_hub(control, hub::Writer(hub::open_proxy));
  listen_fd_ = static_cast<int>(control);
  // The port arrives as the reply's number.
  port_ = static_cast<std::uint16_t>(opened.number());
}

TestProxy::~TestProxy() { hub::stop_at_hub(listen_fd_); }

std::vector<std::string> TestProxy::requests() const {
  // The lock keeps concurrent callers from interleaving their request and reply frames on the one
  // link.
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  auto reply = hub::send_frame(listen_fd_, hub::Writer(hub::proxy_requests)) ? hub::receive_frame(listen_fd_)
                                                                             : std::nullopt;
  // A failed send, a missing reply or a reply of the wrong kind all throw.
  if (!reply || reply->kind() != hub::answer) throw std::runtime_error("test server hub: link lost");
  // The reply carries a count, followed by that many texts, which are read in order.
  lines.resize(reply->number());
  for (auto& line : lines) line = reply->text();
  return lines;
}

}  // namespace launcher::testing
