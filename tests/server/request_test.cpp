/*
 * Sends requests through the client to a fake server over HTTP and checks what arrives, what is
 * stored and which error comes back. A request first needs an identity: without one in the store
 * it registers at /v1/install, saves the result and sends it as a bearer header. A 401 replaces
 * the identity and allows one more attempt, unless the caller refuses to go on while a new sign-in
 * is due. Other statuses and unreadable bodies become an ApiError. The fixture's install store and
 * server are shared by all steps of a test, so identities and request counts carry over from one
 * call to the next.
 */
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/identity.h"
#include "server/request.h"
#include "server/swiss.h"
#include "server_fixture.h"
#include "support/fake_bombs.h"

namespace plappino::server {
namespace {

using test::json_answer;

// Takes the full route of registration, authorisation and retry, so a test that calls it with an
// empty store also causes a POST to /v1/install.
std::expected<Json, ApiError> get(const ApiClient& client, const store::StoreDescriptor& store,
                                  std::string_view path = "/v1/account") {
  return api_request(client, store, HttpMethod::Get, path);
}

TEST_F(ServerTest, FirstRequestRegistersAndStoresTheIdentity) {
  server.answer("GET", "/v1/account", json_answer(200, R"({"available":true})"));

  auto first = get(client, install_store);
  ASSERT_TRUE(first) << describe(first.error());
  EXPECT_EQ((*first)["available"], true);

  auto registration = server.requests_to("POST", "/v1/install");
  ASSERT_EQ(registration.size(), 1u);
  // No identity exists yet at this point, so registration is the one request here that goes out
  // without the header.
  EXPECT_FALSE(registration[0].header("Authorization"));
  EXPECT_EQ(registration[0].header("User-Agent"), "Voxhafen-Desktop/1.3.4");

  auto identity = stored();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->install_id, "install-1");
  EXPECT_EQ(identity->token, "token-1");
  EXPECT_EQ(identity->server, server.base());
  // One check for four fields: it fails as soon as any of them is set.
  EXPECT_FALSE(identity->email || identity->relogin || identity->swiss || identity->swiss_offered);

  ASSERT_TRUE(get(client, install_store));
  // Still one registration after the second request, because that one found the stored identity.
  EXPECT_EQ(server.installs_registered(), 1);
  for (const auto& request : server.requests_to("GET", "/v1/account"))
    EXPECT_EQ(request.header("Authorization"), "Bearer install-1.token-1");
}

TEST_F(ServerTest, JsonBodyIsSentWithSortedKeys) {
  server.answer("POST", "/v1/account/login", json_answer(200, R"({"requestId":"r"})"));
  Json body = Json::object();
  // Set before "code" on purpose: the body arrives with "code" first, so the order comes from the
  // keys and not from the insertion.
  body["email"] = "a@b.ch";
  body["code"] = "123";
  ASSERT_TRUE(api_request(client, install_store, HttpMethod::Post, "/v1/account/login", body));
  auto sent = server.requests_to("POST", "/v1/account/login");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"code":"123","email":"a@b.ch"})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(ServerTest, TextThatIsNoUtf8IsSentWithReplacementCharacters) {
  server.answer("POST", "/v1/support", json_answer(200, "{}"));
  Json body = Json::object();
  // The byte FC cannot occur in UTF-8, so it is sent as EF BF BD, the replacement character,
  // instead of failing the request. The literal is split because a hex escape takes in every hex
  // digit that follows, and the "e" of "ezi" is one; the same holds for the expected body below.
  body["text"] = std::string("Gr\xfc" "ezi");
  ASSERT_TRUE(api_request(client, install_store, HttpMethod::Post, "/v1/support", body));
  EXPECT_EQ(server.requests_to("POST", "/v1/support").at(0).body, "{\"text\":\"Gr\xef\xbf\xbd" "ezi\"}");
}

