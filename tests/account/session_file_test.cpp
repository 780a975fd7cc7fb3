/*
 * Tests the saved launcher session on disk. protect_token and unprotect_token turn a token into
 * hex text and back. On POSIX they use a 32-byte key file kept in the config folder.
 * save_launcher_session, read_saved_session and clear_launcher_session manage
 * launcher-session.json in the data directory. Each test runs in its own temporary home, and the
 * cases pin the exact error texts, the owner-only modes and how links, pipes and folders found at
 * the file's name are handled.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "account/session_file.hpp"
#include "core/records.hpp"
#include "support/host_side.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"

using namespace launcher::account;
using namespace launcher::testing;
namespace fs = std::filesystem;

namespace {

// invalid_text covers text that is not hex or unlocks into non-UTF-8. invalid_file_text covers a
// saved file that is not the expected JSON. unlock_text covers well-formed hex that cannot be
// unlocked.
const char* invalid_text = "The saved launcher session is invalid.";
const char* invalid_file_text = "The saved launcher session is invalid. Sign in again.";
const char* unlock_text = "Windows could not unlock the saved launcher session.";

#ifndef _WIN32
// Returns the permission bits, including setuid, setgid and sticky, or 0 when stat fails, so a
// missing path reads as mode 0.
unsigned mode_of(const fs::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

fs::path key_file(const TempHome& home) {
  return home.home() / ".config" / "com.tarqvelmora.launcher" / "data-protection.key";
}
#endif

// A folder where a file is opened: Windows refuses the access
// (ERROR_ACCESS_DENIED).
std::string is_a_directory() { return os_cause("Is a directory (os error 21)", 5); }

class AccountSessionFile : public TempHomeTest {
 protected:
  fs::path file() const { return temp_home.data_dir() / "launcher-session.json"; }
  launcher::core::Context context = launcher::testing::test_context();
  // The token holds non-ASCII bytes so the checks show that they survive protection and saving
  // unchanged.
  LauncherSession session{"ann@example.com", "Ann", "tok-\xc3\xa9-secret", 12, true, true};
};

}  // namespace

TEST_F(AccountSessionFile, ProtectedTokenRoundTripsAsLowercaseHex) {
  // The tokens are empty, one byte, multibyte and 5000 bytes long, to cover the size edges of the
  // hex encoding.
  for (std::string token :
       {std::string(""), std::string("t"), std::string("tok-\xf0\x9f\x8e\xae"), std::string(5000, 'x')}) {
    auto text = protect_token(context.data_directory, token);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(text->size() % 2, 0u);
    EXPECT_TRUE(std::all_of(text->begin(), text->end(),
                            [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
    // An empty token searches for "\x01" instead, because find("") always returns 0 and the check
    // would fail on every text.
    EXPECT_EQ(text->find(token.empty() ? "\x01" : token), std::string::npos);
    EXPECT_EQ(unprotect_token(context.data_directory, *text).value(), token);

    // Uppercase hex must unlock too, so hex decoding ignores case.
    std::string upper = *text;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(unprotect_token(context.data_directory, upper).value(), token);
  }
  // Each protection is fresh, and both unlock.
  auto a = protect_token(context.data_directory, "same"), b = protect_token(context.data_directory, "same");
  // Two protections of the same token differ, so a protected text cannot be matched against
  // another to tell that the tokens are equal.
  EXPECT_NE(*a, *b);
}

#ifndef _WIN32
// The key file is the POSIX stand-in's own; Windows protects with the user's DPAPI key.
TEST_F(AccountSessionFile, KeyIsMadeOnceForTheOwnerOnly) {
  EXPECT_FALSE(fs::exists(key_file(temp_home)));
  // Unlocking never makes a key.
  EXPECT_EQ(unprotect_token(context.data_directory, std::string(80, 'a')).error().message, unlock_text);
  EXPECT_FALSE(fs::exists(key_file(temp_home)));

  // Many first users at once agree on one key.
  std::vector<std::string> texts(8);
  std::vector<std::thread> threads;
  for (auto& text : texts)
    threads.emplace_back(
        [&text, this] { text = protect_token(context.data_directory, "racing").value_or("failed"); });
  for (auto& t : threads) t.join();
  for (const auto& text : texts)
    EXPECT_EQ(unprotect_token(context.data_directory, text).value_or("failed"), "racing");

  EXPECT_EQ(fs::file_size(key_file(temp_home)), 32u);
  EXPECT_EQ(mode_of(key_file(temp_home)), 0600u);
  EXPECT_EQ(mode_of(key_file(temp_home).parent_path()), 0700u);
  // Protecting again leaves the key's bytes as they were, so a good key is never replaced.
  auto key = read_file(key_file(temp_home));
  ASSERT_TRUE(protect_token(context.data_directory, "again"));
  EXPECT_EQ(read_file(key_file(temp_home)), key);
  // Only the key is left in the folder: no temporary file stays behind.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(key_file(temp_home).parent_path()), fs::directory_iterator()), 1);
}

// A key file that can never be a key is replaced at the next protection, as
// a first key is made; what was protected under the old key stays locked.
TEST_F(AccountSessionFile, KeyFileThatCannotBeAKeyIsReplacedAtTheNextProtection) {
  const fs::path key = key_file(temp_home);
  ASSERT_TRUE(protect_token(context.data_directory, "first"));
  const std::string first_key = read_file(key);
  ASSERT_EQ(first_key.size(), 32u);

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"empty", [&] { write_file(key, ""); }},
      {"one byte short", [&] { write_file(key, first_key.substr(0, 31)); }},
      {"one byte long", [&] { write_file(key, first_key + "x"); }},
      {"text", [&] { write_file(key, "this is not a key at all, but it is text\n"); }},
      {"a dangling link", [&] { fs::create_symlink(temp_home.root() / "nowhere", key); }},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case restores the first key with mode 0600, protects "saved" under it, and only then
    // damages the key.
    fs::remove(key);
    write_file(key, first_key);
    ::chmod(key.c_str(), 0600);
    const std::string saved = protect_token(context.data_directory, "saved").value();
    fs::remove(key);
    c.damage();

    // The session saved under the old key fails with the Part's text, and
    // unlocking never replaces the key.
    EXPECT_EQ(unprotect_token(context.data_directory, saved).error().message, unlock_text);
    // Unlocking must not leave a 32-byte regular file behind, that is, it must not write a new
    // key.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(key)) && fs::file_size(key) == 32u);

    // The next protection makes a new key and works.
    auto fresh = protect_token(context.data_directory, "fresh");
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_EQ(unprotect_token(context.data_directory, *fresh).value_or("failed"), "fresh");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key)));
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_NE(read_file(key), first_key);
    EXPECT_EQ(mode_of(key), 0600u);
    // Text saved under the old key stays locked even after the new key is made.
    EXPECT_EQ(unprotect_token(context.data_directory, saved).error().message, unlock_text);
    EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file stays behind";
    EXPECT_FALSE(fs::exists(temp_home.root() / "nowhere")) << "the link is replaced, not followed";
  }
}

// A key file its user cannot read (here another user's, in the user's own
// folder) can never be a key either.
TEST_F(AccountSessionFile, UnreadableKeyFileIsReplacedAtTheNextProtection) {
  const fs::path key = key_file(temp_home);
  const std::string saved = protect_token(context.data_directory, "saved").value();
  const std::string first_key = read_file(key);
  // Giving the key's folder to the unprivileged user while the key keeps its original owner and
  // mode 0600 leaves a key that user cannot read.
  ASSERT_EQ(::chown(key.parent_path().c_str(), launcher::testing::unprivileged_uid,
                    launcher::testing::unprivileged_uid),
            0);
  std::string output;
  auto status = launcher::testing::run_unprivileged(
      [&](std::string& out) {
        auto locked = unprotect_token(context.data_directory, saved);
        out = locked ? "unlocked" : locked.error().message;
        auto fresh = protect_token(context.data_directory, "fresh");
        auto back = fresh ? unprotect_token(context.data_directory, *fresh) : fresh;
        out += "|" + (back ? *back : back.error().message);
        return 0;
      },
      &output);
  LAUNCHER_REQUIRE(status.has_value(), "cannot run a child without privileges here");
  // In the child, the old text fails to unlock, and a new key owned by the child's user protects
  // and unlocks "fresh".
  EXPECT_EQ(output, std::string(unlock_text) + "|fresh");
  struct stat info{};
  ASSERT_EQ(::stat(key.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, launcher::testing::unprivileged_uid);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  EXPECT_NE(read_file(key), first_key);
}

// The key file and its folder are their owner's alone whenever the key is
// read, as the saved session file is when written.
TEST_F(AccountSessionFile, KeyFileAndFolderAreNarrowedWhenRead) {
  const fs::path key = key_file(temp_home);
  const std::string text = protect_token(context.data_directory, "tok").value();
  const std::string key_bytes = read_file(key);
  for (bool unlocking : {true, false}) {
    SCOPED_TRACE(unlocking ? "unlocking" : "protecting");
    // The modes are widened before each pass, and both unlocking and protecting must narrow them
    // to 0600 and 0700 without changing the key.
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(key.parent_path().c_str(), 0755), 0);
    if (unlocking)
      EXPECT_EQ(unprotect_token(context.data_directory, text).value_or("failed"), "tok");
    else
      ASSERT_TRUE(protect_token(context.data_directory, "again"));
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(mode_of(key.parent_path()), 0700u);
    EXPECT_EQ(read_file(key), key_bytes) << "a good key is kept";
  }
}

#endif

TEST_F(AccountSessionFile, ProtectedTextThatDoesNotUnlock) {
  auto text = protect_token(context.data_directory, "tok").value();
  std::string last = text;
  // The last digit always changes, because '0' becomes '1' and every other digit becomes '0'.
  last.back() = last.back() == '0' ? '1' : '0';

  struct Case {
    std::string text;
    const char* error;
  };
  // Dropping the first digit (odd length), a non-hex 'g', a "0x" prefix or a space fail the hex
  // check with invalid_text. A flipped last digit, a truncated text or an empty one are well
  // formed and fail at unlocking.
  const Case cases[] = {
      {text.substr(1), invalid_text},
      {text.substr(0, text.size() - 2) + "g0", invalid_text},
      {"0x" + text.substr(2), invalid_text},
      {text.substr(0, 10) + " " + text.substr(11), invalid_text},
      {last, unlock_text},
      {text.substr(0, 20), unlock_text},
      {"", unlock_text},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unprotect_token(context.data_directory, c.text).error().message, c.error) << c.text;

  // A token that is not UTF-8 once unlocked.
  auto raw = protect_token(context.data_directory, "\xff\xfe").value();
  EXPECT_EQ(unprotect_token(context.data_directory, raw).error().message, invalid_text);
}

TEST_F(AccountSessionFile, ProtectedTextAlteredInTheMiddleOrLongerDoesNotUnlock) {
  LAUNCHER_NOT_UNDER_WINE(
      "Wine's DPAPI checks neither the blob's description, where its middle byte lies, nor bytes after it");
  auto text = protect_token(context.data_directory, "tok").value();
  std::string altered = text;
  // The middle digit is flipped, and a second text has two extra digits appended.
  altered[text.size() / 2] = altered[text.size() / 2] == '0' ? '1' : '0';
  for (const std::string& changed : {altered, text + "00"})
    EXPECT_EQ(unprotect_token(context.data_directory, changed).error().message, unlock_text) << changed;
}

TEST_F(AccountSessionFile, AnotherUsersProtectedTextDoesNotUnlock) {
  std::string why;
  auto foreign = another_users_protected_text(context.data_directory, "tok", why);
  // Not every host can produce another user's protected text, so the test is skipped with the
  // reason it was given.
  if (!foreign) GTEST_SKIP() << why;
  EXPECT_EQ(unprotect_token(context.data_directory, *foreign).error().message, unlock_text);
  EXPECT_EQ(
      unprotect_token(context.data_directory, protect_token(context.data_directory, "tok").value()).value(),
      "tok");
}

#ifndef _WIN32
TEST_F(AccountSessionFile, ProtectionWithoutAConfigurationFolderFails) {
  // With neither XDG_CONFIG_HOME nor HOME set, there is no folder for the key, and protection
  // fails.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(protect_token(context.data_directory, "tok").error().message,
            "Windows could not protect the saved launcher session.");
  // A relative XDG_CONFIG_HOME fails with the same text.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(protect_token(context.data_directory, "tok").error().message,
            "Windows could not protect the saved launcher session.");
}
#endif

TEST_F(AccountSessionFile, SaveWritesTheRecordForItsOwnerAndCreatesTheFolders) {
  // The data folders are removed first, so saving must create them itself.
  fs::remove_all(temp_home.home() / ".local");
  ASSERT_TRUE(temp_home.data_home_clear());
  ASSERT_TRUE(save_launcher_session(context.data_directory, session));
#ifndef _WIN32
  EXPECT_EQ(mode_of(file()), 0600u);
#endif

  std::string content = read_file(file());
  auto record = launcher::core::persisted_session_from_json(content);
  ASSERT_TRUE(record);
  // The file holds exactly three keys, email, username and protectedToken, so the level and the
  // flags are never written.
  EXPECT_EQ(content, R"({"email":"ann@example.com","username":"Ann","protectedToken":")" +
                         record->protectedToken + R"("})");
  // The plain token's "secret" part must not appear in the file.
  EXPECT_EQ(content.find("secret"), std::string::npos);
  EXPECT_EQ(unprotect_token(context.data_directory, record->protectedToken).value(), session.token);

  // Saving again replaces the file whole, for its owner only again.
#ifndef _WIN32
  ::chmod(file().c_str(), 0644);
#endif
  LauncherSession other = session;
  other.email = "bo@example.com";
  // The mode is widened before saving again, and the new file is 0600 once more, so saving
  // replaces the file whole rather than rewriting it in place.
  ASSERT_TRUE(save_launcher_session(context.data_directory, other));
#ifndef _WIN32
  EXPECT_EQ(mode_of(file()), 0600u);
#endif
  auto saved = read_saved_session(context.data_directory).value();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->persisted.email, "bo@example.com");
  EXPECT_EQ(saved->token, session.token);
}

TEST_F(AccountSessionFile, SaveFailures) {
  // The data directory's place is taken by a file.
  write_file(temp_home.data_dir(), "x");
  // The data directory's place is taken by a file. The text starts with the create message and
  // ends with the OS cause in parentheses.
  auto blocked = save_launcher_session(context.data_directory, session);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("Could not create the launcher data directory: "))
      << blocked.error().message;
  EXPECT_TRUE(blocked.error().message.ends_with(")")) << blocked.error().message;
  fs::remove(temp_home.data_dir());

  // The file's place is taken by a folder.
  fs::create_directories(file());
  auto folder = save_launcher_session(context.data_directory, session);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "Could not save the launcher session: " + is_a_directory());

#ifndef _WIN32
  // Roaming AppData is always there on Windows.
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(save_launcher_session(context.data_directory, session).error().message,
            "Could not locate the launcher data directory: unknown path");
  EXPECT_EQ(clear_launcher_session(context.data_directory).error().message,
            "Could not locate the launcher data directory: unknown path");
  EXPECT_EQ(read_saved_session(context.data_directory).error().message,
            "Could not locate the launcher data directory: unknown path");
  EXPECT_EQ(launcher_session_path(context.data_directory).error().message,
            "Could not locate the launcher data directory: unknown path");
#endif
}

TEST_F(AccountSessionFile, ClearEmptiesAnExistingFileOnly) {
  fs::remove_all(temp_home.home() / ".local");
  // Clearing when no file exists succeeds and creates no folder.
  ASSERT_TRUE(clear_launcher_session(context.data_directory));
  EXPECT_FALSE(fs::exists(temp_home.home() / ".local"));
  EXPECT_TRUE(temp_home.data_home_clear());

  ASSERT_TRUE(save_launcher_session(context.data_directory, session));
  // Clearing after a save leaves an empty file rather than removing it, and an empty file reads as
  // no session.
  ASSERT_TRUE(clear_launcher_session(context.data_directory));
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(fs::file_size(file()), 0u);
  EXPECT_EQ(read_saved_session(context.data_directory).value(), std::nullopt);

  fs::remove(file());
  fs::create_directories(file());
  EXPECT_EQ(clear_launcher_session(context.data_directory).error().message,
            "Could not clear the saved launcher session: " + is_a_directory());
}

TEST_F(AccountSessionFile, ReadingTheSavedSession) {
  EXPECT_EQ(launcher_session_path(context.data_directory).value(), file());
  temp_home.clear_data_home();
  EXPECT_EQ(read_saved_session(context.data_directory).value(), std::nullopt) << "no data directory";
  fs::create_directories(temp_home.data_dir());
  EXPECT_EQ(read_saved_session(context.data_directory).value(), std::nullopt) << "no file";

  std::string good = protect_token(context.data_directory, "tok").value();
  auto with_token = [](const std::string& text) {
    return R"({"email":"a@b","username":"A","protectedToken":")" + text + R"("})";
  };
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> error;  // none: no saved session
  };
  // Only an empty file means no session. Whitespace, cut-off or malformed JSON are invalid files,
  // and bad hex inside good JSON gives invalid_text.
  std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"whitespace", " \n", invalid_file_text},
      {"not json", "{", invalid_file_text},
      {"cut short", with_token(good).substr(0, 30), invalid_file_text},
      {"missing key", R"({"email":"a@b","username":"A"})", invalid_file_text},
      {"wrong type", R"({"email":"a@b","username":1,"protectedToken":"00"})", invalid_file_text},
      {"trailing", with_token(good) + "x", invalid_file_text},
      {"odd hex", with_token(good.substr(1)), invalid_text},
      {"bad hex", with_token("zz" + good.substr(2)), invalid_text},
  };
  std::string why;
  if (auto foreign = another_users_protected_text(context.data_directory, "tok", why))
    cases.push_back({"another user", with_token(*foreign), unlock_text});
  for (const Case& c : cases) {
    write_file(file(), c.content);
    auto read = read_saved_session(context.data_directory);
    if (c.error) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().message, *c.error) << c.name;
    } else {
      ASSERT_TRUE(read) << c.name;
      EXPECT_EQ(*read, std::nullopt) << c.name;
    }
    // A failed read leaves the file byte for byte as it was.
    EXPECT_EQ(read_file(file()), c.content) << c.name << ": reading changes nothing";
  }

  std::string upper = good;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // Uppercase hex in the file unlocks as well.
  write_file(file(), with_token(upper));
  auto saved = read_saved_session(context.data_directory).value();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->persisted.email, "a@b");
  EXPECT_EQ(saved->persisted.username, "A");
  EXPECT_EQ(saved->token, "tok");

  fs::remove(file());
  fs::create_directories(file());
  EXPECT_EQ(read_saved_session(context.data_directory).error().message,
            "Could not read the saved launcher session: " + is_a_directory());

  // A file where a folder of the path should be: the session file cannot
  // exist, so there is none, as sign-out finds too.
  fs::remove_all(temp_home.data_dir());
  // The data directory's place is taken by a file, so the session file cannot exist, and reading
  // reports no session instead of an error.
  write_file(temp_home.data_dir(), "a file");
  EXPECT_EQ(read_saved_session(context.data_directory).value(), std::nullopt) << "data directory";
#ifndef _WIN32
  // Roaming AppData itself is the system's folder on Windows, never a file.
  fs::remove_all(temp_home.data_home());
  write_file(temp_home.data_home(), "a file");
  EXPECT_EQ(read_saved_session(context.data_directory).value(), std::nullopt) << "data root";
#endif
}

#ifndef _WIN32
// A named pipe at the file's name is refused without waiting for a writer or
// a reader; saving replaces it with the launcher's own file.
TEST_F(AccountSessionFile, NamedPipeAtTheNameIsRefusedWithoutWaiting) {
  fs::create_directories(temp_home.data_dir());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Each call gets an error back instead of hanging on the pipe, so neither one waits for a reader
  // or a writer.
  EXPECT_EQ(read_saved_session(context.data_directory).error().message,
            "Could not read the saved launcher session: Invalid argument (os error 22)");
  EXPECT_EQ(clear_launcher_session(context.data_directory).error().message,
            "Could not clear the saved launcher session: No such device or address (os error 6)");
  EXPECT_TRUE(fs::is_fifo(file()));
  // Saving replaces the pipe with a regular file that reads back the token.
  ASSERT_TRUE(save_launcher_session(context.data_directory, session));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
  EXPECT_EQ(read_saved_session(context.data_directory).value()->token, session.token);
}
#endif

// The file is never written through a link: saving or clearing at sign-in
// puts the launcher's own file in its place, and the target stays as it was.
TEST_F(AccountSessionFile, LinkAtTheNameIsReplacedAndItsTargetUntouched) {
  LAUNCHER_NOT_UNDER_WINE("Wine creates no symbolic links: none can be planted here");
  const fs::path target = temp_home.root() / "elsewhere";
  struct Case {
    const char* what;
    bool save;
    bool dangling;
  };
  for (const Case& c : {Case{"save", true, false}, Case{"clear", false, false},
                        Case{"save, dangling", true, true}, Case{"clear, dangling", false, true}}) {
    SCOPED_TRACE(c.what);
    // Each case starts with a link at the file's name that points to a target, which is missing in
    // the dangling cases.
    fs::remove_all(temp_home.data_dir());
    fs::remove(target);
    fs::create_directories(temp_home.data_dir());
    if (!c.dangling) write_file(target, "precious");
    fs::create_symlink(target, file());
    auto done = c.save ? save_launcher_session(context.data_directory, session)
                       : clear_launcher_session(context.data_directory);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
#ifndef _WIN32
    EXPECT_EQ(mode_of(file()), 0600u);
#endif
    // Saving leaves a non-empty file, and clearing leaves an empty one. In both cases it is a new
    // file and not the target.
    EXPECT_EQ(fs::file_size(file()) > 0, c.save);
    // A dangling target must still not exist and a real one must still say "precious", so the link
    // was replaced, not followed.
    if (c.dangling)
      EXPECT_FALSE(fs::exists(target));
    else
      EXPECT_EQ(read_file(target), "precious");
  }
}
