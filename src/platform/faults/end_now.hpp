#pragma once
// Ends the process at once, as a kill would: no destructor, no exit handler,
// no buffered output flushed.
namespace launcher::platform {
[[noreturn]] void end_now(int exit_code);
}  // namespace launcher::platform
