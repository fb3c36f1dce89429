/*
 * Reads the events-list answer of the calendar service into CalendarEvent values and converts
 * between time text and milliseconds. parse_calendar_events passes each item to read_event, which
 * either rejects it or builds an event from the attendee, video-link and text helpers. The small
 * member readers answer null or nullopt for a missing or wrongly typed value, so odd JSON ends in
 * a skipped item or an empty field. The list of video hosts is the one piece of state kept between
 * calls; the other results depend on the arguments alone.
 */
#include "meetings/calendar_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/setting.h"
#include "base/unicode.h"
#include "store/civil_date.h"

namespace plappino::meetings {
namespace {

constexpr std::uint64_t kMsPerDay = 86'400'000;
constexpr std::uint64_t kDefaultLifetimeS = 3'600;
constexpr std::uint64_t kMinLifetimeS = 60;
constexpr std::uint64_t kMaxLifetimeS = 86'400;

// Covers 0 to 31, 127 and 128 to 159, so U+0085 counts as a control character as well as tab and
// line feed.
bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits at text[at, at + n); the caller checked them.
int digits(std::string_view text, std::size_t at, std::size_t n) {
  // There is no overflow check: the callers here pass two or four digits, so 9999 is the largest
  // result.
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

Setting<std::vector<std::string>>& video_host_setting() {
  // Allocated once and never destroyed, so code still running at program exit can read it. The
  // closing slash keeps a bare mention such as "zoom.us" from counting as a link.
  static auto& setting = *new Setting<std::vector<std::string>>(
      {"meet.google.com/", "zoom.us/", "zoom.com/", "teams.microsoft.com/", "teams.live.com/", "webex.com/",
       "gotomeeting.com/", "meet.goto.com/", "whereby.com/", "meet.jit.si/"});
  return setting;
}

// The pointer leads into `object` and is good only as long as that value lives unchanged. A value
// that is not an object answers null, which lets callers chain lookups without checking types
// first.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Only the JSON boolean true counts; the text "true" or the number 1 reads as false.
bool is_true(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// An all-day event carries a `date` instead of a `dateTime`, so it yields none here and read_event
// leaves it out.
std::optional<std::uint64_t> event_time(const Json& item, std::string_view key) {
  const Json* when = member(item, key);
  if (!when) return std::nullopt;
  const auto text = text_member(*when, "dateTime");
  return text ? parse_event_time(*text) : std::nullopt;
}

// Letters only: ASCII letters, or alphabetic characters above U+00A9.
bool is_name_piece(const std::u32string& piece) {
  // A single letter is an initial rather than a name, so "x.y" gives no name.
  if (piece.size() < 2) return false;
  return std::ranges::all_of(piece, [](char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c > 0xA9 && is_letter(c);
  });
}

// "anna.berg+kalender@firma.de" -> "Anna Berg"; empty when the local part
// does not look like two or three name words.
std::string name_from_address(std::string_view email) {
  // Without an '@' or a '+' find answers npos, and substr then keeps the whole text.
  std::string_view local = email.substr(0, email.find('@'));
  local = local.substr(0, local.find('+'));
  // Starts with one empty piece, so a leading, trailing or doubled separator leaves an empty piece
  // behind, which is_name_piece refuses.
  std::vector<std::u32string> pieces(1);
  for (char32_t c : to_u32(local)) {
    if (c == '.' || c == '_' || c == '-')
      pieces.emplace_back();
    else
      pieces.back().push_back(c);
  }
  // One word such as "info" is more likely a mailbox than a person, and "a.b.c.d" has too many
  // pieces; a digit, as in "max2.muster", also rules the name out.
  if (pieces.size() < 2 || pieces.size() > 3 || !std::ranges::all_of(pieces, is_name_piece)) return {};
  std::string name;
  for (const auto& piece : pieces) {
    if (!name.empty()) name += ' ';
    name += to_upper(to_utf8(piece.substr(0, 1))) + to_lower(to_utf8(piece.substr(1)));
  }
  return name;
}

std::string attendee_name(const Json& attendee, std::string_view email) {
  if (const auto display = text_member(attendee, "displayName")) {
    // A display name that holds an '@' is just an address again, so the name is derived from
    // `email` instead, as it is when cleaning leaves nothing.
    std::string cleaned = clean_text(*display, kAttendeeNameChars);
    if (!cleaned.empty() && cleaned.find('@') == std::string::npos) return cleaned;
  }
  return name_from_address(email);
}

bool has_video_link(const Json& item) {
  if (const auto link = text_member(item, "hangoutLink"); link && !link->empty()) return true;
  if (const Json* conference = member(item, "conferenceData")) {
    const Json* entry_points = member(*conference, "entryPoints");
    if (entry_points && entry_points->is_array())
      for (const auto& entry : *entry_points)
        if (text_member(entry, "entryPointType") == "video") return true;
  }
  // Taken once, so both texts are searched with the same list even if the setting changes
  // meanwhile.
  const auto hosts = video_hosts();
  for (std::string_view key : {"location", "description"}) {
    const auto text = text_member(item, key);
    if (!text) continue;
    const std::string lowered = to_lower(*text);
    for (const auto& host : hosts)
      if (lowered.find(host) != std::string::npos) return true;
  }
  return false;
}

std::optional<CalendarEvent> read_event(const Json& item) {
  // Comparing an optional with a text is false when it is empty, so an item without a status or
  // type passes these checks.
  if (text_member(item, "status") == "cancelled") return std::nullopt;
  if (const auto type = text_member(item, "eventType");
      type == "birthday" || type == "focusTime" || type == "outOfOffice" || type == "workingLocation")
    return std::nullopt;
  const auto start = event_time(item, "start");
  const auto end = event_time(item, "end");
  // Guarantees start < end for the events that are kept; one of zero length is dropped too.
  if (!start || !end || *start >= *end) return std::nullopt;

  CalendarEvent event{.start = *start, .end = *end};
  if (const Json* attendees = member(item, "attendees"); attendees && attendees->is_array()) {
    for (const auto& attendee : *attendees) {
      const std::string email = to_lower(trim_unicode(text_member(attendee, "email").value_or("")));
      if (is_true(attendee, "resource") || email.find('@') == std::string::npos) continue;
      const bool is_self = is_true(attendee, "self");
      // Tested before the limit and the duplicate check, so the person's own refusal drops the
      // event even when it stands behind a hundred other attendees. Others who declined take up no
      // place.
      if (text_member(attendee, "responseStatus") == "declined") {
        if (is_self) return std::nullopt;
        continue;
      }
      // Goes on instead of leaving the loop, because a later entry may still be the person's own
      // refusal.
      if (event.attendees.size() >= kMaxAttendees) continue;
      // The first entry of an address wins, with its name and self flag.
      if (std::ranges::any_of(event.attendees, [&](const auto& a) { return a.email == email; })) continue;
      event.attendees.push_back({attendee_name(attendee, email), email, is_self});
    }
  }
  event.has_video = has_video_link(item);
  event.title = clean_text(text_member(item, "summary").value_or(""), kTitleChars);
  return event;
}

}  // namespace

std::string clean_text(std::string_view text, std::size_t limit) {
  std::u32string cleaned;
  bool blank_pending = false;
  for (char32_t c : to_u32(text)) {
    if (is_control(c) || is_white_space(c)) {
      // A blank is only noted here and written once another character follows, so leading and
      // trailing blanks never reach the result and a run shrinks to one.
      blank_pending = !cleaned.empty();
      continue;
    }
    if (blank_pending) cleaned.push_back(U' ');
    blank_pending = false;
    cleaned.push_back(c);
    // Stops reading a long text as soon as the limit is passed. A blank and a character may be
    // added in one round, so the length can be two over.
    if (cleaned.size() > limit) break;
  }
  // The limit counts code points, not bytes. The cut comes after the trimming and can leave a
  // blank at the end: "abc def" with limit 4 gives "abc ".
  if (cleaned.size() > limit) cleaned.resize(limit);
  return to_utf8(cleaned);
}

std::optional<std::uint64_t> parse_event_time(std::string_view text) {
  // Nineteen characters of date and time plus at least one for the zone; this also makes the fixed
  // positions read below valid.
  if (text.size() < 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  for (std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (!is_digit(text[at])) return std::nullopt;
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  // Second 60 is let through for leap seconds and lands on the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;

  std::string_view zone = text.substr(19);
  if (zone.starts_with('.')) {
    // The fraction is skipped, not rounded, and a dot without digits passes too.
    std::size_t end = 1;
    while (end < zone.size() && is_digit(zone[end])) ++end;
    zone.remove_prefix(end);
  }
  std::int64_t offset_s = 0;
  if (zone == "Z" || zone == "z") {
    offset_s = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && is_digit(zone[1]) && is_digit(zone[2]) &&
             zone[3] == ':' && is_digit(zone[4]) && is_digit(zone[5])) {
    // Positive east of UTC and subtracted below: 11:00+01:00 gives 3,600 s and so 10:00 UTC, while
    // 08:30-01:30 gives -5,400 s and also 10:00 UTC.
    offset_s = (digits(zone, 1, 2) * 3'600 + digits(zone, 4, 2) * 60) * (zone[0] == '+' ? 1 : -1);
  } else {
    return std::nullopt;
  }

  // Day 1 of the month, then the days on: the 31st of April is the 1st of May.
  const std::int64_t days =
      store::days_from_civil({year, static_cast<unsigned>(month), 1}) + static_cast<std::int64_t>(day - 1);
  const std::int64_t seconds = days * 86'400 + hour * 3'600 + minute * 60 + second - offset_s;
  // A negative count would wrap to a huge number in the unsigned conversion.
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds) * 1'000;
}

std::string format_utc_time(std::uint64_t ms) {
  const auto date = store::civil_from_days(static_cast<std::int64_t>(ms / kMsPerDay));
  // For 1,709,168,405,000 ms this is 3,605, which the divisions below split into 01:00:05.
  const std::uint64_t second_of_day = (ms % kMsPerDay) / 1'000;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(date.year), date.month,
                date.day, static_cast<unsigned>(second_of_day / 3'600), static_cast<unsigned>(second_of_day / 60 % 60),
                static_cast<unsigned>(second_of_day % 60));
  return text;
}

std::vector<CalendarEvent> parse_calendar_events(const Json& answer) {
  std::vector<CalendarEvent> events;
  const Json* items = member(answer, "items");
  if (!items || !items->is_array()) return events;
  for (const auto& item : *items)
    if (auto event = read_event(item)) events.push_back(std::move(*event));
  return events;
}

std::uint64_t token_lifetime_ms(const Json* expires_in) {
  std::uint64_t seconds = kDefaultLifetimeS;
  // Asked first because is_number_integer is also true for unsigned values; a number beyond the
  // signed range is thus clamped without a conversion that would turn it negative.
  if (expires_in && expires_in->is_number_unsigned()) {
    seconds = std::clamp<std::uint64_t>(expires_in->get<std::uint64_t>(), kMinLifetimeS, kMaxLifetimeS);
  } else if (expires_in && expires_in->is_number_integer()) {
    const auto value = expires_in->get<std::int64_t>();
    if (value >= 0) seconds = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(value), kMinLifetimeS, kMaxLifetimeS);
  } else if (expires_in && expires_in->is_number_float()) {
    // A whole number written with a fraction part ("3600.0") counts as whole.
    const double value = expires_in->get<double>();
    // The comparison with the maximum comes before the cast, since casting a double too large for
    // the integer type is undefined. "120.0" gives 120 s; "12.5" keeps the default hour.
    if (std::isfinite(value) && value >= 0 && std::floor(value) == value)
      seconds = value >= static_cast<double>(kMaxLifetimeS)
                    ? kMaxLifetimeS
                    : std::max(kMinLifetimeS, static_cast<std::uint64_t>(value));
  }
  return seconds * 1'000;
}

std::vector<std::string> video_hosts() { return video_host_setting().get(); }

// Replaces the whole list. Fragments have to be lower case, because has_video_link lowers the text
// but not the fragment.
void set_video_hosts(std::vector<std::string> hosts) { video_host_setting().set(std::move(hosts)); }

}  // namespace plappino::meetings
