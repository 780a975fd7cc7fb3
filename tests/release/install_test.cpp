#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "app/dispatch.hpp"
#include "core/address_check.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/task_runtime.hpp"
#include "release/install.hpp"
#include "release/install_record.hpp"
#include "release/install_state.hpp"
#include "release/update_check.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_release_server.hpp"
#include "support/reply_recorder.hpp"
#include "support/run_driver.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"
#include "support/wait.hpp"

namespace {

namespace fs = std::filesystem;
namespace release = launcher::release;
using launcher::core::Artifact;
using launcher::core::InstalledRecord;
using launcher::core::JsonKind;
using launcher::core::JsonValue;
using launcher::testing::FakeReleaseServer;
using launcher::testing::read_file;
using launcher::testing::ServeOptions;
using launcher::testing::ServerResponse;
using launcher::testing::write_file;
using namespace std::chrono_literals;

std::string event(const char* stage, const char* message, std::uint64_t done, std::uint64_t total,
                  const char* percent) {
  return std::string("{\"stage\":\"") + stage + "\",\"message\":\"" + message +
         "\",\"downloadedBytes\":" + std::to_string(done) + ",\"totalBytes\":" + std::to_string(total) +
         ",\"percent\":" + percent + "}";
}
const std::string manifest_event = event("manifest", "Checking release manifest", 0, 1, "5.0");

class Install : public launcher::testing::TempHomeTest {
 protected:
  FakeReleaseServer host;
  std::pair<launcher::core::Context, std::shared_ptr<launcher::testing::EventRecorder>> context =
      launcher::testing::recording_context();
  release::ReleaseState release_state;
  fs::path data_dir = temp_home.data_dir();

  // Publishes a release of a 10-byte runtime and a 20-byte client.
  void publish(const std::string& version, const std::string& runtime_bytes = "RUNTIME-10",
               const std::string& client_bytes = "CLIENT-BYTES-IS-20..") {
    runtime = host.add_file("game.exe", runtime_bytes);
    client = host.add_file("client.bin", client_bytes);
    host.set_manifest(FakeReleaseServer::manifest(version, client, runtime));
  }
  std::string install_error() {
    auto r = release::install_release(context.first, release_state, host.manifest_url());
    return r ? std::string("(ok)") : r.error().message;
  }
  fs::path release_file(const std::string& version, const std::string& name) {
    return data_dir / "releases" / version / name;
  }
  std::optional<InstalledRecord> record() {
    auto r = release::read_installed_release(context.first);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : std::nullopt;
  }

  Artifact runtime, client;
};

TEST_F(Install, FourStagesWithTheirExactEvents) {
  publish("1.2.0");
  host.set_options(runtime, {.pieces = {4, 6}, .pause_between_pieces = 100ms});
  ASSERT_EQ(install_error(), "(ok)");
  std::vector<std::string> expected = {
      manifest_event,
      event("runtime", "Downloading secure game runtime", 4, 10, "40.0"),
      event("runtime", "Downloading secure game runtime", 10, 10, "100.0"),
      event("client", "Downloading Tarq Velmora", 20, 20, "100.0"),
      event("verify", "Verifying game files", 30, 30, "100.0"),
  };
  EXPECT_EQ(context.second->payloads(), expected);

  auto rec = record();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->version, "1.2.0");
  EXPECT_EQ(rec->clientFile, "client.bin");
  EXPECT_EQ(rec->runtimeFile, "game.exe");
  EXPECT_EQ(rec->clientSha256, client.sha256);
  EXPECT_EQ(rec->runtimeSha256, runtime.sha256);
  EXPECT_EQ(read_file(release_file("1.2.0", "game.exe")), "RUNTIME-10");
  EXPECT_EQ(read_file(release_file("1.2.0", "client.bin")), "CLIENT-BYTES-IS-20..");
  EXPECT_FALSE(fs::exists(data_dir / "installed-release.json.download"));
  // The record on disk is the pretty form.
  std::string text = read_file(data_dir / "installed-release.json");
  EXPECT_EQ(text.substr(0, 15), "{\n  \"version\": ") << text;
}

