/*
 * Ends the process through _exit, skipping exit handlers and stdio flushing.
 */
#include <unistd.h>

#include "platform/faults/end_now.hpp"

namespace launcher::platform {

void end_now(int exit_code) { ::_exit(exit_code); }

}  // namespace launcher::platform
