// The loopback callback server against a raw-socket client.
#include "server/loopback.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/loopback_client.h"
#include "platform/other_user_client.h"

namespace plappino::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The style sheet given both to the waiting server and to answer_page. The page test looks for it
// unchanged right after `<style>`, ahead of the page's own rules.
constexpr std::string_view kCss = ":root{--ground:#fff}";
// Compared as a whole answer, so the header order and the missing body are fixed too: 24 + 19 + 19
// + 2 bytes make 64.
constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// EXPECT, because a gtest ASSERT can only be used in a function returning void. A failed connect
// is recorded and the negative descriptor still goes to the caller.
int connect_to(std::uint16_t port) {
  const int fd = platform::connect_to_loopback(port);
  EXPECT_GE(fd, 0);
  return fd;
}

void send_text(int fd, std::string_view text) {
  // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion, where SIGPIPE would
  // end the whole test program. A short send fails too. The ASSERT leaves only this helper; its
  // caller goes on.
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Collects bytes until the server closes the connection or an error occurs; both end the loop
// alike. There is no timeout here, so a server that kept the connection open would hang the test.
std::string read_all(int fd) {
  std::string answer;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, static_cast<std::size_t>(got));
  return answer;
}

// Sends `pieces` one after the other (a short pause between them) and gives
// the whole answer; no pieces: a client that connects and stays silent.
std::string send_request(std::uint16_t port, const std::vector<std::string>& pieces) {
  const int fd = connect_to(port);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The pause makes it likely that the server sees the pieces in separate reads. Three pieces
    // cost 60 ms, well inside the 300 ms that kQuick allows a connection.
    if (i > 0) std::this_thread::sleep_for(30ms);
    send_text(fd, pieces[i]);
  }
  // Without pieces this blocks until the server gives up on the silent connection, which is how
  // the connection limit is measured.
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

// `headers`: further header lines, each ended by CR LF.
std::string get(std::string_view target, std::string_view headers = "") {
  // The last CR LF is the empty line that ends the head, so `headers` must not bring its own.
  // get("/a") gives "GET /a HTTP/1.1", "Host: x" and then the empty line.
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" + std::string(headers) + "\r\n";
}

// The headers a browser sends with a request, for where it started it.
std::string fetch(std::string_view site, std::string_view mode, std::string_view dest) {
  // Each line, the last included, ends in CR LF, so the result fits the `headers` of get() and a
  // caller can append another header line to it.
  return "Sec-Fetch-Site: " + std::string(site) + "\r\nSec-Fetch-Mode: " + std::string(mode) +
         "\r\nSec-Fetch-Dest: " + std::string(dest) + "\r\n";
}

// A running wait as the client side sees it. `outcome` comes from std::async, so its destructor
// blocks until the wait is over: a test that leaves early can still take up to the total limit.
struct Waiting {
  std::uint16_t port = 0;
  std::string state;
  std::future<CallbackOutcome> outcome;
  std::string opened;  // the address the browser is given, when forwarding
};

// With `forward_to`, the listener sends a browser on to it once; its "@"
// becomes the state token, as the provider's address carries it.
Waiting start_wait(SignInProvider provider, CallbackLimits limits, std::optional<std::string> forward_to = {}) {
  // Bound here and not on the worker thread, so the port is known before the wait starts and can
  // be handed to the test.
  auto listener = bind_loopback();
  EXPECT_TRUE(listener);
  auto state = new_state_token();
  EXPECT_TRUE(state);
  // The port has to be read now: further down the listener is moved into the worker and can no
  // longer be asked.
  Waiting waiting{listener->port(), *state, {}, {}};
  if (forward_to) {
    // Only the first "@" is replaced, and an address without one is passed on unchanged.
    if (const auto at = forward_to->find('@'); at != std::string::npos) forward_to->replace(at, 1, *state);
    // Has to happen before the listener moves to the worker, since the wait owns it from then on.
    auto opened = listener->forward_once(*forward_to);
    EXPECT_TRUE(opened);
    waiting.opened = opened.value_or("");
  }
  // std::launch::async forces a thread of its own. A deferred call would start only at
  // outcome.get(), and a test that sends its request first would block on an answer nobody gives.
  // The lambda is mutable so that it can move its captured listener on into the wait.
  waiting.outcome = std::async(std::launch::async, [listener = std::move(*listener), state = *state, provider,
                                                    limits]() mutable {
    return wait_for_callback(std::move(listener), state, provider, kCss, limits);
  });
  return waiting;
}

