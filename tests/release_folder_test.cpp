/*
 * Tests open_install_directory, which creates the data directory and then passes its path to
 * xdg-open, found through the context's program lookup. The fixture writes xdg-open as a shell
 * script in a private bin directory. The script prints each argument on its own line into a .part
 * file, then renames it to the record path. opened() therefore never reads a half-written record
 * while it polls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "release/commands.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::testing::ScopedEnv;
using launcher::testing::read_file;
using launcher::testing::write_file;
using namespace std::chrono_literals;

// A stand-in for the system's file explorer that records its arguments.
class OpenFolder : public launcher::testing::TempHomeTest {
 protected:
  fs::path bin = temp_home.root() / "bin";
  fs::path record = temp_home.root() / "opened.txt";
  ScopedEnv record_env{"XDG_OPEN_RECORD", record.string()};
  // The explorer is looked up in `bin` only.
  launcher::core::Context context = [this] {
    launcher::core::Context made = launcher::testing::test_context();
    made.programs = launcher::platform::ProgramLookup{{bin}, ""};
    return made;
  }();

  void install_explorer() {
    write_file(bin / "xdg-open",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$XDG_OPEN_RECORD.part\"\n"
               "mv \"$XDG_OPEN_RECORD.part\" \"$XDG_OPEN_RECORD\"\n");
    // Adds the owner's execute bit; without it the script could not be run as a program.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all, fs::perm_options::add);
  }
  std::string opened() {
    // Polls up to 500 times every 10 ms, about five seconds, because the script may run after
    // open_install_directory returns.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(record) ? read_file(record) : "(never opened)";
  }
  std::string open_error() {
    auto r = launcher::release::open_install_directory(context);
    return r ? std::string("(ok)") : r.error().message;
  }
};

TEST_F(OpenFolder, CreatesTheDataDirectoryAndOpensIt) {
  install_explorer();
  fs::remove_all(temp_home.data_home());
  ASSERT_EQ(open_error(), "(ok)");
  EXPECT_TRUE(fs::is_directory(temp_home.data_dir()));
  EXPECT_EQ(opened(), temp_home.data_dir().string() + "\n");
}

TEST_F(OpenFolder, PathWithASpaceIsOneArgument) {
  install_explorer();
  // The space makes the path split into two record lines unless it is passed as one argument.
  ScopedEnv data_home{"XDG_DATA_HOME", (temp_home.root() / "Game Player" / "data").string()};
  ASSERT_EQ(open_error(), "(ok)");
  EXPECT_EQ(opened(), (temp_home.root() / "Game Player" / "data" / "com.tarqvelmora.launcher")
                              .string() + "\n");
}

TEST_F(OpenFolder, Failures) {
  // With no explorer the call fails, yet the directory exists afterwards, so creation happens
  // before the lookup.
  EXPECT_EQ(open_error(), "Could not open the install directory: program not found");
  EXPECT_TRUE(fs::is_directory(temp_home.data_dir())) << "the folder stays created";

  fs::remove_all(temp_home.data_dir());
  // A regular file where the directory belongs makes creation fail with an OS error code, and the
  // explorer never runs.
  write_file(temp_home.data_dir(), "a file, not a folder");
  install_explorer();
  std::string text = open_error();
  EXPECT_EQ(text.rfind("Could not create the install directory: ", 0), 0u) << text;
  EXPECT_NE(text.find("(os error "), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
