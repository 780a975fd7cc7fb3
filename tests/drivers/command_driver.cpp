// command-driver NAME ARGS [NAME ARGS ...]
//
// Runs each call through dispatch_command in one process with one AuthState,
// in order, waiting for each answer. Prints "ok JSON" or "err TEXT" per answer
// and "event NAME JSON" per event emitted meanwhile. The data directory comes
// from the environment (HOME, XDG_DATA_HOME), as in the launcher.
// LAUNCHER_TEST_ACCOUNT_SERVER, when set, is the account server's base address
// (e.g. "http://127.0.0.1:PORT") in place of the build setting.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "app/dispatch.hpp"
#include "app/launcher_context.hpp"
#include "core/json_value.hpp"
#include "core/task_runtime.hpp"
#include "support/reply_recorder.hpp"
#include "support/run_driver.hpp"
#include "support/test_context.hpp"

namespace {

std::mutex out_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class PrintingSink : public launcher::core::EventSink {
 public:
  void emit(std::string_view event, std::string payload) override {
    print_line("event " + std::string(event) + " " + payload);
  }
};

// A rejection is a JSON string; print its text.
std::string error_text(const std::string& json) {
  auto value = launcher::core::parse_json(json);
  if (value && value->kind == launcher::core::JsonKind::String) return value->text;
  return json;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace launcher;
  const std::vector<std::string> calls = testing::driver_arguments(argc, argv);
  if (calls.empty() || calls.size() % 2 != 0) {
    std::cerr << "usage: command-driver NAME ARGS_JSON [NAME ARGS_JSON ...]\n";
    return 2;
  }
  testing::TestCommands commands;
  core::TaskRuntime runtime;
  core::Context context = testing::test_context(std::make_shared<PrintingSink>());
  if (const char* base = std::getenv("LAUNCHER_TEST_ACCOUNT_SERVER"))
    context.endpoints.account_server = std::string(base);
  context.proxies = app::proxies_from_environment();
  const char* path = std::getenv("PATH");
  context.programs = platform::ProgramLookup::standard(path ? path : "");
  context.runtime = &runtime;

  int failures = 0;
  for (std::size_t i = 0; i + 1 < calls.size(); i += 2) {
    auto args = core::parse_json(calls[i + 1]);
    if (!args || args->kind != core::JsonKind::Object) {
      std::cerr << "command-driver: arguments of " << calls[i] << " are not a JSON object\n";
      return 2;
    }
    testing::ReplyRecorder recorder;
    core::Invocation invocation{calls[i], std::move(*args), recorder.channel()};
    if (!app::dispatch_command(commands.table, invocation, context)) {
      print_line("err " + core::command_not_found_text(calls[i]));
      ++failures;
      continue;
    }
    auto outcome = recorder.wait(std::chrono::minutes(20));
    if (!outcome) {
      print_line("err command-driver: no answer");
      return 3;
    }
    if (outcome->ok) {
      print_line("ok " + outcome->json);
    } else {
      print_line("err " + error_text(outcome->json));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
