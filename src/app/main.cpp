// The launcher executable: the process entry reads no arguments.
#include "app/startup.hpp"
#ifdef LAUNCHER_CURL_LOADED
#include "core/curl_library.hpp"
#endif

int main() {
#ifdef LAUNCHER_CURL_LOADED
  launcher::core::start_loading_curl();  // loads while the window starts
#endif
  launcher::app::run();
}
