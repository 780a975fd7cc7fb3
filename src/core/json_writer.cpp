// The writer: strings, numbers, general values and the ordered writer.
#include "core/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "core/json_reader.hpp"

namespace launcher::core {

namespace json_detail {

// With no precision given, scientific to_chars yields the shortest text that reads back as the
// same double. For example, 1234.5 is "1.2345e+03": the digits become "12345" (length 5), the
// exponent 3, and point 4, meaning 0.12345 times ten to the 4.
ShortestDigits shortest_digits(double value) {
  ShortestDigits d;
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p != r.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.length++] = *p;
  // Skips the 'e'. The exponent's sign is read next and its digits are accumulated in decimal.
  ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int exponent = 0;
  for (; p != r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  d.point = (negative ? -exponent : exponent) + 1;
  return d;
}

void append_shortest(std::string& out, double value) {
  // Zero is handled here because shortest_digits expects a non-zero value. std::signbit keeps
  // negative zero as "-0.0".
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  const ShortestDigits d = shortest_digits(value);
  if (d.negative) out.push_back('-');
  const char* digits = d.digits;
  const int len = d.length;
  const int kk = d.point;
  // When the point falls at or past the last digit, the number is written as an integer with ".0".
  // For example, 1000 has digits "1" and point 4, giving "1000.0".
  if (kk >= len && kk <= 16) {
    out.append(digits, len);
    out.append(static_cast<std::size_t>(kk - len), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, kk);
    out.push_back('.');
    out.append(digits + kk, len - kk);
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, len);
  } else {
    out.push_back(digits[0]);
    if (len > 1) {
      out.push_back('.');
      out.append(digits + 1, len - 1);
    }
    out.push_back('e');
    char ebuf[8];
    const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, kk - 1);
    out.append(ebuf, static_cast<std::size_t>(er.ptr - ebuf));
  }
}

// A found string as the messages quote it: quotes, backslashes and control
// characters escaped, everything else as it stands (the text is valid UTF-8).
void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
    } else if (c >= 0xE0) {
      len = c < 0xF0 ? 3 : 4;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
          char buf[8];
          auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
          out += "\\u{";
          out.append(buf, static_cast<std::size_t>(r.ptr - buf));
          out += '}';
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
}

}  // namespace json_detail

// Bytes between special bytes are copied as one run; find_special locates each stop.
void json_write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* p = run;; ++p) {
    bool high;
    p = json_detail::find_special(p, end, high);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    out.append(run, static_cast<std::size_t>(p - run));
    // The run restarts just past the escaped byte, so that byte is never copied raw.
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char u[] = {'\\', 'u', '0', '0', lower_hex_digits[c >> 4], lower_hex_digits[c & 15]};
        out.append(u, sizeof u);
      }
    }
  }
  // Copies whatever follows the last special byte, or the whole text when there was none.
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
}

void json_write_double(std::string& out, double value) {
  // JSON has no NaN or infinity, so these are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  json_detail::append_shortest(out, value);
}

void json_write_u64(std::string& out, std::uint64_t value) {
  // 24 bytes is enough for the 20 digits of UINT64_MAX or a sign plus 19 digits.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void json_write_i64(std::string& out, std::int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

std::string json_quoted(std::string_view text) {
  std::string out;
  json_write_string(out, text);
  return out;
}

void json_write_value(std::string& out, const JsonValue& value, JsonKeyOrder order) {
  switch (value.kind) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::Bool: out += value.boolean ? "true" : "false"; return;
    // The number's source text is written verbatim, so "1e2" stays "1e2" instead of being
    // normalized.
    case JsonKind::Number: out += value.text; return;
    case JsonKind::String: json_write_string(out, value.text); return;
    case JsonKind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out.push_back(',');
        json_write_value(out, value.items[i], order);
      }
      out.push_back(']');
      return;
    case JsonKind::Object: {
      std::vector<const JsonMember*> members;
      members.reserve(value.members.size());
      for (const auto& m : value.members) members.push_back(&m);
      // Equal keys keep their order: the members lie in one vector, so their
      // addresses are that order (std::stable_sort's buffer is deprecated
      // under clang with this standard library).
      if (order == JsonKeyOrder::sorted)
        std::sort(members.begin(), members.end(), [](const JsonMember* a, const JsonMember* b) {
          // Keys compare bytewise through std::string::compare. Ties are broken by address, which
          // follows the members' vector order, so duplicate keys keep their read order.
          const int c = a->first.compare(b->first);
          return c < 0 || (c == 0 && std::less<const JsonMember*>{}(a, b));
        });
      out.push_back('{');
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out.push_back(',');
        json_write_string(out, members[i]->first);
        out.push_back(':');
        json_write_value(out, members[i]->second, order);
      }
      out.push_back('}');
      return;
    }
  }
}

void JsonWriter::line_break() {
  // Each level indents two spaces; at depth 0 only the newline is written.
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(2 * depth_), ' ');
}

}  // namespace launcher::core
