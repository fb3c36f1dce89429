#pragma once
// Support messages and reviews from the main window: the form is checked,
// each problem answered with the sentence the page shows, and one document
// goes to the server's support request, which answers with a ticket.
#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "server/api_client.h"

namespace plappino::maintenance {

inline constexpr std::size_t kMaxMessageChars = 4000;
inline constexpr std::size_t kMaxFirstNameChars = 40;
inline constexpr std::size_t kMaxRoleChars = 60;
inline constexpr std::size_t kMaxCityChars = 40;

struct SupportForm {
  std::string category;
  std::string text;
  std::string email;
};

struct ReviewForm {
  std::int64_t rating = 0;
  std::string text;
  bool publish = false;
  std::string name;
  std::string role;
  std::string city;
  std::string email;
};

// The system's name and version ("Debian GNU/Linux 12"), or the name alone
// when the version is unknown.
std::string platform_text();

// The document to send, or the sentence of the first check that fails.
Result<Json> support_message(const SupportForm& form, const std::string& platform);
Result<Json> review_message(const ReviewForm& form, const std::string& platform);

// Checks, sends with post_support and answers the ticket or a sentence.
// Block until the server answered (at most the support time limit).
Result<std::string> send_support(const server::ApiClient& client, const SupportForm& form);
Result<std::string> send_review(const server::ApiClient& client, const ReviewForm& form);

}  // namespace plappino::maintenance
