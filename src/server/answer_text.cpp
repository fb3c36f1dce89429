#include "server/answer_text.h"

#include <nlohmann/json.hpp>

namespace plappino::server {

AnswerText::AnswerText() : value_(std::make_unique<Json>()) {}
AnswerText::AnswerText(AnswerText&&) noexcept = default;
AnswerText& AnswerText::operator=(AnswerText&&) noexcept = default;
AnswerText::~AnswerText() = default;

std::optional<AnswerText> AnswerText::parse(std::string_view text) {
  std::vector<RepeatedKey> repeats;
  auto parsed = parse_allowing_repeats(text, repeats);
  if (!parsed) return std::nullopt;
  AnswerText doc;
  *doc.value_ = std::move(*parsed);
  // Repeats are known by their place in the document; the objects of the
  // finished value, which no longer change, are where readers ask.
  for (RepeatedKey& repeat : repeats) {
    const Json::json_pointer place(repeat.object_place);
    const Json& value = *doc.value_;
    if (!value.contains(place)) continue;
    const Json& object = value.at(place);
    if (object.is_object())
      doc.repeated_[object.get_ptr<const Json::object_t*>()].insert(std::move(repeat.key));
  }
  return doc;
}

bool AnswerText::repeats(const Json& object, std::string_view key) const {
  auto it = repeated_.find(object.get_ptr<const Json::object_t*>());
  return it != repeated_.end() && it->second.contains(key);
}

}  // namespace plappino::server
