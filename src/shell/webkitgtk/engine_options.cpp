#include "shell/webkitgtk/engine_options.hpp"

#include <cstdlib>

#include "platform/process.hpp"
#include "shell/backend.hpp"

namespace launcher::shell {

void set_engine_options() {
  // The page starts once and runs little script: JavaScriptCore's interpreter
  // alone reaches its first call as soon, and keeps the JIT's compiler
  // threads, code and memory out of the web process. The web process takes
  // the option from the environment it is started with; programs the
  // launcher starts (the game, the opener) never see it. An option the
  // caller set is left as it is.
  if (std::getenv("JSC_useJIT") == nullptr) platform::set_own_variable("JSC_useJIT", "false");
}

}  // namespace launcher::shell
