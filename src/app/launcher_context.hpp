#pragma once
// The running launcher's Context, as the start-up builds it.
#include "core/context.hpp"
#include "core/task_runtime.hpp"

namespace launcher::app {

// The proxies as the environment gives them: HTTP_PROXY, HTTPS_PROXY,
// ALL_PROXY and NO_PROXY, each also in lower case (the lower-case form wins
// when both are set; an empty value counts as unset).
core::HttpProxySettings proxies_from_environment();

// The built-in data directory and addresses, nothing else: no events, no
// proxies, no program folders, no runtime, no state.
core::Context built_in_context();

// The built-in data directory and addresses, the environment's proxies and
// PATH, and `runtime` for the tasks. The events are the shell's, set once it runs.
core::Context launcher_context(core::TaskRuntime& runtime);

}  // namespace launcher::app