TEST_F(ServerTest, EveryMethodArrivesAsSent) {
  struct Case {
    HttpMethod method;
    const char* name;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {HttpMethod::Get, "GET", std::nullopt},
      {HttpMethod::Post, "POST", std::nullopt},
      {HttpMethod::Put, "PUT", R"({"kind":"meeting"})"},
      {HttpMethod::Delete, "DELETE", std::nullopt},
  };
  for (const auto& c : cases) {
    server.answer(c.name, "/v1/archive/items/1-abc", json_answer(200, "{}"));
    auto answer = c.body ? api_request(client, install_store, c.method, "/v1/archive/items/1-abc", Json::parse(*c.body))
                         : api_request(client, install_store, c.method, "/v1/archive/items/1-abc");
    ASSERT_TRUE(answer) << c.name;
    auto sent = server.requests_to(c.name, "/v1/archive/items/1-abc");
    ASSERT_EQ(sent.size(), 1u) << c.name;
    // A request without a body has to arrive with an empty one, which value_or("") stands for.
    EXPECT_EQ(sent[0].body, c.body.value_or("")) << c.name;
  }
}

// An identity belongs to the server it was registered with. Under another base it is replaced
// before the request is sent, and neither email nor relogin is carried over. That differs from a
// renewal after a 401, which keeps the address as relogin.
TEST_F(ServerTest, IdentityOfAnotherBaseIsReplacedWithoutItsAccount) {
  store::Install old{.install_id = "old", .token = "t", .server = "https://elsewhere.example",
                     .email = "a@b.ch", .relogin = "c@d.ch"};
  ASSERT_TRUE(store::store_install(install_store, old));
  server.answer("GET", "/v1/account", json_answer(200, "{}"));
  ASSERT_TRUE(get(client, install_store));
  auto identity = stored();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->install_id, "install-1");
  EXPECT_FALSE(identity->email || identity->relogin);
}

TEST_F(ServerTest, RejectedTokenRenewsOnceAndRetriesOnce) {
  store_identity("first");
  // The first request takes the 401 and the retry takes the 200. The two headers below show that
  // the retry uses the renewed identity and not the rejected one.
  server.answer_sequence("GET", "/v1/account",
                         {json_answer(401, R"({"message":"Unbekannt"})"), json_answer(200, R"({"ok":1})")});
  auto answer = get(client, install_store);
  ASSERT_TRUE(answer) << describe(answer.error());
  auto sent = server.requests_to("GET", "/v1/account");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer first.secret-first");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer install-1.token-1");
  EXPECT_EQ(stored()->install_id, "install-1");
}

TEST_F(ServerTest, SecondRejectionIsRefusedWithoutThirdAttempt) {
  server.answer("GET", "/v1/account", json_answer(401, R"({"message":"Nicht erlaubt."})"));
  auto answer = get(client, install_store);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (ApiError{ApiErrorKind::Refused, "Nicht erlaubt."}));
  EXPECT_EQ(server.count("GET", "/v1/account"), 2u);
  // One registration because the store was empty and one for the renewal after the first 401. The
  // second 401 causes no third; its message is passed on as a refusal.
  EXPECT_EQ(server.installs_registered(), 2);
}

TEST_F(ServerTest, RejectedSignedInIdentityAsksForNewSignIn) {
  struct Case {
    std::optional<std::string> email, relogin;
    std::optional<std::string> expected_relogin;
  };
  const Case cases[] = {
      {"a@b.ch", std::nullopt, "a@b.ch"},
      {std::nullopt, "old@b.ch", "old@b.ch"},
      {"a@b.ch", "old@b.ch", "a@b.ch"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string id = "id" + std::to_string(n++);
    store::Install rejected = store_identity(id, c.email, c.relogin);
    auto relogin = renew_install(client, install_store, rejected);
    ASSERT_TRUE(relogin);
    // The outer check only says that the renewal worked; the value inside says whether a new
    // sign-in is due.
    EXPECT_EQ(*relogin, c.expected_relogin.has_value());
    auto renewed = stored();
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->install_id, id);
    EXPECT_EQ(renewed->relogin, c.expected_relogin);
    EXPECT_FALSE(renewed->email);
  }
}

