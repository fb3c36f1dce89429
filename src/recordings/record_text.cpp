#include "recordings/record_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace plappino::recordings {
namespace {

void write_string(std::string& out, const std::string& text) {
  // The library's escaping is the layout's: \" \\ \b \t \n \f \r, other
  // control characters as \u00xx, everything else as UTF-8. Invalid UTF-8
  // becomes U+FFFD so the file stays readable.
  out += Json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void write_value(std::string& out, const Json& value, int level) {
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        out += first ? "\n" : ",\n";
        first = false;
        indent(out, level + 1);
        write_string(out, key);
        out += ": ";
        write_value(out, member, level + 1);
      }
      out += '\n';
      indent(out, level);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        out += first ? "\n" : ",\n";
        first = false;
        indent(out, level + 1);
        write_value(out, element, level + 1);
      }
      out += '\n';
      indent(out, level);
      out += ']';
      return;
    }
    case Json::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::number_float:
      out += format_shortest(value.get<double>());
      return;
    default:  // null, booleans and integers print the same in every layout
      out += value.dump();
      return;
  }
}

}  // namespace

std::string format_shortest(double value) {
  // A stored number that is not finite would be written as null, which the
  // reader refuses for a required number and so would make the whole record
  // unreadable. Such a value is nonsense anyway; 0 keeps the record.
  if (!std::isfinite(value)) value = 0.0;
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 40 characters hold every double in scientific form
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));

  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

  // value = digits x 10^(point - length): `point` is where the decimal point
  // falls relative to the first digit.
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

std::string write_record_text(const Json& value) {
  std::string out;
  out.reserve(128);
  write_value(out, value, 0);
  return out;
}

}  // namespace plappino::recordings
