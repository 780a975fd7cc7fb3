/*
 * Each record is declared here once and then read and written by generic code. Each record has a
 * Schema specialization whose `fields` array is built by field<&R::member> or
 * out_field<&R::member>. The member's type picks, at compile time, which Reader or JsonWriter call
 * handles it through read_value and write_value. read_record drives a Reader over either the
 * object form (keys in any order) or the array form (values by position), and write_record emits
 * each declared key in order. read_document and record_json wrap these for a whole input or a
 * whole output text.
 */
#pragma once
// Each record is declared once here: its keys in declaration order with their
// kinds, and for a record read from JSON its type name. One generic reader
// follows the declarations (object form and array form); one generic writer
// gives every declared key in order, absent optionals as null.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/records.hpp"

namespace launcher::core::json_detail {

// Only Required is checked when an object closes, and only Defaulted relaxes the array form; an
// Optional key missing from an object stays at the default that `R out{}` gave it.
enum class Need {
  Required,   // missing from an object: "missing field"
  Optional,   // missing from an object: absent; still needed in the array form
  Defaulted,  // may be missing from an object and left out at an array's end
};

// `read` and `write` are function pointers filled from captureless lambdas, so every field of one
// record has the same type and they fit in a single std::array.
template <class R>
struct Field {
  std::string_view key;
  Need need;
  bool (*read)(Reader&, R&);
  void (*write)(JsonWriter&, const R&);
};

// A key of a record that is only written.
template <class R>
struct OutField {
  std::string_view key;
  void (*write)(JsonWriter&, const R&);
};

template <class R>
struct Schema;

// Lets read_value and write_value tell std::optional members apart, so that null maps to an empty
// optional.
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class R>
bool read_record(Reader& r, R& out);
template <class R>
void write_record(JsonWriter& out, const R& record);

// The member's type selects the call at compile time. Any type not listed is taken to be a nested
// record and needs its own Schema. double has no branch here, so a double member can only be used
// through out_field.
template <class T>
bool read_value(Reader& r, T& out) {
  if constexpr (is_optional<T>) {
    if (r.peek_ws() == 'n') {
      r.eat();
      // The optional is reset before "ull" is checked, so on a failed literal it is left empty
      // rather than holding an earlier value.
      out.reset();
      return r.ident("ull");
    }
    // Any other first character means a value is present: it is constructed in place and read as
    // the inner type.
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

// Both unsigned widths go through u64. An empty optional is written as null, so every declared key
// appears in the output.
template <class T>
void write_value(JsonWriter& out, const T& value) {
  if constexpr (is_optional<T>) {
    if (value)
      write_value(out, *value);
    else
      out.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
    out.u64(value);
  } else if constexpr (std::is_same_v<T, double>) {
    out.number(value);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    out.begin_array();
    for (const auto& text : value) out.string(text);
    out.end_array();
  } else {
    write_record(out, value);
  }
}

// Only declared, never defined: it is used inside decltype to recover the class from a member
// pointer, e.g. &Artifact::url gives Artifact.
template <class C, class T>
C class_of(T C::*);

// Keys are ASCII letters, digits and '_', so the writer never escapes them.
constexpr std::string_view plain_key(std::string_view key) {
  for (const char c : key)
    if (!is_ascii_alnum(c) && c != '_') throw "a record key is a plain name";
  return key;
}

// field<&Record::member>("key"): the member's kind follows from its type.
template <auto Member>
constexpr auto field(std::string_view key, Need need = Need::Required) {
  using R = decltype(class_of(Member));
  // The returned lambdas reach the member through `record.*Member`, so the same Field works for
  // any instance of R.
  key = plain_key(key);
  return Field<R>{
      key,
      need,
      [](Reader& r, R& record) { return read_value(r, record.*Member); },
      [](JsonWriter& out, const R& record) { write_value(out, record.*Member); },
  };
}

// out_field<&Record::member>("key"), for a record that is only written.
template <auto Member>
constexpr auto out_field(std::string_view key) {
  using R = decltype(class_of(Member));
  key = plain_key(key);
  return OutField<R>{key, [](JsonWriter& out, const R& record) { write_value(out, record.*Member); }};
}

// `name` is used only in read_record's length and type errors, as in "invalid length 2, expected
// struct Artifact with 4 elements".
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
  // With Need::Optional each platform may be missing from an object, but in the array form all
  // three positions must still be given, null where absent.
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
  // Because the three Defaulted fields come last, the array form may stop after discord_verified,
  // e.g. [true]. The rest keep their value-initialized defaults.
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

// What the launcher writes and never reads.

template <>
struct Schema<DownloadProgress> {
  // Written-only schemas have no `name`, since only read_record uses it.
  static constexpr std::array fields{
      out_field<&DownloadProgress::stage>("stage"),
      out_field<&DownloadProgress::message>("message"),
      out_field<&DownloadProgress::downloadedBytes>("downloadedBytes"),
      out_field<&DownloadProgress::totalBytes>("totalBytes"),
      out_field<&DownloadProgress::percent>("percent"),
  };
};

template <>
struct Schema<InstallState> {
  static constexpr std::array fields{
      out_field<&InstallState::installed>("installed"),
      out_field<&InstallState::installedVersion>("installedVersion"),
      out_field<&InstallState::installDirectory>("installDirectory"),
  };
};

template <>
struct Schema<UpdateCheckResult> {
  static constexpr std::array fields{
      out_field<&UpdateCheckResult::version>("version"),
      out_field<&UpdateCheckResult::channel>("channel"),
      out_field<&UpdateCheckResult::publishedAt>("publishedAt"),
      out_field<&UpdateCheckResult::serverName>("serverName"),
      out_field<&UpdateCheckResult::releaseNotes>("releaseNotes"),
      out_field<&UpdateCheckResult::downloadBytes>("downloadBytes"),
      out_field<&UpdateCheckResult::updateAvailable>("updateAvailable"),
  };
};

template <>
struct Schema<SignOutResult> {
  static constexpr std::array fields{
      out_field<&SignOutResult::removedSavedLogins>("removedSavedLogins"),
      out_field<&SignOutResult::launcherSessionCleared>("launcherSessionCleared"),
  };
};

template <>
struct Schema<LauncherSessionView> {
  static constexpr std::array fields{
      out_field<&LauncherSessionView::email>("email"),
      out_field<&LauncherSessionView::username>("username"),
      out_field<&LauncherSessionView::discordVerified>("discordVerified"),
      out_field<&LauncherSessionView::level>("level"),
      out_field<&LauncherSessionView::remembered>("remembered"),
  };
};

template <>
struct Schema<VerificationCodeView> {
  static constexpr std::array fields{
      out_field<&VerificationCodeView::verified>("verified"),
      out_field<&VerificationCodeView::code>("code"),
      out_field<&VerificationCodeView::expiresIn>("expiresIn"),
  };
};

// `seen` keeps one bit per field, which is why there can be at most 32 fields. enter() and leave()
// bracket the object or array.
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
      // An unknown key is accepted: its colon and value are skipped and the loop goes on.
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
      // The bit is set before the value is read. A second occurrence of a key is therefore refused
      // even if the first value failed partway, though in that case the read has already returned
      // false.
      if (!r.colon() || !fields[i].read(r, out)) return false;
    }
    r.leave();
    if (!r.end_map()) return false;
    // Required fields are checked only after the closing brace has been read. For example,
    // Artifact {"url":"u","sha256":"h"} fails with "missing field `sizeBytes`".
    for (std::size_t i = 0; i < count; ++i)
      if (fields[i].need == Need::Required && !(seen & (1u << i)))
        return r.fail("missing field `" + std::string(fields[i].key) + "`");
    return true;
  }
  if (c == '[') {
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    // Values are matched to fields by position. If the array ends at position i, a Defaulted field
    // is skipped and the loop tries the next one. Otherwise the closing bracket is consumed and
    // the length error names i, e.g. Artifact ["u","h"] gives "invalid length 2".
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
      return r.fail("invalid length " + std::to_string(i) + ", expected " + std::string(Schema<R>::name) +
                    " with " + std::to_string(count) + " elements");
    }
    r.leave();
    return r.end_seq();
  }
  // Anything other than '{' or '[' is refused as the wrong type, naming the record.
  return r.invalid_type(Schema<R>::name);
}