TEST_F(ServerTest, RequestsThatRefuseReloginStopAfterRenewal) {
  store_identity("signed-in", "a@b.ch");
  // The 200 is meant for the third call: the first one takes the 401 and the second sends nothing.
  server.answer_sequence("GET", "/v1/me", {json_answer(401, "{}"), json_answer(200, "{}")});
  auto send = [&](bool refuse_relogin) {
    // The builder is handed the header value because the identity can still change inside
    // send_accepted, through registration or renewal.
    return send_accepted(client, install_store, kConnectionText, refuse_relogin, [&](const std::string& auth) {
      HttpRequest r;
      r.url = server.base() + "/v1/me";
      r.headers.emplace_back("Authorization", auth);
      return r;
    });
  };
  auto refused = send(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ApiErrorKind::SignInAgain);
  EXPECT_EQ(stored()->relogin, "a@b.ch");
  EXPECT_EQ(server.count("GET", "/v1/me"), 1u);

  // While the new sign-in is pending nothing is sent with the switch on...
  EXPECT_EQ(send(true).error().kind, ApiErrorKind::SignInAgain);
  EXPECT_EQ(server.count("GET", "/v1/me"), 1u);
  // ...and with it off the request goes out under the new identity.
  auto allowed = send(false);
  ASSERT_TRUE(allowed);
  // Still the identity from the first renewal, so allowing the request did not register again.
  EXPECT_EQ(allowed->install.install_id, "install-1");
}

TEST_F(ServerTest, StatusesMapToKindsAndTexts) {
  const std::string def(kDefaultErrorMessage), conn(kConnectionText);
  struct Case {
    int status;
    std::string body;
    ApiError expected;
  };
  // 408 and 429 count as temporary like the 5xx statuses, while the other 4xx here are refusals,
  // except 402 and 404, which have kinds of their own. 404 drops the server's message. An empty
  // message is kept as it is, but null, a number or a body that is not JSON gives the default
  // text. A 2xx without readable JSON gives the connection text instead. 401 has no row because it
  // starts a renewal.
  const std::vector<Case> cases = {
      {402, R"({"message":"Minuten aufgebraucht."})", {ApiErrorKind::QuotaUsedUp, "Minuten aufgebraucht."}},
      {402, "", {ApiErrorKind::QuotaUsedUp, def}},
      {404, R"({"message":"Nicht da."})", {ApiErrorKind::NotSupported, ""}},
      {408, R"({"message":"Zu langsam."})", {ApiErrorKind::Temporary, "Zu langsam."}},
      {429, "", {ApiErrorKind::Temporary, def}},
      {400, R"({"message":"Falsche Eingabe."})", {ApiErrorKind::Refused, "Falsche Eingabe."}},
      {403, R"({"message":""})", {ApiErrorKind::Refused, ""}},
      {409, R"({"message":null})", {ApiErrorKind::Refused, def}},
      {422, R"({"message":7})", {ApiErrorKind::Refused, def}},
      {499, "Fehler", {ApiErrorKind::Refused, def}},
      {500, R"({"message":"Kaputt."})", {ApiErrorKind::Temporary, "Kaputt."}},
      {503, "<html>Service Unavailable</html>", {ApiErrorKind::Temporary, def}},
      {302, "", {ApiErrorKind::Temporary, def}},
      {200, "", {ApiErrorKind::Temporary, conn}},
      {200, "<html>", {ApiErrorKind::Temporary, conn}},
      {200, R"({"a":1} trailing)", {ApiErrorKind::Temporary, conn}},
      {204, "", {ApiErrorKind::Temporary, conn}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    server.answer("GET", "/v1/account", json_answer(c.status, c.body));
    auto answer = get(client, install_store);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected) << describe(answer.error());
  }
}

