// The general JSON value reader and writer: a value written out (in either
// key order) parses again to the same value; a refusal names a place inside
// the input. The strings it gives are valid UTF-8.
#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/utf8.hpp"
#include "fuzz/check.hpp"

namespace {

using namespace launcher::core;

// Every string and key the reader gives is valid UTF-8.
bool valid_text(const JsonValue& v) {
  if (v.kind == JsonKind::String && !is_valid_utf8(v.text)) return false;
  for (const auto& item : v.items)
    if (!valid_text(item)) return false;
  for (const auto& m : v.members)
    if (!is_valid_utf8(m.first) || !valid_text(m.second)) return false;
  return true;
}

bool same(const JsonValue& a, const JsonValue& b, bool sorted_b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text || a.items.size() != b.items.size() ||
      a.members.size() != b.members.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!same(a.items[i], b.items[i], sorted_b)) return false;
  // `b` came from the sorted writer: compare against a's members in that order.
  std::vector<std::size_t> order(a.members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (sorted_b)
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {  // stable
      return std::tie(a.members[x].first, x) < std::tie(a.members[y].first, y);
    });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& m = a.members[order[i]];
    if (m.first != b.members[i].first || !same(m.second, b.members[i].second, sorted_b)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = launcher::fuzz::bytes(data, size);
  auto value = parse_json(input);
  if (!value) {
    FUZZ_CHECK(!value.error().message.empty());
    FUZZ_CHECK(launcher::fuzz::position_inside(input, value.error().line, value.error().column));
    return 0;
  }
  FUZZ_CHECK(valid_text(*value));
  for (JsonKeyOrder order : {JsonKeyOrder::as_read, JsonKeyOrder::sorted}) {
    std::string written;
    json_write_value(written, *value, order);
    auto again = parse_json(written);
    FUZZ_CHECK(again);
    FUZZ_CHECK(same(*value, *again, order == JsonKeyOrder::sorted));
    std::string twice;
    json_write_value(twice, *again, order);
    FUZZ_CHECK(twice == written);
  }
  return 0;
}
