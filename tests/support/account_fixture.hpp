#pragma once
// Fixture for account tests: a temporary home, a fake account server, one
// AuthState, and a Context pointing at the server whose events are recorded.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_client.hpp"
#include "account/auth_state.hpp"
#include "core/events.hpp"
#include "support/fake_account_server.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"

namespace launcher::testing {

class RecordingSink : public core::EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload_json);
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class AccountTest : public ::testing::Test {
 protected:
  std::filesystem::path session_file() const { return home.data_dir() / "launcher-session.json"; }

  TempHome home;
  FakeAccountServer server;
  account::AuthState auth;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  core::Context context = account_context();

 private:
  core::Context account_context() {
    core::Context made = test_context(sink);
    made.endpoints.account_server = server.base();
    return made;
  }
};

}  // namespace launcher::testing
