#include "server/answer_text.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace plappino::server {

AnswerText::AnswerText() : value_(std::make_unique<Json>()) {}
AnswerText::AnswerText(AnswerText&&) noexcept = default;
AnswerText& AnswerText::operator=(AnswerText&&) noexcept = default;
AnswerText::~AnswerText() = default;

std::optional<AnswerText> AnswerText::parse(std::string_view text) {
  AnswerText doc;
  struct Open {
    std::set<std::string, std::less<>> seen;
    std::set<std::string, std::less<>> repeated;
  };
  std::vector<Open> open_objects;
  auto note_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!open_objects.back().seen.insert(key).second) open_objects.back().repeated.insert(key);
        break;
      }
      case Json::parse_event_t::object_end:
        // `parsed` is the finished object in its final place in the tree.
        if (!open_objects.back().repeated.empty())
          doc.repeated_[parsed.get_ptr<const Json::object_t*>()] = std::move(open_objects.back().repeated);
        open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    *doc.value_ = Json::parse(text.begin(), text.end(), note_keys, true, false);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return doc;
}

bool AnswerText::repeats(const Json& object, std::string_view key) const {
  auto it = repeated_.find(object.get_ptr<const Json::object_t*>());
  return it != repeated_.end() && it->second.contains(key);
}

}  // namespace plappino::server
