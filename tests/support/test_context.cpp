#include "support/test_context.hpp"

#include "app/launcher_context.hpp"

namespace launcher::testing {

core::Context test_context(std::shared_ptr<core::EventSink> events) {
  core::Context context = app::built_in_context();
  context.events = std::move(events);
  context.state.manage(std::make_shared<account::AuthState>());
  context.state.manage(std::make_shared<release::ReleaseState>());
  return context;
}

}  // namespace launcher::testing
