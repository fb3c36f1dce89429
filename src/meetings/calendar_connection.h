#pragma once
// Connecting the person's calendar through the browser and disconnecting
// it: the maker's server starts the provider's consent page, the browser
// comes back to a loopback callback with a grant, the server turns the
// grant into tokens, and the refresh token is kept as the calendar link.
#include <functional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "meetings/calendar_refresh.h"
#include "server/loopback.h"

namespace plappino::meetings {

// Google's token revocation address. A setting of the program; tests point
// it at a fake server.
std::string revocation_address();
void set_revocation_address(std::string address);

// What the connection needs of the application.
struct ConnectHooks {
  // Opens the consent page in the default browser; false when it could not.
  std::function<bool(const std::string& url)> open_url;
  // The colour variables of the page the browser gets back.
  std::string brand_css;
  server::CallbackLimits limits = {};
};

// The whole connection; answers the calendar state, or the sentence that
// ended it. Blocks until the browser came back: run it where blocking is
// allowed.
Result<Json> calendar_connect(const CalendarAccess& access, const ConnectHooks& hooks);

// Revokes the refresh token (a failure is ignored), forgets the link and
// empties the cache; answers the disconnected state.
Json calendar_disconnect(const CalendarAccess& access);

}  // namespace plappino::meetings
