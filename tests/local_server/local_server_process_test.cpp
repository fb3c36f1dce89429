// The local stand-in server as a process of its own, asked through the
// client's own request functions: every path answers in a form that the
// client's strict readers take, installations are checked and renewed, and
// the state survives a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/window_commands.h"
#include "archive/commands.h"
#include "archive/membership.h"
#include "audio/wav.h"
#include "base/clock.h"
#include "base/subprocess.h"
#include "maintenance/crash_report.h"
#include "maintenance/crash_sending.h"
#include "maintenance/release.h"
#include "maintenance/updater.h"
#include "platform/converter.h"
#include "platform/keychain.h"
#include "recordings/meta.h"
#include "server/account.h"
#include "server/api_client.h"
#include "server/audio_requests.h"
#include "server/me.h"
#include "server/records.h"
#include "server/request.h"
#include "server/support.h"
#include "stand_in_process.h"
#include "store/install.h"
#include "store/record_store.h"
#include "store/test_folder.h"
#include "support/speech_wav.h"

namespace plappino {
namespace {

using namespace std::chrono_literals;
using server::ApiErrorKind;

// One data folder with its installation, talking to the stand-in.
struct Computer {
  // Only the client depends on the server's address. The other members start from their own
  // initialisers, so each Computer begins with a fresh folder.
  explicit Computer(const std::string& base) : client(server::build_api_client(base)) {}
  // Asks the store on every call instead of keeping a copy, so a test sees an installation that a
  // request has registered or replaced in the meantime. It is empty as long as none is stored.
  std::optional<store::Install> install() const { return store::load_install(install_store); }

  // Must stay declared before install_store and archive: members are initialised in the order of
  // their declaration, and both of those read folder.path() in their initialisers.
  store::TestFolder folder;
  store::StoreDescriptor install_store = store::open_store(folder.path());
  server::ApiClient client;
  archive::ArchiveStore archive{.files = {.folder = folder.path()}, .name = "archive", .keychain = false};
  // The result points into this Computer, at its client and its install_store, so it must not be
  // used after the Computer is gone.
  archive::ArchiveServer archive_server() const { return {&client, &install_store}; }
};

// `seconds` of speech-like audio as AAC in an m4a container, made by the
// program's own converter.
std::string m4a_of(double seconds) {
  std::vector<std::int16_t> samples;
  // encode_m4a gets the samples without a rate, so the 16000 used here has to fit the rate it
  // assumes. Otherwise the length that the server names would no longer match `seconds`.
  for (const float x : test::alternating_speech(seconds, 16000)) samples.push_back(audio::sample_to_i16(x));
  auto m4a = platform::encode_m4a(samples);
  // An ASSERT needs a function that returns void. A failed conversion is therefore recorded as a
  // failure here, and the caller goes on with empty bytes.
  EXPECT_TRUE(m4a) << m4a.error();
  return m4a.value_or("");
}

server::HttpRequest get(std::string url) {
  server::HttpRequest request;
  request.url = std::move(url);
  return request;
}

// Labels any bytes as m4a, even ones that are no audio. The test with undecodable audio relies on
// this: name and type are the same as for a good file, so only the content can lead to the
// refusal.
server::AudioFile audio_file(const std::string& bytes) {
  return {.bytes = bytes, .file_name = "audio.m4a", .content_type = "audio/mp4"};
}

class LocalServerProcess : public ::testing::Test {
 protected:
  // The simulated keychain belongs to the whole process, not to one test. It is emptied before and
  // after each test, so no items pass from one to the next.
  void SetUp() override { platform::keychain_sim::reset(); }
  void TearDown() override { platform::keychain_sim::reset(); }

