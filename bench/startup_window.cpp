// Start-up of the launcher against two bare WebKitGTK windows, measured in the
// same run: the same built page with a stand-in bridge that answers every
// command with null (the page's own cost taken out), and one heading whose
// script calls at once. Figures: the median time from process start to the
// page's first bridge call, and the median peak proportional set size of the
// whole process tree (main, web and network processes), over 10 starts of
// each, interleaved, after one warm-up start of each.
//
//   bench_startup_window [--runs N] [--launcher PATH] [--baseline PATH] [--page DIR]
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
Run measure(const std::string& program, const std::vector<std::string>& arguments, const fs::path& scratch) {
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
  std::vector<std::string> args_text = arguments;
  std::vector<char*> argv{exe.data()};
  for (auto& a : args_text) argv.push_back(a.data());
  argv.push_back(nullptr);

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
  if (posix_spawn(&pid, exe.c_str(), &files, &attr, argv.data(), envp.data()) != 0) return run;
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

struct Variant {
  const char* name;
  const char* folder;  // its home under the scratch folder
  std::string program;
  std::vector<std::string> arguments;
  std::vector<Run> runs;
  double ms() const { return median(pick(&Run::first_call_ms)); }
  double mib() const { return median(pick(&Run::peak_pss_mib)); }
  double main_mib() const { return median(pick(&Run::peak_main_mib)); }
  std::vector<double> pick(double Run::* field) const {
    std::vector<double> out;
    for (const Run& r : runs) out.push_back(r.*field);
    return out;
  }
};

void print_against(const Variant& app, const Variant& base, const char* what, const char* goal) {
  std::printf("\nagainst %s%s:\n", base.name, what);
  std::printf("  time to first bridge call (median of %zu): %s %.1f ms, launcher %.1f ms, ratio %.3f%s\n",
              app.runs.size(), base.name, base.ms(), app.ms(), app.ms() / base.ms(), goal);
  std::printf(
      "  peak PSS of the process tree (median of %zu): %s %.1f MiB, launcher %.1f MiB, ratio %.3f%s\n",
      app.runs.size(), base.name, base.mib(), app.mib(), app.mib() / base.mib(), goal);
  std::printf("    of which the program's own process: %s %.1f MiB, launcher %.1f MiB, ratio %.3f\n",
              base.name, base.main_mib(), app.main_mib(), app.main_mib() / base.main_mib());
  // The load of a shared machine drifts over a run; starts of one round meet
  // about the same load, so the median of each round's ratio is steadier.
  std::vector<double> ms, mib;
  for (std::size_t i = 0; i < app.runs.size(); ++i) {
    ms.push_back(app.runs[i].first_call_ms / base.runs[i].first_call_ms);
    mib.push_back(app.runs[i].peak_pss_mib / base.runs[i].peak_pss_mib);
  }
  std::printf("  median of the rounds' own ratios: first call %.3f, peak PSS %.3f\n", median(ms),
              median(mib));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path build = self.parent_path().parent_path();
  std::string launcher = (build / "tarq-velmora-launcher").string();
  std::string baseline = (build / "tools/bare-window/bare-webkit-window").string();
  std::string page = LAUNCHER_BENCH_PAGE_DIR;
  int runs = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--runs")
      runs = std::atoi(argv[i + 1]);
    else if (k == "--launcher")
      launcher = argv[i + 1];
    else if (k == "--baseline")
      baseline = argv[i + 1];
    else if (k == "--page")
      page = argv[i + 1];
  }
  if (!std::getenv("DISPLAY")) {
    std::string command = "xvfb-run -a -s '-screen 0 1920x1080x24' '" + self.string() + "'";
    for (int i = 1; i < argc; ++i) command += std::string(" '") + argv[i] + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  for (auto& p : {launcher, baseline, page + "/index.html", std::string(LAUNCHER_BENCH_BRIDGE_SCRIPT)})
    if (!fs::exists(p)) {
      std::fprintf(stderr, "missing %s (build the test preset)\n", p.c_str());
      return 1;
    }

  fs::path scratch = fs::temp_directory_path() / ("launcher-startup-bench-" + std::to_string(getpid()));
  Variant heading{"bare heading", "heading", baseline, {}, {}};
  Variant same{"bare page", "page", baseline, {page, LAUNCHER_BENCH_BRIDGE_SCRIPT}, {}};
  Variant app{"launcher", "launcher", launcher, {}, {}};
  Variant* order[] = {&heading, &same, &app};
  for (Variant* v : order) measure(v->program, v->arguments, scratch / v->folder);
  for (int i = 0; i < runs; ++i) {
    // Each round starts with another variant, so none always follows the same one.
    for (int k = 0; k < 3; ++k) {
      Variant& v = *order[(i + k) % 3];
      Run r = measure(v.program, v.arguments, scratch / v.folder);
      if (r.first_call_ms < 0) {
        std::fprintf(stderr, "run %d: no bridge call seen from the %s; is the launcher a test build?\n",
                     i + 1, v.name);
        fs::remove_all(scratch);
        return 1;
      }
      v.runs.push_back(r);
    }
    std::printf(
        "run %2d: bare heading %7.1f ms %6.1f MiB | bare page %7.1f ms %6.1f MiB | launcher %7.1f ms %6.1f "
        "MiB\n",
        i + 1, heading.runs.back().first_call_ms, heading.runs.back().peak_pss_mib,
        same.runs.back().first_call_ms, same.runs.back().peak_pss_mib, app.runs.back().first_call_ms,
        app.runs.back().peak_pss_mib);
    std::fflush(stdout);
  }
  fs::remove_all(scratch);
  print_against(app, same, " (the same built page, a stand-in bridge answering null)", " (goal <= 1.05)");
  print_against(app, heading, " (one heading that calls at once; the page's own cost included)", "");
  std::printf(
      "\nthe rest of the tree is the web view's processes, where the page's own scripts and images live\n");
  return 0;
}
