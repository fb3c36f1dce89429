// The support message while an identity waits for a new sign-in, and the
// minutes hand-over, against the fake server.
#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/support.h"
#include "server_fixture.h"

namespace plappino::server {
namespace {

using test::json_answer;

class SupportTest : public ServerTest {};

TEST_F(SupportTest, GoesOutWhileTheInstallationWaitsForANewSignIn) {
  store_identity("install-7", std::nullopt, "alt@example.org");
  server.answer("POST", "/v1/support", json_answer(201, R"({"ticket":"T-2"})"));
  EXPECT_EQ(post_support(client, Json::object()), "T-2");
  EXPECT_FALSE(server.requests_to("POST", "/v1/support").at(0).header("Authorization"));
  EXPECT_EQ(server.count("POST", "/v1/install"), 0u);
}

TEST_F(SupportTest, MinutesGoOnTheAuthorisedPathAndAnswerTheValue) {
  store_identity("install-3");
  server.answer("POST", "/v1/protocol", json_answer(200, R"([1,"a"])"));
  const Json body = {{"meeting", "m"}, {"attendees", Json::array({"a@b.de"})}};
  auto answer = protocol_request(client, install_store, body);
  ASSERT_TRUE(answer) << describe(answer.error());
  EXPECT_EQ(*answer, Json::parse(R"([1,"a"])"));
  const auto sent = server.requests_to("POST", "/v1/protocol").at(0);
  EXPECT_EQ(sent.header("Authorization"), "Bearer install-3.secret-install-3");
  EXPECT_EQ(sent.body, R"({"attendees":["a@b.de"],"meeting":"m"})");

  server.answer("POST", "/v1/protocol", json_answer(422, R"({"message":"Zu viele Empfänger."})"));
  EXPECT_EQ(protocol_request(client, install_store, body).error(),
            (ApiError{ApiErrorKind::Refused, "Zu viele Empfänger."}));
  server.answer("POST", "/v1/protocol", json_answer(200, ""));
  EXPECT_EQ(protocol_request(client, install_store, body).error(), temporary_error(kConnectionText));
}

}  // namespace
}  // namespace plappino::server