TEST_F(Install, DigestsAreStoredInLowerCase) {
  publish("1.2.0");
  auto m = FakeReleaseServer::manifest("1.2.0", client, runtime);
  for (char& c : m.client.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : m.runtimes.windows->sha256)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  host.set_manifest(m);
  ASSERT_EQ(install_error(), "(ok)");
  EXPECT_EQ(record()->clientSha256, client.sha256);
  EXPECT_EQ(record()->runtimeSha256, runtime.sha256);
}

TEST_F(Install, RefusedAddressSendsOnlyTheManifestEvent) {
  auto r = release::install_release(context.first, release_state, "http://example.com/manifest.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Release downloads must use HTTPS. HTTP is allowed only for localhost development.");
  EXPECT_EQ(context.second->payloads(), std::vector<std::string>{manifest_event});
  EXPECT_FALSE(fs::exists(data_dir));
}

// The same version republished with other bytes: once the new runtime has
// replaced the old one, the old record would name a runtime that fails its
// digest, so it is gone and the game counts as not installed.
TEST_F(Install, BadClientOfARepublishedVersionLeavesNewRuntimeOldClientAndNoRecord) {
  publish("1.0.0", "OLD-RUNTIM", "OLD-CLIENT-IS-20-BY.");
  ASSERT_EQ(install_error(), "(ok)");

  publish("1.0.0", "NEW-RUNTIM", "NEW-CLIENT-IS-20-BY.");
  host.set_options(client, {.changed_byte = true});
  EXPECT_EQ(install_error(), "Security check failed for client.bin. The file was discarded.");
  EXPECT_EQ(read_file(release_file("1.0.0", "game.exe")), "NEW-RUNTIM");
  EXPECT_EQ(read_file(release_file("1.0.0", "client.bin")), "OLD-CLIENT-IS-20-BY.");
  EXPECT_FALSE(fs::exists(release_file("1.0.0", "client.bin.download")));
  EXPECT_FALSE(fs::exists(data_dir / "installed-release.json"));
  auto state = release::get_install_state(context.first);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_FALSE(state->installed);
}

