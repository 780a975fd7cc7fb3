// Start-up of the launcher against a bare WebKitGTK window (the baseline): the
// median time from process start to the page's first bridge call, and the
// median peak proportional set size of the whole process tree (main, web and
// network processes), over 10 runs of each, interleaved, in one run, after one
// warm-up run of each.
//
//   bench_startup_window [--runs N] [--launcher PATH] [--baseline PATH]
//
// Needs a test build of the launcher (it notes its first bridge call) and
// xvfb-run; without DISPLAY it starts itself again under xvfb-run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::optional<long long> read_number(const fs::path& p) {
  std::ifstream in(p);
  long long v;
  if (in >> v) return v;
  return std::nullopt;
}

// Every process whose ancestry leads to `root`.
std::set<pid_t> tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::set<pid_t> out{root};
  bool grew = true;
  while (grew) {
    grew = false;
    for (auto& [pid, ppid] : parent)
      if (out.count(ppid) && out.insert(pid).second) grew = true;
  }
  return out;
}

long long pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long long value;
  std::string unit;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value >> unit;
      return value;
    }
    std::getline(in, unit);
  }
  return 0;
}

struct Run {
  double first_call_ms = -1;
  double peak_pss_mib = 0;
  double peak_main_mib = 0;  // the program's own process, without the web view's helpers
};

// Each variant keeps its home across runs, so font and shader caches are warm
// after the first (unmeasured) run, as on a player's machine.
Run measure(const std::string& program, const fs::path& scratch) {
  fs::create_directories(scratch / "home" / ".cache");
  fs::path marker = scratch / "first-call";
  fs::remove(marker);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.starts_with("HOME=") || v.starts_with("XDG_") || v.starts_with("LAUNCHER_")) continue;
    env_text.push_back(v);
  }
  env_text.push_back("HOME=" + (scratch / "home").string());
  env_text.push_back("XDG_CACHE_HOME=" + (scratch / "home/.cache").string());
  env_text.push_back("LAUNCHER_FIRST_CALL_FILE=" + marker.string());
  env_text.push_back("GDK_GL=disable");
  env_text.push_back("WEBKIT_DISABLE_DMABUF_RENDERER=1");
  env_text.push_back("NO_AT_BRIDGE=1");
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = program;
  char* argv[] = {exe.data(), nullptr};

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  long long start = now_ns();
  pid_t pid = 0;
  Run run;
  if (posix_spawn(&pid, exe.c_str(), &files, &attr, argv, envp.data()) != 0) return run;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);

  // Sample until the first call, then a little longer while the page settles.
  long long settle_until = 0;
  long long give_up = start + 60'000'000'000LL;
  long long peak = 0, peak_main = 0;
  while (now_ns() < give_up) {
    long long sum = 0;
    for (pid_t p : tree(pid)) {
      long long kib = pss_kib(p);
      sum += kib;
      if (p == pid) peak_main = std::max(peak_main, kib);
    }
    peak = std::max(peak, sum);
    if (run.first_call_ms < 0) {
      if (auto t = read_number(marker)) {
        run.first_call_ms = static_cast<double>(*t - start) / 1e6;
        settle_until = now_ns() + 2'000'000'000LL;
      }
    } else if (now_ns() >= settle_until) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  run.peak_pss_mib = static_cast<double>(peak) / 1024.0;
  run.peak_main_mib = static_cast<double>(peak_main) / 1024.0;
  kill(-pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path build = self.parent_path().parent_path();
  std::string launcher = (build / "tarq-velmora-launcher").string();
  std::string baseline = (build / "tools/bare-window/bare-webkit-window").string();
  int runs = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--runs") runs = std::atoi(argv[i + 1]);
    else if (k == "--launcher") launcher = argv[i + 1];
    else if (k == "--baseline") baseline = argv[i + 1];
  }
  if (!std::getenv("DISPLAY")) {
    std::string command = "xvfb-run -a -s '-screen 0 1920x1080x24' '" + self.string() + "'";
    for (int i = 1; i < argc; ++i) command += std::string(" '") + argv[i] + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  for (auto& p : {launcher, baseline})
    if (!fs::exists(p)) {
      std::fprintf(stderr, "missing %s (build the test preset)\n", p.c_str());
      return 1;
    }

  fs::path scratch = fs::temp_directory_path() / ("launcher-startup-bench-" + std::to_string(getpid()));
  std::vector<double> base_ms, base_mib, app_ms, app_mib, base_main, app_main;
  measure(baseline, scratch / "baseline");
  measure(launcher, scratch / "launcher");
  for (int i = 0; i < runs; ++i) {
    Run b = measure(baseline, scratch / "baseline");
    Run a = measure(launcher, scratch / "launcher");
    if (b.first_call_ms < 0 || a.first_call_ms < 0) {
      std::fprintf(stderr, "run %d: no bridge call seen (baseline %.0f ms, launcher %.0f ms); "
                           "is the launcher a test build?\n", i + 1, b.first_call_ms, a.first_call_ms);
      fs::remove_all(scratch);
      return 1;
    }
    base_ms.push_back(b.first_call_ms);
    base_mib.push_back(b.peak_pss_mib);
    app_ms.push_back(a.first_call_ms);
    app_mib.push_back(a.peak_pss_mib);
    base_main.push_back(b.peak_main_mib);
    app_main.push_back(a.peak_main_mib);
    std::printf("run %2d: baseline %7.1f ms %6.1f MiB | launcher %7.1f ms %6.1f MiB\n", i + 1,
                b.first_call_ms, b.peak_pss_mib, a.first_call_ms, a.peak_pss_mib);
    std::fflush(stdout);
  }
  fs::remove_all(scratch);
  double bt = median(base_ms), at = median(app_ms), bm = median(base_mib), am = median(app_mib);
  std::printf("\nbaseline: bare WebKitGTK window with one page from a custom scheme\n");
  std::printf("time to first bridge call (median of %d): baseline %.1f ms, launcher %.1f ms, ratio %.3f (goal <= 1.1)\n",
              runs, bt, at, at / bt);
  std::printf("peak PSS of the process tree (median of %d): baseline %.1f MiB, launcher %.1f MiB, ratio %.3f (goal <= 1.1)\n",
              runs, bm, am, am / bm);
  double bmm = median(base_main), amm = median(app_main);
  std::printf("  of which the program's own process: baseline %.1f MiB, launcher %.1f MiB, ratio %.3f;\n"
              "  the rest is the web view's processes, where the page's own scripts and images live\n",
              bmm, amm, amm / bmm);
  return 0;
}
