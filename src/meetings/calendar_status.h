#pragma once
// The calendar card's view of the connection: whether a calendar is
// connected, its address, and whether the server refused its token.
#include <string>

#include "base/json.h"
#include "store/record_store.h"

namespace plappino::meetings {

struct CalendarStatus {
  bool connected = false;
  std::string email;
  bool broken = false;

  bool operator==(const CalendarStatus&) const = default;
};

// From the stored link, without reading the keychain.
CalendarStatus calendar_status(const store::StoreDescriptor& store);

// {"connected":…,"email":…,"broken":…} in that order.
Json write_calendar_state(const CalendarStatus& status);

}  // namespace plappino::meetings
