// The fault walk: every operation that changes what is on disk is run again
// and again, its first, second, ... N-th platform call made to fail (or the
// process ended there), until it completes without reaching N. After each run
// the disk must hold the old state or the new one, the answer must be a
// failure text with its cause or a success, and the operation run again
// without faults must succeed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "account/auth_state.hpp"
#include "account/commands.hpp"
#include "account/session_file.hpp"
#include "app/sign_out.hpp"
#include "core/data_directory.hpp"
#include "core/digest.hpp"
#include "platform/executable_path.hpp"
#include "platform/fault_plan.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_path.hpp"
#include "release/install.hpp"
#include "release/install_record.hpp"
#include "release/launch.hpp"
#include "shell/updater/install.hpp"
#include "shell/updater/manifest.hpp"
#include "support/fake_account_server.hpp"
#include "support/fake_release_server.hpp"
#include "support/host_side.hpp"
#include "support/run_driver.hpp"
#ifdef _WIN32
#include "windows/recorder.hpp"
#else
#include "shell/minisign_keys.hpp"
#endif
#include "support/temp_home.hpp"
#include "support/test_context.hpp"
#include "support/test_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace launcher;
namespace lt = launcher::testing;
using core::InstalledRecord;
using lt::FakeReleaseServer;
using lt::read_file;
using lt::write_file;
using platform::FaultPlan;

// The exit code of a child the plan ended.
constexpr int ended_exit_code = 86;
constexpr const char* child_flag = "--fault-walk-child";
// What a child writes: that the planned call came, and a failure's text.
constexpr std::string_view reached_line = "fault walk: reached\n";
constexpr std::string_view failed_prefix = "fault walk: failed: ";

struct Outcome {
  bool ok = false;
  std::string error;
};

template <class T>
Outcome outcome_of(const core::CommandResult<T>& result) {
  return result ? Outcome{true, {}} : Outcome{false, result.error().message};
}

// ---- the operations, as a child process or this one runs them -------------

// Each runs one operation for the Context, from its arguments (the servers'
// addresses and what the operation is given).
using Runner = std::function<Outcome(const core::Context&, const std::vector<std::string>&)>;

core::Context context_with(const std::vector<std::string>& args, std::size_t server_at) {
  core::Context context = lt::test_context();
  if (args.size() > server_at) context.endpoints.account_server = args[server_at];
  return context;
}

