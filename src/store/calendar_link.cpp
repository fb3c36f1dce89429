/*
 * Stores the calendar connection in a JSON record and its refresh token either in the keychain or
 * in that same record. Saving tries the keychain first and falls back to the file.
 * load_calendar_link puts the two together again, while calendar_link reads only the file and
 * hands out no token.
 */
#include "store/calendar_link.h"

#include <nlohmann/json.hpp>

#include "platform/keychain.h"

namespace plappino::store {
namespace {

constexpr std::string_view kCalendarName = "calendar";

CalendarLink without_token(CalendarLink link) {
  link.refresh_token.clear();
  return link;
}

}  // namespace

std::optional<CalendarLink> read_calendar_file(const RecordFiles& files) {
  auto json = read_record(files, kCalendarName);
  if (!json || !json->is_object()) return std::nullopt;
  auto provider = or_default(get_string(*json, "provider"), std::string());
  auto email = or_default(get_string(*json, "email"), std::string());
  auto token = or_default(get_string(*json, "refreshToken"), std::string());
  auto broken = or_default(get_bool(*json, "broken"), false);
  // One key of the wrong type makes the whole record invalid, rather than falling back to that
  // key's default.
  if (!provider || !email || !token || !broken) return std::nullopt;
  return CalendarLink{*provider, *email, *token, *broken};
}

Result<void> write_calendar_file(const RecordFiles& files, const CalendarLink& link) {
  Json json = Json::object();
  json["provider"] = link.provider;
  json["email"] = link.email;
  json["refreshToken"] = link.refresh_token;
  json["broken"] = link.broken;
  auto bytes = PLAPPINO_TRY(files.encode(write_pretty(json)));
  return write_atomic(store_file(files, kCalendarName), bytes, true);
}

Result<void> save_calendar_link(const StoreDescriptor& store, const CalendarLink& link) {
  // The token is left out of the file only after the keychain has taken it, so a refused keychain
  // write does not lose it.
  if (store.keychain && platform::keychain_set(kCalendarAccount, link.refresh_token))
    return write_calendar_file(store.files, without_token(link));
  return write_calendar_file(store.files, link);
}

std::optional<CalendarLink> load_calendar_link(const StoreDescriptor& store) {
  auto link = read_calendar_file(store.files);
  if (!link) return std::nullopt;
  // A token still in the file is used as it is; the next save moves it.
  if (!link->refresh_token.empty()) return link;
  if (!store.keychain) return std::nullopt;
  auto token = platform::keychain_get(kCalendarAccount);
  if (!token) return std::nullopt;
  link->refresh_token = std::move(*token);
  return link;
}

std::optional<CalendarLink> calendar_link(const StoreDescriptor& store) {
  auto link = read_calendar_file(store.files);
  if (!link) return std::nullopt;
  // With the keychain on, an empty token in the file is normal and the link is shown without
  // asking the keychain, even if the item is gone.
  if (!store.keychain && link->refresh_token.empty()) return std::nullopt;
  return without_token(*link);
}

void remove_calendar_link(const StoreDescriptor& store) {
  remove_record(store.files, kCalendarName);
  // Deleted whatever the keychain flag says, so an item saved while the flag was on goes too.
  platform::keychain_delete(kCalendarAccount);
}

}  // namespace plappino::store
