#include "local_server/local_server.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/json.h"
#include "base/version.h"
#include "local_server/stand_in_texts.h"
#include "server/loopback.h"
#include "store/civil_date.h"
#include "store/record_store.h"
#include "support/fake_maintenance.h"

namespace plappino::local_server {
namespace {

using test::FakeAnswer;
using test::json_answer;
using test::RecordedRequest;

FakeAnswer refused(int status, const std::string& message) {
  return json_answer(status, Json{{"message", message}}.dump());
}

// Built once on first use and shared by the dictation and batch handlers, which copy it into their
// results.
const FakeAnswer& unreadable_audio() {
  static const FakeAnswer answer = refused(400, "Die Aufnahme ließ sich nicht lesen.");
  return answer;
}

// The length of the request's audio part, or none when it does not decode.
std::optional<double> audio_seconds(const RecordedRequest& request) {
  const auto audio = test::find_part(request, "audio");
  if (!audio) return std::nullopt;
  return test::decoded_m4a_seconds(audio->content);
}

// Paths that carry no bearer token: the registration and support messages.
bool needs_token(const std::string& path) {
  // Paths outside /v1/, such as the account page and the update description, pass without a token
  // too.
  return path.starts_with("/v1/") && path != "/v1/install" && path != "/v1/support";
}

// Six digits from the random source.
std::string new_code() {
  auto token = server::new_state_token();
  // Twelve hexadecimal digits are 48 bits, so the number fits. The remainder is below 1000000 and
  // therefore has at most six digits; 42 is padded to "000042".
  const unsigned long long value = token ? std::stoull(token->substr(0, 12), nullptr, 16) : 0;
  std::string digits = std::to_string(value % 1000000);
  return std::string(6 - digits.size(), '0') + digits;
}

// Milliseconds are cut to whole days of 86,400,000 before the calendar conversion. The month is
// padded to two digits, so March 2025 gives "2025-03".
std::string month_of(std::uint64_t ms) {
  const store::CivilDate date = store::civil_from_days(static_cast<std::int64_t>(ms / 86'400'000));
  const std::string month = std::to_string(date.month);
  return std::to_string(date.year) + (month.size() == 1 ? "-0" : "-") + month;
}

std::string news_feed() {
  const std::string version(kAppVersion);
  return Json{
      {"entries",
       Json::array({{{"title", "Plappino " + version}, {"platforms", {{"alle", version}}}, {"status", "released"}}})}}
      .dump();
}

}  // namespace

Result<std::unique_ptr<LocalServer>> LocalServer::start(LocalServerOptions options) {
  std::error_code ec;
  std::filesystem::create_directories(options.state_folder, ec);
  if (ec) return fail("Der Ordner " + options.state_folder.string() + " ließ sich nicht anlegen: " + ec.message());
  // Copied out because the options are moved into the server below, while the message for a taken
  // port still needs the number.
  const int port = options.port;
  std::unique_ptr<LocalServer> server;
  try {
    server.reset(new LocalServer(std::move(options)));
  } catch (const std::runtime_error&) {
    return fail("Port " + std::to_string(port) +
                " auf 127.0.0.1 ist schon belegt, vielleicht von einem Stand-in, der noch läuft.");
  }
  // Loaded before the handlers exist, so no handler sees an empty list of installs. An unreadable
  // state ends the start here, and the destructor stops the server.
  PLAPPINO_TRY(server->load_state());
  server->install_paths();
  return server;
}

// server_ is initialised from options_, so options_ has to stay declared before it in the class.
LocalServer::LocalServer(LocalServerOptions options)
    : options_(std::move(options)),
      server_({.port = options_.port, .host = std::string(kHost), .record_requests = false}) {}

// The handlers hold `this` and use the other members, so the server is stopped before any member
// is destroyed.
LocalServer::~LocalServer() { server_.stop(); }

// A file that cannot be opened counts as a first start. One that opens but holds no JSON object is
// an error, which keeps a later save from replacing it. Inside the object, a missing field or one
// of the wrong type is skipped and the rest still loads.
Result<void> LocalServer::load_state() {
  const auto path = options_.state_folder / kStateFileName;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // The last argument turns exceptions off: broken JSON gives a discarded value, which fails the
  // object check below.
  const Json state = Json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
  if (!state.is_object()) return fail("Der Zustand in " + path.string() + " ist unlesbar.");
  std::scoped_lock lock(mutex_);
  if (state.value("installs", Json()).is_object())
    for (const auto& [id, token] : state["installs"].items())
      if (token.is_string()) installs_[id] = token.get<std::string>();
  if (state.value("usedSeconds", Json()).is_number()) used_seconds_ = state["usedSeconds"].get<double>();
  if (state.value("month", Json()).is_string()) month_ = state["month"].get<std::string>();
  if (state.value("email", Json()).is_string()) account_.set_email(state["email"].get<std::string>());
  archive_.load(state.value("archive", Json::object()));
  return {};
}

// Written whole after every request that may have changed something; a
// failed write is reported and the next request tries again.
void LocalServer::save_state() {
  // Held from the snapshot to the end of the write; otherwise two requests could finish in the
  // wrong order and leave the older state on disk. mutex_ is taken inside it just for copying, so
  // handlers do not wait for the disk. A caller must not hold mutex_ already.
  std::scoped_lock saving(save_mutex_);
  Json state = Json::object();
  {
    std::scoped_lock lock(mutex_);
    state["installs"] = installs_;
    state["usedSeconds"] = used_seconds_;
    state["month"] = month_;
  }
  const auto email = account_.email();
  // Null stands for no address; load_state accepts a string alone and so leaves the account
  // without one.
  state["email"] = email ? Json(*email) : Json(nullptr);
  state["archive"] = archive_.to_json();
  const auto path = options_.state_folder / kStateFileName;
  if (auto written = store::write_atomic(path, state.dump(2) + "\n", /*private_record=*/true); !written)
    std::fprintf(stderr, "Zustand nicht gespeichert (%s): %s\n", path.c_str(), written.error().c_str());
}

void LocalServer::install_paths() {
  server_.set_gate([this](const RecordedRequest& request) { return check_token(request); });
  // A GET may start a new month without it being saved. That loses nothing: after a restart the
  // old month is loaded and start_month_if_new resets it again.
  server_.set_observer([this](const RecordedRequest& request, const FakeAnswer& answer) {
    if (request.method != "GET" && answer.status >= 200 && answer.status <= 299) save_state();
  });
  if (options_.mail) account_.mail_codes(new_code, options_.mail);
  // The account's team is the archive's, and its minutes may go to anyone.
  Json team = test::FakeAccount::company_team();
  team["name"] = "Lindenhaus";
  team["protocol"] = {{"to", "all"}};
  account_.set_team(std::move(team));
  server_.handle("POST", "/v1/install", [this](const RecordedRequest&) { return register_install(); });
  server_.handle("GET", "/v1/me", [this](const RecordedRequest&) { return answer_me(); });

  transcription_.make_dictation_with(
      [this](const RecordedRequest& request) -> std::expected<test::FakeDictation, FakeAnswer> {
        // Decoding comes before counting, so a recording that cannot be read uses up no minutes.
        const auto seconds = audio_seconds(request);
        if (!seconds) return std::unexpected(unreadable_audio());
        if (auto refusal = count_seconds(*seconds)) return std::unexpected(*refusal);
        // Taken only after count_seconds has returned, since that function locks mutex_ itself.
        std::scoped_lock lock(mutex_);
        return test::FakeDictation{.text = dictation_sentence(*seconds),
                                   .used_seconds = used_seconds_,
                                   .limit_seconds = options_.limit_seconds};
      });
  transcription_.make_batches_with(
      [this](const RecordedRequest& request,
             std::uint32_t batch) -> std::expected<std::vector<test::FakeSegment>, FakeAnswer> {
        const auto seconds = audio_seconds(request);
        if (!seconds) return std::unexpected(unreadable_audio());
        if (auto refusal = count_seconds(*seconds)) return std::unexpected(*refusal);
        // One segment spans the whole recording, from 0 to its decoded length.
        return std::vector<test::FakeSegment>{{"A", 0.0, *seconds, batch_sentence(batch, *seconds)}};
      });
  // Needs nothing from the server's state and counts no seconds. A body that is not a JSON object
  // or has no transcript text gets 400; a template that is absent or not a string falls back to
  // "standard".
  transcription_.make_minutes_with([](const RecordedRequest& request) -> std::expected<std::string, FakeAnswer> {
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.value("transcript", Json()).is_string())
      return std::unexpected(refused(400, "Die Mitschrift fehlt."));
    const Json asked = body.value("template", Json());
    return minutes_from_transcript(body["transcript"].get<std::string>(),
                                   asked.is_string() ? asked.get<std::string>() : "standard");
  });

