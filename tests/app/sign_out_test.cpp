/*
 * Tests sign-out, which deletes every saved game login named tqvr_data.sol, in any letter case,
 * across three Flash data trees under the roaming data folder. It then clears the account session
 * held in AuthState and empties launcher-session.json. The fixture starts each test signed in and
 * supplies the tree paths. Each test plants files and links, calls app::sign_out or the
 * dispatcher, and checks the count, the files and the session. Order matters: a tree that cannot
 * be listed, or a login that cannot be deleted, stops before the session is touched, while a
 * failure writing the session file comes after the player is already signed out.
 */
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "account/auth_state.hpp"
#include "app/dispatch.hpp"
#include "app/sign_out.hpp"
#include "support/host_side.hpp"
#include "support/reply_recorder.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"

namespace fs = std::filesystem;
using namespace launcher;
using namespace launcher::testing;
using account::AuthState;
using account::LauncherSession;

namespace {

class SignOutTest : public TempHomeTest {
 protected:
  void SetUp() override {
    // Every test begins signed in; if the session cannot be stored, the test stops here.
    ASSERT_TRUE(auth.replace(LauncherSession{"p@example.com", "Player", "token-1", 7, true, true}));
  }

  // The three trees searched are Macromedia/Flash Player, Macromedia/Flash_Player and Adobe/Flash
  // Player, all under the data home.
  fs::path roaming() const { return temp_home.data_home(); }
  fs::path macromedia() const { return roaming() / "Macromedia" / "Flash Player"; }
  fs::path macromedia2() const { return roaming() / "Macromedia" / "Flash_Player"; }
  fs::path adobe() const { return roaming() / "Adobe" / "Flash Player"; }
  fs::path session_file() const { return temp_home.data_dir() / "launcher-session.json"; }

  // A view that cannot be read records a failure and counts as signed out; signed in means the
  // view holds a session.
  bool signed_in() {
    auto view = auth.view();
    EXPECT_TRUE(view) << view.error().message;
    return view && view->has_value();
  }

  AuthState auth;
  core::Context context = [this] {
    core::Context made = test_context();
    return made;
  }();
};

// An exception thrown inside with_session leaves the state unusable, which a later test needs
// before it signs out.
void make_unusable(AuthState& state) {
  auto thrown = state.with_session([](AuthState::Value&) -> core::CommandResult<void> {
    throw std::runtime_error("failure inside the lock");
  });
  ASSERT_FALSE(thrown);
  ASSERT_TRUE(state.unusable());
}

}  // namespace

// Expects 3: the three exact names in any case go, while longer, prefixed and shorter names stay,
// nothing behind a folder link inside a tree is touched, and the folder that held a deleted file
// remains. The session file is emptied, not removed.
TEST_F(SignOutTest, DeletesSavedLoginsInEveryTreeThenClearsTheSession) {
  const fs::path shared_objects = macromedia2() / "#SharedObjects" / "7XK2QP" / "localhost" / "game";
  write_file(shared_objects / "TQVR_DATA.SOL", "deep, capitals");
  write_file(macromedia() / "tqvr_data.sol", "plain");
  write_file(adobe() / "x" / "Tqvr_Data.Sol", "mixed");
  // Left alone: longer or shorter names, and anything reached through a link.
  write_file(macromedia() / "tqvr_data.sol.bak", "longer");
  write_file(macromedia() / "xtqvr_data.sol", "prefixed");
  write_file(macromedia() / "tqvr_data.so", "shorter");
  const fs::path elsewhere = temp_home.root() / "elsewhere";
  write_file(elsewhere / "tqvr_data.sol", "behind a folder link");
  FolderLink link(elsewhere, macromedia2() / "linked-folder");
  ASSERT_EQ(link.failure(), std::nullopt);
#ifndef _WIN32
  // Wine lists a host's link to a file as the file itself: none can be planted there.
  write_file(elsewhere / "file-target", "behind a file link");
  // A link bearing the login name is itself left in place, and its target keeps its text.
  fs::create_symlink(elsewhere / "file-target", adobe() / "tqvr_data.sol");
#endif
  write_file(session_file(), "{\"email\":\"p@example.com\"}");

  auto result = app::sign_out(context, auth);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->removedSavedLogins, 3u);
  EXPECT_TRUE(result->launcherSessionCleared);

  EXPECT_FALSE(fs::exists(shared_objects / "TQVR_DATA.SOL"));
  EXPECT_TRUE(fs::is_directory(shared_objects));
  EXPECT_FALSE(fs::exists(macromedia() / "tqvr_data.sol"));
  EXPECT_FALSE(fs::exists(adobe() / "x" / "Tqvr_Data.Sol"));
  for (const char* kept : {"tqvr_data.sol.bak", "xtqvr_data.sol", "tqvr_data.so"})
    EXPECT_TRUE(fs::exists(macromedia() / kept)) << kept;
  EXPECT_EQ(read_file(elsewhere / "tqvr_data.sol"), "behind a folder link");
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(adobe() / "tqvr_data.sol"));
  EXPECT_EQ(read_file(elsewhere / "file-target"), "behind a file link");
