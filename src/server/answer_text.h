#pragma once
// Parsing of answer texts for the record readers. Unlike stored records, an
// answer may repeat a key the reader does not know; only a repeated known
// key makes a record unreadable. The parsed value keeps the later of two
// equal keys, and the repetitions are remembered per object.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"

namespace plappino::server {

class AnswerText {
 public:
  // None unless the text is exactly one JSON value (white space around it
  // allowed), in valid UTF-8, with finite numbers.
  static std::optional<AnswerText> parse(std::string_view text);

  const Json& value() const { return *value_; }
  // Whether `key` occurs more than once in `object`, an object inside value().
  bool repeats(const Json& object, std::string_view key) const;

  AnswerText(AnswerText&&) noexcept;
  AnswerText& operator=(AnswerText&&) noexcept;
  ~AnswerText();

 private:
  AnswerText();
  // Kept on the heap so the objects' addresses stay valid when this moves.
  std::unique_ptr<Json> value_;
  std::map<const void*, std::set<std::string, std::less<>>> repeated_;
};

}  // namespace plappino::server
