#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "core/http_client.hpp"
#include "release/download.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_release_server.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"
#include "support/test_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace release = launcher::release;
using launcher::core::Artifact;
using launcher::testing::FakeReleaseServer;
using launcher::testing::read_file;
using launcher::testing::ServeOptions;
using launcher::testing::write_file;
using namespace std::chrono_literals;

std::string progress(std::uint64_t done, std::uint64_t total, const char* percent) {
  return R"({"stage":"runtime","message":"Downloading secure game runtime","downloadedBytes":)" +
         std::to_string(done) + ",\"totalBytes\":" + std::to_string(total) + ",\"percent\":" + percent + "}";
}

class Download : public launcher::testing::TempHomeTest {
 protected:
  FakeReleaseServer host;
  std::pair<launcher::core::Context, std::shared_ptr<launcher::testing::EventRecorder>> context =
      launcher::testing::recording_context();
  fs::path folder = temp_home.root() / "releases" / "1.0";

  launcher::core::CommandResult<void> download(const Artifact& artifact,
                                               release::FileKind kind = release::FileKind::data) {
    auto client = launcher::core::build_http_client({});
    if (!client) return std::unexpected(client.error());
    return release::download_artifact(context.first, *client, artifact, "runtime",
                                      "Downloading secure game runtime", folder, kind);
  }
  std::string error_of(const Artifact& artifact) {
    auto r = download(artifact);
    return r ? std::string("(ok)") : r.error().message;
  }
  fs::path final_path(const Artifact& a) { return folder / a.fileName; }
  fs::path temp_path(const Artifact& a) { return folder / (a.fileName + ".download"); }
};