  // Declared before stand_in, which takes its path. Members are destroyed in reverse order, so the
  // folder also outlives the StandIn that works in it.
  store::TestFolder state;
  std::optional<test::StandIn> stand_in{std::in_place, state.path()};
};

TEST_F(LocalServerProcess, DictationNamesTheAudioLengthAndCountsItsSeconds) {
  Computer computer(stand_in->base());
  auto before = server::fetch_me(computer.client, computer.install_store);
  ASSERT_TRUE(before) << server::describe(before.error());
  // Nothing is used yet, and the limit of 7200 seconds is the 120 minutes that the account page
  // names.
  EXPECT_EQ(before->quota, (server::Quota{0.0, 7200.0}));
  // The store was empty before fetch_me, so this installation was registered and saved in the
  // course of that request.
  ASSERT_TRUE(computer.install());

  const std::string audio = m4a_of(4.2);
  auto out = server::send_dictation(computer.client, computer.install_store, audio_file(audio),
                                    {.language = "de", .smooth = true, .words = {"Plappino"}}, 60s);
  ASSERT_TRUE(out) << server::describe(out.error());
  EXPECT_EQ(out->text, "Probediktat von 4,2 Sekunden.");
  // AAC codes whole blocks of samples, so the decoded length can differ slightly from 4.2. The
  // counted seconds get a tolerance for that, while the sentence names just one decimal.
  EXPECT_NEAR(out->used_seconds, 4.2, 0.1);
  EXPECT_EQ(out->limit_seconds, 7200.0);

  auto after = server::fetch_me(computer.client, computer.install_store);
  ASSERT_TRUE(after);
  // Compared without tolerance: the count started at 0, so the quota must now show the very number
  // that the dictation's answer reported.
  EXPECT_EQ(after->quota.used_seconds, out->used_seconds);

  // Audio that does not decode is refused, and counts nothing.
  auto broken = server::send_dictation(computer.client, computer.install_store, audio_file("keine Aufnahme"),
                                       {.language = "de"}, 60s);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ApiErrorKind::Refused);
  EXPECT_EQ(broken.error().text, "Die Aufnahme ließ sich nicht lesen.");
  EXPECT_EQ(server::fetch_me(computer.client, computer.install_store)->quota.used_seconds, out->used_seconds);
}

TEST_F(LocalServerProcess, MeetingBatchesGiveOneLineEachAndMinutesComeFromTheLines) {
  Computer computer(stand_in->base());
  const std::string audio = m4a_of(3.0);
  auto segments = server::send_meeting_batch(computer.client, computer.install_store, audio_file(audio),
                                             {.recording_id = "m-1", .batch = 2, .language = "de"}, 60s);
  ASSERT_TRUE(segments) << server::describe(segments.error());
  ASSERT_EQ(segments->size(), 1u);
  // The 2 is the batch number from the request, not a count of lines. The server returns it in the
  // text, which shows that the field arrived.
  EXPECT_EQ(segments->at(0).text, "Probeteil 2 von 3,0 Sekunden.");
  // Times count from the start of the batch's own audio, so batch 2 begins at 0.0 as well.
  EXPECT_EQ(segments->at(0).start, 0.0);
  EXPECT_NEAR(segments->at(0).end, 3.0, 0.1);

  auto minutes = server::send_minutes_request(computer.client, computer.install_store,
                                              {.transcript = "Sprecher 1: Probeteil 2 von 3,0 Sekunden.",
                                               .language = "de",
                                               .recording_id = "m-1",
                                               .template_name = "kurz"},
                                              60s);
  ASSERT_TRUE(minutes) << server::describe(minutes.error());
  // The minutes arrive as text, and the client's own parser has to accept them. The checks below
  // then show that the requested template name comes back and that the single transcript line
  // becomes the single item.
  auto summary = recordings::parse_summary(*minutes);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->template_, "kurz");
  ASSERT_EQ(summary->sections.size(), 1u);
  EXPECT_EQ(summary->sections[0].items, std::vector<std::string>{"Sprecher 1: Probeteil 2 von 3,0 Sekunden."});
}

TEST_F(LocalServerProcess, SignInByTheCodeItPrintsInsteadOfMailing) {
  Computer computer(stand_in->base());
  auto request_id = server::request_login_code(computer.client, computer.install_store, "eva@beispiel.de");
  ASSERT_TRUE(request_id) << request_id.error();
  const std::string code = stand_in->code_for("eva@beispiel.de");
  ASSERT_EQ(code.size(), 6u);

  // Picks a code that is certain to be wrong: normally "000000", but "000001" if "000000" happens
  // to be the real one.
  const std::string wrong = code == "000000" ? "000001" : "000000";
  auto refused = server::confirm_login_code(computer.client, computer.install_store, *request_id, wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ApiErrorKind::Refused);
  // The same request id is used again after the wrong code, so one failed attempt must not use up
  // the request.
  ASSERT_TRUE(server::confirm_login_code(computer.client, computer.install_store, *request_id, code));
  // A code signs in once.
  EXPECT_FALSE(server::confirm_login_code(computer.client, computer.install_store, *request_id, code));

  auto account = server::get_account(computer.client, computer.install_store);
  ASSERT_TRUE(account);
  auto view = server::read_account_view(*account);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->email, "eva@beispiel.de");

  ASSERT_TRUE(server::sign_out(computer.client, computer.install_store));
  // After signing out the account still answers in a readable form, just without an email. Signing
  // out removes the address, not the access to the account.
  EXPECT_EQ(server::read_account_view(*server::get_account(computer.client, computer.install_store))->email,
            std::nullopt);
}

