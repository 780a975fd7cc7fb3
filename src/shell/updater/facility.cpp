/*
 * Builds the "updater" facility with two commands, check and download_and_install, that share one
 * immutable Settings through a shared pointer held by every spawned task. Creating the facility
 * also spawns a cleanup of leftover installers. "check" fetches the manifest on the runtime, then
 * hops to the main thread to store any found Update in the app's resource table and answers with
 * its rid. "download_and_install" takes that rid back, so a check must come first. It then runs
 * download, verify and install on the runtime and streams Started, Progress and Finished events to
 * the page's channel.
 */
#include "shell/updater/facility.hpp"

#include <memory>

#include "core/command_call.hpp"
#include "core/json_writer.hpp"
#include "core/task_runtime.hpp"
#include "shell/main_queue.hpp"
#include "shell/process_facility.hpp"
#include "shell/updater/install.hpp"
#include "shell/updater/manifest.hpp"

namespace launcher::shell::updater {
namespace {

// Wraps the Update so it can sit in the app's resource table as a shared pointer and be cast back
// by download_and_install.
struct HeldUpdate {
  Update update;
};

// An absent value means no timeout; larger values are clamped to INT32_MAX milliseconds, so
// 5000000000 becomes 2147483647 ms.
Timeout timeout_of(std::optional<std::uint64_t> ms) {
  if (!ms) return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(*ms, INT32_MAX)));
}

// A download event for the page's channel: {"event":NAME}, or with
// "data":{KEY:COUNT}, the count null when unknown.
std::string event_json(std::string_view name) {
  return core::JsonWriter().begin_object().key("event").string(name).end_object().take();
}

// For example ("Progress", "chunkLength", 512) gives
// {"event":"Progress","data":{"chunkLength":512}}, and an absent count writes null in place of the
// number.
std::string event_json(std::string_view name, std::string_view key, std::optional<std::uint64_t> count) {
  core::JsonWriter out;
  out.begin_object().key("event").string(name).key("data").begin_object().key(key);
  if (count)
    out.u64(*count);
  else
    out.null();
  return out.end_object().end_object().take();
}

}  // namespace

// Each configured text is copied into an owned string, so the Settings stays valid independently
// of the config object.
Settings built_in_settings(const config::UpdaterConfig& config, const core::Context& context) {
  Settings s;
  s.endpoint = std::string(config.endpoint);
  s.pubkey = std::string(config.pubkey);
  s.windows_install_mode = std::string(config.windows_install_mode);
  s.running_version = std::string(config::version);
  s.executable = executable_path();
  s.proxies = context.proxies;
  s.faults = context.faults;
  return s;
}

Facility facility(Settings made, core::TaskRuntime& runtime) {
  // One const copy is shared by every task and closure below, so it lives as long as the longest
  // of them.
  auto settings = std::make_shared<const Settings>(std::move(made));
  Facility f{"updater", {}};
  // The installer a past update started has ended by now, or ends later.
  runtime.spawn([settings] {
    // Any failure here is swallowed; the leftovers stay until the next start tries again.
    try {
      remove_leftover_installers(*settings);
    } catch (...) {
      // Left for the next start.
    }
  });

  f.commands.push_back({"check", [settings, &runtime](ShellCall& call) {
                          auto timeout = call.optional_u64("timeout");
                          // An empty outer result ends the command without a reply from here; the
                          // inner optional is the timeout itself.
                          if (!timeout) return;
                          App* app = &call.app;
                          runtime.spawn([settings, app, timeout = timeout_of(*timeout),
                                         reply = std::shared_ptr<core::ReplyChannel>(std::move(call.reply))] {
                            core::answer_at_task_edge(*reply, [&] {
                              auto found = check(*settings, timeout);
                              if (!found) return reply->reject(core::json_quoted(found.error().message));
                              // An empty optional from check means no newer launcher, answered as
                              // JSON null.
                              if (!*found) return reply->resolve("null");
                              // The resource table belongs to the main thread.
                              post_to_main([app, update = std::move(**found), reply]() mutable {
                                // The table keeps the update alive until the page releases the rid
                                // returned below.
                                auto held = std::make_shared<HeldUpdate>(HeldUpdate{std::move(update)});
                                std::uint32_t rid = app->resources().add(held);
                                reply->resolve(update_json(held->update, rid));
                              });
                            });
                          });
                        }});

  f.commands.push_back(
      {"download_and_install", [settings, &runtime](ShellCall& call) {
         auto rid = call.u64_arg("rid");
         if (!rid) return;
         auto timeout = call.optional_u64("timeout");
         if (!timeout) return;
         auto channel = call.channel_arg("onEvent");
         if (!channel) return;
         // A rid above UINT32_MAX cannot name a resource, so it is treated as missing rather than
         // truncated: 4294967296 would otherwise become 0.
         auto held = *rid <= UINT32_MAX ? std::static_pointer_cast<HeldUpdate>(
                                              call.app.resources().get(static_cast<std::uint32_t>(*rid)))
                                        : nullptr;
         if (!held) return call.reject(invalid_resource_text(*rid));
         runtime.spawn([settings, held, channel = *channel, timeout = timeout_of(*timeout),
                        reply = std::shared_ptr<core::ReplyChannel>(std::move(call.reply))]() mutable {
           // The handlers capture the channel by reference, which holds because
           // download_and_install runs to completion inside this same task.
           DownloadEvents events{
               [&](std::optional<std::uint64_t> length) {
                 channel.send(event_json("Started", "contentLength", length));
               },
               [&](std::size_t chunk) { channel.send(event_json("Progress", "chunkLength", chunk)); },
               [&] { channel.send(event_json("Finished")); }};
           core::answer_at_task_edge(*reply, [&] {
             // The shared HeldUpdate keeps the Update alive for the whole install, even if its rid
             // is released meanwhile.
             auto done = download_and_install(*settings, held->update, timeout, events);
             if (!done) return reply->reject(core::json_quoted(done.error().message));
             // An installer target ends the process inside install on success, so only a failure
             // or an executable replacement reaches this point.
             reply->resolve("null");
           });
         });
       }});
  return f;
}

}  // namespace launcher::shell::updater
