#pragma once
// Reads a record by type name, as the record-reader-driver does.
#include <optional>
#include <string>
#include <string_view>

namespace launcher::testing {

// "ok " and the record as compact JSON (every declared key in order, absent
// optionals as null), or "err " and the reader error's text; nullopt for an
// unknown record name.
std::optional<std::string> read_record_line(std::string_view record, std::string_view input);

}  // namespace launcher::testing