  server_.handle("GET", "/konto", [this](const RecordedRequest&) {
    std::scoped_lock lock(mutex_);
    // Comes before the page is built, so the first visit in a new month shows zero instead of last
    // month's use.
    start_month_if_new();
    return FakeAnswer{.body = account_page(used_seconds_, options_.limit_seconds),
                      .content_type = "text/html; charset=utf-8"};
  });
  test::answer_support_tickets(server_, "PROBE-1");
  test::accept_crash_reports(server_);
  test::serve_news_feed(server_, news_feed());
  // The running version: there is nothing newer to install.
  server_.answer(
      "GET", "/download/linux.json",
      json_answer(
          200,
          Json{{"version", std::string(kAppVersion)}, {"url", base() + "/download/keine"}, {"signature", ""}}.dump()));
}

// No value lets the request through; otherwise the 401 is the answer. The header reads "Bearer
// <id>.<token>": in "Bearer ab12.cd34" the dot is at 11, so the id is the 4 characters from 7 and
// the token starts at 12.
std::optional<FakeAnswer> LocalServer::check_token(const RecordedRequest& request) const {
  if (!needs_token(request.path)) return std::nullopt;
  const std::string authorization = request.header("Authorization").value_or("");
  const std::string_view prefix = "Bearer ";
  const std::size_t dot = authorization.find('.');
  // The prefix contains no dot, so once both conditions hold the dot lies behind it and the length
  // of the id cannot wrap around.
  if (authorization.starts_with(prefix) && dot != std::string::npos) {
    const std::string id = authorization.substr(prefix.size(), dot - prefix.size());
    std::scoped_lock lock(mutex_);
    const auto known = installs_.find(id);
    if (known != installs_.end() && known->second == authorization.substr(dot + 1)) return std::nullopt;
  }
  return refused(401, "Diese Installation kennt der Server nicht.");
}

