#include "app/dispatch.hpp"

#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "account/commands.hpp"
#include "app/commands.hpp"
#include "lib/command_call.hpp"
#include "lib/task_runtime.hpp"
#include "release/commands.hpp"

namespace launcher::app {

namespace {

std::vector<core::CommandRow> collect_rows() {
  std::vector<core::CommandRow> rows;
  for (auto part : {commands(), account::commands(), release::commands()})
    rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// The length picks the candidates, then the bytes decide; nothing is allocated.
const core::CommandRow* find_row(std::string_view name) {
  for (const core::CommandRow& row : command_table())
    if (row.name.size() == name.size() &&
        std::memcmp(row.name.data(), name.data(), name.size()) == 0)
      return &row;
  return nullptr;
}

}  // namespace

std::span<const core::CommandRow> command_table() {
  static const std::vector<core::CommandRow> rows = collect_rows();
  return rows;
}

bool dispatch_command(core::Invocation& invocation, const core::Context& context) {
  const core::CommandRow* row = find_row(invocation.name);
  if (!row) return false;
  if (row->kind == core::CommandKind::sync) {
    row->body(context, invocation);
    return true;
  }
  auto call = std::make_shared<core::Invocation>(std::move(invocation));
  try {
    if (!context.runtime) throw std::runtime_error("no task runtime");
    context.runtime->spawn([body = row->body, call, context] {
      try {
        body(context, *call);
      } catch (const std::exception& e) {
        // Out of memory or threads in the body: the call still gets its one answer.
        call->reply->reject(
            core::json_quoted(std::string("The launcher could not finish this command: ") + e.what()));
      }
    });
  } catch (const std::exception& e) {
    call->reply->reject(
        core::json_quoted(std::string("The launcher could not start this command: ") + e.what()));
  }
  return true;
}

}  // namespace launcher::app