#endif

  EXPECT_FALSE(signed_in());
  EXPECT_TRUE(fs::exists(session_file()));
  EXPECT_EQ(fs::file_size(session_file()), 0u);
}

TEST_F(SignOutTest, NothingToDeleteAndNoSessionFileCreatesNothing) {
  // With nobody signed in, sign-out still reports the session cleared and creates neither the data
  // folder nor any tree.
  ASSERT_TRUE(auth.start_sign_out() && auth.finish_sign_out());  // nobody signed in: the same answer
  auto result = app::sign_out(context, auth);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->removedSavedLogins, 0u);
  EXPECT_TRUE(result->launcherSessionCleared);
  EXPECT_FALSE(fs::exists(temp_home.data_dir()));
  EXPECT_FALSE(fs::exists(roaming() / "Macromedia"));
}

// Unlike links inside a tree, a tree root that is itself a folder link is followed; the test is
// skipped where such a link cannot be made.
TEST_F(SignOutTest, TreeThatIsALinkIsSearched) {
  const fs::path moved = temp_home.root() / "moved-flash";
  write_file(moved / "#SharedObjects" / "tqvr_data.sol", "moved");
  fs::create_directories(roaming() / "Adobe");
  FolderLink link(moved, adobe());
  if (link.failure()) GTEST_SKIP() << *link.failure();
  auto result = app::sign_out(context, auth);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->removedSavedLogins, 1u);
  EXPECT_FALSE(fs::exists(moved / "#SharedObjects" / "tqvr_data.sol"));
}

#ifndef _WIN32
// Roaming AppData is always known on Windows.
TEST_F(SignOutTest, UnknownRoamingFolderChangesNothing) {
  // Without XDG_DATA_HOME and HOME the roaming folder cannot be found, so sign-out fails before
  // deleting anything, the player stays signed in and the file keeps its text.
  write_file(session_file(), "saved");
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  auto result = app::sign_out(context, auth);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Could not locate saved Flash login data: unknown path");
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(read_file(session_file()), "saved");
}
#endif

// A tree path that holds a file, or a link to one, holds no saved login.
TEST_F(SignOutTest, TreePathThatIsNotAFolderIsSkipped) {
  // A file at the first tree's path and, on POSIX, a link to a file at the third tree's path are
  // skipped without error and left unchanged; only the second tree's login counts.
  write_file(macromedia(), "a file where a folder belongs");
  write_file(macromedia2() / "tqvr_data.sol", "second tree");
#ifndef _WIN32
  write_file(temp_home.root() / "file-target", "behind a link");
  fs::create_directories(roaming() / "Adobe");
  fs::create_symlink(temp_home.root() / "file-target", adobe());
#endif
  write_file(session_file(), "saved");
  auto result = app::sign_out(context, auth);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->removedSavedLogins, 1u);
  EXPECT_EQ(read_file(macromedia()), "a file where a folder belongs");
  EXPECT_FALSE(fs::exists(macromedia2() / "tqvr_data.sol"));
#ifndef _WIN32
  EXPECT_EQ(read_file(adobe()), "behind a link");
#endif
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(fs::file_size(session_file()), 0u);
}

#ifndef _WIN32
// Runs without privileges, so a folder without permissions cannot be listed.
// (Wine keeps no access control lists to refuse a listing.)
TEST_F(SignOutTest, TreeThatCannotBeListedStopsBeforeTheLaterTrees) {
  write_file(macromedia() / "tqvr_data.sol", "first tree");
  // Permissions bind nobody under root, so the check runs in an unprivileged child; the first tree
  // is handed to that user so the child can delete there.
  if (::geteuid() == 0) {  // the child deletes in the first tree
    ASSERT_EQ(::chown(macromedia().c_str(), unprivileged_uid, unprivileged_uid), 0);
  }
  // Mode 0 on the second tree makes it unlistable for the child.
  fs::create_directories(macromedia2());
  ::chmod(macromedia2().c_str(), 0);
  write_file(adobe() / "tqvr_data.sol", "third tree");
  write_file(session_file(), "saved");
  std::string output;
  // The child reports the result and the signed-in state back as text.
  auto status = run_unprivileged(
      [&](std::string& out) {
        auto result = app::sign_out(context, auth);
        out = result ? std::string("(ok)") : result.error().message;
        out += signed_in() ? " | signed in" : " | signed out";
        return 0;
      },
      &output);
  ::chmod(macromedia2().c_str(), 0755);
  LAUNCHER_REQUIRE(status.has_value(), "cannot run a child without privileges here");
  // The first tree was already cleared, the third was never reached, and the session and its file
  // are untouched.
  EXPECT_EQ(output, "Could not inspect saved Flash login data: Permission denied (os error 13) | signed in");
  EXPECT_FALSE(fs::exists(macromedia() / "tqvr_data.sol"));  // already gone, stays gone
  EXPECT_TRUE(fs::exists(adobe() / "tqvr_data.sol"));
  EXPECT_EQ(read_file(session_file()), "saved");
}
#endif

