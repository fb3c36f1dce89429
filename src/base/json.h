#pragma once
// Strict JSON for stored records and server answers.
//
// Reading is strict: exactly one value, no byte-order mark, valid UTF-8,
// no key twice in one object (at any depth), nothing but white space after
// the value. Field readers never coerce: 7.5 is not a u32, "1" is not a
// number, -1 is not a u64.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace plappino {

using Json = nlohmann::ordered_json;

// Why a whole document could not be read; `text` is a technical
// description (for logs and tests), never shown to the person.
struct JsonError {
  std::string text;
};

// Every reader of outside text goes through one parser. Besides the rules
// above, it refuses a document holding a NUL byte anywhere and one nested
// deeper than this many arrays and objects, so no later walk over a value
// (copy, write, compare) can run out of stack.
inline constexpr int kMaxJsonDepth = 256;

std::expected<Json, JsonError> parse_strict(std::string_view text);

// A key that occurs more than once in one object: `object_place` is that
// object's JSON pointer in the parsed value ("" for the top, "/a/0").
struct RepeatedKey {
  std::string object_place;
  std::string key;
};

// Like parse_strict, but a repeated key does not refuse the document: the
// later value is kept and each repetition is listed in `repeats`.
std::expected<Json, JsonError> parse_allowing_repeats(std::string_view text,
                                                      std::vector<RepeatedKey>& repeats);

// Why one field could not be read.
enum class FieldError { absent, null, wrong_type, out_of_range };
const char* field_error_name(FieldError e);

template <class T>
using Field = std::expected<T, FieldError>;

// `obj` must be an object; anything else reads as absent for every key.
Field<const Json*> get_value(const Json& obj, std::string_view key);
Field<std::string> get_string(const Json& obj, std::string_view key);
Field<bool> get_bool(const Json& obj, std::string_view key);
Field<std::uint32_t> get_u32(const Json& obj, std::string_view key);
Field<std::uint64_t> get_u64(const Json& obj, std::string_view key);
Field<std::int64_t> get_i64(const Json& obj, std::string_view key);
// Any JSON number (integer or not); always finite.
Field<double> get_f64(const Json& obj, std::string_view key);
// A list whose every element is a string.
Field<std::vector<std::string>> get_string_list(const Json& obj, std::string_view key);

// The same readers on a value itself (for list elements).
Field<std::string> as_string(const Json& v);
Field<bool> as_bool(const Json& v);
Field<std::uint32_t> as_u32(const Json& v);
Field<std::uint64_t> as_u64(const Json& v);
Field<std::int64_t> as_i64(const Json& v);
Field<double> as_f64(const Json& v);

// Absent and null both read as "no value"; other failures stay failures.
template <class T>
Field<std::optional<T>> optional_field(Field<T> f) {
  if (f) return std::optional<T>(std::move(*f));
  if (f.error() == FieldError::absent || f.error() == FieldError::null)
    return std::optional<T>();
  return std::unexpected(f.error());
}

// Absent reads as `fallback`; null and other failures stay failures.
template <class T>
Field<T> or_default(Field<T> f, T fallback) {
  if (!f && f.error() == FieldError::absent) return fallback;
  return f;
}

// Two-space indented layout, keys in insertion order, UTF-8 as is, no
// trailing line break.
std::string write_pretty(const Json& value);
// No white space at all.
std::string write_compact(const Json& value);

}  // namespace plappino
