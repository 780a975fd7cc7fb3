#pragma once
// The end-to-end probe of test builds: a script that calls commands through the
// real bridge and reports back. Release builds carry none of it.
#include <chrono>
#include <optional>
#include <string>

namespace launcher::shell {

class App;

#ifdef LAUNCHER_TEST_BUILD
inline constexpr bool probe_build = true;

// What the test that started the launcher asked of the probe; the start-up
// fills it in.
struct ProbeSettings {
  std::optional<std::string> report;  // the report file; none: no probe
  std::chrono::milliseconds linger{2000};  // from the report to closing the window
  std::optional<std::string> script;  // a script file run in place of the built-in probe
  std::string mode;                   // what the built-in probe does
  std::optional<std::string> arg;     // one text for the built-in probe
  std::optional<std::string> first_call_file;
};

// With a report file: adds the probe script (or the given one) and its report
// handler, which writes the report there and closes the window after the linger.
void install_probe(App& app);
// With a first-call file: writes the wall-clock time of the first bridge call
// there (nanoseconds), for the start-up benchmark.
void note_bridge_call(const ProbeSettings& settings);
#else
inline constexpr bool probe_build = false;
struct ProbeSettings {};
inline void install_probe(App&) {}
inline void note_bridge_call(const ProbeSettings&) {}
#endif

}  // namespace launcher::shell