// The first undeletable login stops sign-out: the later tree's login stays, the player stays
// signed in and the session file is not emptied.
TEST_F(SignOutTest, SavedLoginThatCannotBeDeletedKeepsThePlayerSignedIn) {
  write_file(macromedia() / "held" / "tqvr_data.sol", "held by the game");
  write_file(adobe() / "tqvr_data.sol", "later tree");
  write_file(session_file(), "saved");
#ifdef _WIN32
  // The running game keeps its file open: Windows refuses to delete it.
  HeldOpenFile held(macromedia() / "held" / "tqvr_data.sol");
  const std::string cause = os_cause("", 32);  // ERROR_SHARING_VIOLATION
#else
  UndeletableFolder held(macromedia() / "held");
  LAUNCHER_REQUIRE(held.active(), held.how());
  // The expected cause differs when the test runs as root.
  const std::string cause =
      ::geteuid() == 0 ? "Operation not permitted (os error 1)" : "Permission denied (os error 13)";
#endif

  auto result = app::sign_out(context, auth);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Could not clear the saved Tarq Velmora login. Close the game and try again: " + cause);
  EXPECT_TRUE(fs::exists(macromedia() / "held" / "tqvr_data.sol"));
  EXPECT_TRUE(fs::exists(adobe() / "tqvr_data.sol"));
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(read_file(session_file()), "saved");
}

// Logins are removed before the session is checked, so an unusable session fails after the login
// file is gone, while the session file keeps its text.
TEST_F(SignOutTest, UnusableSessionAfterTheLoginsAreGone) {
  write_file(macromedia() / "tqvr_data.sol", "x");
  write_file(session_file(), "saved");
  make_unusable(auth);
  auto result = app::sign_out(context, auth);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The launcher account session is unavailable.");
  EXPECT_FALSE(fs::exists(macromedia() / "tqvr_data.sol"));
  EXPECT_EQ(read_file(session_file()), "saved");
}

// The session is cleared before the file is emptied, so a file that cannot be written fails with
// the player already signed out.
TEST_F(SignOutTest, SessionFileThatCannotBeWrittenAfterTheSessionIsCleared) {
  write_file(session_file(), "saved");
#ifdef _WIN32
  // Another program has the file open and shares no writing.
  auto result = [&] {
    HeldOpenFile held(session_file());
    return app::sign_out(context, auth);
  }();
  const std::string cause = os_cause("", 32);  // ERROR_SHARING_VIOLATION
#else
  bool locked = set_immutable(session_file(), true);
  LAUNCHER_REQUIRE(locked, "the immutable attribute is not available here");
  auto result = app::sign_out(context, auth);
  // The attribute is lifted right after the call so the file can be read and removed.
  set_immutable(session_file(), false);
  const std::string cause = "Operation not permitted (os error 1)";
#endif
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Could not clear the saved launcher session: " + cause);
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(read_file(session_file()), "saved");
}

#ifndef _WIN32
// A link at the session file's name goes, whatever it points at; what it
// points at is never emptied. A named pipe there is refused without waiting.
TEST_F(SignOutTest, LinkAtTheSessionFileIsRemovedAndAPipeRefused) {
  const fs::path target = temp_home.root() / "elsewhere";
  write_file(target, "precious");
  fs::create_directories(session_file().parent_path());
  fs::create_symlink(target, session_file());
  auto result = app::sign_out(context, auth);
  ASSERT_TRUE(result) << result.error().message;
  // The link itself is removed, as symlink_status shows, and its target keeps its text.
  EXPECT_FALSE(fs::exists(fs::symlink_status(session_file())));
  EXPECT_EQ(read_file(target), "precious");

  // A FIFO with no reader fails with ENXIO, os error 6, which is the answer a non-blocking write
  // open gives, instead of hanging the call.
  ASSERT_EQ(::mkfifo(session_file().c_str(), 0600), 0);
  result = app::sign_out(context, auth);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Could not clear the saved launcher session: No such device or address (os error 6)");
}
#endif

// The same work is reached by name through the command table; the reply is the result as JSON,
// counting 3 logins: a, b and the mixed-case name in the third tree.
TEST_F(SignOutTest, AnswersThroughTheDispatcher) {
  write_file(macromedia() / "a" / "tqvr_data.sol", "1");
  write_file(macromedia() / "b" / "tqvr_data.sol", "2");
  write_file(adobe() / "TQVR_data.sol", "3");
  ReplyRecorder recorder;
  core::JsonValue no_arguments;
  // Arguments go as an empty object.
  no_arguments.kind = core::JsonKind::Object;
  core::Invocation invocation{"sign_out", std::move(no_arguments), recorder.channel()};
  ASSERT_TRUE(app::dispatch_command(TestCommands(auth).table, invocation, context));
  auto outcome = recorder.peek();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->ok) << outcome->json;
  EXPECT_EQ(outcome->json, "{\"removedSavedLogins\":3,\"launcherSessionCleared\":true}");
  EXPECT_FALSE(signed_in());
}
