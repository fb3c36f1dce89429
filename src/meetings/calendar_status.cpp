/*
 * Turns the stored calendar link into the card's three values and writes them as JSON; a store
 * without a link gives the default status: not connected, empty address, not broken.
 */
#include "meetings/calendar_status.h"

#include <nlohmann/json.hpp>

#include "store/calendar_link.h"

namespace plappino::meetings {

CalendarStatus calendar_status(const store::StoreDescriptor& store) {
  const auto link = store::calendar_link(store);
  if (!link) return {};
  return {.connected = true, .email = link->email, .broken = link->broken};
}

Json write_calendar_state(const CalendarStatus& status) {
  Json state = Json::object();
  state["connected"] = status.connected;
  state["email"] = status.email;
  state["broken"] = status.broken;
  return state;
}

}  // namespace plappino::meetings
