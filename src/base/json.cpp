#include "base/json.h"

#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace plappino {
namespace {

struct DuplicateKey {
  std::string key;
};

}  // namespace

std::expected<Json, JsonError> parse_strict(std::string_view text) {
  // The library would skip a byte-order mark silently; a record never has one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(JsonError{"byte-order mark"});
  std::vector<std::set<std::string>> open_objects;
  auto check_keys = [&open_objects](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get_ref<const std::string&>()).second)
          throw DuplicateKey{parsed.get<std::string>()};
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), check_keys, true, false);
  } catch (const DuplicateKey& dup) {
    return std::unexpected(JsonError{"duplicate key \"" + dup.key + "\""});
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(JsonError{e.what()});
  }
}

const char* field_error_name(FieldError e) {
  switch (e) {
    case FieldError::absent: return "absent";
    case FieldError::null: return "null";
    case FieldError::wrong_type: return "wrong type";
    case FieldError::out_of_range: return "out of range";
  }
  return "?";
}

Field<const Json*> get_value(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return std::unexpected(FieldError::absent);
  auto it = obj.find(key);
  if (it == obj.end()) return std::unexpected(FieldError::absent);
  if (it->is_null()) return std::unexpected(FieldError::null);
  return &*it;
}

namespace {

template <class T>
Field<T> read_field(const Json& obj, std::string_view key, Field<T> (*as)(const Json&)) {
  auto v = get_value(obj, key);
  if (!v) return std::unexpected(v.error());
  return as(**v);
}

template <class Unsigned>
Field<Unsigned> as_unsigned(const Json& v) {
  if (v.is_null()) return std::unexpected(FieldError::null);
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<Unsigned>::max()) return std::unexpected(FieldError::out_of_range);
    return static_cast<Unsigned>(n);
  }
  if (v.is_number_integer()) {  // signed: only reached for negative numbers and -0
    auto n = v.get<std::int64_t>();
    if (n < 0) return std::unexpected(FieldError::out_of_range);
    return static_cast<Unsigned>(n);
  }
  return std::unexpected(FieldError::wrong_type);
}

}  // namespace

Field<std::string> as_string(const Json& v) {
  if (v.is_null()) return std::unexpected(FieldError::null);
  if (!v.is_string()) return std::unexpected(FieldError::wrong_type);
  return v.get<std::string>();
}

Field<bool> as_bool(const Json& v) {
  if (v.is_null()) return std::unexpected(FieldError::null);
  if (!v.is_boolean()) return std::unexpected(FieldError::wrong_type);
  return v.get<bool>();
}

Field<std::uint32_t> as_u32(const Json& v) { return as_unsigned<std::uint32_t>(v); }
Field<std::uint64_t> as_u64(const Json& v) { return as_unsigned<std::uint64_t>(v); }

Field<std::int64_t> as_i64(const Json& v) {
  if (v.is_null()) return std::unexpected(FieldError::null);
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(FieldError::out_of_range);
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::unexpected(FieldError::wrong_type);
}

Field<double> as_f64(const Json& v) {
  if (v.is_null()) return std::unexpected(FieldError::null);
  if (!v.is_number()) return std::unexpected(FieldError::wrong_type);
  double d = v.get<double>();
  if (!std::isfinite(d)) return std::unexpected(FieldError::out_of_range);
  return d;
}

Field<std::string> get_string(const Json& obj, std::string_view key) { return read_field(obj, key, &as_string); }
Field<bool> get_bool(const Json& obj, std::string_view key) { return read_field(obj, key, &as_bool); }
Field<std::uint32_t> get_u32(const Json& obj, std::string_view key) { return read_field(obj, key, &as_u32); }
Field<std::uint64_t> get_u64(const Json& obj, std::string_view key) { return read_field(obj, key, &as_u64); }
Field<std::int64_t> get_i64(const Json& obj, std::string_view key) { return read_field(obj, key, &as_i64); }
Field<double> get_f64(const Json& obj, std::string_view key) { return read_field(obj, key, &as_f64); }

Field<std::vector<std::string>> get_string_list(const Json& obj, std::string_view key) {
  auto v = get_value(obj, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return std::unexpected(FieldError::wrong_type);
  std::vector<std::string> out;
  out.reserve((*v)->size());
  for (const auto& item : **v) {
    if (!item.is_string()) return std::unexpected(FieldError::wrong_type);
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string write_pretty(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string write_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace plappino
