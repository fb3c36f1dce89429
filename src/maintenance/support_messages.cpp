/*
 * Turns the two forms of the main window into JSON documents and sends them. Each send function
 * takes the platform text, lets the matching message function check the form and build the
 * document, and passes it to post_support. The first failed check ends the work with its sentence,
 * so nothing is sent for a form that fails. Texts are trimmed before they are measured, and the
 * trimmed form is what goes out.
 */
#include "maintenance/support_messages.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

#include "base/unicode.h"
#include "base/version.h"
#include "maintenance/crash_report.h"
#include "platform/system_version.h"
#include "server/support.h"

namespace plappino::maintenance {
namespace {

// "bewertung" is missing here because review_message sets it itself; a support form that names it
// is refused.
constexpr std::array<std::string_view, 5> kCategories = {"fehler", "wunsch", "rechnung", "business", "sonstiges"};
constexpr std::size_t kMinVisibleChars = 3;

// Counts code points that are not white space, so "a b" has two and falls below the minimum of
// three, although it is three characters long.
std::size_t visible_chars(std::string_view trimmed) {
  std::size_t n = 0;
  for (char32_t c : to_u32(trimmed))
    if (!is_white_space(c)) ++n;
  return n;
}

// The trimmed text, or the sentence for too little or too much of it.
Result<std::string> checked_text(std::string_view text, std::string_view too_short) {
  std::string trimmed = trim_unicode(text);
  if (visible_chars(trimmed) < kMinVisibleChars) return fail(std::string(too_short));
  // The limit applies to the trimmed text, so surrounding white space does not count towards it.
  if (char_count(trimmed) > kMaxMessageChars)
    return fail("Bitte fasse dich etwas kürzer, höchstens " + std::to_string(kMaxMessageChars) + " Zeichen.");
  return trimmed;
}

// The address is optional and its form is not checked. When nothing is left after trimming, the
// document has no "email" member at all.
void add_email(Json& message, std::string_view email) {
  std::string trimmed = trim_unicode(email);
  if (!trimmed.empty()) message["email"] = trimmed;
}

}  // namespace

std::string platform_text() {
  const std::string version = os_version();
  const std::string name = platform::system_name();
  // os_version() answers "unknown" as a word, which would otherwise end up behind the system's
  // name.
  return version == "unknown" ? name : name + " " + version;
}

// The platform text is passed in, so the document depends on the arguments and the program's
// version alone.
Result<Json> support_message(const SupportForm& form, const std::string& platform) {
  bool known = false;
  for (auto c : kCategories) known = known || form.category == c;
  if (!known) return fail("Bitte wähle, worum es geht.");
  std::string text = PLAPPINO_TRY(checked_text(form.text, "Bitte schreib kurz, worum es geht."));
  Json message = Json::object();
  message["category"] = form.category;
  message["text"] = std::move(text);
  message["app"] = "desktop";
  message["platform"] = platform;
  message["version"] = std::string(kAppVersion);
  add_email(message, form.email);
  return message;
}

Result<Json> review_message(const ReviewForm& form, const std::string& platform) {
  if (form.rating < 1 || form.rating > 5) return fail("Bitte wähle 1 bis 5 Sterne.");
  std::string text = PLAPPINO_TRY(checked_text(form.text, "Bitte schreib ein paar Worte."));
  Json message = Json::object();
  message["category"] = "bewertung";
  message["text"] = std::move(text);
  message["rating"] = form.rating;
  message["publish"] = form.publish;
  message["app"] = "desktop";
  message["platform"] = platform;
  message["version"] = std::string(kAppVersion);
  // Name, role and city are checked and sent only with consent to publish. Without it a filled-in
  // name stays out of the document, and one that is too long causes no error.
  if (form.publish) {
    std::string name = trim_unicode(form.name);
    if (name.empty() || char_count(name) > kMaxFirstNameChars)
      return fail("Für die Website brauchen wir deinen Vornamen, höchstens " + std::to_string(kMaxFirstNameChars) +
                  " Zeichen.");
    std::string role = trim_unicode(form.role);
    std::string city = trim_unicode(form.city);
    // Only the length is checked here: an empty role or city is accepted and sent as an empty
    // string.
    if (char_count(role) > kMaxRoleChars || char_count(city) > kMaxCityChars)
      return fail("Beruf und Ort bitte kurz halten.");
    message["name"] = std::move(name);
    message["role"] = std::move(role);
    message["city"] = std::move(city);
  }
  add_email(message, form.email);
  return message;
}

Result<std::string> send_support(const server::ApiClient& client, const SupportForm& form) {
  Json message = PLAPPINO_TRY(support_message(form, platform_text()));
  return server::post_support(client, message);
}

Result<std::string> send_review(const server::ApiClient& client, const ReviewForm& form) {
  Json message = PLAPPINO_TRY(review_message(form, platform_text()));
  return server::post_support(client, message);
}

}  // namespace plappino::maintenance