TEST_F(ServerTest, AnAnswerPastItsCapFailsLikeABrokenOne) {
  // 4 MB on the wire that expand to 4 GiB; the cap counts what they expand to.
  const test::FakeAnswer bomb = test::gzip_bomb(4096);
  test::FakeAnswer failing_bomb = bomb;
  failing_bomb.status = 500;
  // A broken answer, not a lost connection.
  const ApiError broken = temporary_error(kDefaultErrorMessage);
  struct Case {
    std::string label;
    std::string method, path;
    test::FakeAnswer answer;
    ApiError expected;
  };
  // The cap holds for error bodies and for registration too, not only for successful answers to
  // the caller's own request.
  const std::vector<Case> cases = {
      {"gzip bomb", "GET", "/v1/account", bomb, broken},
      {"endless answer", "GET", "/v1/account", test::endless_answer(), broken},
      {"gzip bomb as error body", "GET", "/v1/account", failing_bomb, broken},
      {"gzip bomb as registration", "POST", "/v1/install", bomb, broken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A server and a store of its own for each row, so every row starts without an identity. The
    // first three register normally and meet the bad answer on the GET; the last one meets it
    // while registering.
    test::FakeServer hostile;
    hostile.answer(c.method, c.path, c.answer);
    store::TestFolder data;
    const store::StoreDescriptor store = store::open_store(data.path());
    auto answer = get(build_api_client(hostile.base()), store);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected) << describe(answer.error());
  }
}

TEST_F(ServerTest, TheCapCountsTheBodyAfterDecompression) {
  // Used directly, without an ApiClient, so neither registration nor error mapping comes in
  // between. The cap is 1 MiB.
  const HttpClient capped(HttpClientOptions{.max_body_bytes = std::size_t{1} << 20});
  HttpRequest request;
  request.url = server.base() + "/bomb";
  // Expands to exactly 1 MiB, which shows that a body as large as the cap still passes. The answer
  // of 2 below expands to twice the cap.
  server.answer("GET", "/bomb", test::gzip_bomb(1));
  auto at_cap = capped.send(request);
  ASSERT_TRUE(at_cap) << at_cap.error().text;
  EXPECT_FALSE(at_cap->body_too_large);
  EXPECT_EQ(at_cap->body, std::string(std::size_t{1} << 20, '\0'));

  server.answer("GET", "/bomb", test::gzip_bomb(2));
  auto past_cap = capped.send(request);
  // Passing the cap is not a failed send: the status is kept, the body comes back empty and
  // body_too_large is set. A caller has to look at the flag before it takes the empty body for the
  // answer.
  ASSERT_TRUE(past_cap) << past_cap.error().text;
  EXPECT_EQ(past_cap->status, 200);
  EXPECT_TRUE(past_cap->body_too_large);
  EXPECT_EQ(past_cap->body, "");
}

TEST_F(ServerTest, AnyJsonValueOfSuccessfulAnswerIsTheResult) {
  // Even null is a success, so callers have to tell failure by the expected and not by the value
  // in it. The last body shows that a repeated key is accepted here, which registration does not
  // allow.
  for (const char* body : {"null", "[1,2]", "\"text\"", R"({"a":1,"a":2})"}) {
    server.answer("GET", "/v1/account", json_answer(200, body));
    auto answer = get(client, install_store);
    ASSERT_TRUE(answer) << body;
    EXPECT_EQ(*answer, Json::parse(body)) << body;
  }
}

// NotSupported and SignInAgain have fixed texts and need none in the error, while a refusal shows
// the text it carries.
TEST_F(ServerTest, PersonFacingTexts) {
  EXPECT_EQ(error_text({ApiErrorKind::NotSupported, ""}), "Das kann der Server noch nicht.");
  EXPECT_EQ(error_text({ApiErrorKind::SignInAgain, ""}),
            "Bitte melde dich unter Konto neu an, damit dein Abo weiter gilt.");
  EXPECT_EQ(error_text({ApiErrorKind::Refused, "Nein."}), "Nein.");
}