TEST_F(LocalServerProcess, AnInstallationItDoesNotKnowIsRenewed) {
  Computer computer(stand_in->base());
  ASSERT_TRUE(store::store_install(computer.install_store,
                                   {.install_id = "fremd", .token = "geheim", .server = stand_in->base()}));
  // The request succeeds all the same: the client gets a new installation along the way and stores
  // it over the unknown one, as the changed id shows.
  ASSERT_TRUE(server::fetch_me(computer.client, computer.install_store));
  ASSERT_TRUE(computer.install());
  EXPECT_NE(computer.install()->install_id, "fremd");
  // Support messages go out without any installation.
  Computer fresh(stand_in->base());
  // post_support gets the client but no install store, so it has no place to save an installation.
  // The check below confirms that none appeared.
  EXPECT_EQ(server::post_support(fresh.client, Json{{"category", "frage"}, {"text", "Hallo"}}), "PROBE-1");
  EXPECT_FALSE(fresh.install());
}

TEST_F(LocalServerProcess, TeamArchiveFromTwoDataFoldersAndStateAcrossARestart) {
  // These three values leave the block below and are compared after the restart, when the folders
  // of the first two computers are gone.
  std::string recovery;
  store::Install first_install;
  double used = 0;
  {
    Computer first(stand_in->base());
    Computer second(stand_in->base());
    auto enabled = archive::enable_archive(first.archive_server(), first.archive, 1000);
    ASSERT_TRUE(enabled) << enabled.error();
    recovery = *enabled;
    auto code = archive::create_pairing(first.archive_server(), first.archive);
    ASSERT_TRUE(code) << code.error();
    // join_archive takes the short-lived route of a pairing code here, and further down the
    // recovery text that enable_archive returned.
    ASSERT_TRUE(archive::join_archive(second.archive_server(), second.archive, *code, 2000));
    EXPECT_EQ(second.archive_server().client->base, stand_in->base());
    EXPECT_TRUE(archive::load_archive_settings(second.archive));

    const std::string audio = m4a_of(2.0);
    auto out = server::send_dictation(first.client, first.install_store, audio_file(audio), {.language = "de"}, 60s);
    ASSERT_TRUE(out);
    used = out->used_seconds;
    first_install = *first.install();
  }

  const int port = stand_in->port();
  // The process has to end by itself with success before its successor opens the same state folder
  // and port.
  EXPECT_TRUE(stand_in->stop().success());
  stand_in.reset();
  stand_in.emplace(state.path(), port);

  Computer third(stand_in->base());
  ASSERT_TRUE(archive::join_archive(third.archive_server(), third.archive, recovery, 3000));
  auto me = server::fetch_me(third.client, third.install_store);
  ASSERT_TRUE(me);
  // The third computer has sent no dictation, yet it sees the seconds the first one used before
  // the restart. The count has therefore survived and is not kept per installation.
  EXPECT_EQ(me->quota.used_seconds, used);
  // The first computer's installation is still known; the same id with
  // another token is not, and gets a new one.
  struct Case {
    std::string token;
    bool kept;
  };
  for (const Case& c : {Case{first_install.token, true}, Case{"falsch", false}}) {
    // A new Computer for each case, because fetch_me may replace the stored installation and would
    // spoil the next one.
    Computer again(stand_in->base());
    store::Install stored = first_install;
    stored.token = c.token;
    ASSERT_TRUE(store::store_install(again.install_store, stored));
    ASSERT_TRUE(server::fetch_me(again.client, again.install_store));
    // Checks both directions: with the right token the id must stay, with "falsch" it must change.
    EXPECT_EQ(again.install()->install_id == first_install.install_id, c.kept) << c.token;
  }
}

