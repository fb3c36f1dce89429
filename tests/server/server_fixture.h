#pragma once
// A fake server, a fresh data folder with its installation store, and a
// client pointed at the fake server.
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "server/api_client.h"
#include "store/install.h"
#include "store/record_store.h"
#include "store/test_folder.h"
#include "support/fake_server.h"

namespace plappino::server {

class ServerTest : public ::testing::Test {
 protected:
  test::FakeServer server;
  store::TestFolder folder;
  store::StoreDescriptor install_store = store::open_store(folder.path());
  ApiClient client = build_api_client(server.base());

  // A client whose requests give up after `limit`.
  ApiClient client_with_limit(std::chrono::milliseconds limit) {
    return ApiClient{.base = server.base(), .http = HttpClient(HttpClientOptions{.timeout = limit})};
  }

  std::optional<store::Install> stored() { return store::load_install(install_store); }

  // Stores an identity registered at this server.
  store::Install store_identity(std::string id, std::optional<std::string> email = std::nullopt,
                                std::optional<std::string> relogin = std::nullopt) {
    store::Install install{.install_id = id, .token = "secret-" + id, .server = server.base(),
                           .email = std::move(email), .relogin = std::move(relogin)};
    EXPECT_TRUE(store::store_install(install_store, install));
    return install;
  }
};

}  // namespace plappino::server