TEST_F(ServerTest, NoAnswerGivesTheConnectionText) {
  // A registration that times out.
  server.answer("POST", "/v1/install", {.delay = std::chrono::seconds(30)});
  auto slow = client_with_limit(std::chrono::milliseconds(200));
  auto timed_out = get(slow, install_store);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), temporary_error(kConnectionText));

  // A request that times out with the caller's connection text.
  store_identity("known");
  server.answer("GET", "/v1/me", {.delay = std::chrono::seconds(30)});
  auto swiss = send_authorised(slow, install_store, kSwissConnectionText, true, [&](const std::string& auth) {
    HttpRequest r;
    r.url = server.base() + "/v1/me";
    r.headers.emplace_back("Authorization", auth);
    return r;
  });
  ASSERT_FALSE(swiss);
  // The text is the one handed to send_authorised, not the general connection text.
  EXPECT_EQ(swiss.error(), temporary_error(kSwissConnectionText));
}

TEST_F(ServerTest, RefusedConnectionGivesTheConnectionText) {
  std::string closed_base;
  {
    test::FakeServer gone;
    closed_base = gone.base();
  }
  for (std::string base : {closed_base, std::string()}) {
    SCOPED_TRACE(base);
    ApiClient dead = build_api_client(base);
    auto answer = get(dead, install_store);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), temporary_error(kConnectionText));
  }
}

TEST_F(ServerTest, RegistrationFailures) {
  struct Case {
    test::FakeAnswer answer;
    ApiError expected;
  };
  // An answer that is incomplete, has text after the object or repeats a key yields no identity.
  // Neither does a token with a line break: the \r\n are JSON escapes that decode to real control
  // characters, and in the Authorization header they would begin a header of their own. Error
  // statuses are mapped as for any other request.
  const std::vector<Case> cases = {
      {json_answer(200, R"({"installId":"x"})"), temporary_error(kConnectionText)},
      {json_answer(200, R"({"installId":"x","token":"y"} x)"), temporary_error(kConnectionText)},
      {json_answer(200, R"({"installId":"x","token":"y","token":"z"})"), temporary_error(kConnectionText)},
      {json_answer(200, R"({"installId":"x","token":"y\r\nX-Injected: 1"})"), temporary_error(kConnectionText)},
      {json_answer(500, R"({"message":"Wartung."})"), temporary_error("Wartung.")},
      {json_answer(403, ""), {ApiErrorKind::Refused, std::string(kDefaultErrorMessage)}},
  };
  for (const auto& c : cases) {
    server.answer("POST", "/v1/install", c.answer);
    auto answer = get(client, install_store);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected) << describe(answer.error());
    // Since nothing was stored, the next row has to register again and really meets its own
    // answer.
    EXPECT_FALSE(stored());
  }
  // Counted over all rows: without an identity the actual request is not sent.
  EXPECT_EQ(server.count("GET", "/v1/account"), 0u);
}

TEST_F(ServerTest, UnsavableIdentityIsDroppedAndRegisteredAgainNextTime) {
  // "blocker" is a plain file, so no folder can be created below it and saving the identity has to
  // fail.
  store::write_file(folder / "blocker", "");
  store::StoreDescriptor unwritable = store::open_store(folder / "blocker" / "data");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto answer = get(client, unwritable);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), temporary_error(kSaveFailedText));
    // The count grows with each attempt, which shows that the unsaved identity is not kept in
    // memory for the next request either.
    EXPECT_EQ(server.installs_registered(), attempt);
  }
}

