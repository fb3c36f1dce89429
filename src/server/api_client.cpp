/*
 * Reads the server's base address from the environment and bundles it with an HTTP client that has
 * fixed time limits and an answer size cap.
 */
#include "server/api_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "server/environment.h"

namespace plappino::server {

std::string api_base() {
  std::string base = unicode_env("VOXHAFEN_API").value_or(std::string(kDefaultApiBase));
  while (base.ends_with('/')) base.pop_back();
  // Can be empty: a variable set to "///" does not fall back to the built-in address.
  return base;
}

ApiClient build_api_client(std::string base) {
  auto http = HttpClient::build(HttpClientOptions{
      .user_agent = std::string(kUserAgent),
      .timeout = std::chrono::seconds(120),
      .connect_timeout = std::chrono::seconds(10),
      .max_body_bytes = kApiAnswerMaxBytes,
  });
  if (!http) {
    std::fputs("http client\n", stderr);
    std::exit(1);
  }
  return ApiClient{.base = std::move(base), .http = std::move(*http)};
}

}  // namespace plappino::server
