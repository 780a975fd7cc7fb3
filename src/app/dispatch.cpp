/*
 * Assembles the launcher's single command table and routes each invocation to a row by exact name.
 * Sync rows run on the caller's thread. Task rows move the invocation into a shared copy and run
 * on the Context's task runtime, so the caller's invocation is consumed for them and answered
 * later.
 */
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
#include "core/command_call.hpp"
#include "core/task_runtime.hpp"
#include "release/commands.hpp"

namespace launcher::app {

namespace {

// The length picks the candidates, then the bytes decide; nothing is allocated.
const core::CommandRow* find_row(std::span<const core::CommandRow> table, std::string_view name) {
  // A linear search where the first matching row wins, so a later row with the same name is never
  // reached.
  for (const core::CommandRow& row : table)
    if (row.name.size() == name.size() && std::memcmp(row.name.data(), name.data(), name.size()) == 0)
      return &row;
  return nullptr;
}

}  // namespace

std::vector<core::CommandRow> command_table(account::AuthState& auth, release::ReleaseState& release) {
  std::vector<core::CommandRow> rows;
  // Rows keep this order: app, account, then release.
  for (auto part : {app::commands(auth), account::commands(auth), release::commands(release, auth)})
    rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

bool dispatch_command(std::span<const core::CommandRow> table, core::Invocation& invocation,
                      const core::Context& context) {
  const core::CommandRow* row = find_row(table, invocation.name);
  if (!row) return false;
  if (row->kind == core::CommandKind::sync) {
    row->body(context, invocation);
    return true;
  }
  // Shared ownership lets the task hold the call after this frame returns; from here the caller's
  // invocation has been moved from.
  auto call = std::make_shared<core::Invocation>(std::move(invocation));
  try {
    // A missing runtime is raised as an exception so it takes the same rejection path as a failed
    // spawn.
    if (!context.runtime) throw std::runtime_error("no task runtime");
    // The body and Context are captured by value, so the task does not depend on the caller's
    // stack.
    context.runtime->spawn([body = row->body, call, context] {
      // Out of memory or threads in the body: the call still gets its one answer.
      core::answer_at_task_edge(*call->reply, [&] { body(context, *call); });
    });
  } catch (const std::exception& e) {
    // A call that could not be started is answered here, as a rejection carrying the cause as a
    // JSON string.
    call->reply->reject(
        core::json_quoted(std::string("The launcher could not start this command: ") + e.what()));
  }
  return true;
}

}  // namespace launcher::app
