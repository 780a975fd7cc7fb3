/*
 * Platform-independent parts of TestProxy and the proxy-variable reset; url() uses only the port,
 * which each platform's constructor sets.
 */
#include "support/test_proxy.hpp"

#include "support/environment.hpp"

namespace launcher::testing {

void clear_proxy_environment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    unsetenv(name);
}

std::string TestProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace launcher::testing