const std::map<std::string, Runner>& runners() {
  static const std::map<std::string, Runner> table = {
      {"install",
       [](const core::Context& context, const std::vector<std::string>& args) {
         release::ReleaseState state;
         return outcome_of(release::install_release(context, state, args.at(0)));
       }},
      {"record",
       [](const core::Context& context, const std::vector<std::string>& args) {
         InstalledRecord record{args.at(0), "client.bin", args.at(1), "game.exe", args.at(2)};
         return outcome_of(release::write_installed_release(context, record));
       }},
      {"sign-in",
       [](const core::Context& context, const std::vector<std::string>& args) {
         account::AuthState auth;
         return outcome_of(account::login_launcher(context, auth, args.at(1), args.at(2), true));
       }},
      {"restore",
       [](const core::Context& context, const std::vector<std::string>&) {
         account::AuthState auth;
         return outcome_of(account::get_launcher_session(context, auth));
       }},
      {"refresh",
       [](const core::Context& context, const std::vector<std::string>& args) {
         account::AuthState auth;
         if (!auth.replace({args.at(1), args.at(2), args.at(3), 0, false, true}))
           return Outcome{false, "no session"};
         return outcome_of(account::refresh_launcher_session(context, auth));
       }},
      {"sign-out",
       [](const core::Context& context, const std::vector<std::string>&) {
         account::AuthState auth;
         if (!auth.replace({"ann@example.com", "Ann", "token", 0, false, true}))
           return Outcome{false, "no session"};
         return outcome_of(app::sign_out(context, auth));
       }},
      {"migrate",
       [](const core::Context& context, const std::vector<std::string>&) {
         return outcome_of(core::migrate_legacy_data(context));
       }},
      // The self-updater as its facility runs it, its settings from the Context.
      {"self-update",
       [](const core::Context& context, const std::vector<std::string>& args) {
         shell::updater::Settings settings;
         settings.pubkey = args.at(2);
         settings.running_version = "0.4.5";
         settings.executable = platform::utf8_path(args.at(3));
         if (args.size() > 4) settings.staging_folder = platform::utf8_path(args.at(4));
         settings.allow_loopback_http = true;
         settings.faults = context.faults;
         shell::updater::Update update;
         update.version = "0.5.0";
         update.url = args.at(0);
         update.signature = args.at(1);
         auto done =
             shell::updater::download_and_install(settings, update, std::chrono::milliseconds(20'000), {});
         return outcome_of(done);
       }},
  };
  return table;
}

Outcome run_operation(const std::string& kind, const std::vector<std::string>& args,
                      std::shared_ptr<FaultPlan> plan) {
  core::Context context = context_with(args, 0);
  if (kind == "install" || kind == "record") context.endpoints.account_server.clear();
  context.faults = std::move(plan);
  return runners().at(kind)(context, args);
}

// ---- what a run must leave ------------------------------------------------

// The failures of one run, each a line.
using Problems = std::vector<std::string>;

// Failure texts that carry no cause of their own.
const std::vector<std::string> causeless_texts = {
    "Windows could not protect the saved launcher session.",
    "Windows could not unlock the saved launcher session.",
    "The saved launcher session is invalid.",
    "The saved launcher session is invalid. Sign in again.",
};

// A failure text is the operation's own words, then the system's cause.
void check_answer(const Outcome& outcome, Problems& problems) {
  if (outcome.ok) return;
  const std::string& text = outcome.error;
  for (const auto& causeless : causeless_texts)
    if (text == causeless) return;
  const auto colon = text.find(": ");
  const bool has_cause = colon != std::string::npos && text.ends_with(")") &&
                         text.find("(os error ", colon) != std::string::npos;
  if (!has_cause) problems.push_back("answer without a cause: \"" + text + "\"");
}

std::string digest_of(const fs::path& path) {
  auto digest = release::sha256_file(path);
  return digest ? *digest : std::string();
}

bool same(const InstalledRecord& a, const InstalledRecord& b) {
  return a.version == b.version && a.clientFile == b.clientFile && a.clientSha256 == b.clientSha256 &&
         a.runtimeFile == b.runtimeFile && a.runtimeSha256 == b.runtimeSha256;
}

std::optional<std::string> contents(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return read_file(path);
}

// ---- the walk -------------------------------------------------------------

struct FaultKind {
  std::string name;
  FaultPlan::Action action;
  int code;
};

std::vector<FaultKind> fault_kinds() {
#ifdef _WIN32
  return {{"ERROR_DISK_FULL", FaultPlan::Action::fail, ERROR_DISK_FULL},
          {"ERROR_ACCESS_DENIED", FaultPlan::Action::fail, ERROR_ACCESS_DENIED},
          {"ERROR_SHARING_VIOLATION", FaultPlan::Action::fail, ERROR_SHARING_VIOLATION},
          {"process ended", FaultPlan::Action::end_process, 0}};
#else
  return {{"EIO", FaultPlan::Action::fail, EIO},
          {"ENOSPC", FaultPlan::Action::fail, ENOSPC},
          {"EACCES", FaultPlan::Action::fail, EACCES},
          {"process ended", FaultPlan::Action::end_process, 0}};
#endif
}

// One operation of the walk.
struct Operation {
  std::string name;
  std::string kind;               // its runner
  std::vector<std::string> args;  // its runner's arguments
  // Brings the disk to the state before the operation, without faults.
  std::function<void()> prepare;
  // The invariants after a run that failed or was ended (outcome: its answer,
  // none when the process was ended), checked from this process, no faults.
  std::function<void(const Outcome*, Problems&)> check;
  // The state after the operation succeeded.
  std::function<void(Problems&)> check_done;
  // A success under a fault may leave the old state (checked by `check`):
  // the operation is specified to go on past a failing query.
  bool success_may_keep_old = false;
  // Its success ends the process: every run of it is a child's.
  bool in_child = false;
};

struct ChildRun {
  bool ended = false;    // the plan ended it
  bool reached = false;  // the planned call came
  Outcome outcome;       // its answer, when not ended
};

// Starts this executable as a child that runs the operation with call `at`
// failing with the fault's code, or the process ended there (`at` 0: no fault).
ChildRun run_child(const Operation& op, const FaultKind* fault, std::uint64_t at) {
  auto self = platform::executable_path();
  if (!self) throw std::runtime_error("no executable path");
  const bool fails = fault && fault->action == FaultPlan::Action::fail;
  std::vector<std::string> arguments{child_flag, std::to_string(at),
                                     fails ? std::to_string(fault->code) : "end", op.kind};
  arguments.insert(arguments.end(), op.args.begin(), op.args.end());
  auto run = lt::run_program(platform::utf8_text(*self), arguments);
  ChildRun child;
  child.ended = run.exit_code == ended_exit_code;
  child.reached = child.ended || run.output.find(reached_line) != std::string::npos;
  const auto failed = run.output.find(failed_prefix);
  if (run.exit_code == 0) {
    child.outcome = {true, {}};
  } else if (run.exit_code == 1 && failed != std::string::npos) {
    std::string text = run.output.substr(failed + failed_prefix.size());
    if (text.ends_with('\n')) text.pop_back();
    child.outcome = {false, text};
  } else if (!child.ended) {
    child.outcome = {false, "child exit " + std::to_string(run.exit_code) + ": " + run.output};
  }
  return child;
}

// Walks every N for one kind of fault: its figures line, and a test failure
// for each run that broke an invariant.
void walk(const Operation& op, const FaultKind& fault) {
  int points = 0, failures = 0;
  for (std::uint64_t at = 1;; ++at) {
    op.prepare();
    std::optional<Outcome> outcome;
    bool reached = false;
    if (fault.action == FaultPlan::Action::end_process || op.in_child) {
      auto child = run_child(op, &fault, at);
      reached = child.reached;
      if (!child.ended) outcome = child.outcome;
    } else {
      auto plan = std::make_shared<FaultPlan>();
      plan->at = at;
      plan->action = fault.action;
      plan->code = fault.code;
      outcome = run_operation(op.kind, op.args, plan);
      reached = plan->calls.load() >= at;
    }

    Problems problems;
    if (!reached) {
      // Completed without reaching N: the walk of this kind is over.
      if (!outcome->ok)
        problems.push_back("fails without a fault: " + outcome->error);
      else
        op.check_done(problems);
    } else {
      ++points;
      if (outcome) {
        check_answer(*outcome, problems);
        if (outcome->ok && !op.success_may_keep_old) op.check_done(problems);
      }
      op.check(outcome ? &*outcome : nullptr, problems);
      // Run again without faults, it finishes the work.
      auto again = op.in_child ? run_child(op, nullptr, 0).outcome : run_operation(op.kind, op.args, nullptr);
      if (!again.ok)
        problems.push_back("the run after it fails: " + again.error);
      else
        op.check_done(problems);
    }
    if (!problems.empty()) {
      ++failures;
      std::string lines;
      for (const auto& p : problems) lines += "\n  " + p;
      ADD_FAILURE() << op.name << " (" << fault.name << ") at call " << at << ":" << lines;
    }
    if (!reached) break;
  }
  std::printf("fault walk: %s (%s): %d injection points, %d invariant failures\n", op.name.c_str(),
              fault.name.c_str(), points, failures);
  std::fflush(stdout);
}

void walk_all_faults(const Operation& op) {
  for (const auto& fault : fault_kinds()) walk(op, fault);
}

// ---- the install operations -----------------------------------------------

// A release as published and as installed: its record and its bytes.
struct Release {
  std::string version;
  std::string runtime;
  std::string client;
  InstalledRecord record() const {
    return {version, "client.bin", digest_text(client), "game.exe", digest_text(runtime)};
  }
  static std::string digest_text(const std::string& bytes) { return core::sha256_hex(bytes); }
};

class FaultWalk : public lt::TempHomeTest {
 protected:
  fs::path data_dir() const { return temp_home.data_dir(); }
  fs::path release_folder(const std::string& version) const { return data_dir() / "releases" / version; }

  void clear() const { temp_home.clear_data_home(); }

  // Puts a release's files and record on disk directly.
  void put_installed(const Release& r) const {
    write_file(release_folder(r.version) / "game.exe", r.runtime);
    write_file(release_folder(r.version) / "client.bin", r.client);
    auto written = release::write_installed_release(lt::test_context(), r.record());
    if (!written) throw std::runtime_error(written.error().message);
  }

  std::optional<InstalledRecord> record(Problems& problems) const {
    auto read = release::read_installed_release(lt::test_context());
    if (!read) {
      problems.push_back("record unreadable: " + read.error().message);
      return std::nullopt;
    }
    return *read;
  }

  bool files_match(const InstalledRecord& r) const {
    return digest_of(release_folder(r.version) / r.clientFile) == r.clientSha256 &&
           digest_of(release_folder(r.version) / r.runtimeFile) == r.runtimeSha256;
  }

  // An install from `before` (none: nothing installed; `damaged`: its client
  // bytes on disk instead of the real ones) to `after`.
  Operation install_operation(std::string name, std::optional<Release> before, Release after,
                              std::optional<std::string> damaged = std::nullopt) {
    const std::string path = "/" + name + ".json";
    auto runtime = host.add_file("game.exe", after.runtime);
    auto client = host.add_file("client.bin", after.client);
    host.set_manifest(FakeReleaseServer::manifest(after.version, client, runtime), path);

    Operation op;
    op.name = std::move(name);
    op.kind = "install";
    op.args = {host.manifest_url(path)};
    op.prepare = [this, before, damaged] {
      clear();
      if (!before) return;
      put_installed(*before);
      if (damaged) write_file(release_folder(before->version) / "client.bin", *damaged);
    };
    op.check = [this, before, after, damaged](const Outcome*, Problems& problems) {
      auto now = record(problems);
      if (!now) {
        // Lost only to a republish: the same version with other bytes.
        const bool republished =
            before && before->version == after.version && !same(before->record(), after.record());
        if (before && !republished) problems.push_back("the record is gone");
        return;
      }
      if (same(*now, after.record()) && files_match(*now)) return;
      if (!before || !same(*now, before->record())) {
        problems.push_back(same(*now, after.record())
                               ? "the new record names files that fail their digests"
                               : "the record names neither the old release nor the new one");
        return;
      }
      // The old record: its files are as they were, or repaired.
      const fs::path folder = release_folder(before->version);
      const auto client = contents(folder / "client.bin");
      const auto runtime = contents(folder / "game.exe");
      if (runtime != before->runtime && runtime != after.runtime)
        problems.push_back("the old record's runtime is damaged");
      if (client != before->client && client != damaged && client != after.client)
        problems.push_back("the old record's client is damaged");
      if (!damaged && !files_match(*now))
        problems.push_back("the old record names files that fail their digests");
    };
    op.check_done = [this, after](Problems& problems) {
      auto now = record(problems);
      if (!now || !same(*now, after.record()))
        problems.push_back("after success the record is not the new one");
      else if (!files_match(*now))
        problems.push_back("after success the files fail their digests");
    };
    return op;
  }

  FakeReleaseServer host;
};

const Release v1{"1.0", "RUNTIME-one", "CLIENT-BYTES-one"};
const Release v2{"2.0", "RUNTIME-two-bytes", "CLIENT-BYTES-two"};
const Release v1_republished{"1.0", "RUNTIME-one-again", "CLIENT-BYTES-one-again"};

TEST_F(FaultWalk, FirstInstall) { walk_all_faults(install_operation("first install", std::nullopt, v1)); }

TEST_F(FaultWalk, RepairOfTheSameVersion) {
  walk_all_faults(install_operation("repair", v1, v1, std::string("CLIENT-BYTES-bad")));
}

TEST_F(FaultWalk, UpdateToANewerVersion) { walk_all_faults(install_operation("update", v1, v2)); }

TEST_F(FaultWalk, TheSameVersionRepublishedWithOtherBytes) {
  walk_all_faults(install_operation("republish", v1, v1_republished));
}

TEST_F(FaultWalk, InstallRecordWrite) {
  const InstalledRecord next = v2.record();
  Operation op;
  op.name = "install-record write";
  op.kind = "record";
  op.args = {next.version, next.clientSha256, next.runtimeSha256};
  op.prepare = [this] {
    clear();
    put_installed(v1);
  };
  op.check = [this, next](const Outcome*, Problems& problems) {
    auto now = record(problems);
    if (!now)
      problems.push_back("the record is gone");
    else if (!same(*now, next) && !same(*now, v1.record()))
      problems.push_back("the record is neither old nor new");
  };
  op.check_done = [this, next](Problems& problems) {
    auto now = record(problems);
    if (!now || !same(*now, next)) problems.push_back("after success the record is not the new one");
  };
  walk_all_faults(op);
}

// ---- the saved session -----------------------------------------------------

class SessionFaultWalk : public FaultWalk {
 protected:
  void SetUp() override {
    accounts.add_account({.email = "ann@example.com", .password = "pw", .username = "Ann"});
    old_token = accounts.issue_token("ann@example.com");
  }

  core::Context context() const {
    core::Context made = lt::test_context();
    made.endpoints.account_server = accounts.base();
    return made;
  }
  fs::path session_file() const { return data_dir() / account::session_file_name; }
  fs::path key_folder() const {
    return temp_home.home() / ".config" / lt::test_context().data_directory.identifier;
  }

  // The old state: a session saved under a key of its own, or nothing at all.
  void prepare(bool saved) const {
    clear();
    std::error_code ec;
    fs::remove_all(key_folder(), ec);
    if (!saved) return;
    auto written = account::save_launcher_session(context().data_directory,
                                                  {"ann@example.com", "Ann", old_token, 0, false, true});
    if (!written) throw std::runtime_error(written.error().message);
  }

  // The token of the saved session, "" for none; a problem when the file is
  // neither absent, empty nor a complete session that restores.
  std::string saved_token(Problems& problems) const {
    auto read = account::read_saved_session(context().data_directory);
    if (!read) {
      problems.push_back("the saved session does not restore: " + read.error().message);
      return {};
    }
    if (!*read) return {};
    if ((*read)->persisted.email != "ann@example.com")
      problems.push_back("the saved session names another player");
    return (*read)->token;
  }

  // The key file is a whole key, or absent (POSIX; Windows keeps none).
  void check_key(Problems& problems) const {
#ifndef _WIN32
    const fs::path key = key_folder() / "data-protection.key";
    std::error_code ec;
    if (!fs::exists(key, ec)) return;
    if (fs::file_size(key, ec) != 32) problems.push_back("the key file is damaged");
#else
    static_cast<void>(problems);
#endif
  }

  // The saved session is the old one (`old`), none (`none_allowed`), or one
  // the server issued since.
  void check_session(Problems& problems, bool old_allowed, bool none_allowed) const {
    check_key(problems);
    const std::string token = saved_token(problems);
    if (token.empty()) {
      if (!none_allowed) problems.push_back("the saved session is gone");
    } else if (token == old_token) {
      if (!old_allowed) problems.push_back("the old session is still saved");
    } else if (!accounts_knows(token)) {
      problems.push_back("the saved session holds a token the server never issued");
    }
  }
  bool accounts_knows(const std::string& token) const {
    core::Context made = context();
    account::AuthState auth;
    if (!auth.replace({"ann@example.com", "Ann", token, 0, false, true})) return false;
    return static_cast<bool>(account::refresh_launcher_session(made, auth));
  }

  Operation session_operation(std::string name, std::string kind, bool saved_before) {
    Operation op;
    op.name = std::move(name);
    op.kind = std::move(kind);
    op.args = {accounts.base(), "ann@example.com", "pw"};
    if (op.kind == "refresh") op.args = {accounts.base(), "ann@example.com", "Ann", old_token};
    op.prepare = [this, saved_before] { prepare(saved_before); };
    return op;
  }

  lt::FakeAccountServer accounts;
  std::string old_token;
};

TEST_F(SessionFaultWalk, SignInWithRememberMe) {
  for (bool saved_before : {false, true}) {
    Operation op =
        session_operation(saved_before ? "sign-in over a saved session" : "first sign-in with remember-me",
                          "sign-in", saved_before);
    op.check = [this, saved_before](const Outcome*, Problems& problems) {
      check_session(problems, saved_before, !saved_before);
    };
    op.check_done = [this](Problems& problems) { check_session(problems, false, false); };
    walk_all_faults(op);
  }
}

TEST_F(SessionFaultWalk, Restore) {
  Operation op = session_operation("restore", "restore", true);
  op.check = [this](const Outcome*, Problems& problems) { check_session(problems, true, false); };
  op.check_done = [this](Problems& problems) { check_session(problems, true, false); };
  walk_all_faults(op);
}

TEST_F(SessionFaultWalk, Refresh) {
  Operation op = session_operation("refresh", "refresh", true);
  op.check = [this](const Outcome*, Problems& problems) { check_session(problems, true, false); };
  op.check_done = [this](Problems& problems) { check_session(problems, true, false); };
  walk_all_faults(op);
}

// ---- sign-out ---------------------------------------------------------------

TEST_F(SessionFaultWalk, SignOutWithSavedGameLoginsInAllThreeTrees) {
  const fs::path roaming = temp_home.data_home();
  const std::vector<fs::path> logins = {
      roaming / "Macromedia" / "Flash Player" / "#SharedObjects" / "A1" / "localhost" / "tqvr_data.sol",
      roaming / "Macromedia" / "Flash Player" / "#SharedObjects" / "B2" / "tqvr_data.sol",
      roaming / "Macromedia" / "Flash_Player" / "tqvr_data.sol",
      roaming / "Adobe" / "Flash Player" / "x" / "TQVR_DATA.SOL",
  };
  const std::vector<fs::path> others = {
      roaming / "Macromedia" / "Flash Player" / "#SharedObjects" / "A1" / "settings.sol",
      roaming / "Adobe" / "Flash Player" / "other.sol",
  };
  Operation op = session_operation("sign-out", "sign-out", true);
  op.prepare = [this, logins, others] {
    prepare(true);
    for (const auto& p : logins) write_file(p, "login");
    for (const auto& p : others) write_file(p, "keep");
  };
  auto others_kept = [others](Problems& problems) {
    for (const auto& p : others)
      if (contents(p) != std::optional<std::string>("keep"))
        problems.push_back("sign-out touched " + p.string());
  };
  op.check = [this, others_kept](const Outcome*, Problems& problems) {
    others_kept(problems);
    check_session(problems, true, true);
  };
  op.check_done = [this, logins, others_kept](Problems& problems) {
    others_kept(problems);
    for (const auto& p : logins)
      if (fs::exists(p)) problems.push_back("a saved login stays: " + p.string());
    check_key(problems);
    if (!saved_token(problems).empty()) problems.push_back("the saved session stays after sign-out");
  };
  walk_all_faults(op);
}

// ---- legacy migration -------------------------------------------------------

TEST_F(FaultWalk, LegacyMigrationOfFilesFoldersAndLinks) {
  const fs::path legacy = temp_home.legacy_dir();
  const std::map<fs::path, std::string> files = {
      {"installed-release.json.old", "legacy record"},
      {"launcher-session.json", "{\"legacy\":true}"},
      {fs::path("releases") / "0.9" / "game.exe", std::string(3000, 'g')},
      {fs::path("releases") / "0.9" / "client.bin", std::string(5000, 'c')},
      {fs::path("logs") / "old.log", "log"},
  };
  for (const auto& [name, bytes] : files) write_file(legacy / name, bytes);
  fs::create_directories(legacy / "empty");
  write_file(temp_home.root() / "outside" / "secret.txt", "not copied");
  lt::FolderLink link(temp_home.root() / "outside", legacy / "linked");
  // Already in the data directory: never overwritten.
  const fs::path kept = fs::path("logs") / "old.log";

  Operation op;
  op.name = "legacy migration";
  op.kind = "migrate";
  op.prepare = [this, kept] {
    std::error_code ec;
    fs::remove_all(data_dir(), ec);
    write_file(data_dir() / kept, "newer log");
  };
  auto whole = [this, files, kept](Problems& problems, bool complete) {
    for (const auto& [name, bytes] : files) {
      const auto now = contents(data_dir() / name);
      const std::string expected = name == kept ? "newer log" : bytes;
      if (now && *now != expected) problems.push_back("a partial or overwritten copy: " + name.string());
      if (!now && complete) problems.push_back("not copied: " + name.string());
    }
    if (fs::exists(data_dir() / "linked")) problems.push_back("the link was followed");
    if (complete && !fs::is_directory(data_dir() / "empty"))
      problems.push_back("the empty folder was not made");
  };
  op.check = [whole](const Outcome*, Problems& problems) { whole(problems, false); };
  op.check_done = [whole](Problems& problems) { whole(problems, true); };
  // A legacy folder whose query fails counts as none: nothing is copied this
  // start, the next one copies it.
  op.success_may_keep_old = true;
  walk_all_faults(op);
}

// ---- the self-updater --------------------------------------------------------

#ifndef _WIN32
// Its staging and the replacement of the executable: the executable is the
// old one or the new one, whole, and what is left staged is the one staged
// file the next update replaces.
TEST_F(FaultWalk, SelfUpdaterStagingAndReplacementOfTheExecutable) {
  LAUNCHER_REQUIRE(lt::have_minisign(), "minisign is not installed");
  lt::MinisignKeys keys(temp_home.root() / "keys");
  ASSERT_TRUE(keys.ok());
  const std::string old_binary = std::string(
                                     "\x7f"
                                     "ELF\x02\x01\x01",
                                     7) +
                                 "old launcher";
  const std::string new_binary = std::string(
                                     "\x7f"
                                     "ELF\x02\x01\x01",
                                     7) +
                                 "new launcher 0.5.0";
  write_file(temp_home.root() / "package", new_binary);
  const std::string signature = keys.sign(temp_home.root() / "package", "version:0.5.0");
  lt::TestServer server;
  server.serve("GET", "/pkg", lt::ServerResponse::text(200, new_binary, "application/octet-stream"));
  const fs::path folder = temp_home.root() / "app";
  const fs::path exe = folder / "tarq-velmora-launcher";

  Operation op;
  op.name = "self-updater (executable)";
  op.kind = "self-update";
  op.args = {server.url("/pkg"), signature, keys.pubkey_base64(), exe.string()};
  op.prepare = [&] {
    fs::remove_all(folder);
    write_file(exe, old_binary);
    fs::permissions(exe, static_cast<fs::perms>(0751));
  };
  // Staged files take one fixed name per kind, "." + the executable's name + "." + kind.
  const std::string staged_prefix = "." + exe.filename().string() + ".";
  auto left = [&](Problems& problems, bool done) {
    const auto now = contents(exe);
    if (now != old_binary && now != new_binary)
      problems.push_back("the executable is neither old nor new");
    else if (done && now != new_binary)
      problems.push_back("after success the executable is the old one");
    if ((fs::status(exe).permissions() & fs::perms::all) != static_cast<fs::perms>(0751))
      problems.push_back("the executable lost its permissions");
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path() == exe) continue;
      // The one staged name: the next update replaces it.
      if (!done && entry.path().filename().string().starts_with(staged_prefix)) continue;
      problems.push_back("left beside the executable: " + entry.path().filename().string());
    }
  };
  op.check = [&](const Outcome*, Problems& problems) { left(problems, false); };
  op.check_done = [&](Problems& problems) { left(problems, true); };
  walk_all_faults(op);
}
#else
// Its staging of an installer, which it starts in passive mode before the
// launcher ends: the launcher's executable stays the old one, whole; a run
// that fails starts nothing, and what it leaves staged is a download the next
// update makes anew or an installer it removes. The installer records that it
// ran; the packages are signed when the walk is built.
class InstallerFaultWalk : public FaultWalk {
 protected:
  // The installer started (`started`: beside what a failing removal kept;
  // `started_alone`: the only file staged) or not.
  enum class Left { nothing_started, started, started_alone };

