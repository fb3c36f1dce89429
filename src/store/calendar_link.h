#pragma once
// The connected calendar, kept in calendar.json beside the installation
// record, with its refresh token in the keychain when the store's keychain
// flag is on.
#include <optional>
#include <string>

#include "base/result.h"
#include "store/record_store.h"

namespace plappino::store {

struct CalendarLink {
  std::string provider = {};
  std::string email = {};
  std::string refresh_token = {};  // empty in the file while it lies in the keychain
  bool broken = false;

  bool operator==(const CalendarLink&) const = default;
};

// The keychain account of the refresh token.
inline constexpr std::string_view kCalendarAccount = "calendar";

// The file as stored; none when missing or invalid. Missing keys take their defaults.
std::optional<CalendarLink> read_calendar_file(const RecordFiles& files);
Result<void> write_calendar_file(const RecordFiles& files, const CalendarLink& link);

// Saves the link, its token to the keychain where possible.
Result<void> save_calendar_link(const StoreDescriptor& store, const CalendarLink& link);
// The link with a non-empty refresh token, for talking to the calendar service.
std::optional<CalendarLink> load_calendar_link(const StoreDescriptor& store);
// The link with an empty refresh token, for showing or testing the connection.
std::optional<CalendarLink> calendar_link(const StoreDescriptor& store);
// Disconnecting: removes the file and the keychain item; failures are ignored.
void remove_calendar_link(const StoreDescriptor& store);

}  // namespace plappino::store
