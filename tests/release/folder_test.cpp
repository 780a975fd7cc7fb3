#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "release/open_folder.hpp"
#include "support/run_driver.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"
#include "support/wait.hpp"
#ifdef _WIN32
#include "windows/recorder.hpp"
#endif

namespace {

namespace fs = std::filesystem;
using launcher::testing::read_file;
using launcher::testing::ScopedEnv;
using launcher::testing::write_file;
using namespace std::chrono_literals;

// A stand-in for the system's file explorer that records its arguments.
class OpenFolder : public launcher::testing::TempHomeTest {
 protected:
  fs::path bin = temp_home.root() / "bin";
  fs::path record = temp_home.root() / "opened.txt";
#ifdef _WIN32
  // The args recorder plays Explorer and writes its arguments there.
  ScopedEnv record_env{"LAUNCHER_TEST_RECORD", record.string()};
#else
  ScopedEnv record_env{"XDG_OPEN_RECORD", record.string()};
#endif
  // The explorer is looked up in `bin` only.
  launcher::core::Context context = [this] {
    launcher::core::Context made = launcher::testing::test_context();
    made.programs = launcher::platform::ProgramLookup{{bin}, ""};
    return made;
  }();

  void install_explorer() {
#ifdef _WIN32
    fs::create_directories(bin);
    fs::copy_file(launcher::testing::driver_file("args-recorder"), bin / "explorer.exe");
#else
    write_file(bin / "xdg-open",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$XDG_OPEN_RECORD.part\"\n"
               "mv \"$XDG_OPEN_RECORD.part\" \"$XDG_OPEN_RECORD\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all, fs::perm_options::add);
#endif
  }
  // Each argument the explorer got, one a line.
  std::string opened() {
#ifdef _WIN32
    const auto got = launcher::testing::wait_for_record(record);
    if (got.empty()) return "(never opened)";
    std::string lines;
    for (std::size_t i = 1; i < got.size(); ++i) lines += got[i] + "\n";
    return lines;
#else
    launcher::testing::wait_until([&] { return fs::exists(record); });
    return fs::exists(record) ? read_file(record) : "(never opened)";
#endif
  }
  std::string open_error() {
    auto r = launcher::release::open_install_directory(context);
    return r ? std::string("(ok)") : r.error().message;
  }
};

TEST_F(OpenFolder, CreatesTheDataDirectoryAndOpensIt) {
  install_explorer();
  temp_home.clear_data_home();
  ASSERT_EQ(open_error(), "(ok)");
  EXPECT_TRUE(fs::is_directory(temp_home.data_dir()));
  EXPECT_EQ(opened(), temp_home.data_dir().string() + "\n");
}

TEST_F(OpenFolder, PathWithASpaceIsOneArgument) {
  install_explorer();
#ifdef _WIN32
  // Roaming AppData cannot be moved here: the folder's own name has the space.
  context.data_directory.identifier = "Game Player";
  ASSERT_EQ(open_error(), "(ok)");
  EXPECT_EQ(opened(), (temp_home.data_home() / "Game Player").string() + "\n");
#else
  ScopedEnv data_home{"XDG_DATA_HOME", (temp_home.root() / "Game Player" / "data").string()};
  ASSERT_EQ(open_error(), "(ok)");
  EXPECT_EQ(opened(),
            (temp_home.root() / "Game Player" / "data" / "com.tarqvelmora.launcher").string() + "\n");
#endif
}

TEST_F(OpenFolder, Failures) {
  EXPECT_EQ(open_error(), "Could not open the install directory: program not found");
  EXPECT_TRUE(fs::is_directory(temp_home.data_dir())) << "the folder stays created";

  fs::remove_all(temp_home.data_dir());
  write_file(temp_home.data_dir(), "a file, not a folder");
  install_explorer();
  std::string text = open_error();
  EXPECT_EQ(text.rfind("Could not create the install directory: ", 0), 0u) << text;
  EXPECT_NE(text.find("(os error "), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