TEST_F(Download, ThreeBytesInTwoPiecesGiveTwoEvents) {
  auto a = host.add_file("game.exe", "abc", {.pieces = {1, 2}, .pause_between_pieces = 150ms});
  ASSERT_TRUE(download(a, release::FileKind::program));
  EXPECT_EQ(context.second->payloads(),
            (std::vector<std::string>{progress(1, 3, "33.33333333333333"), progress(3, 3, "100.0")}));
  for (auto& e : context.second->events()) EXPECT_EQ(e.name, "download-progress");
  EXPECT_EQ(read_file(final_path(a)), "abc");
  EXPECT_FALSE(fs::exists(temp_path(a)));
#ifndef _WIN32
  // A program may be started once it has its final name.
  struct stat st{};
  ASSERT_EQ(::stat(final_path(a).c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
#endif
}

TEST_F(Download, LargerFileEndsAtItsDeclaredSize) {
  auto a = host.add_generated("client.bin", 3'000'001, 5);
  ASSERT_TRUE(download(a));
  auto payloads = context.second->payloads();
  ASSERT_GE(payloads.size(), 2u);
  EXPECT_EQ(payloads.back(), progress(3'000'001, 3'000'001, "100.0"));
  EXPECT_EQ(read_file(final_path(a)), launcher::testing::pattern_text(5, 3'000'001));
#ifndef _WIN32
  struct stat st{};
  ASSERT_EQ(::stat(final_path(a).c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IXUSR) << "a data file is not made executable";
#endif
}

TEST_F(Download, UpperCaseDigestMatches) {
  auto a = host.add_file("game.exe", "abc");
  for (char& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(error_of(a), "(ok)");
}

// Each fault, its text, and whether the temporary file stays afterwards. An
// old installed file of the same name must survive every one of them.
TEST_F(Download, FaultsLeaveTheOldFileAndTheirTemporaryFileAsDocumented) {
  struct Case {
    const char* what;
    ServeOptions options;
    std::string prefix;  // the text, or its start when `exact` is false
    bool exact;
    bool temp_stays;
    std::size_t events;
  };
  const Case cases[] = {
      {"one byte more, in its own piece",
       {.pieces = {1, 2, 1}, .pause_between_pieces = 100ms, .extra_byte = true},
       "game.exe exceeded its declared size.",
       true,
       false,
       2},
      {"one byte more, declared",
       {.extra_byte = true},
       "game.exe exceeded its declared size.",
       true,
       false,
       0},
      {"one byte less", {.missing_byte = true}, "game.exe did not match its declared size.", true, false, 1},
      {"changed byte",
       {.changed_byte = true},
       "Security check failed for game.exe. The file was discarded.",
       true,
       false,
       1},
      {"403", {.status = 403}, "The download server rejected game.exe: ", false, false, 0},
      {"500", {.status = 500}, "The download server rejected game.exe: ", false, false, 0},
      {"declared over 512 MiB",
       {.declared_length = 536'870'913, .stall_after = 0},
       "game.exe is larger than the launcher allows.",
       true,
       false,
       0},
      {"declared more than sent, within limits",
       {.declared_length = 4},
       "Download interrupted for game.exe: ",
       false,
       true,
       1},
      {"declared less than sent",
       {.declared_length = 2},
       "game.exe did not match its declared size.",
       true,
       false,
       1},
      {"dropped mid-body",
       {.pieces = {1, 1}, .pause_between_pieces = 50ms, .drop_after = 1},
       "Download interrupted for game.exe: ",
       false,
       true,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    context.second->clear();
    write_file(folder / "game.exe", "old game");
    auto a = host.add_file("game.exe", "abc", c.options);
    auto r = download(a);
    ASSERT_FALSE(r);
    if (c.exact)
      EXPECT_EQ(r.error().message, c.prefix);
    else
      EXPECT_EQ(r.error().message.rfind(c.prefix, 0), 0u) << r.error().message;
    EXPECT_EQ(fs::exists(temp_path(a)), c.temp_stays);
    EXPECT_EQ(read_file(final_path(a)), "old game");
    EXPECT_EQ(context.second->events().size(), c.events);
  }
}

// A write the file system refuses fails at that piece with the save text, and
// no event ever counts a byte that has not been handed to the file.
// A length too large for 64 bits is declared, and over every limit.
TEST_F(Download, DeclaredLengthsBeyondSixtyFourBitsAreRefusedOnTheHead) {
  for (std::string length : {"18446744073709551616", "99999999999999999999999999"}) {
    launcher::testing::RawServer raw([&](launcher::testing::RawConnection& connection) {
      connection.read_head();
      connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\nabc");
      connection.close();
    });
    Artifact a{.url = raw.url("/game.exe"),
               .sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
               .sizeBytes = 3,
               .fileName = "game.exe"};
    EXPECT_EQ(error_of(a), "game.exe is larger than the launcher allows.") << length;
    EXPECT_FALSE(fs::exists(final_path(a)));
    EXPECT_FALSE(fs::exists(temp_path(a)));
  }
}

TEST_F(Download, RefusedWriteFailsAtItsPieceAndNoEventRunsAhead) {
  LAUNCHER_NOT_UNDER_WINE("Windows has no per-process file size limit: no write can be refused here");
  constexpr std::uint64_t limit = 100 * 1024;
  write_file(folder / "client.bin", "old client");
  auto a = host.add_generated("client.bin", 300'000, 9, {.pieces = std::vector<std::size_t>(30, 10'000)});
  launcher::core::CommandResult<void> r;
  {
    launcher::testing::FileSizeLimit cap(limit);
    r = download(a);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Could not save client.bin: File too large (os error 27)");
  EXPECT_EQ(fs::file_size(temp_path(a)), limit) << "the temporary file keeps what was written";
  EXPECT_EQ(read_file(final_path(a)), "old client");
  auto payloads = context.second->payloads();
  ASSERT_FALSE(payloads.empty());
  for (const std::string& payload : payloads) {
    const std::string key = "\"downloadedBytes\":";
    auto at = payload.find(key);
    ASSERT_NE(at, std::string::npos) << payload;
    EXPECT_LE(std::stoull(payload.substr(at + key.size())), limit) << payload;
  }
}

TEST_F(Download, StaleTemporaryFileIsTruncatedNotAppended) {
  auto a = host.add_file("client.bin", "fresh");
  write_file(temp_path(a), "stale bytes from an earlier attempt, much longer than the file");
  ASSERT_TRUE(download(a));
  EXPECT_EQ(read_file(final_path(a)), "fresh");

  // A failed attempt also starts from byte 0.
  write_file(temp_path(a), "stale bytes from an earlier attempt");
  host.set_options(a, {.pieces = {2, 3}, .pause_between_pieces = 50ms, .drop_after = 2});
  ASSERT_FALSE(download(a));
  EXPECT_EQ(read_file(temp_path(a)), "fr");
}

TEST_F(Download, ReplacedFileNeverLeavesTheNameEmpty) {
  auto a = host.add_file("client.bin", "new");
  // A non-empty folder under the final name cannot be renamed over.
  write_file(final_path(a) / "keep", "x");
  auto r = download(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Could not replace client.bin: ", 0), 0u) << r.error().message;
  EXPECT_EQ(read_file(final_path(a) / "keep"), "x");
  EXPECT_EQ(read_file(temp_path(a)), "new") << "the verified file waits under its temporary name";
}

TEST_F(Download, FileSystemFailures) {
  auto a = host.add_file("client.bin", "new");
  // A file where the release folder should be.
  write_file(folder, "not a folder");
  auto r = download(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Could not create the release directory: ", 0), 0u) << r.error().message;
  EXPECT_EQ(host.requests_for("/files/client.bin"), 0u);

  fs::remove(folder);
  fs::create_directories(temp_path(a));
  r = download(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Could not prepare client.bin: ", 0), 0u) << r.error().message;
}

TEST_F(Download, AddressAndConnectionFailures) {
  auto a = host.add_file("client.bin", "new");
  Artifact remote = a;
  remote.url = "http://example.com/client.bin";
  EXPECT_EQ(error_of(remote),
            "Release downloads must use HTTPS. HTTP is allowed only for localhost development.");
  Artifact refused = a;
  refused.url = "http://127.0.0.1:" + std::to_string(launcher::testing::unused_port()) + "/c";
  std::string text = error_of(refused);
  EXPECT_EQ(text.rfind("Could not download client.bin: ", 0), 0u) << text;
  EXPECT_FALSE(fs::exists(temp_path(a)));
}

}  // namespace
