#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/wide_windows.hpp"
#include "support/run_driver.hpp"
#include "support/wait.hpp"

namespace launcher::testing {

namespace {

// The program in quotes, then each argument as the C runtime reads it back.
std::wstring command_line(const std::wstring& executable, const std::vector<std::string>& arguments) {
  std::wstring line;
  platform::append_argument(line, executable);
  for (const auto& argument : arguments) {
    line += L' ';
    platform::append_argument(line, *platform::widen(argument));
  }
  return line;
}

}  // namespace

DriverRun run_program(const std::string& program, const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const std::wstring executable = *platform::widen(program);
  std::wstring line = command_line(executable, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // Wine's process start now and then fails with ERROR_INTERNAL_ERROR when
  // many processes start in a row (the fault walk starts hundreds); that one
  // error is tried again, every other one ends the run.
  BOOL started = FALSE;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    started = CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process);
    start_error = started ? 0 : GetLastError();
    if (start_error != ERROR_INTERNAL_ERROR) break;
  }
  CloseHandle(write_end);
  DriverRun run;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) run.output.append(buffer, n);
  CloseHandle(read_end);
  if (!started)
    throw std::runtime_error("cannot start " + program + " (os error " + std::to_string(start_error) + ")");
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  run.exit_code = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return run;
}

namespace {
// The exit code TerminateProcess gives; no driver ends with it on its own.
constexpr UINT killed_code = 0xDEAD;
}  // namespace

StartedDriver::StartedDriver(const std::string& name, const std::vector<std::string>& arguments) {
  const std::wstring executable = driver_file(name).wstring();
  std::wstring line = command_line(executable, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup, &process)) {
    const DWORD error = GetLastError();
    throw std::runtime_error("cannot start " + name + " (os error " + std::to_string(error) + ")");
  }
  CloseHandle(process.hThread);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

StartedDriver::~StartedDriver() {
  if (!waited_) {
    kill();
    wait();
  }
  CloseHandle(reinterpret_cast<HANDLE>(process_));
}

void StartedDriver::kill() {
  // Fails for a process that has ended already, which keeps its own code.
  if (!waited_ && TerminateProcess(reinterpret_cast<HANDLE>(process_), killed_code)) killed_ = true;
}

std::optional<int> StartedDriver::wait() {
  if (!waited_) {
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    waited_ = true;
    if (!(killed_ && code == killed_code)) exit_code_ = static_cast<int>(code);
  }
  return exit_code_;
}

void wait_until_unused(const std::filesystem::path& program) {
  // A running program's file opens for writing only once the program has ended.
  wait_until([&] {
    const HANDLE file = CreateFileW(program.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return true;
  });
}

std::vector<std::string> driver_arguments(int, char**) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(platform::narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace launcher::testing
