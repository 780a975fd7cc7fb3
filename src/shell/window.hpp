#pragma once
// The GTK window with its WebKitGTK web view, serving the page from the
// internal origin and carrying the command bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace launcher::shell {

inline constexpr std::string_view page_scheme = "tarqvelmora";
inline constexpr std::string_view page_origin = "tarqvelmora://localhost";

// True for addresses inside the internal page origin.
bool is_internal_address(std::string_view uri);

class WebWindow {
 public:
  WebWindow(App& app, const AppContext& context);
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;
  ~WebWindow();

  std::string_view label() const { return label_; }
  GtkWindow* gtk() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const std::string& token() const { return token_; }
  bool shows_internal_origin() const;

  // Queues a callback call for the page; calls are flushed in order, batched.
  void deliver(std::uint64_t callback_id, std::string payload_json);

  // Adds a script (test builds only) the same way the bridge is added.
  void add_user_script(std::string_view source, bool at_document_end);

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean flush(gpointer self);

  App& app_;
  std::string label_;
  std::shared_ptr<const PageFiles> pages_;
  std::string token_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::string outbox_;
  bool flush_scheduled_ = false;
};

}  // namespace launcher::shell
