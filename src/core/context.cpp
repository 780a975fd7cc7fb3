#include "core/context.hpp"

namespace launcher::core {

void Context::emit(std::string_view event, std::string payload_json) const {
  if (!events) return;
  try {
    events->emit(event, std::move(payload_json));
  } catch (...) {
    // Events are advisory; a sink that fails never fails the command.
  }
}

}  // namespace launcher::core
