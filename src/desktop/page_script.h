#pragma once
// The script every page of a desktop window gets before its own: the same
// `invoke` and `listen` the page bridge gives a browser, carried by the web
// view's message handler instead of HTTP.
#include <string>
#include <string_view>

namespace plappino::desktop {

// Name of the web view's message handler the script posts to.
inline constexpr std::string_view kMessageHandler = "plappino";

std::string desktop_page_script();

// The script that hands one event to the page's listeners.
std::string deliver_event_script(std::string_view event, std::string_view payload_json);

}  // namespace plappino::desktop
