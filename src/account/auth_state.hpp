#pragma once
// The signed-in session held in memory, and the one lock that guards it.
//
// Every access is one short critical section: copy texts out, or replace,
// merge or clear the value. The lock is never held across a network call, a
// file access or any other wait.
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/command_error.hpp"
#include "core/records.hpp"

namespace launcher::account {

inline constexpr std::string_view session_unavailable_text = "The launcher account session is unavailable.";

struct LauncherSession {
  std::string email;
  std::string username;
  std::string token;                   // never sent to the page, never logged
  std::optional<std::uint32_t> level;  // never present with the value 0
  bool discordVerified = false;
  bool remembered = false;
};

core::LauncherSessionView session_to_view(const LauncherSession& session);

// An account level of 0 is stored as absent.
inline std::optional<std::uint32_t> known_level(std::optional<std::uint32_t> level) {
  if (level && *level == 0) return std::nullopt;
  return level;
}

class AuthState {
 public:
  using Value = std::optional<LauncherSession>;

  AuthState() = default;
  AuthState(const AuthState&) = delete;
  AuthState& operator=(const AuthState&) = delete;

  // Runs `section` with the held value under the lock. `section` returns a
  // CommandResult<T>, which is the result. With the unusable mark set, the
  // section does not run and the result is the unavailable text. A section
  // that throws sets the mark (through the guard) and gets the same text.
  template <class Section>
  auto with_session(Section&& section) -> std::invoke_result_t<Section, Value&> {
    try {
      Guard guard(*this);
      if (unusable_) return core::fail(std::string(session_unavailable_text));
      return std::forward<Section>(section)(value_);
    } catch (...) {
      // The guard has set the mark while unwinding; nothing escapes the state.
      return core::fail(std::string(session_unavailable_text));
    }
  }

  // The critical-section kinds the commands use.

  // The held session's view, or none.
  core::CommandResult<std::optional<core::LauncherSessionView>> view();
  // A copy of the held token, or none.
  core::CommandResult<std::optional<std::string>> copy_token();
  // True when a session is held whose token is byte for byte `token`.
  core::CommandResult<bool> holds_token(std::string_view token);
  // Replaces whatever is held, with no check (sign-in).
  core::CommandResult<void> replace(LauncherSession session);
  // How many sign-outs this state has seen; a restore reads it before it
  // starts.
  core::CommandResult<std::uint64_t> sign_outs();
  // Replaces whatever is held (restore) unless a sign-out started since
  // `sign_outs()` gave `seen`, or one is under way: the restore may have read
  // the saved session before the sign-out emptied it. False then, and
  // nothing is stored.
  core::CommandResult<bool> replace_unless_signed_out(std::uint64_t seen, LauncherSession session);
  // Sign-out: drops the held session, if any, counts a sign-out and marks it
  // under way until finish_sign_out(), while the saved session is emptied.
  core::CommandResult<void> start_sign_out();
  // Ends the sign-out under way. What a sign-in stored meanwhile stays.
  core::CommandResult<void> finish_sign_out();

  // Whether a holder of the lock once failed while holding it.
  bool unusable();

 private:
  // Releases the lock; sets the unusable mark when destroyed during unwinding.
  class Guard {
   public:
    explicit Guard(AuthState& state) : state_(state), exceptions_(std::uncaught_exceptions()) {
      state_.mutex_.lock();
    }
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) state_.unusable_ = true;
      state_.mutex_.unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    AuthState& state_;
    int exceptions_;
  };

  std::mutex mutex_;  // guards the four below; not re-entrant, no path takes it twice
  Value value_;
  std::uint64_t sign_outs_ = 0;
  bool signing_out_ = false;
  bool unusable_ = false;
};

}  // namespace launcher::account