  void SetUp() override {
    ASSERT_TRUE(installer.starts_with("MZ"));
    for (const char* name : {"setup.exe", "package.zip"})
      server.serve("GET", std::string("/") + name,
                   lt::ServerResponse::text(200, read_file(packages / name), "application/octet-stream"));
  }

  bool is_installer(const std::string& name) const {
    return name.starts_with(installer_prefix) && name.ends_with(".exe");
  }
  std::vector<std::string> staged() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(staging))
      names.push_back(entry.path().filename().string());
    return names;
  }

  void left(Problems& problems, Left expected) const {
    if (contents(exe) != old_binary) problems.push_back("the executable is not the old one, whole");
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path() != exe)
        problems.push_back("left beside the executable: " + entry.path().filename().string());
    std::vector<std::string> installers;
    for (const auto& name : staged()) {
      if (is_installer(name)) {
        if (name != earlier_installer) installers.push_back(name);
      } else if (expected == Left::started_alone || name != download_name) {
        problems.push_back("left staged: " + name);
      }
    }
    if (expected == Left::nothing_started) {
      if (fs::exists(record)) problems.push_back("a failed update started the installer");
      return;
    }
    if (expected == Left::started_alone && staged().size() != 1)
      problems.push_back("staged beside the installer: " + std::to_string(staged().size() - 1) + " files");
    if (installers.size() != 1) {
      problems.push_back("installers staged: " + std::to_string(installers.size()));
      return;
    }
    // The installer runs from its file, which stays, whole.
    const fs::path started = staging / installers.front();
    if (contents(started) != installer) problems.push_back("the staged installer is not the package's");
    const auto got = lt::wait_for_record(record);
    std::error_code ec;
    if (got.empty())
      problems.push_back("the installer did not run");
    else if (!fs::equivalent(platform::utf8_path(got.front()), staging, ec) ||
             std::vector<std::string>(got.begin() + 1, got.end()) != std::vector<std::string>{"/P"})
      problems.push_back("the installer was not started in passive mode in its folder");
    // Taken, for the next run's.
    fs::remove(record, ec);
    lt::wait_until_unused(started);
  }

  // Walks the update to the package at `path` on the server.
  void walk_package(std::string name, const std::string& path, const std::string& signature) {
    Operation op;
    op.name = std::move(name);
    op.kind = "self-update";
    op.args = {server.url(path), read_file(packages / signature), read_file(packages / "update.pub.b64"),
               platform::utf8_text(exe), platform::utf8_text(staging)};
    op.in_child = true;
    op.prepare = [this] {
      std::error_code ec;
      fs::remove_all(folder);
      fs::remove_all(staging);
      fs::remove(record, ec);
      write_file(exe, old_binary);
      write_file(staging / earlier_installer, installer);
    };
    op.check = [this](const Outcome* outcome, Problems& problems) {
      left(problems, outcome && outcome->ok ? Left::started : Left::nothing_started);
    };
    op.check_done = [this](Problems& problems) { left(problems, Left::started_alone); };
    // A leftover whose removal failed stays for the next update.
    op.success_may_keep_old = true;
    walk_all_faults(op);
  }

  const fs::path packages = platform::utf8_path(LAUNCHER_FAULT_WALK_PACKAGES);
  const std::string installer = read_file(packages / "setup.exe");
  const fs::path folder = temp_home.root() / "app";
  const fs::path exe = folder / "tarq-velmora-launcher.exe";
  const fs::path staging = temp_home.root() / "staging";
  const fs::path record = temp_home.root() / "installer-record.txt";
  const std::string old_binary = "MZ old launcher";
  // Staged names: "." + the executable's name + "." + kind.
  const std::string staged_prefix = "." + exe.filename().string() + ".";
  const std::string download_name = staged_prefix + "download";
  const std::string installer_prefix = staged_prefix + "installer-";
  // What an earlier update left: the next one removes it.
  const std::string earlier_installer = installer_prefix + "1.exe";
  lt::ScopedEnv record_to{"LAUNCHER_TEST_RECORD", platform::utf8_text(record)};
  lt::TestServer server;
};

