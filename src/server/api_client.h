#pragma once
// The client of the maker's server: its base address, the HTTP client of
// every /v1/ request and the lock that serialises reading, registering and
// renewing the installation identity.
#include <memory>
#include <mutex>
#include <string>

#include "base/version.h"
#include "server/http_client.h"

namespace plappino::server {

inline constexpr std::string_view kUserAgent = "Voxhafen-Desktop/1.3.4";
static_assert(kUserAgent.ends_with(kAppVersion), "the user agent names the program's version");
inline constexpr std::string_view kDefaultApiBase = "https://api.voxhafen.de";
// The largest answer of our server, counted after decompression: the
// longest answers (a meeting batch's transcript, minutes) are well below it.
inline constexpr std::size_t kApiAnswerMaxBytes = std::size_t{16} << 20;

struct ApiClient {
  // Without trailing "/"; a request's address is `base` followed by its path.
  std::string base;
  HttpClient http;
  // Held only across reading, registering and renewing the identity, never
  // while any other request is in flight.
  std::unique_ptr<std::mutex> install_lock = std::make_unique<std::mutex>();
};

// VOXHAFEN_API without its trailing "/" when set and valid UTF-8, else the
// built-in address.
std::string api_base();

// Ends the program with "http client" when the HTTP library cannot be set up.
ApiClient build_api_client(std::string base);

}  // namespace plappino::server