// A repair of the installed version that fails before any file takes other
// bytes than the record's keeps the record: the game still plays. The bytes a
// file gets are what count, file by file, and a replacement that fails (a
// running game holds the file on Windows) puts the removed record back.
TEST_F(Install, FailedRepairKeepsTheRecordWhileEveryFileMatchesIt) {
#ifndef _WIN32
  {
    const fs::path probe = temp_home.root() / "probe";
    write_file(probe, "");
    LAUNCHER_REQUIRE(
        launcher::testing::set_immutable(probe, true) && launcher::testing::set_immutable(probe, false),
        "needs the immutable attribute (root on ext4)");
  }
#endif
  struct Case {
    const char* what;
    const char* runtime_bytes;
    const char* client_bytes;
    bool client_damaged;  // on the wire
    const char* held;     // the game file that cannot be replaced, or none
    std::string error;    // its start
    const char* runtime_after;
  };
  const std::string replace_runtime = "Could not replace game.exe: ";
  const std::string replace_client = "Could not replace client.bin: ";
  const Case cases[] = {
      {"same runtime, bad new client", "OLD-RUNTIM", "NEW-CLIENT-IS-20-BY.", true, nullptr,
       "Security check failed for client.bin. The file was discarded.", "OLD-RUNTIM"},
      {"new runtime that cannot replace the old", "NEW-RUNTIM", "OLD-CLIENT-IS-20-BY.", false, "game.exe",
       replace_runtime, "OLD-RUNTIM"},
      {"same runtime, new client that cannot replace the old", "OLD-RUNTIM", "NEW-CLIENT-IS-20-BY.", false,
       "client.bin", replace_client, "OLD-RUNTIM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_home.clear_data_home();
    publish("1.0.0", "OLD-RUNTIM", "OLD-CLIENT-IS-20-BY.");
    ASSERT_EQ(install_error(), "(ok)");
    const std::string old_record = read_file(data_dir / "installed-release.json");

    publish("1.0.0", c.runtime_bytes, c.client_bytes);
    if (c.client_damaged) host.set_options(client, {.changed_byte = true});
    std::string text;
    if (c.held) {
      const fs::path held = release_file("1.0.0", c.held);
#ifdef _WIN32
      launcher::testing::HeldOpenFile holder(held);
      text = install_error();
#else
      ASSERT_TRUE(launcher::testing::set_immutable(held, true));
      text = install_error();
      launcher::testing::set_immutable(held, false);
#endif
    } else {
      text = install_error();
    }
    EXPECT_TRUE(text.starts_with(c.error)) << text;
    EXPECT_EQ(read_file(data_dir / "installed-release.json"), old_record);
    EXPECT_EQ(read_file(release_file("1.0.0", "game.exe")), c.runtime_after);
    EXPECT_EQ(read_file(release_file("1.0.0", "client.bin")), "OLD-CLIENT-IS-20-BY.");
    auto state = release::get_install_state(context.first);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_TRUE(state->installed);
  }
}

// A different version, or the same bytes again, leave the record in place
// until the new one replaces it.
TEST_F(Install, BadClientOfAnotherVersionOrOfARepairKeepsTheRecord) {
  publish("1.0.0", "OLD-RUNTIM", "OLD-CLIENT-IS-20-BY.");
  ASSERT_EQ(install_error(), "(ok)");
  const std::string old_record = read_file(data_dir / "installed-release.json");

  publish("1.0.0", "OLD-RUNTIM", "OLD-CLIENT-IS-20-BY.");
  host.set_options(client, {.changed_byte = true});
  EXPECT_EQ(install_error(), "Security check failed for client.bin. The file was discarded.");
  EXPECT_EQ(read_file(data_dir / "installed-release.json"), old_record);

  publish("2.0.0", "NEW-RUNTIM", "NEW-CLIENT-IS-20-BY.");
  host.set_options(client, {.changed_byte = true});
  EXPECT_EQ(install_error(), "Security check failed for client.bin. The file was discarded.");
  EXPECT_EQ(read_file(release_file("2.0.0", "game.exe")), "NEW-RUNTIM");
  EXPECT_EQ(read_file(data_dir / "installed-release.json"), old_record);
}

TEST_F(Install, RuntimeFailureSkipsTheClient) {
  publish("1.0.0");
  host.set_options(runtime, {.status = 404});
  std::string text = install_error();
  EXPECT_EQ(text.rfind("The download server rejected game.exe: ", 0), 0u) << text;
  EXPECT_EQ(host.requests_for("/files/client.bin"), 0u);
  EXPECT_FALSE(fs::exists(data_dir / "installed-release.json"));
}

TEST_F(Install, RepairAndNewerVersion) {
  publish("1.0.0");
  ASSERT_EQ(install_error(), "(ok)");
  const std::string first = read_file(data_dir / "installed-release.json");

  // A repair downloads both files again, even when they are intact.
  write_file(release_file("1.0.0", "client.bin"), "damaged");
  ASSERT_EQ(install_error(), "(ok)");
  EXPECT_EQ(host.requests_for("/files/game.exe"), 2u);
  EXPECT_EQ(host.requests_for("/files/client.bin"), 2u);
  EXPECT_EQ(read_file(release_file("1.0.0", "client.bin")), "CLIENT-BYTES-IS-20..");
  EXPECT_EQ(read_file(data_dir / "installed-release.json"), first);

  publish("1.1.0", "RUNTIME-11", "CLIENT-OF-1.1-IS-20.");
  ASSERT_EQ(install_error(), "(ok)");
  EXPECT_EQ(record()->version, "1.1.0");
  EXPECT_EQ(read_file(release_file("1.0.0", "game.exe")), "RUNTIME-10") << "old folders stay";
  EXPECT_EQ(read_file(release_file("1.1.0", "game.exe")), "RUNTIME-11");
}

TEST_F(Install, SecondInstallWhileOneRunsIsRefused) {
  publish("1.0.0");
  // The runtime stalls after its first bytes until it is let go.
  host.set_options(runtime, {.pieces = {1, 9}, .pause_between_pieces = 1500ms});
  auto first = std::async(std::launch::async, [&] { return install_error(); });
  // The first runtime event: the first install is surely running.
  ASSERT_TRUE(context.second->wait_for(2));
  auto [other_context, other_events] = launcher::testing::recording_context();
  auto second = release::install_release(other_context, release_state, host.manifest_url());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Another install or repair is already running. Wait for it to finish.");
  EXPECT_TRUE(other_events->events().empty());
  EXPECT_EQ(first.get(), "(ok)");
  // Once it is over, installs run again.
  EXPECT_EQ(install_error(), "(ok)");
}

// Another launcher process on the same data directory: its install holds the
// directory's lock, so this one is refused, until that process dies midway.
TEST_F(Install, InstallOfAnotherProcessIsRefusedUntilThatProcessEnds) {
  publish("1.0.0");
  host.set_options(runtime, {.stall_after = 1});
  launcher::testing::StartedDriver other("install-child", {host.manifest_url()});
  // Its runtime download has begun: it holds the lock.
  ASSERT_TRUE(launcher::testing::wait_until([&] { return host.requests_for("/files/game.exe") > 0; }));
  EXPECT_EQ(install_error(), "Another install or repair is already running. Wait for it to finish.");
  EXPECT_EQ(host.requests_for("/files/game.exe"), 1u);
  other.kill();
  other.wait();
  host.set_options(runtime, {});
  EXPECT_EQ(install_error(), "(ok)");
  EXPECT_EQ(read_file(release_file("1.0.0", "game.exe")), "RUNTIME-10");
}

// Names that would let the client's download overwrite the runtime.
TEST_F(Install, ClashingFileNamesAreRefusedBeforeAnyDownload) {
  struct Case {
    const char* runtime_name;
    const char* text;
  };
  const Case cases[] = {
      {"client.bin", "The release manifest gives the runtime and the client the same file name."},
      // The client downloads under "client.bin.download" first.
      {"client.bin.download", "The release manifest gives the runtime and the client clashing file names."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime_name);
    publish("1.0.0");
    auto m = FakeReleaseServer::manifest("1.0.0", client, runtime);
    m.runtimes.windows->fileName = c.runtime_name;
    host.set_manifest(m);
    EXPECT_EQ(install_error(), c.text);
    EXPECT_EQ(host.requests_for("/files/client.bin"), 0u);
    EXPECT_FALSE(fs::exists(data_dir / "installed-release.json"));
  }
}

TEST_F(Install, RecordWriteFailureKeepsTheOldRecord) {
  publish("1.0.0");
  ASSERT_EQ(install_error(), "(ok)");
  const fs::path path = data_dir / "installed-release.json";
  const std::string old_record = read_file(path);
#ifdef _WIN32
  std::string text;
  {
    // A record another program holds open cannot be renamed over.
    launcher::testing::HeldOpenFile held(path);
    publish("1.1.0");
    text = install_error();
  }
#else
  // An immutable record cannot be renamed over.
  LAUNCHER_REQUIRE(launcher::testing::set_immutable(path, true),
                   "needs the immutable attribute (root on ext4)");
  publish("1.1.0");
  std::string text = install_error();
  launcher::testing::set_immutable(path, false);
#endif
  EXPECT_EQ(text.rfind("Could not replace installed release metadata: ", 0), 0u) << text;
  EXPECT_EQ(read_file(path), old_record);
  std::string waiting = read_file(data_dir / "installed-release.json.download");
  EXPECT_NE(waiting.find("\"1.1.0\""), std::string::npos) << waiting;
}

TEST_F(Install, OutdatedRecordThatCannotBeRemovedStopsBeforeAnyFileIsReplaced) {
  publish("1.0.0", "OLD-RUNTIM", "OLD-CLIENT-IS-20-BY.");
  ASSERT_EQ(install_error(), "(ok)");
  const fs::path path = data_dir / "installed-release.json";
  const std::string old_record = read_file(path);
#ifdef _WIN32
  std::string text;
  {
    launcher::testing::HeldOpenFile held(path);
    publish("1.0.0", "NEW-RUNTIM", "NEW-CLIENT-IS-20-BY.");
    text = install_error();
  }
#else
  LAUNCHER_REQUIRE(launcher::testing::set_immutable(path, true),
                   "needs the immutable attribute (root on ext4)");
  publish("1.0.0", "NEW-RUNTIM", "NEW-CLIENT-IS-20-BY.");
  std::string text = install_error();
  launcher::testing::set_immutable(path, false);
#endif
  // Windows: a sharing violation, as another program holds the record open.
  EXPECT_EQ(text, "Could not replace installed release metadata: " +
                      launcher::testing::os_cause("Operation not permitted (os error 1)", 32));
  EXPECT_EQ(read_file(path), old_record);
  EXPECT_EQ(read_file(release_file("1.0.0", "game.exe")), "OLD-RUNTIM");
  EXPECT_EQ(read_file(release_file("1.0.0", "client.bin")), "OLD-CLIENT-IS-20-BY.");
}

TEST_F(Install, RecordThatCannotBeWrittenKeepsTheOldRecord) {
  LAUNCHER_NOT_UNDER_WINE("Windows has no per-process file size limit: no write can be refused here");
  publish("1.0.0");
  ASSERT_EQ(install_error(), "(ok)");
  const fs::path path = data_dir / "installed-release.json";
  const std::string old_record = read_file(path);
  publish("1.1.0");  // game files of 10 and 20 bytes fit under the limit; the record does not
  std::string text;
  {
    launcher::testing::FileSizeLimit cap(64);
    text = install_error();
  }
  EXPECT_EQ(text, "Could not save installed release metadata: File too large (os error 27)");
  EXPECT_EQ(read_file(path), old_record);
  EXPECT_EQ(fs::file_size(data_dir / "installed-release.json.download"), 64u);
  EXPECT_EQ(read_file(release_file("1.1.0", "client.bin")), "CLIENT-BYTES-IS-20..");
}

// Every redirect of a game file passes the address check; a refused target or
// a sixth redirect fails that file's download, and nothing is installed.
TEST_F(Install, DownloadRedirectsRefusedOrPastTheLimit) {
  auto& server = host.server();
  server.serve("GET", "/to-http", ServerResponse::redirect(302, "http://example.com/game.exe"));
  server.serve("GET", "/to-credentials",
               ServerResponse::redirect(
                   302, "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/files/game.exe"));
  server.redirect_chain("/five", 5, "/files/client.bin");
  server.redirect_chain("/six", 6, "/files/client.bin");
  const Artifact good_runtime = host.add_file("game.exe", "RUNTIME-10");
  const Artifact good_client = host.add_file("client.bin", "CLIENT-BYTES-IS-20..");

  struct Case {
    const char* runtime_path;  // nullptr: the file's own address
    const char* client_path;
    std::string error;
  };
  const Case cases[] = {
      {"/to-http", nullptr,
       "Could not download game.exe: " + std::string(launcher::core::kHttpsRequiredText)},
      {"/to-credentials", nullptr,
       "Could not download game.exe: " + std::string(launcher::core::kCredentialsText)},
      {nullptr, "/six/0", "Could not download client.bin: Number of redirects hit maximum amount"},
      {nullptr, "/five/0", "(ok)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    fs::remove_all(data_dir);
    Artifact r = good_runtime, cl = good_client;
    if (c.runtime_path) r.url = server.url(c.runtime_path);
    if (c.client_path) cl.url = server.url(c.client_path);
    host.set_manifest(FakeReleaseServer::manifest("1.0.0", cl, r));
    EXPECT_EQ(install_error(), c.error);
    if (c.error == "(ok)") {
      EXPECT_EQ(read_file(release_file("1.0.0", "client.bin")), "CLIENT-BYTES-IS-20..");
      continue;
    }
    EXPECT_FALSE(fs::exists(release_file("1.0.0", "client.bin")));
    EXPECT_FALSE(fs::exists(data_dir / "installed-release.json"));
  }
}

// ---- the install record ----

TEST_F(Install, RecordReading) {
  EXPECT_FALSE(record()) << "no file, no record";

  struct Case {
    const char* what;
    std::string content;
    std::string prefix;  // "" for a good read
  };
  const std::string full = R"({"version":"1.0","clientFile":"c","clientSha256":"a",)"
                           R"("runtimeFile":"r","runtimeSha256":"b"})";
  const Case cases[] = {
      {"good", full, ""},
      {"extra key", R"({"extra":1,)" + full.substr(1), ""},
      {"empty", "", "Installed release metadata is damaged: "},
      {"missing runtimeSha256", R"({"version":"1.0","clientFile":"c","clientSha256":"a","runtimeFile":"r"})",
       "Installed release metadata is damaged: "},
      {"not json", "garbage", "Installed release metadata is damaged: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(data_dir / "installed-release.json", c.content);
    auto r = release::read_installed_release(context.first);
    if (c.prefix.empty()) {
      ASSERT_TRUE(r && *r) << (r ? "no record" : r.error().message);
      EXPECT_EQ((*r)->version, "1.0");
      EXPECT_EQ((*r)->runtimeSha256, "b");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message.rfind(c.prefix, 0), 0u) << r.error().message;
      EXPECT_GT(r.error().message.size(), c.prefix.size());
    }
  }

  fs::remove(data_dir / "installed-release.json");
  fs::create_directories(data_dir / "installed-release.json");
  auto r = release::read_installed_release(context.first);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Could not read installed release metadata: ", 0), 0u)
      << r.error().message;

#ifndef _WIN32
  // A named pipe is refused without waiting for a writer.
  fs::remove(data_dir / "installed-release.json");
  ASSERT_EQ(::mkfifo((data_dir / "installed-release.json").c_str(), 0600), 0);
  auto pipe = release::read_installed_release(context.first);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message,
            "Could not read installed release metadata: Invalid argument (os error 22)");
#endif
}

TEST_F(Install, LeftoverTemporaryRecordIsOverwrittenAndNeverRead) {
  write_file(data_dir / "installed-release.json.download", "{\"half\": ");
  EXPECT_FALSE(record());
  InstalledRecord rec{"2.0", "c.bin", "aa", "r.exe", "bb"};
  ASSERT_TRUE(release::write_installed_release(context.first, rec));
  EXPECT_FALSE(fs::exists(data_dir / "installed-release.json.download"));
  EXPECT_EQ(record()->version, "2.0");
}

// Links planted at the temporary names of both game files and of the record
// are removed, never followed: what they point at stays as it was.
TEST_F(Install, LinksAtTheTemporaryNamesAreNeverFollowed) {
  LAUNCHER_NOT_UNDER_WINE("Wine creates no symbolic links: none can be planted here");
  publish("1.0.0");
  const fs::path victim = temp_home.root() / "victim";
  write_file(victim, "precious");
  const fs::path temporaries[] = {release_file("1.0.0", "game.exe.download"),
                                  release_file("1.0.0", "client.bin.download"),
                                  data_dir / "installed-release.json.download"};
  for (const fs::path& temporary : temporaries) {
    fs::create_directories(temporary.parent_path());
    fs::create_symlink(victim, temporary);
  }
  ASSERT_EQ(install_error(), "(ok)");
  EXPECT_EQ(read_file(victim), "precious");
  for (const fs::path& temporary : temporaries)
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << temporary;
  EXPECT_EQ(read_file(release_file("1.0.0", "game.exe")), "RUNTIME-10");
  EXPECT_EQ(read_file(release_file("1.0.0", "client.bin")), "CLIENT-BYTES-IS-20..");
  ASSERT_TRUE(record());
  EXPECT_EQ(record()->version, "1.0.0");
}

// ---- install state and update check, through the dispatcher ----

launcher::testing::Outcome run(const char* name, JsonValue args, launcher::core::Context context) {
  launcher::testing::ReplyRecorder recorder;
  launcher::core::Invocation inv{name, std::move(args), recorder.channel()};
  launcher::testing::TestCommands commands;
  launcher::core::TaskRuntime runtime;
  context.runtime = &runtime;
  EXPECT_TRUE(launcher::app::dispatch_command(commands.table, inv, context));
  auto outcome = recorder.wait();
  EXPECT_TRUE(outcome);
  return outcome.value_or(launcher::testing::Outcome{false, "(no answer)"});
}

JsonValue url_args(const std::string& url) {
  JsonValue args{.kind = JsonKind::Object};
  args.members.push_back({"manifestUrl", JsonValue{.kind = JsonKind::String, .text = url}});
  return args;
}

// The path as a JSON string (Windows paths have backslashes to escape).
std::string quoted(const fs::path& p) {
  std::string text;
  launcher::core::json_write_string(text, p.string());
  return text;
}

TEST_F(Install, StateThroughTheDispatcher) {
  auto state = run("get_install_state", JsonValue{.kind = JsonKind::Object}, context.first);
  EXPECT_TRUE(state.ok);
  EXPECT_EQ(state.json,
            "{\"installed\":false,\"installedVersion\":null,\"installDirectory\":" + quoted(data_dir) + "}");
  EXPECT_FALSE(fs::exists(data_dir)) << "the state never creates the data directory";

  publish("1.2.0 beta");
  auto installed = run("install_release", url_args(host.manifest_url()), context.first);
  EXPECT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(installed.json, "null");
  // Deleting the game files does not change the state; only a launch notices.
  fs::remove_all(data_dir / "releases");
  state = run("get_install_state", JsonValue{.kind = JsonKind::Object}, context.first);
  EXPECT_EQ(state.json,
            "{\"installed\":true,\"installedVersion\":\"1.2.0 beta\","
            "\"installDirectory\":" +
                quoted(data_dir) + "}");

  write_file(data_dir / "installed-release.json", "{");
  state = run("get_install_state", JsonValue{.kind = JsonKind::Object}, context.first);
  EXPECT_FALSE(state.ok);
  EXPECT_EQ(state.json.rfind("\"Installed release metadata is damaged: ", 0), 0u) << state.json;
}

// A file where a folder of the data directory's path should be: the record
// cannot exist, so nothing is installed, as sign-out and the install's own
// presence checks find too.
TEST_F(Install, RecordBelowAFileInTheDataDirectoryPathIsNoRecord) {
#ifdef _WIN32
  // The parent is Roaming AppData itself, with the system's own folder in it.
  const std::vector<fs::path> files = {data_dir};
#else
  const std::vector<fs::path> files = {data_dir, data_dir.parent_path()};
#endif
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    temp_home.clear_data_home();
    write_file(file, "not a folder");
    auto read = release::read_installed_release(context.first);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_FALSE(*read);
    auto state = run("get_install_state", JsonValue{.kind = JsonKind::Object}, context.first);
    EXPECT_TRUE(state.ok) << state.json;
    EXPECT_EQ(state.json, "{\"installed\":false,\"installedVersion\":null,\"installDirectory\":" +
                              quoted(data_dir) + "}");
    EXPECT_EQ(read_file(file), "not a folder");
  }
}

