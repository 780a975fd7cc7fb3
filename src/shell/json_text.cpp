#include "shell/json_text.hpp"

namespace launcher::shell {
namespace {

void write_value(std::string& out, const core::JsonValue& v) {
  switch (v.kind) {
    case core::JsonKind::Null: out += "null"; break;
    case core::JsonKind::Bool: out += v.boolean ? "true" : "false"; break;
    case core::JsonKind::Number: out += v.text; break;
    case core::JsonKind::String: core::json_write_string(out, v.text); break;
    case core::JsonKind::Array:
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        write_value(out, v.items[i]);
      }
      out += ']';
      break;
    case core::JsonKind::Object:
      out += '{';
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        core::json_write_string(out, v.members[i].first);
        out += ':';
        write_value(out, v.members[i].second);
      }
      out += '}';
      break;
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  core::json_write_string(out, text);
  return out;
}

std::string json_text(const core::JsonValue& value) {
  std::string out;
  write_value(out, value);
  return out;
}

}  // namespace launcher::shell
