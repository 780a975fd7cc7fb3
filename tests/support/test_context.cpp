/*
 * Builds test Contexts from the launcher's built-in one, with the test's event sink, and builds
 * command tables; table is declared last, so release and the session exist before it is bound to
 * them.
 */
#include "support/test_context.hpp"

#include "app/dispatch.hpp"
#include "app/launcher_context.hpp"

namespace launcher::testing {

core::Context test_context(std::shared_ptr<core::EventSink> events) {
  core::Context context = app::built_in_context();
  context.events = std::move(events);
  return context;
}

TestCommands::TestCommands() : TestCommands(own_session) {}

TestCommands::TestCommands(account::AuthState& session) : table(app::command_table(session, release)) {}

}  // namespace launcher::testing