#ifndef _WIN32
// A data folder whose name is not UTF-8 still gives the page valid JSON, with
// U+FFFD for each broken sequence.
TEST_F(Install, StateOfAFolderNameThatIsNotUtf8IsValidJson) {
  const fs::path odd = temp_home.root() / "share-\xff\xfe-\xe2\x82";
  fs::create_directories(odd);
  launcher::testing::ScopedEnv data_home("XDG_DATA_HOME", odd.string());
  auto state = run("get_install_state", JsonValue{.kind = JsonKind::Object}, context.first);
  ASSERT_TRUE(state.ok) << state.json;
  auto parsed = launcher::core::parse_json(state.json);
  ASSERT_TRUE(parsed) << parsed.error().text();
  const JsonValue* directory = parsed->find("installDirectory");
  ASSERT_TRUE(directory && directory->is_string()) << state.json;
  EXPECT_EQ(directory->text, temp_home.root().string() +
                                 "/share-\xEF\xBF\xBD\xEF\xBF\xBD-\xEF\xBF\xBD/"
                                 "com.tarqvelmora.launcher");
}
#endif

TEST_F(Install, UpdateCheckComparesVersionTextsExactly) {
  publish("0.3.0");
  auto check = [&](const std::string& manifest_version) {
    auto m = FakeReleaseServer::manifest(manifest_version, client, runtime);
    host.set_manifest(m, "/check.json");
    auto r = release::check_for_updates(context.first, host.manifest_url("/check.json"));
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? r->updateAvailable : false;
  };
  EXPECT_TRUE(check("0.3.0")) << "nothing installed";
  ASSERT_EQ(install_error(), "(ok)");
  struct Case {
    std::string version;
    bool update;
  };
  for (const auto& c : {Case{"0.3.0", false}, Case{"v0.3.0", true}, Case{"0.3.0-preview", true},
                        Case{"0.2.9", true}, Case{"0.3.1", true}})
    EXPECT_EQ(check(c.version), c.update) << '"' << c.version << '"';

  InstalledRecord rec{"A1", "client.bin", client.sha256, "game.exe", runtime.sha256};
  ASSERT_TRUE(release::write_installed_release(context.first, rec));
  EXPECT_TRUE(check("a1")) << "case counts";
  EXPECT_FALSE(check("A1"));
}

