#pragma once
// The end-to-end probe of test builds: a script that calls commands through the
// real bridge and reports back. Release builds carry none of it.
namespace launcher::shell {

class App;

#ifdef LAUNCHER_TEST_BUILD
inline constexpr bool probe_build = true;
// With LAUNCHER_PROBE_REPORT set: adds the probe script (or the one that
// LAUNCHER_PROBE_SCRIPT names) and its report handler, which writes the report
// there and closes the window after a short linger (LAUNCHER_PROBE_LINGER_MS).
void install_probe(App& app);
// With LAUNCHER_FIRST_CALL_FILE set: writes the wall-clock time of the first
// bridge call there (nanoseconds), for the start-up benchmark.
void note_bridge_call();
#else
inline constexpr bool probe_build = false;
inline void install_probe(App&) {}
inline void note_bridge_call() {}
#endif

}  // namespace launcher::shell