// Both values are drawn before anything is stored, so a failure leaves no half-registered install.
// On success the pair is accepted by check_token at once, and the observer writes it to disk
// because this is a POST answered with 200.
FakeAnswer LocalServer::register_install() {
  auto id = server::new_state_token();
  auto token = server::new_state_token();
  if (!id || !token) return refused(500, "Kein Zufall verfügbar.");
  {
    std::scoped_lock lock(mutex_);
    installs_[*id] = *token;
  }
  return json_answer(200, Json{{"installId", *id}, {"token", *token}}.dump());
}

FakeAnswer LocalServer::answer_me() {
  std::scoped_lock lock(mutex_);
  start_month_if_new();
  return json_answer(200, Json{{"plan", "Probe"},
                               {"usedSeconds", used_seconds_},
                               {"limitSeconds", options_.limit_seconds},
                               {"swissOffered", false},
                               {"teamSnippets", Json::array()}}
                              .dump());
}

// The caller holds mutex_. Any difference counts as a new month: with "2025-01" stored and
// "2025-02" now, the used seconds go back to 0.
void LocalServer::start_month_if_new() {
  const std::string month = month_of(now_ms());
  if (month == month_) return;
  month_ = month;
  used_seconds_ = 0;
}

// No value means the seconds were counted; otherwise the refusal is the answer.
std::optional<FakeAnswer> LocalServer::count_seconds(double seconds) {
  std::scoped_lock lock(mutex_);
  start_month_if_new();
  // Compares what was used before this recording, so the last one may run over: with a limit of
  // 600 and 590 used, 30 seconds are accepted and make 620, and the next request gets 402.
  if (used_seconds_ >= options_.limit_seconds) return refused(402, "Deine Minuten für diesen Monat sind aufgebraucht.");
  used_seconds_ += seconds;
  return std::nullopt;
}

}  // namespace plappino::local_server
