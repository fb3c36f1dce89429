#pragma once
// The fixed text layout of a recording's stored records: two-space indented
// JSON, keys in insertion order, UTF-8 as is, numbers in their shortest form
// that reads back to the same value.
#include <string>

#include "base/json.h"

namespace plappino::recordings {

// `value` as indented JSON without a trailing line break. An empty list or
// object is written "[]" or "{}"; a float always shows a fraction or an
// exponent ("12.0", "1e16", "1e-7").
std::string write_record_text(const Json& value);

// The shortest decimal form of `value` that reads back to the same double,
// in the layout above ("0.5", "12.0", "1e16", "1.5e-7").
std::string format_shortest(double value);

}  // namespace plappino::recordings