TEST_F(ServerTest, ConcurrentFirstRequestsRegisterOnce) {
  // A slow registration keeps the others waiting at the installation lock.
  server.handle("POST", "/v1/install", [](const test::RecordedRequest&) {
    return test::FakeAnswer{.status = 200, .body = R"({"installId":"only","token":"one"})",
                            .delay = std::chrono::milliseconds(300)};
  });
  server.answer("GET", "/v1/account", json_answer(200, "{}"));
  std::vector<std::thread> threads;
  // One byte per thread: std::vector<bool> packs its values into shared words.
  std::vector<char> ok(6, 0);
  for (std::size_t i = 0; i < ok.size(); ++i)
    threads.emplace_back([&, i] { ok[i] = get(client, install_store).has_value(); });
  for (auto& t : threads) t.join();
  for (char b : ok) EXPECT_TRUE(b);
  // The threads that waited at the lock have to use the identity the first one stored, as the
  // single "only.one" header below confirms.
  EXPECT_EQ(server.count("POST", "/v1/install"), 1u);
  for (const auto& request : server.requests_to("GET", "/v1/account"))
    EXPECT_EQ(request.header("Authorization"), "Bearer only.one");
}

TEST_F(ServerTest, ConcurrentRejectionsRenewOnce) {
  store_identity("stale");
  // The three first requests are all rejected together, once all three arrived.
  std::mutex m;
  std::condition_variable arrived;
  int stale_requests = 0;
  server.handle("GET", "/v1/account", [&](const test::RecordedRequest& r) {
    // Retries under the renewed identity are answered at once and stay out of the count.
    if (r.header("Authorization") != "Bearer stale.secret-stale") return json_answer(200, "{}");
    // The handler runs for several requests at the same time, so the counter needs the lock;
    // waiting releases it for the others.
    std::unique_lock lock(m);
    ++stale_requests;
    arrived.notify_all();
    // No 401 leaves before all three requests are in. Otherwise a late thread could read the
    // renewed identity from the store and never be rejected. The ten seconds keep the test from
    // hanging if a request fails to arrive.
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return stale_requests == 3; });
    return json_answer(401, "{}");
  });
  std::vector<std::thread> threads;
  // One byte per thread: std::vector<bool> packs its values into shared words.
  std::vector<char> ok(3, 0);
  for (std::size_t i = 0; i < ok.size(); ++i)
    threads.emplace_back([&, i] { ok[i] = get(client, install_store).has_value(); });
  for (auto& t : threads) t.join();
  for (char b : ok) EXPECT_TRUE(b);
  EXPECT_EQ(server.count("POST", "/v1/install"), 1u);
  // Three rejected requests and three retries make six, with a single registration between them.
  EXPECT_EQ(server.count("GET", "/v1/account"), 6u);
}

TEST_F(ServerTest, MultipartPartsArriveInOrder) {
  store::write_file(folder / "audio.wav", "RIFF-data");
  server.answer("POST", "/v1/dictate", json_answer(200, R"({"text":"x","usedSeconds":1})"));
  // Refusing a relogin has no effect here, since a newly registered identity has none pending.
  auto answer = send_accepted(client, install_store, kConnectionText, true, [&](const std::string& auth) {
    HttpRequest r;
    r.method = HttpMethod::Post;
    r.url = server.base() + "/v1/dictate";
    r.headers.emplace_back("Authorization", auth);
    r.parts.push_back({.name = "language", .data = "de-CH"});
    // This part names a file on disk, and its content is what arrives, while the other two carry
    // their data in the request itself.
    r.parts.push_back({.name = "audio", .file_path = (folder / "audio.wav").string(),
                       .filename = "audio.wav", .content_type = "audio/wav"});
    r.parts.push_back({.name = "context", .data = "{}", .content_type = "application/json"});
    return r;
  });
  ASSERT_TRUE(answer) << describe(answer.error());
  auto sent = server.requests_to("POST", "/v1/dictate");
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].parts.size(), 3u);
  EXPECT_EQ(sent[0].parts[0].name, "language");
  EXPECT_EQ(sent[0].parts[0].content, "de-CH");
  EXPECT_EQ(sent[0].parts[1].name, "audio");
  EXPECT_EQ(sent[0].parts[1].filename, "audio.wav");
  EXPECT_EQ(sent[0].parts[1].content_type, "audio/wav");
  EXPECT_EQ(sent[0].parts[1].content, "RIFF-data");
  EXPECT_EQ(sent[0].parts[2].name, "context");
}

}  // namespace
}  // namespace plappino::server
