#pragma once
// Each record read from JSON is declared once here: its type name and its
// keys in declaration order with their kinds. One generic reader follows the
// declarations (object form and array form); a generic compact writer gives
// every declared key in order, absent optionals as null.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_reader.hpp"
#include "core/records.hpp"

namespace launcher::core::json_detail {

enum class Need {
  Required,   // missing from an object: "missing field"
  Optional,   // missing from an object: absent; still needed in the array form
  Defaulted,  // may be missing from an object and left out at an array's end
};

template <class R>
struct Field {
  std::string_view key;
  Need need;
  bool (*read)(Reader&, R&);
  void (*write)(std::string&, const R&);
};

template <class R>
struct Schema;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class R>
bool read_record(Reader& r, R& out);
template <class R>
void write_record(std::string& out, const R& record);

template <class T>
bool read_value(Reader& r, T& out) {
  if constexpr (is_optional<T>) {
    if (r.peek_ws() == 'n') {
      r.eat();
      out.reset();
      return r.ident("ull");
    }
    return read_value(r, out.emplace());
  } else if constexpr (std::is_same_v<T, std::string>) {
    return r.read_text(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return r.read_bool(out);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return r.read_u32(out);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return r.read_u64(out);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return r.read_text_list(out);
  } else {
    return read_record(r, out);
  }
}

template <class T>
void write_value(std::string& out, const T& value) {
  if constexpr (is_optional<T>) {
    if (value)
      write_value(out, *value);
    else
      out += "null";
  } else if constexpr (std::is_same_v<T, std::string>) {
    json_write_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
    json_write_u64(out, value);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out.push_back(',');
      json_write_string(out, value[i]);
    }
    out.push_back(']');
  } else {
    write_record(out, value);
  }
}

template <class C, class T>
C class_of(T C::*);

// field<&Record::member>("key"): the member's kind follows from its type.
template <auto Member>
constexpr auto field(std::string_view key, Need need = Need::Required) {
  using R = decltype(class_of(Member));
  return Field<R>{
      key,
      need,
      [](Reader& r, R& record) { return read_value(r, record.*Member); },
      [](std::string& out, const R& record) { write_value(out, record.*Member); },
  };
}

template <>
struct Schema<Artifact> {
  static constexpr std::string_view name = "struct Artifact";
  static constexpr std::array fields{
      field<&Artifact::url>("url"),
      field<&Artifact::sha256>("sha256"),
      field<&Artifact::sizeBytes>("sizeBytes"),
      field<&Artifact::fileName>("fileName"),
  };
};

template <>
struct Schema<RuntimeArtifacts> {
  static constexpr std::string_view name = "struct RuntimeArtifacts";
  static constexpr std::array fields{
      field<&RuntimeArtifacts::windows>("windows", Need::Optional),
      field<&RuntimeArtifacts::macos>("macos", Need::Optional),
      field<&RuntimeArtifacts::linux>("linux", Need::Optional),
  };
};

template <>
struct Schema<ReleaseManifest> {
  static constexpr std::string_view name = "struct ReleaseManifest";
  static constexpr std::array fields{
      field<&ReleaseManifest::schemaVersion>("schemaVersion"),
      field<&ReleaseManifest::channel>("channel"),
      field<&ReleaseManifest::version>("version"),
      field<&ReleaseManifest::publishedAt>("publishedAt"),
      field<&ReleaseManifest::serverName>("serverName"),
      field<&ReleaseManifest::releaseNotes>("releaseNotes"),
      field<&ReleaseManifest::client>("client"),
      field<&ReleaseManifest::runtimes>("runtimes"),
  };
};

template <>
struct Schema<InstalledRecord> {
  static constexpr std::string_view name = "struct InstalledRecord";
  static constexpr std::array fields{
      field<&InstalledRecord::version>("version"),
      field<&InstalledRecord::clientFile>("clientFile"),
      field<&InstalledRecord::clientSha256>("clientSha256"),
      field<&InstalledRecord::runtimeFile>("runtimeFile"),
      field<&InstalledRecord::runtimeSha256>("runtimeSha256"),
  };
};

template <>
struct Schema<PersistedLauncherSession> {
  static constexpr std::string_view name = "struct PersistedLauncherSession";
  static constexpr std::array fields{
      field<&PersistedLauncherSession::email>("email"),
      field<&PersistedLauncherSession::username>("username"),
      field<&PersistedLauncherSession::protectedToken>("protectedToken"),
  };
};

template <>
struct Schema<AuthResponse> {
  static constexpr std::string_view name = "struct AuthResponse";
  static constexpr std::array fields{
      field<&AuthResponse::token>("token"),
      field<&AuthResponse::email>("email"),
      field<&AuthResponse::username>("username"),
  };
};

template <>
struct Schema<AccountResponse> {
  static constexpr std::string_view name = "struct AccountResponse";
  static constexpr std::array fields{
      field<&AccountResponse::discord_verified>("discord_verified"),
      field<&AccountResponse::email>("email", Need::Defaulted),
      field<&AccountResponse::level>("level", Need::Defaulted),
      field<&AccountResponse::username>("username", Need::Defaulted),
  };
};

template <>
struct Schema<VerificationCodeResponse> {
  static constexpr std::string_view name = "struct VerificationCodeResponse";
  static constexpr std::array fields{
      field<&VerificationCodeResponse::verified>("verified", Need::Defaulted),
      field<&VerificationCodeResponse::code>("code", Need::Optional),
      field<&VerificationCodeResponse::expiresIn>("expiresIn", Need::Optional),
  };
};

template <class R>
bool read_record(Reader& r, R& out) {
  constexpr auto& fields = Schema<R>::fields;
  constexpr std::size_t count = fields.size();
  static_assert(count <= 32);
  const int c = r.peek_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  if (c == '{') {
    if (!r.enter()) return false;
    r.eat();
    std::uint32_t seen = 0;
    bool first = true;
    for (;;) {
      const int s = r.map_next(first);
      if (s < 0) return false;
      if (s == 0) break;
      std::string_view key;
      if (!r.key(key)) return false;
      std::size_t i = 0;
      while (i < count && fields[i].key != key) ++i;
      if (i == count) {
        if (!r.colon() || !r.skip_value()) return false;
        continue;
      }
      if (seen & (1u << i)) {
        // Refused before the value is looked at.
        r.peek_ws();
        return r.fail("duplicate field `" + std::string(key) + "`");
      }
      seen |= 1u << i;
      if (!r.colon() || !fields[i].read(r, out)) return false;
    }
    r.leave();
    if (!r.end_map()) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (fields[i].need == Need::Required && !(seen & (1u << i)))
        return r.fail("missing field `" + std::string(fields[i].key) + "`");
    return true;
  }
  if (c == '[') {
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
      const int s = r.seq_next(first);
      if (s < 0) return false;
      if (s > 0) {
        if (!fields[i].read(r, out)) return false;
        continue;
      }
      if (fields[i].need == Need::Defaulted) continue;
      r.leave();
      if (!r.end_seq()) return false;
      return r.fail("invalid length " + std::to_string(i) + ", expected " +
                    std::string(Schema<R>::name) + " with " + std::to_string(count) +
                    " elements");
    }
    r.leave();
    return r.end_seq();
  }
  return r.invalid_type(Schema<R>::name);
}

template <class R>
void write_record(std::string& out, const R& record) {
  out.push_back('{');
  bool first = true;
  for (const auto& f : Schema<R>::fields) {
    if (!first) out.push_back(',');
    first = false;
    json_write_string(out, f.key);
    out.push_back(':');
    f.write(out, record);
  }
  out.push_back('}');
}

// A whole input holding one record and nothing after it.
template <class R>
std::expected<R, JsonError> read_document(std::string_view input) {
  Reader r(input);
  R out{};
  if (read_record(r, out) && r.finish()) return out;
  return std::unexpected(r.take_error());
}

}  // namespace launcher::core::json_detail