TEST_F(Install, UpdateCheckReplyAndFailures) {
  // The check downloads nothing, so the files need not exist.
  const std::string digest(64, 'a');
  Artifact big_client{host.server().url("/files/c"), digest, 536'870'912, "client.bin"};
  Artifact big_runtime{host.server().url("/files/r"), digest, 536'870'912, "game.exe"};
  auto m = FakeReleaseServer::manifest("0.3.0", big_client, big_runtime);
  host.set_manifest(m);
  auto reply = run("check_for_updates", url_args(host.manifest_url()), context.first);
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, R"({"version":"0.3.0","channel":"stable","publishedAt":"2026-01-02T03:04:05Z",)"
                        R"("serverName":"Velmora Test","releaseNotes":["First note","Second note"],)"
                        R"("downloadBytes":1073741824,"updateAvailable":true})");
  EXPECT_EQ(host.server().request_count(), 1u);

  // A damaged record fails the check even though the manifest was good.
  write_file(data_dir / "installed-release.json", "");
  auto damaged = release::check_for_updates(context.first, host.manifest_url());
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message.rfind("Installed release metadata is damaged: ", 0), 0u);

  // A manifest that fails validation answers with its text; the record is not read.
  m.schemaVersion = 3;
  host.set_manifest(m);
  auto invalid = release::check_for_updates(context.first, host.manifest_url());
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "Manifest schema 3 is not supported by this launcher.");
}