TEST_F(LocalServerProcess, CrashReportsMinutesHandOverCalendarUpdatesAndNews) {
  Computer computer(stand_in->base());
  ASSERT_TRUE(server::fetch_me(computer.client, computer.install_store));

  maintenance::Report report;
  report.os_version = "12";
  report.type = "panic";
  report.time = 1700000000;
  store::write_file(computer.folder / "crash.json", maintenance::report_json(report));
  // An empty folder in place of the system's reports, so that no real crash reports from this
  // machine are picked up.
  store::TestFolder system_reports;
  maintenance::send_crash_reports(computer.folder.path(), system_reports.path(), computer.client,
                                  computer.install_store);
  EXPECT_FALSE(std::filesystem::exists(computer.folder / "crash.json"));

  // Taken before the request, so the expiry in the answer must lie after it.
  const std::uint64_t now = now_ms();
  auto handed = server::protocol_request(computer.client, computer.install_store,
                                         Json{{"attendees", {"a@beispiel.de", "b@beispiel.de"}},
                                              {"data", "x"},
                                              {"key", "k"},
                                              {"meeting", "m-1"},
                                              {"startedAt", now}});
  ASSERT_TRUE(handed) << server::describe(handed.error());
  EXPECT_EQ((*handed)["waiting"], Json::array());
  EXPECT_EQ((*handed)["total"], 2);
  EXPECT_GT((*handed)["expiresAt"].get<std::uint64_t>(), now);

  // The calendar sign-in in order: start gives the provider page's address, that page carries a
  // grant, finish trades the grant for a refresh token, and token trades that for an access token.
  // Each step needs the result of the one before.
  auto start = server::api_request(computer.client, computer.install_store, server::HttpMethod::Post,
                                   "/v1/calendar/google/start", Json{{"port", 4711}, {"state", "abc"}});
  ASSERT_TRUE(start);
  EXPECT_TRUE((*start)["url"].get<std::string>().starts_with(stand_in->base()));
  auto page = computer.client.http.send(get((*start)["url"].get<std::string>()));
  ASSERT_TRUE(page);
  // The provider page sends the browser on to the program's callback with a grant.
  const std::string callback = "http://127.0.0.1:4711/voxhafen-google?state=abc&grant=";
  const auto at = page->body.find(callback);
  ASSERT_NE(at, std::string::npos) << page->body;
  // The grant runs from the end of the callback text to the next quotation mark. With the
  // callback's 54 characters found at 100 and the quotation mark at 160, it is 160 - 100 - 54 = 6
  // characters long.
  const std::string grant = page->body.substr(at + callback.size(), page->body.find('"', at) - at - callback.size());
  auto finish = server::api_request(computer.client, computer.install_store, server::HttpMethod::Post,
                                    "/v1/calendar/google/finish", Json{{"grant", grant}});
  ASSERT_TRUE(finish);
  auto token = server::api_request(computer.client, computer.install_store, server::HttpMethod::Post,
                                   "/v1/calendar/google/token", Json{{"refreshToken", (*finish)["refreshToken"]}});
  ASSERT_TRUE(token);
  EXPECT_TRUE((*token)["accessToken"].is_string());
  // A refresh token that finish did not issue must be refused, otherwise the success above would
  // prove little.
  auto stale = server::api_request(computer.client, computer.install_store, server::HttpMethod::Post,
                                   "/v1/calendar/google/token", Json{{"refreshToken", "alt"}});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, ApiErrorKind::Refused);

  maintenance::UpdaterConfig updates{.address_templates = {stand_in->base() + "/download/{{target}}.json"},
                                     .target = {"1.3.4", "linux", "x86_64", "tar.br"}};
  auto release = maintenance::check_for_update(updates, computer.client.http);
  ASSERT_TRUE(release) << release.error();
  // Two levels: the check itself succeeded, and the release inside it is empty, which means there
  // is no update.
  EXPECT_FALSE(*release);
  auto feed = computer.client.http.send(get(stand_in->base() + "/neuigkeiten.json"));
  ASSERT_TRUE(feed);
  EXPECT_TRUE(server::read_feed(feed->body));
}

// The program opens the account page only over https or on "localhost";
// a second stand-in on a taken port would otherwise share it silently.
TEST_F(LocalServerProcess, ItsAddressIsOnLocalhostWithAnAccountPageAndItsPortIsItsAlone) {
  EXPECT_EQ(stand_in->base(), "http://localhost:" + std::to_string(stand_in->port()));
  EXPECT_TRUE(app::konto_address_allowed(stand_in->base() + "/konto"));
  Computer computer(stand_in->base());
  auto page = computer.client.http.send(get(stand_in->base() + "/konto"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("0 von 120 Minuten diesen Monat genutzt"), std::string::npos) << page->body;

  // A state folder of its own, so that the port is the one thing the two processes compete for.
  store::TestFolder other_state;
  SpawnOptions options;
  options.argv = {LOCAL_SERVER_EXECUTABLE, "--state", other_state.path().string(), "--port",
                  std::to_string(stand_in->port())};
  options.out = Output::capture;
  options.err = Output::capture;
  // The second process has to give up by itself within the 20 seconds. If it could share the port,
  // it would go on serving.
  auto second = run_process(options, 20s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status.code, 1);
  EXPECT_EQ(second->out, "");
  EXPECT_NE(second->err.find("ist schon belegt"), std::string::npos) << second->err;
}

TEST(LocalServerStart, AnUnreadableStateIsLeftAsItIsAndNothingStarts) {
  store::TestFolder state;
  // Cut off in the middle of an object, so it cannot be parsed as JSON.
  store::write_file(state / "state.json", "{kaputt");
  SpawnOptions options;
  options.argv = {LOCAL_SERVER_EXECUTABLE, "--state", state.path().string()};
  options.out = Output::capture;
  options.err = Output::capture;
  auto run = run_process(options, 20s);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status.code, 1);
  EXPECT_NE(run->err.find("ist unlesbar"), std::string::npos);
  // The file must keep its exact content. Starting with an empty state and saving it would wipe
  // out installations that might still be recovered by hand.
  EXPECT_EQ(store::read_file(state / "state.json"), "{kaputt");
}

}  // namespace
}  // namespace plappino
