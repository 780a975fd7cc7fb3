// Every record reader, chosen by the input's first byte (the rest is the
// input): it gives a record or one error whose position lies inside the
// input. A record written out (the generic compact writer, and the record's
// own writer where it has one) reads back to the same record.
#include <string>
#include <string_view>

#include "core/record_schema.hpp"
#include "core/records.hpp"
#include "fuzz/check.hpp"

namespace {

using namespace launcher::core;
using launcher::fuzz::position_inside;

template <class R>
std::string compact(const R& record) {
  std::string out;
  json_detail::write_record(out, record);
  return out;
}

template <class R>
void check(std::expected<R, JsonError> (*read)(std::string_view), std::string_view input,
           std::string (*writer)(const R&) = nullptr) {
  auto record = read(input);
  if (!record) {
    const JsonError& e = record.error();
    FUZZ_CHECK(!e.message.empty());
    FUZZ_CHECK(position_inside(input, e.line, e.column));
    return;
  }
  const std::string once = compact(*record);
  auto again = read(once);
  FUZZ_CHECK(again && compact(*again) == once);
  if (writer) {
    auto back = read(writer(*record));
    FUZZ_CHECK(back && compact(*back) == once);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input = launcher::fuzz::bytes(data + 1, size - 1);
  switch (data[0] % 6) {  // '0' to '5' in the seeds
    case 0: check<ReleaseManifest>(release_manifest_from_json, input); break;
    case 1: check<InstalledRecord>(installed_record_from_json, input, installed_record_to_json); break;
    case 2:
      check<PersistedLauncherSession>(persisted_session_from_json, input, persisted_session_to_json);
      break;
    case 3: check<AuthResponse>(auth_response_from_json, input); break;
    case 4: check<AccountResponse>(account_response_from_json, input); break;
    case 5: check<VerificationCodeResponse>(verification_code_response_from_json, input); break;
  }
  return 0;
}
