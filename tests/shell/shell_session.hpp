#pragma once
// Runs the built launcher as a player would, in a real window under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "core/json_value.hpp"

namespace launcher::testing {

inline bool ci() {
  const char* v = std::getenv("CI");
  return v && std::string(v) == "true";
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool have_program(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Session {
  int status = -1;  // the launcher's exit status
  std::string out, err;
  std::optional<std::string> report;  // the probe's report, test builds only
};

struct SessionOptions {
  std::filesystem::path folder;            // scratch folder for this run
  std::map<std::string, std::string> env;  // added to the environment
  std::vector<std::string> unset;          // removed from the environment
  bool display = true;                     // under xvfb-run
  bool probe = false;                      // wait for the probe's report
  std::optional<std::filesystem::path> screenshot;
  int seconds = 90;
  std::optional<std::filesystem::path> executable;  // another copy of the launcher
};

inline std::string sh_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Starts the launcher; with `probe`, waits for its report, takes the
// screenshot and lets the probe close the window; returns the exit status.
inline Session run_launcher(const SessionOptions& o) {
  namespace fs = std::filesystem;
  fs::create_directories(o.folder);
  fs::path report = o.folder / "report.json";
  fs::remove(report);
  if (o.screenshot) fs::remove(*o.screenshot);
  std::ostringstream script;
  script << "#!/bin/sh\n";
  for (auto& name : o.unset) script << "unset " << name << "\n";
  for (auto& [k, v] : o.env) script << "export " << k << "=" << sh_quote(v) << "\n";
  script << "export GDK_GL=disable WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1\n";
  if (o.probe) script << "export LAUNCHER_PROBE_REPORT=" << sh_quote(report.string()) << "\n";
  script << sh_quote(o.executable ? o.executable->string() : std::string(LAUNCHER_EXECUTABLE)) << " >"
         << sh_quote((o.folder / "out.log").string()) << " 2>" << sh_quote((o.folder / "err.log").string())
         << " &\npid=$!\n";
  if (o.probe) {
    script << "i=0; while [ ! -f " << sh_quote(report.string())
           << " ] && kill -0 $pid 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n";
    if (o.screenshot)
      script << "[ -f " << sh_quote(report.string()) << " ] && import -window root "
             << sh_quote(o.screenshot->string()) << "\n";
  }
  script << "wait $pid\necho $? > " << sh_quote((o.folder / "status").string()) << "\n";
  fs::path file = o.folder / "session.sh";
  std::ofstream(file) << script.str();
  std::string command = "timeout " + std::to_string(o.seconds) + " ";
  if (o.display)
    command += "xvfb-run -a -s '-screen 0 1920x1080x24' ";
  else
    command += "env -u DISPLAY -u WAYLAND_DISPLAY ";
  command += "sh " + sh_quote(file.string());
  Session s;
  fs::remove(o.folder / "status");
  std::system(command.c_str());
  std::string status = slurp(o.folder / "status");
  if (!status.empty()) s.status = std::stoi(status);
  s.out = slurp(o.folder / "out.log");
  s.err = slurp(o.folder / "err.log");
  if (fs::exists(report)) s.report = slurp(report);
  return s;
}

// The probe's report of a session, parsed; nothing, and a failure of the
// test saying why, when the probe wrote none or it does not parse.
inline std::optional<core::JsonValue> probe_report(const Session& s) {
  if (!s.report) {
    ADD_FAILURE() << "no probe report; stdout:\n" << s.out << "\nstderr:\n" << s.err;
    return std::nullopt;
  }
  auto parsed = core::parse_json(*s.report);
  if (!parsed) {
    ADD_FAILURE() << "the probe report does not parse: " << *s.report;
    return std::nullopt;
  }
  return std::move(*parsed);
}

// Xvfb is part of the test set-up: without it the test fails in CI and is
// skipped elsewhere.
#define REQUIRE_XVFB()                                                      \
  do {                                                                      \
    if (!::launcher::testing::have_program("xvfb-run")) {                   \
      if (::launcher::testing::ci()) FAIL() << "xvfb-run is not installed"; \
      GTEST_SKIP() << "xvfb-run is not installed";                          \
    }                                                                       \
  } while (0)

}  // namespace launcher::testing
