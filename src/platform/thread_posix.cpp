/*
 * Runs work on a pthread with the chosen stack size and joins it before returning, so the address
 * of the local work stays valid for the thread's whole run.
 */
#include <pthread.h>

#include "platform/thread.hpp"

namespace launcher::platform {

std::expected<void, OsError> run_on_thread(std::size_t stack_size, std::function<void()> work) {
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes); rc != 0) return std::unexpected(os_error(rc));
  // A size below the system's minimum makes this fail, and then no thread is created.
  int rc = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  if (rc == 0)
    rc = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          (*static_cast<std::function<void()>*>(data))();
          return nullptr;
        },
        &work);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return std::unexpected(os_error(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace launcher::platform