TEST_F(InstallerFaultWalk, SelfUpdaterStagingOfTheInstaller) {
  walk_package("self-updater (installer)", "/setup.exe", "setup.exe.b64");
}

// libzip reads the archive itself: only the seams' calls are walked.
TEST_F(InstallerFaultWalk, SelfUpdaterStagingOfTheInstallerFromAZip) {
  walk_package("self-updater (installer in a ZIP)", "/package.zip", "package.zip.b64");
}
#endif

}  // namespace

// A child of the walk runs one operation with call N failing with a code, or
// the process ended there ("end"); otherwise this is the suite.
int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == child_flag) {
    auto args = lt::driver_arguments(argc, argv);
    auto plan = std::make_shared<FaultPlan>();
    plan->at = std::stoull(args.at(1));
    if (args.at(2) == "end") {
      plan->action = FaultPlan::Action::end_process;
      plan->exit_code = ended_exit_code;
    } else {
      plan->action = FaultPlan::Action::fail;
      plan->code = std::stoi(args.at(2));
    }
    // Told at once: a success may end this process before it returns.
    plan->reached = [] {
      std::fwrite(reached_line.data(), 1, reached_line.size(), stdout);
      std::fflush(stdout);
    };
    const std::string kind = args.at(3);
    std::vector<std::string> rest(args.begin() + 4, args.end());
    auto outcome = run_operation(kind, rest, plan);
    if (!outcome.ok) std::printf("%s%s\n", std::string(failed_prefix).c_str(), outcome.error.c_str());
    std::fflush(stdout);
    return outcome.ok ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