// The manifest's own redirects: a refused target or a sixth redirect is a
// failure to reach the release server, and the record is not read.
TEST_F(Install, UpdateCheckRedirectsRefusedOrPastTheLimit) {
  publish("0.3.0");
  auto& server = host.server();
  server.serve("GET", "/to-http", ServerResponse::redirect(301, "http://example.com/manifest.json"));
  server.serve("GET", "/to-credentials",
               ServerResponse::redirect(
                   301, "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/manifest.json"));
  server.serve("GET", "/to-nothing", ServerResponse::redirect(302, "https://exa mple.com/"));
  server.redirect_chain("/five", 5, "/manifest.json");
  server.redirect_chain("/six", 6, "/manifest.json");
  write_file(data_dir / "installed-release.json", "damaged");  // read only after the manifest

  const std::string reach = "Could not reach the release server: ";
  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"/to-http", reach + std::string(launcher::core::kHttpsRequiredText)},
      {"/to-credentials", reach + std::string(launcher::core::kCredentialsText)},
      {"/to-nothing", reach + std::string(launcher::core::kInvalidUrlText)},
      {"/six/0", reach + "Number of redirects hit maximum amount"},
      {"/five/0", "Installed release metadata is damaged: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto reply = run("check_for_updates", url_args(host.server().url(c.path)), context.first);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json.rfind("\"" + c.error, 0), 0u) << reply.json;
  }
}

}  // namespace
