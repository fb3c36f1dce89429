/*
 * Turns JSON text into a value tree under strict rules, reads typed fields out of such a tree and
 * writes trees back as text. Both public parse functions go through parse_document, which feeds
 * the library's parser events to a DocumentWalk; the walk refuses a document by throwing Refusal,
 * and parse_document turns that and the library's own exceptions into a JsonError. The get_
 * readers for single values look the key up with get_value and pass what they find to the matching
 * as_ reader, so a mismatch comes back as a FieldError.
 */
#include "base/json.h"

#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace plappino {
namespace {

struct Refusal {
  std::string text;
};

// JSON pointer escaping of one reference token.
std::string pointer_token(std::string_view token) {
  std::string out;
  // Going character by character keeps the escapes from being escaped again: "~/" becomes "~0~1".
  for (char c : token) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// Follows the parser's events to know where each value sits, refuses depth
// beyond the limit and, unless `repeats` collects them, repeated keys.
class DocumentWalk {
 public:
  explicit DocumentWalk(std::vector<RepeatedKey>* repeats) : repeats_(repeats) {}

  bool on_event(int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // The library reports depth 0 for the outermost value, so depths 0 to 255 pass and the
        // 257th level is refused before it is opened.
        if (depth >= kMaxJsonDepth) throw Refusal{"nesting deeper than " + std::to_string(kMaxJsonDepth)};
        // next_child_token reads and advances the parent, so it has to run before the new entry
        // becomes the innermost one.
        open_.push_back(Open{event == Json::parse_event_t::array_start, next_child_token(), {}, {}, 0});
        break;
      case Json::parse_event_t::key: {
        Open& object = open_.back();
        object.key = parsed.get_ref<const std::string&>();
        if (!object.seen.insert(object.key).second) {
          if (repeats_ == nullptr) throw Refusal{"duplicate key \"" + object.key + "\""};
          // For a second "gone" at the top this drops the entries at "/gone" and below; the repeat
          // itself is then recorded with the place "".
          forget_repeats_inside(place() + "/" + pointer_token(object.key));
          repeats_->push_back(RepeatedKey{place(), object.key});
        }
        break;
      }
      case Json::parse_event_t::value:
        // Called for its side effect: a scalar in an array uses up an index too, so in [0,{}] the
        // object gets the token "1".
        next_child_token();
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        open_.pop_back();
        break;
    }
    // True keeps the value; false would make the library drop it from the result.
    return true;
  }

 private:
  struct Open {
    bool array;
    std::string token;  // this value's place in its parent
    std::string key;    // objects: the key being read
    std::set<std::string> seen;
    std::size_t next_index;
  };

  // The token of the value that begins now inside the innermost open value.
  std::string next_child_token() {
    // The outermost value has no parent and gets an empty token, which place() leaves out.
    if (open_.empty()) return {};
    Open& parent = open_.back();
    if (parent.array) return std::to_string(parent.next_index++);
    return pointer_token(parent.key);
  }

  // The later value of a repeated key replaces the earlier one, and with
  // it the repeats found inside the earlier one.
  void forget_repeats_inside(const std::string& replaced) {
    std::erase_if(*repeats_, [&](const RepeatedKey& r) {
      // The match must end at a token boundary: replacing "/a" drops "/a" and "/a/0" but keeps
      // "/ab".
      return r.object_place.starts_with(replaced) &&
             (r.object_place.size() == replaced.size() || r.object_place[replaced.size()] == '/');
    });
  }

  // The JSON pointer of the innermost open value.
  std::string place() const {
    std::string out;
    for (std::size_t i = 1; i < open_.size(); ++i) out += "/" + open_[i].token;
    return out;
  }

  // Null means that a repeated key refuses the document; on_event then throws before
  // forget_repeats_inside could use the pointer.
  std::vector<RepeatedKey>* repeats_;
  std::vector<Open> open_;
};

std::expected<Json, JsonError> parse_document(std::string_view text, std::vector<RepeatedKey>* repeats) {
  // The library would skip a byte-order mark silently; a record never has one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(JsonError{"byte-order mark"});
  // The library takes a NUL byte for the end of the text and would ignore
  // whatever follows it.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(JsonError{"NUL byte"});
  DocumentWalk walk(repeats);
  // Captures by reference so that copies of the callback work on the same walk.
  auto on_event = [&walk](int depth, Json::parse_event_t event, Json& parsed) {
    return walk.on_event(depth, event, parsed);
  };
  try {
    return Json::parse(text.begin(), text.end(), on_event, true, false);
  } catch (const Refusal& refusal) {
    return std::unexpected(JsonError{refusal.text});
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(JsonError{e.what()});
  }
}

}  // namespace

std::expected<Json, JsonError> parse_strict(std::string_view text) { return parse_document(text, nullptr); }

// Entries are added to `repeats` without clearing it first, and those found before a failure stay
// in it.
std::expected<Json, JsonError> parse_allowing_repeats(std::string_view text, std::vector<RepeatedKey>& repeats) {
  return parse_document(text, &repeats);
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

// The pointer refers into `obj`, so it holds only while `obj` lives and is not changed.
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
  // Checked before is_number_integer, which is true for unsigned numbers as well. 4294967296 read
  // as u32 exceeds 4294967295 and is out of range; for u64 the comparison cannot be true.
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
    // 18446744073709551615 is stored as unsigned and lies above 9223372036854775807, so the
    // comparison is made unsigned, before the cast.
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
  // Integers are accepted too, but a double rounds beyond 2^53: 9007199254740993 reads as
  // 9007199254740992.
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
    // One element of another kind fails the whole list, and a null element is wrong_type here, not
    // null. An empty array gives an empty list.
    if (!item.is_string()) return std::unexpected(FieldError::wrong_type);
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string write_pretty(const Json& value) {
  // With `replace`, invalid UTF-8 in a string is written as U+FFFD instead of making dump throw.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string write_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace plappino