// The output is always an object, even though the reader also accepts the array form. Every key is
// written in declaration order.
template <class R>
void write_record(JsonWriter& out, const R& record) {
  constexpr auto& fields = Schema<R>::fields;
  out.begin_object();
  // Unrolled, so that each field's writer is called directly.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((out.plain_key(fields[I].key), fields[I].write(out, record)), ...);
  }(std::make_index_sequence<fields.size()>());
  out.end_object();
}

// The record appended to `out`, compact.
template <class R>
void write_record(std::string& out, const R& record) {
  // The existing text is moved into the writer and moved back by take(), so appending costs no
  // copy. The fresh writer starts with no pending comma, so the record's '{' follows the old text
  // directly.
  JsonWriter writer(std::move(out));
  write_record(writer, record);
  out = writer.take();
}

template <class R>
std::string record_json(const R& record, JsonLayout layout = JsonLayout::compact) {
  JsonWriter writer(layout);
  // 128 bytes is only a first reservation; the string grows past it as needed.
  writer.reserve(128);
  write_record(writer, record);
  return writer.take();
}

// A whole input holding one record and nothing after it.
template <class R>
std::expected<R, JsonError> read_document(std::string_view input) {
  // `R out{}` value-initializes every member, so Defaulted and missing Optional fields keep those
  // values. finish() refuses anything after the record.
  Reader r(input);
  R out{};
  if (read_record(r, out) && r.finish()) return out;
  return std::unexpected(r.take_error());
}

}  // namespace launcher::core::json_detail