// The connection limit is short because the silent client sits it out in full. The total leaves
// time for that and for the second request that ends the wait.
const CallbackLimits kQuick{.total = 5s, .connection = 300ms};

// The body of an HTTP answer, checked against its Content-Length in bytes.
std::string page_body(const std::string& answer) {
  const auto head_end = answer.find("\r\n\r\n");
  EXPECT_NE(head_end, std::string::npos) << answer;
  const std::string body = answer.substr(head_end + 4);
  // The trailing CR LF is part of the search, so a header saying 120 does not pass for a body of
  // 12. size() counts bytes, so an "ß" counts as two.
  EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << answer;
  return body;
}

TEST(Loopback, StateTokensAndListeners) {
  const auto a = new_state_token();
  const auto b = new_state_token();
  ASSERT_TRUE(a && b);
  // 32 lower-case hex digits. The rows of CallbackRequests rely on this alphabet: a token never
  // contains the "@" that it replaces.
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
  // Both listeners are alive at the same time, so equal ports would mean that they share one.
  auto first = bind_loopback();
  auto second = bind_loopback();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->port(), 0);
  EXPECT_NE(first->port(), second->port());
}

TEST(Loopback, QueryValues) {
  struct Case {
    std::string_view query, key;
    std::optional<std::string_view> expected;
  };
  // The rows fix these rules: names are case-sensitive, the first of two equal names wins, and the
  // value starts after the first "=", so "state=a=b" gives "a=b". "state" alone is absent while
  // "state=" is present and empty. Nothing is decoded: "%61+b" stays as it is.
  const std::vector<Case> cases = {
      {"state=a&grant=b", "grant", "b"},   {"state=a&state=b", "state", "a"}, {"state", "state", std::nullopt},
      {"State=a", "state", std::nullopt},  {"state=", "state", ""},           {"state=a=b", "state", "a=b"},
      {"s=%61+b", "s", "%61+b"},           {"", "state", std::nullopt},       {"&&state=x", "state", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(query_value(c.query, c.key), c.expected) << c.query;
}

TEST(Loopback, ErrorWordTexts) {
  struct Case {
    SignInProvider provider;
    std::string_view word;
    std::string_view expected;
  };
  using enum SignInProvider;
  // Words are matched exactly: "abgebrochen" has its own text, while "Abgebrochen" falls through
  // to the general one, as does the provider's own name. The general text names the provider of
  // the row.
  const std::vector<Case> cases = {
      {Google, "kalender",
       "Ohne Zugriff auf den Kalender geht es nicht. Bitte nochmal verbinden und den Kalender erlauben."},
      {Microsoft, "kalender",
       "Ohne Zugriff auf den Kalender geht es nicht. Bitte nochmal verbinden und den Kalender erlauben."},
      {Microsoft, "unbestaetigt",
       "Deine E-Mail-Adresse ist bei Microsoft nicht bestätigt. Melde dich mit dem Code per E-Mail an."},
      {Google, "abgebrochen", "Anmeldung mit Google abgebrochen."},
      {Google, "Abgebrochen", "Die Anmeldung mit Google hat nicht geklappt. Bitte nochmal."},
      {Microsoft, "microsoft", "Die Anmeldung mit Microsoft hat nicht geklappt. Bitte nochmal."},
  };
  for (const auto& c : cases) EXPECT_EQ(sign_in_error_text(c.provider, c.word), c.expected) << c.word;
}

// One request per row. A row with an outcome ends the wait with it and the
// matching page; a row without is answered 404, and the wait goes on until
// a valid grant ends it.
TEST(Loopback, CallbackRequests) {
  // A grant is accepted from 20 to 128 characters. g20 and g128 sit on the limits, g129 is one
  // over, and the row with 19 cuts one character off g20. The "_" ending g128 shows that this
  // character is allowed.
  const std::string g20(20, 'g'), g128 = std::string(127, 'a') + "_", g129(129, 'b');
  struct Case {
    std::string name;
    SignInProvider provider;
    std::vector<std::string> pieces;  // "@" is replaced by the token
    std::optional<CallbackOutcome> outcome;
  };
  using enum SignInProvider;
  // Rows differ from an accepted one in a single point where they can. "." before g20 makes 21
  // characters, so the length fits and only the character is wrong. A valid grant wins over a
  // fehler beside it, but a bad grant leaves the fehler to count. In the oversized rows, state and
  // grant at the front still count although the head never ends, while a state behind 9,300 bytes
  // of padding is not found.
  const std::vector<Case> cases = {
      {"other path", Google, {get("/favicon.ico?state=@&grant=" + g20)}, std::nullopt},
      {"other provider's path", Microsoft, {get("/voxhafen-google?state=@&grant=" + g20)}, std::nullopt},
      {"POST", Google, {"POST /voxhafen-google?state=@&grant=" + g20 + " HTTP/1.1\r\n\r\n"}, std::nullopt},
      {"lower-case get", Google, {"get /voxhafen-google?state=@&grant=" + g20 + " HTTP/1.1\r\n\r\n"}, std::nullopt},
      {"missing state", Google, {get("/voxhafen-google?grant=" + g20)}, std::nullopt},
      {"wrong state", Google, {get("/voxhafen-google?state=0123&grant=" + g20)}, std::nullopt},
      {"percent-encoded state", Google, {get("/voxhafen-google?state=%@&grant=" + g20)}, std::nullopt},
      {"silent client", Google, {}, std::nullopt},
      {"no target", Google, {"GET\r\n\r\n"}, std::nullopt},
      {"grant of 20", Google, {get("/voxhafen-google?state=@&grant=" + g20)}, Grant{g20}},
      {"grant of 128", Microsoft, {get("/voxhafen-microsoft?grant=" + g128 + "&state=@")}, Grant{g128}},
      {"grant of 19", Google, {get("/voxhafen-google?state=@&grant=" + g20.substr(1))}, ErrorWord{"google"}},
      {"grant of 129", Microsoft, {get("/voxhafen-microsoft?state=@&grant=" + g129)}, ErrorWord{"microsoft"}},
      {"grant with %", Google, {get("/voxhafen-google?state=@&grant=%41" + g20)}, ErrorWord{"google"}},
      {"grant with .", Google, {get("/voxhafen-google?state=@&grant=." + g20)}, ErrorWord{"google"}},
      {"grant and fehler", Google, {get("/voxhafen-google?state=@&fehler=abgebrochen&grant=" + g20)}, Grant{g20}},
      {"bad grant, fehler", Microsoft,
       {get("/voxhafen-microsoft?state=@&grant=x&fehler=unbestaetigt")}, ErrorWord{"unbestaetigt"}},
      {"fehler of 32", Google, {get("/voxhafen-google?state=@&fehler=" + std::string(32, 'k'))},
       ErrorWord{std::string(32, 'k')}},
      {"fehler of 33", Google, {get("/voxhafen-google?state=@&fehler=" + std::string(33, 'k'))}, ErrorWord{"google"}},
      {"empty fehler", Google, {get("/voxhafen-google?state=@&fehler=")}, ErrorWord{"google"}},
      {"fehler with space", Google, {get("/voxhafen-google?state=@&fehler=a%20b")}, ErrorWord{"google"}},
      {"head in pieces", Google,
       {"GET /voxhafen-google?sta", "te=@&grant=" + g20 + " HTTP/1.1\r\nHo", "st: x\r\n\r\n"}, Grant{g20}},
      {"over 8 KiB without an empty line", Google,
       {"GET /voxhafen-google?state=@&grant=" + g20 + " HTTP/1.1\r\nX-Pad: " + std::string(9'000, 'p')},
       Grant{g20}},
      // Only the browser's own navigation from the provider's side counts:
      // another user's page on some loopback port, open in the person's
      // browser, may know the state token.
      {"provider's redirect", Google,
       {get("/voxhafen-google?state=@&grant=" + g20, fetch("cross-site", "navigate", "document") + "Sec-Fetch-User: ?1\r\n")},
       Grant{g20}},
      {"typed or opened by the desktop", Google, {get("/voxhafen-google?state=@&grant=" + g20, fetch("none", "navigate", "document"))},
       Grant{g20}},
      {"image on a loopback page", Google,
       {get("/voxhafen-google?state=@&grant=" + g20, fetch("same-site", "no-cors", "image"))}, std::nullopt},
      {"image on a page elsewhere", Google,
       {get("/voxhafen-google?state=@&grant=" + g20, fetch("cross-site", "no-cors", "image"))}, std::nullopt},
      {"link on a loopback page", Google,
       {get("/voxhafen-google?state=@&grant=" + g20, fetch("same-site", "navigate", "document"))}, std::nullopt},
      {"same origin", Google, {get("/voxhafen-google?state=@&grant=" + g20, fetch("same-origin", "navigate", "document"))},
       std::nullopt},
      {"frame", Google, {get("/voxhafen-google?state=@&grant=" + g20, fetch("cross-site", "navigate", "iframe"))},
       std::nullopt},
      {"script's fetch", Google, {get("/voxhafen-google?state=@&grant=" + g20, "sec-fetch-mode: cors\r\n")},
       std::nullopt},
      {"header names in capitals", Google, {get("/voxhafen-google?state=@&grant=" + g20, "SEC-FETCH-SITE:same-site\r\n")},
       std::nullopt},
      {"state only after 9 KiB", Google,
       {"GET /voxhafen-google?grant=" + g20 + "&pad=" + std::string(9'300, 'p') + "&state=@ HTTP/1.1\r\n\r\n"},
       std::nullopt},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto waiting = start_wait(c.provider, kQuick);
    // A copy, because the token is new for each row and the table is const.
    std::vector<std::string> pieces = c.pieces;
    // Each search starts again at the front. The loop ends because the inserted token has no "@"
    // of its own.
    for (auto& piece : pieces)
      for (auto at = piece.find('@'); at != std::string::npos; at = piece.find('@'))
        piece.replace(at, 1, waiting.state);
    // "%" before the token's first character percent-encodes it.
    for (auto& piece : pieces)
      if (auto at = piece.find("%" + waiting.state); at != std::string::npos) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const unsigned char first = static_cast<unsigned char>(waiting.state[0]);
        // Replaces two characters, the "%" and the token's first digit, by that digit's percent
        // form: 'a' is 0x61, so "%a…" becomes "%61…". Decoded, this would be the right token, so
        // the 404 shows that the state is compared undecoded.
        piece.replace(at, 2, std::string{'%', kHex[first >> 4], kHex[first & 15]});
      }

    // Taken before the connect, so the time measured for a silent client covers the server's whole
    // connection limit and cannot come out shorter through a late start.
    const auto sent_at = Clock::now();
    const std::string answer = send_request(waiting.port, pieces);
    if (!c.outcome) {
      EXPECT_EQ(answer, kNotFound);
      EXPECT_EQ(kNotFound.size(), 64u);
      if (pieces.empty()) {
        EXPECT_GE(Clock::now() - sent_at, kQuick.connection);
      }
      // Unlike any grant in the table, so the outcome further down can only stem from this second
      // request and not from the one that got the 404.
      const std::string grant(40, 'z');
      const std::string page = send_request(waiting.port, {get(std::string(callback_path(c.provider)) + "?state=" +
                                                           waiting.state + "&grant=" + grant)});
      EXPECT_NE(page.find("Fast fertig"), std::string::npos);
      // get() blocks until the wait ends. Had the refused request ended it, the outcome would not
      // be this grant.
      EXPECT_EQ(waiting.outcome.get(), CallbackOutcome(Grant{grant})) << "the wait went on";
      continue;
    }
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    const std::string body = page_body(answer);
    // Kept in a variable because a future gives its value only once.
    const auto outcome = waiting.outcome.get();
    EXPECT_EQ(outcome, *c.outcome);
    if (std::holds_alternative<Grant>(outcome)) {
      EXPECT_EQ(body.find("Nicht angemeldet"), std::string::npos);
      EXPECT_NE(body.find("<h1>Fast fertig</h1><p>Du kannst dieses Fenster schließen und zurück zu Plappino "
                          "gehen.</p>"),
                std::string::npos);
    } else {
      // The page names the provider and not the error word: "unbestaetigt" and the 32 letters "k"
      // lead to the same sentence. Only the outcome carries the word.
      const std::string name(display_name(c.provider));
      EXPECT_NE(body.find("<title>Nicht angemeldet</title>"), std::string::npos);
      EXPECT_NE(body.find("<p>Die Anmeldung mit " + name +
                          " hat nicht geklappt. Du kannst dieses Fenster schließen; in Plappino steht, wie es "
                          "weitergeht.</p>"),
                std::string::npos);
    }
    // The listener is closed once the page is out.
    const int late = platform::connect_to_loopback(waiting.port);
    // The outcome has already been fetched, so the wait that owned the listener is over and a new
    // connection has to be refused.
    EXPECT_LT(late, 0);
    if (late >= 0) ::close(late);
  }
}

// The browser is opened on a one-time address of the listener, so the
// state token is in no command line; the desktop's opening of it is sent on
// to the provider once, anything else there gets 404 and the wait goes on.
TEST(Loopback, TheOpenedAddressSendsTheBrowserOnOnce) {
  auto waiting = start_wait(SignInProvider::Google, kQuick, "https://anbieter.example/anmelden?client=p&state=@");
  const std::string target = "https://anbieter.example/anmelden?client=p&state=" + waiting.state;
  // The port is part of the check, since the browser must come back to this very listener.
  ASSERT_TRUE(waiting.opened.starts_with("http://127.0.0.1:" + std::to_string(waiting.port) + "/"))
      << waiting.opened;
  EXPECT_EQ(waiting.opened.find(waiting.state), std::string::npos);
  const std::string path = waiting.opened.substr(waiting.opened.find('/', 7));
  // The slash and 32 characters.
  EXPECT_EQ(path.size(), 33u) << "a fresh random path";

  // The three refused requests come before the good one on purpose: they also show that a refusal
  // does not use up the one-time address.
  EXPECT_EQ(send_request(waiting.port, {get(path, fetch("same-site", "navigate", "document"))}), kNotFound)
      << "a page on another loopback port leads there";
  EXPECT_EQ(send_request(waiting.port, {get(path, fetch("cross-site", "no-cors", "image"))}), kNotFound);
  EXPECT_EQ(send_request(waiting.port, {"POST " + path + " HTTP/1.1\r\n\r\n"}), kNotFound);
  const std::string sent_on = send_request(waiting.port, {get(path, fetch("none", "navigate", "document"))});
  EXPECT_TRUE(sent_on.starts_with("HTTP/1.1 303 See Other\r\nLocation: " + target + "\r\n")) << sent_on;
  EXPECT_NE(sent_on.find("Cache-Control: no-store\r\n"), std::string::npos);
  // Sent without Sec-Fetch headers, which the callback rows show to be acceptable in themselves.
  // The 404 therefore comes from the address being used up.
  EXPECT_EQ(send_request(waiting.port, {get(path)}), kNotFound) << "only once";

  const std::string grant(40, 'z');
  // The page is not looked at here; the outcome below tells that the redirect left the wait able
  // to take its callback.
  send_request(waiting.port, {get("/voxhafen-google?state=" + waiting.state + "&grant=" + grant,
                                  fetch("cross-site", "navigate", "document"))});
  EXPECT_EQ(waiting.outcome.get(), CallbackOutcome(Grant{grant}));
}

TEST(Loopback, AnAddressThatCannotBeAHeaderIsNotForwarded) {
  // Nothing at all, a line break that would start a second header, a space, and bytes outside
  // ASCII (an "ä" in UTF-8).
  for (const std::string target : {"", "https://a.example/\r\nSet-Cookie: x=1", "https://a.example/ x",
                                   "https://a.example/\xc3\xa4"}) {
    auto listener = bind_loopback();
    ASSERT_TRUE(listener);
    const auto opened = listener->forward_once(target);
    // ASSERT, because error() may only be called on an expected that holds no value.
    ASSERT_FALSE(opened) << target;
    EXPECT_EQ(opened.error(), kSignInStartFailedText);
  }
}

// Silent connections, far more than are read at once, and each allowed
// longer than the whole test: the browser's callback is still answered.
TEST(Loopback, IdleConnectionsDoNotHoldBackTheCallback) {
  // With 100 s for each connection, none of the idle ones times out during the test, so room for
  // the callback has to come from dropping some of them.
  auto waiting = start_wait(SignInProvider::Google, {.total = 120s, .connection = 100s});
  std::vector<int> idle;
  // All are open before the callback connects, so it stands behind them in the queue.
  for (int i = 0; i < 100; ++i) idle.push_back(connect_to(waiting.port));
  const std::string grant(30, 'g');
  const std::string page =
      send_request(waiting.port, {get("/voxhafen-google?state=" + waiting.state + "&grant=" + grant)});
  EXPECT_NE(page.find("Fast fertig"), std::string::npos) << page;
  EXPECT_EQ(waiting.outcome.get(), CallbackOutcome(Grant{grant}));
  // The ones that had to make room were answered 404, the rest closed.
  for (int fd : idle) {
    // Read only after the outcome is there. Before that, a connection still being waited on would
    // block this call for up to its 100 s.
    const std::string answer = read_all(fd);
    EXPECT_TRUE(answer.empty() || answer == kNotFound) << answer;
    ::close(fd);
  }
}

// The state token is in the address the browser is opened with, where
// another user of the machine can read it; his process still cannot
// deliver a grant.
TEST(Loopback, AnotherUserCannotDeliverAGrant) {
  // Without the right to switch users the test is skipped, not passed.
  if (!platform::OtherUserClient::possible()) GTEST_SKIP() << "switching the user needs root";
  auto waiting = start_wait(SignInProvider::Microsoft, kQuick);
  {
    // One connection sending a request that would succeed if it came from the right user: path,
    // token and grant length all fit. The block destroys this client before the real callback is
    // sent.
    const platform::OtherUserClient other(
        waiting.port, 1, get("/voxhafen-microsoft?state=" + waiting.state + "&grant=" + std::string(40, 'x')));
    ASSERT_EQ(other.connected(), 1);
    EXPECT_TRUE(other.ended_by_server());
    // Not even the 404 is sent: the connection is closed without a byte.
    EXPECT_EQ(other.answer(), "");
  }
  // "m" here and "x" above tell in the outcome whose grant was taken.
  const std::string grant(40, 'm');
  const std::string page =
      send_request(waiting.port, {get("/voxhafen-microsoft?state=" + waiting.state + "&grant=" + grant)});
  EXPECT_NE(page.find("Fast fertig"), std::string::npos) << page;
  EXPECT_EQ(waiting.outcome.get(), CallbackOutcome(Grant{grant}));
}

TEST(Loopback, ThePageCarriesTheBrandAndItsLengthInBytes) {
  // The text is 13 characters but 17 bytes in UTF-8 (each "ß" is two, the dash three), so a length
  // counted in characters would fail in page_body.
  const std::string answer = answer_page("Fast fertig", "schließen – ß", kCss);
  // Stops before the number, which depends on the body and is checked by page_body.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "));
  EXPECT_NE(answer.find("\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n"),
            std::string::npos);
  const std::string body = page_body(answer);
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\">"));
  EXPECT_NE(body.find("<style>:root{--ground:#fff}:root{color-scheme:light dark}body{"), std::string::npos);
  EXPECT_NE(body.find("<main><h1>Fast fertig</h1><p>schließen – ß</p></main>"), std::string::npos);
}

TEST(Loopback, NoCallbackEndsTheWaitAfterItsLimit) {
  // The connection limit is longer than the total, so only the total can end this wait, and it
  // does so without any client.
  auto waiting = start_wait(SignInProvider::Google, {.total = 200ms, .connection = 300ms});
  EXPECT_EQ(waiting.outcome.get(), CallbackOutcome(Failed{"Die Anmeldung hat zu lange gedauert. Bitte nochmal."}));
}

// A program that connects again and again, each time using most of its
// connection's time, still cannot hold the wait beyond its limit.
TEST(Loopback, AClientThatKeepsReconnectingCannotHoldTheWait) {
  // The client can connect several times within 600 ms. If each connection restarted the total,
  // the wait would not end while it keeps coming.
  const CallbackLimits limits{.total = 600ms, .connection = 150ms};
  auto waiting = start_wait(SignInProvider::Google, limits);
  std::atomic<bool> stop = false;
  std::thread pest([&] {
    while (!stop) {
      // Not connect_to: once the listener is gone, connects fail as expected and must not count as
      // test failures. The loop then just tries again until `stop` is set.
      const int fd = platform::connect_to_loopback(waiting.port);
      if (fd < 0) continue;
      (void)read_all(fd);
      ::close(fd);
    }
  });
  const auto started = Clock::now();
  EXPECT_EQ(waiting.outcome.get(), CallbackOutcome(Failed{"Die Anmeldung hat zu lange gedauert. Bitte nochmal."}));
  // The margin is ten connection times, 600 + 1500 = 2100 ms, which leaves room for a slow machine
  // but not for a wait without end.
  EXPECT_LT(Clock::now() - started, limits.total + 10 * limits.connection) << "the limit holds";
  // Must come before join(), because the thread leaves its loop only on this flag.
  stop = true;
  pest.join();
}

}  // namespace
}  // namespace plappino::server
