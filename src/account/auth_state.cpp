/*
 * Implements each AuthState operation as a lambda run through with_session, so every one takes the
 * lock and meets the unusable mark in the same way. Restore and sign-out cooperate through
 * sign_outs_ and signing_out_. A restore reads the counter first and stores only if the counter is
 * unchanged and no sign-out is under way.
 */
#include "account/auth_state.hpp"

namespace launcher::account {

using core::CommandResult;
using core::LauncherSessionView;

LauncherSessionView session_to_view(const LauncherSession& session) {
  return LauncherSessionView{session.email, session.username, session.discordVerified, session.level,
                             session.remembered};
}

CommandResult<std::optional<LauncherSessionView>> AuthState::view() {
  return with_session([](Value& held) -> CommandResult<std::optional<LauncherSessionView>> {
    if (!held) return std::nullopt;
    return session_to_view(*held);
  });
}

CommandResult<std::optional<std::string>> AuthState::copy_token() {
  return with_session([](Value& held) -> CommandResult<std::optional<std::string>> {
    if (!held) return std::nullopt;
    // The token is copied out so that network calls can use it after the lock is released.
    return held->token;
  });
}

CommandResult<bool> AuthState::holds_token(std::string_view token) {
  return with_session([token](Value& held) -> CommandResult<bool> { return held && held->token == token; });
}

CommandResult<void> AuthState::replace(LauncherSession session) {
  return with_session([&session](Value& held) -> CommandResult<void> {
    held = std::move(session);
    return {};
  });
}

CommandResult<std::uint64_t> AuthState::sign_outs() {
  return with_session([this](Value&) -> CommandResult<std::uint64_t> { return sign_outs_; });
}

CommandResult<bool> AuthState::replace_unless_signed_out(std::uint64_t seen, LauncherSession session) {
  return with_session([&](Value& held) -> CommandResult<bool> {
    // E.g. a restore reads 4, then start_sign_out makes it 5 and finish_sign_out makes it 6: the
    // restore stores nothing, whether it returns during the sign-out or after it.
    if (sign_outs_ != seen || signing_out_) return false;
    held = std::move(session);
    return true;
  });
}

CommandResult<void> AuthState::start_sign_out() {
  return with_session([this](Value& held) -> CommandResult<void> {
    held.reset();
    ++sign_outs_;
    signing_out_ = true;
    return {};
  });
}

CommandResult<void> AuthState::finish_sign_out() {
  return with_session([this](Value&) -> CommandResult<void> {
    // Counted again: a restore that began while the file was being emptied
    // may have read it first.
    ++sign_outs_;
    signing_out_ = false;
    return {};
  });
}

bool AuthState::unusable() {
  // Takes the mutex directly rather than through with_session, so it still answers after the mark
  // is set.
  std::lock_guard lock(mutex_);
  return unusable_;
}

}  // namespace launcher::account
