/*
 * Routes one page call to its command body and makes sure the call gets an answer.
 * dispatch_command maps the name to a Command and answers sign_out and the three open-page
 * commands on the calling thread. It hands the rest to a TaskRuntime worker through run_task.
 * Arguments are read by key from the call's JSON. A missing or bad argument, or a missing
 * AuthState, rejects the call with a JSON string, while success resolves it with the command's
 * JSON reply.
 */
#include "lib/dispatch.hpp"

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "lib/commands.hpp"
#include "lib/records.hpp"

namespace launcher::core {

namespace {

// The first nine are task commands run by run_task; sign_out and the last three are answered
// directly by dispatch_command.
enum class Command {
  get_install_state,
  install_release,
  check_for_updates,
  launch_game,
  open_install_directory,
  login_launcher,
  get_launcher_session,
  refresh_launcher_session,
  get_discord_verification_code,
  sign_out,
  open_account_page,
  open_discord_page,
  open_discord_verification_channel,
};

// Compares only name.size() bytes, so it is correct only because match has already required the
// candidate to have that same length.
bool is(std::string_view name, const char* candidate) {
  return std::memcmp(name.data(), candidate, name.size()) == 0;
}

// The length picks the candidates, then the bytes decide; nothing is allocated.
std::optional<Command> match(std::string_view n) {
  // For example, "launch_game" has 11 bytes and is compared with one candidate, while a 17-byte
  // name is tried against four; any other length is unknown at once.
  switch (n.size()) {
    case 8:
      if (is(n, "sign_out")) return Command::sign_out;
      break;
    case 11:
      if (is(n, "launch_game")) return Command::launch_game;
      break;
    case 14:
      if (is(n, "login_launcher")) return Command::login_launcher;
      break;
    case 15:
      if (is(n, "install_release")) return Command::install_release;
      break;
    case 17:
      if (is(n, "get_install_state")) return Command::get_install_state;
      if (is(n, "check_for_updates")) return Command::check_for_updates;
      if (is(n, "open_account_page")) return Command::open_account_page;
      if (is(n, "open_discord_page")) return Command::open_discord_page;
      break;
    case 20:
      if (is(n, "get_launcher_session")) return Command::get_launcher_session;
      break;
    case 22:
      if (is(n, "open_install_directory")) return Command::open_install_directory;
      break;
    case 24:
      if (is(n, "refresh_launcher_session")) return Command::refresh_launcher_session;
      break;
    case 29:
      if (is(n, "get_discord_verification_code")) return Command::get_discord_verification_code;
      break;
    case 33:
      if (is(n, "open_discord_verification_channel"))
        return Command::open_discord_verification_channel;
      break;
  }
  return std::nullopt;
}

// Rejections carry a JSON string literal, so each message is escaped through json_write_string.
std::string quoted(std::string_view text) {
  std::string out;
  json_write_string(out, text);
  return out;
}

// For example, key email on login_launcher gives "invalid args `email` for command
// `login_launcher`: " followed by the cause.
std::string arg_error(std::string_view command, std::string_view key, std::string_view cause) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return text;
}

// Empty when an AuthState is present; otherwise it holds the rejection text for commands that need
// one.
std::optional<std::string> missing_state(const Invocation& inv, const DispatchContext& ctx) {
  if (ctx.auth) return std::nullopt;
  return "state not managed for field `authState` on command `" + inv.name +
         "`. You must call `.manage()` before using this command";
}

// Reads one argument by key; on failure rejects the call and answers nothing.
template <class T, class Read>
std::optional<T> arg(Invocation& inv, const char* key, Read read) {
  // Callers read arguments in order and stop at the first empty result, so a bad call gets one
  // rejection.
  const JsonValue* value = inv.args.find(key);
  if (!value) {
    inv.reply->reject(quoted(arg_error(
        inv.name, key, "command " + inv.name + " missing required key " + key)));
    return std::nullopt;
  }
  auto result = read(*value);
  if (!result) {
    inv.reply->reject(quoted(arg_error(inv.name, key, result.error())));
    return std::nullopt;
  }
  return std::move(*result);
}

std::optional<std::string> string_arg(Invocation& inv, const char* key) {
  return arg<std::string>(inv, key, json_as_string);
}
std::optional<bool> bool_arg(Invocation& inv, const char* key) {
  return arg<bool>(inv, key, json_as_bool);
}

// Resolves with the body's value written as JSON by write, or rejects with the error message as a
// JSON string.
template <class T, class Write>
void answer(Invocation& inv, CommandResult<T> result, Write write) {
  if (result)
    inv.reply->resolve(write(std::move(*result)));
  else
    inv.reply->reject(quoted(result.error().message));
}

// Bodies without a value resolve with the JSON literal null.
void answer(Invocation& inv, CommandResult<void> result) {
  if (result)
    inv.reply->resolve("null");
  else
    inv.reply->reject(quoted(result.error().message));
}

// No session resolves as null rather than as a session object.
std::string optional_session(std::optional<LauncherSessionView> view) {
  return view ? session_view_to_json(*view) : std::string("null");
}

// The body of one task command, run on a runtime worker.
void run_task(Command command, Invocation& inv, const DispatchContext& ctx) {
  const AppHandle& app = ctx.app;
  // Rejects and yields null when no AuthState is managed, so the auth commands check it before
  // reading any argument.
  auto auth_or_reject = [&]() -> account::AuthState* {
    if (auto text = missing_state(inv, ctx)) {
      inv.reply->reject(quoted(*text));
      return nullptr;
    }
    return ctx.auth;
  };
  switch (command) {
    case Command::get_install_state:
      return answer(inv, release::get_install_state(app), install_state_reply);
    case Command::install_release: {
      auto url = string_arg(inv, "manifestUrl");
      if (!url) return;
      return answer(inv, release::install_release(app, std::move(*url)));
    }
    case Command::check_for_updates: {
      auto url = string_arg(inv, "manifestUrl");
      if (!url) return;
      return answer(inv, release::check_for_updates(app, std::move(*url)), update_check_reply);
    }
    case Command::launch_game: {
      auto* auth = auth_or_reject();
      if (!auth) return;
      auto language = string_arg(inv, "language");
      if (!language) return;
      return answer(inv, release::launch_game(app, *auth, std::move(*language)));
    }
    case Command::open_install_directory:
      return answer(inv, release::open_install_directory(app));
    case Command::login_launcher: {
      auto* auth = auth_or_reject();
      if (!auth) return;
      auto email = string_arg(inv, "email");
      if (!email) return;
      auto password = string_arg(inv, "password");
      if (!password) return;
      auto remember = bool_arg(inv, "rememberMe");
      if (!remember) return;
      return answer(inv,
                    account::login_launcher(app, *auth, std::move(*email), std::move(*password),
                                            *remember),
                    session_view_reply);
    }
    case Command::get_launcher_session: {
      auto* auth = auth_or_reject();
      if (!auth) return;
      return answer(inv, account::get_launcher_session(app, *auth), optional_session);
    }
    case Command::refresh_launcher_session: {
      auto* auth = auth_or_reject();
      if (!auth) return;
      return answer(inv, account::refresh_launcher_session(*auth), session_view_reply);
    }
    case Command::get_discord_verification_code: {
      auto* auth = auth_or_reject();
      if (!auth) return;
      return answer(inv, account::get_discord_verification_code(*auth), verification_code_reply);
    }
    // Only task commands reach this switch, since the direct ones return earlier in
    // dispatch_command.
    default:
      return;
  }
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

// False only for an unknown name, with inv left untouched; true means the call was taken and is
// answered now or by a worker.
bool dispatch_command(Invocation& inv, const DispatchContext& ctx) {
  auto command = match(inv.name);
  if (!command) return false;
  switch (*command) {
    case Command::sign_out:
      if (auto text = missing_state(inv, ctx)) {
        inv.reply->reject(quoted(*text));
        return true;
      }
      answer(inv, sign_out(ctx.app, *ctx.auth), sign_out_reply);
      return true;
    case Command::open_account_page:
      answer(inv, open_account_page());
      return true;
    case Command::open_discord_page:
      answer(inv, open_discord_page());
      return true;
    case Command::open_discord_verification_channel:
      answer(inv, open_discord_verification_channel());
      return true;
    default:
      break;
  }
  // Without a runtime in the context, the process-wide shared runtime runs the task.
  TaskRuntime& runtime = ctx.runtime ? *ctx.runtime : TaskRuntime::shared();
  // The invocation moves into shared ownership so that the queued lambda and the catch below both
  // reach it; inv is moved from after this line.
  auto call = std::make_shared<Invocation>(std::move(inv));
  try {
    // The lambda holds its own copy of ctx, so the worker does not depend on the caller's context
    // object staying alive.
    runtime.spawn([command = *command, call, ctx] {
      try {
        run_task(command, *call, ctx);
      } catch (const std::exception& e) {
        // Out of memory or threads in the body: the call still gets its one answer.
        call->reply->reject(quoted(std::string("The launcher could not finish this command: ") + e.what()));
      }
    });
  } catch (const std::exception& e) {
    // If spawning throws, the call is rejected here so it still gets an answer.
    call->reply->reject(quoted(std::string("The launcher could not start this command: ") + e.what()));
  }
  return true;
}

}  // namespace launcher::core
