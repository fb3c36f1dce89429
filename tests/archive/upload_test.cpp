// The upload pass against the fake server's archive: order, replacements,
// refusals, the Slack notice and the bookkeeping in the membership record.
#include <nlohmann/json.hpp>

#include "archive_fixture.h"
#include "recordings/recordings_store.h"
#include "recordings/speakers.h"
#include "recordings/test_spoiled_names.h"
#include "store/test_folder.h"

namespace plappino::archive {
namespace {

using nlohmann::json;
using store::read_file;
using store::write_file;

// Runs upload passes over recordings written to a simulated computer and compares three results:
// the requests the fake server received, the device record on disk and the collected notices. An
// id moves through the record's lists: sent once the server has or may have it, resend while a
// newer copy is due, unconfirmed while the server's answer is missing. Those lists decide whether
// the next pass sends an item and whether the body carries the replace flag. Notices and log lines
// pile up in the fixture over a whole test, so later counts include earlier passes. A hook called
// during a PUT lets a test change the disk in mid-upload.
const std::string kSlackUrl = std::string(kSlackWebhookPrefix) + "T0/B0/secret";

class UploadTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // The 1000 is the lower bound for creation times: a recording made at 999 is left out, those
    // from 1001 on go up.
    ASSERT_TRUE(enable_archive(computer.server(), computer.archive, 1000));
    ASSERT_TRUE(team_archive_settings(computer.archive, computer.recordings(),
                                      {.share_meetings = true, .dictations = true, .slack_url = kSlackUrl}));
    // The handler looks at the hook on each PUT, so a test can set it after SetUp and clear it
    // with nullptr. Without the check, calling an empty std::function would throw.
    archive.on_put([this](const std::string&) {
      if (while_uploading) while_uploading();
    });
  }

  // Holds pointers into the fixture and lambdas that capture it, so a target must not outlive the
  // test. Notices and log lines land in vectors instead of leaving the process.
  UploadTarget target() {
    return UploadTarget{.client = &computer.client, .install_store = &computer.install, .archive = computer.archive,
                        .slack = [this](const SlackMessage& m) { posted.push_back(m); },
                        .log = [this](std::string_view line) { log.emplace_back(line); }};
  }

  // Lists the folder anew on each call, so a pass sees what was added or edited since the last
  // one.
  PassResult pass() { return upload_pass(target(), recordings::list_recordings(computer.recordings())); }

  // Collects ids in order of arrival, one entry per attempt: a refused or failed PUT counts, and a
  // replaced item appears twice.
  std::vector<std::string> put_ids() {
    std::vector<std::string> ids;
    for (const auto& r : fake.requests()) {
      if (r.method == "PUT" && r.path.starts_with("/v1/archive/items/"))
        ids.push_back(r.path.substr(std::string_view("/v1/archive/items/").size()));
    }
    return ids;
  }

  // Takes the latest PUT for the id; call it only once such a request was made, since back() needs
  // at least one.
  json last_put_body(const std::string& id) {
    return json::parse(fake.requests_to("PUT", "/v1/archive/items/" + id).back().body);
  }

  Computer computer{fake, true};
  std::vector<SlackMessage> posted;
  std::vector<std::string> log;
  // Runs while the server handles a PUT, which is after the program built the request and before
  // it has the answer. Left empty, it does nothing.
  std::function<void()> while_uploading;
};

TEST_F(UploadTest, UploadsOldestFirstAndReplacesOnlyWhatWasSent) {
  // Added as 3000, 2000, 2500, so the expected order of the PUTs can come only from sorting by
  // creation time.
  computer.add(meeting("3000-cccccccc", 3000, "Drittes"));
  computer.add(dictation("2000-aaaaaaaa", 2000, "Diktat"));
  computer.add(meeting("2500-bbbbbbbb", 2500, "Zweites <wichtig>"));
  computer.add(meeting("999-dddddddd", 999, "Zu alt"));

  EXPECT_EQ(pass().uploaded, 3u);
  EXPECT_EQ(put_ids(), (std::vector<std::string>{"2000-aaaaaaaa", "2500-bbbbbbbb", "3000-cccccccc"}));
  const json dictation_body = last_put_body("2000-aaaaaaaa");
  EXPECT_EQ(dictation_body["kind"], "dictation");
  // Sharing is switched on for meetings alone: the dictation goes up under the same settings but
  // stays unshared.
  EXPECT_EQ(dictation_body["shared"], false);
  EXPECT_EQ(dictation_body["keyId"], 1);
  // A first upload leaves the key out altogether instead of sending false.
  EXPECT_FALSE(dictation_body.contains("replace"));
  EXPECT_EQ(last_put_body("2500-bbbbbbbb")["shared"], true);

  ASSERT_EQ(posted.size(), 2u) << "one notice per new meeting, none for a dictation";
  EXPECT_EQ(posted[0].url, kSlackUrl);
  EXPECT_EQ(posted[0].limit, std::chrono::seconds(20));
  // Slack reserves angle brackets and ampersands in message text, so the title's brackets must
  // arrive as entities.
  EXPECT_EQ(json::parse(posted[0].body), (json{{"text", "*Zweites &lt;wichtig&gt;*\nKurz\n\n*To-dos*\n\u2022 Sprecher 1 schreibt\n"}}));

  const Device booked = *computer.device();
  EXPECT_EQ(booked.sent.size(), 3u);
  EXPECT_TRUE(booked.resend.empty());

  // Marking puts the id back in line: of the three items already sent, the next pass sends just
  // this one.
  ASSERT_TRUE(mark_archive_resend(computer.archive, "2500-bbbbbbbb"));
  EXPECT_EQ(pass().uploaded, 1u);
  EXPECT_EQ(last_put_body("2500-bbbbbbbb")["replace"], true);
  EXPECT_EQ(archive.item("2500-bbbbbbbb")->puts, 2);
  EXPECT_EQ(posted.size(), 2u) << "a replacement posts nothing";
  EXPECT_TRUE(computer.device()->resend.empty());

  EXPECT_EQ(pass().uploaded, 0u);
  // Three first uploads and one replacement make four PUTs; the last pass added none.
  EXPECT_EQ(put_ids().size(), 4u);
}

TEST_F(UploadTest, ARefusedFirstUploadIsSkippedAndLogged) {
  computer.add(meeting("1001-aaaaaaaa", 1001));
  computer.add(meeting("1002-bbbbbbbb", 1002));
  computer.add(meeting("1003-cccccccc", 1003));
  archive.refuse_item("1002-bbbbbbbb", "Zu groß.");

  EXPECT_FALSE(archive_upload_step(target(), computer.recordings())) << "a refused item makes the next look wait";
  EXPECT_EQ(put_ids(), (std::vector<std::string>{"1001-aaaaaaaa", "1002-bbbbbbbb", "1003-cccccccc"}));
  const Device device = *computer.device();
  // The refused id stays out of the sent list, which is what keeps it a first upload for later
  // passes. The item after it still went out.
  EXPECT_EQ(device.sent, (std::vector<std::string>{"1001-aaaaaaaa", "1003-cccccccc"}));
  EXPECT_TRUE(device.resend.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("1002-bbbbbbbb"), std::string::npos);
  EXPECT_NE(log[0].find("Zu groß."), std::string::npos);
  // The log line carries the id and the server's reason, but must not carry the team key.
  EXPECT_EQ(log[0].find(encode_base64url(*computer.team_key())), std::string::npos);
  EXPECT_EQ(posted.size(), 2u);

  EXPECT_EQ(pass().uploaded, 0u);
  EXPECT_FALSE(last_put_body("1002-bbbbbbbb").contains("replace")) << "tried again as a first upload";
}

// Unlike a refused first upload, a refused replacement counts as uploaded, leaves the resend list
// and logs nothing. Otherwise each later pass would send it again.
TEST_F(UploadTest, ARefusedReplacementCountsAsDone) {
  computer.add(meeting("1001-aaaaaaaa", 1001));
  ASSERT_EQ(pass().uploaded, 1u);
  ASSERT_TRUE(mark_archive_resend(computer.archive, "1001-aaaaaaaa"));
  archive.refuse_item("1001-aaaaaaaa", "Nein.");
  EXPECT_EQ(pass().uploaded, 1u);
  EXPECT_TRUE(computer.device()->resend.empty());
  EXPECT_TRUE(log.empty());
}

TEST_F(UploadTest, AServerFailureStopsThePassAndTheRestWaits) {
  computer.add(meeting("1001-aaaaaaaa", 1001));
  computer.add(meeting("1002-bbbbbbbb", 1002));
  computer.add(meeting("1003-cccccccc", 1003));
  // A 503 is a failure of the server, not a verdict on the item, so the pass ends here and 1003 is
  // not even tried.
  fake.answer("PUT", "/v1/archive/items/1002-bbbbbbbb", test::json_answer(503, R"({"message":"Später."})"));

  const auto result = pass();
  EXPECT_EQ(result.uploaded, 1u);
  EXPECT_EQ(result.failure, "Später.");
  EXPECT_EQ(put_ids(), (std::vector<std::string>{"1001-aaaaaaaa", "1002-bbbbbbbb"}));
  EXPECT_EQ(computer.device()->sent, std::vector<std::string>{"1001-aaaaaaaa"})
      << "an item the server answered with an error is not marked as sent";
  // The next look starts with 1002 again, meets the same 503 and so does not reach 1003 either.
  EXPECT_FALSE(archive_upload_step(target(), computer.recordings()));
  EXPECT_FALSE(archive.item("1003-cccccccc"));
  EXPECT_EQ(posted.size(), 1u);

  // This handler answers by itself and stores nothing in the fake archive, so 1002 is checked by
  // its request body and only 1003 through the archive.
  fake.handle("PUT", "/v1/archive/items/1002-bbbbbbbb", [](const test::RecordedRequest&) {
    return test::json_answer(200, "{}");
  });
  EXPECT_EQ(pass().uploaded, 2u);
  EXPECT_FALSE(last_put_body("1002-bbbbbbbb").contains("replace")) << "still a first upload";
  EXPECT_TRUE(archive.item("1003-cccccccc"));
  ASSERT_EQ(posted.size(), 3u) << "one notice per meeting, the late one included";
  EXPECT_TRUE(computer.device()->resend.empty());
}

TEST_F(UploadTest, AnUploadWithoutAnswerIsReplacedAndItsNoticeWaitsForTheServer) {
  computer.add(meeting("1001-aaaaaaaa", 1001));
  // The copy differs from the normal target only in its client. Both share one record on disk, so
  // the later pass continues from what the lost one left.
  UploadTarget cut_off = target();
  // Nothing listens on port 1: the request gets no answer at all.
  const server::ApiClient no_server = server::build_api_client("http://127.0.0.1:1");
  cut_off.client = &no_server;

  const auto lost = upload_pass(cut_off, recordings::list_recordings(computer.recordings()));
  EXPECT_TRUE(lost.failure);
  EXPECT_EQ(computer.device()->sent, std::vector<std::string>{"1001-aaaaaaaa"})
      << "without an answer the item may be on the server";
  EXPECT_EQ(computer.device()->unconfirmed, std::vector<std::string>{"1001-aaaaaaaa"})
      << "kept in the record: the notice survives a quit before the next pass";
  EXPECT_TRUE(posted.empty());

  EXPECT_EQ(pass().uploaded, 1u);
  // The id is already in the sent list, so the retry asks to replace, which works whether or not
  // the first attempt arrived.
  EXPECT_EQ(last_put_body("1001-aaaaaaaa")["replace"], true);
  EXPECT_EQ(posted.size(), 1u) << "the first answer from the server brings the notice";
  EXPECT_TRUE(computer.device()->unconfirmed.empty());

  ASSERT_TRUE(mark_archive_resend(computer.archive, "1001-aaaaaaaa"));
  EXPECT_EQ(pass().uploaded, 1u);
  EXPECT_EQ(posted.size(), 1u) << "a later replacement posts nothing";
}

TEST_F(UploadTest, AKillBetweenUploadAndBookkeepingLosesNothing) {
  const auto folder = computer.add(meeting("1001-aaaaaaaa", 1001));
  std::string on_disk_at_kill;
  std::size_t posted_at_kill = 0;
  while_uploading = [&] {
    // Captures what the program had written before the server's answer came, the state a kill at
    // this moment would leave.
    on_disk_at_kill = read_file(computer.archive.file());
    posted_at_kill = posted.size();
  };
  ASSERT_EQ(pass().uploaded, 1u);
  // The process died right after the upload: the record and the notices are
  // what they were then.
  write_file(computer.archive.file(), on_disk_at_kill);
  // Drops notices posted after the snapshot, so that one posted again by the second pass brings
  // the count back to one.
  posted.resize(posted_at_kill);
  while_uploading = nullptr;

  EXPECT_EQ(pass().uploaded, 1u);
  // The flag shows that the id was in the record before the PUT went out. Had it been written only
  // afterwards, the restored record would lead to a second first upload.
  EXPECT_EQ(last_put_body("1001-aaaaaaaa")["replace"], true);
  EXPECT_EQ(archive.item("1001-aaaaaaaa")->puts, 2);
  EXPECT_EQ(posted.size(), 1u) << "the notice went out once";
  EXPECT_EQ(computer.device()->sent, std::vector<std::string>{"1001-aaaaaaaa"});
  EXPECT_TRUE(computer.device()->resend.empty());
}

TEST_F(UploadTest, AChangeDuringTheUploadIsSentAgain) {
  auto minutes = meeting("1001-aaaaaaaa", 1001, "Alt");
  const auto folder = computer.add(minutes);
  // The recording's file changes after its content was taken for the upload. The pass must notice
  // this once the answer is in and keep the id for resending.
  while_uploading = [&] {
    minutes.summary->title = "Neu";
    ASSERT_TRUE(recordings::write_meta(folder, minutes));
  };
  ASSERT_EQ(pass().uploaded, 1u);
  EXPECT_EQ(computer.device()->resend, std::vector<std::string>{"1001-aaaaaaaa"});

  // Names live in a file of their own, so a change there has to be noticed separately from one in
  // the recording's metadata. This pass sends the new title, yet the id stays marked because of
  // the names.
  while_uploading = [&] { write_file(folder / recordings::kNamesFile, R"({"Sprecher 1":"Jan"})"); };
  ASSERT_EQ(pass().uploaded, 1u);
  EXPECT_EQ(json::parse(*read_item("1001-aaaaaaaa", *computer.team_key()))["title"], "Neu");
  EXPECT_EQ(computer.device()->resend, std::vector<std::string>{"1001-aaaaaaaa"}) << "the names changed meanwhile";

  while_uploading = nullptr;
  ASSERT_EQ(pass().uploaded, 1u);
  const json item = json::parse(*read_item("1001-aaaaaaaa", *computer.team_key()));
  EXPECT_EQ(item["lines"][0]["speaker"], "Jan");
  EXPECT_TRUE(computer.device()->resend.empty());
}

// The archive keeps what it gets: a meeting whose names cannot be read is
// held back, with the rest going on, and uploaded with its names once they
// read.
TEST_F(UploadTest, AMeetingWhoseNamesCannotBeReadWaitsUntilTheyDo) {
  const std::string given = R"({"Sprecher 1":"Jan"})";
  // Grows by two per case (1001 and 1002, then 1003 and 1004), so each case has fresh ids and
  // items sent earlier do not count again.
  std::uint64_t created = 1001;
  for (const auto& [fault, why] : recordings::names_fault_cases()) {
    SCOPED_TRACE(why);
    const std::string held = std::to_string(created) + "-aaaaaaa1";
    const std::string other = std::to_string(created + 1) + "-bbbbbbb2";
    const auto folder = computer.add(meeting(held, created));
    computer.add(meeting(other, created + 1));
    created += 2;
    const auto names = folder / recordings::kNamesFile;
    write_file(names, given);
    {
      // The fault lasts as long as this block; after it the names file must read as it was given.
      const recordings::SpoiledNames spoiled(names, fault);
      log.clear();
      EXPECT_FALSE(archive_upload_step(target(), computer.recordings())) << "a held item makes the next look wait";
      EXPECT_FALSE(archive.item(held)) << "nothing of it uploaded";
      EXPECT_TRUE(archive.item(other)) << "the rest goes on";
      const Device device = *computer.device();
      // A held item is in neither list, as if it had never been tried, so its later upload is a
      // first one.
      EXPECT_EQ(std::ranges::count(device.sent, held), 0);
      EXPECT_EQ(std::ranges::count(device.resend, held), 0);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], "Archiv: Aufnahme " + held + " wartet: " + why);
      EXPECT_TRUE(spoiled.left_alone());
    }
    EXPECT_EQ(read_file(names), given);

    // Only the held item is left, its neighbour having gone out during the fault.
    EXPECT_EQ(pass().uploaded, 1u);
    const json item = json::parse(*read_item(held, *computer.team_key()));
    EXPECT_EQ(item["lines"][0]["speaker"], "Jan");
    EXPECT_FALSE(last_put_body(held).contains("replace")) << "a first upload";
  }
}

// Names that cannot be read after the upload tell nothing of what went
// out: the item stays marked to be sent again.
TEST_F(UploadTest, NamesThatCannotBeReadAfterTheUploadKeepTheItemToSendAgain) {
  const auto folder = computer.add(meeting("1001-aaaaaaaa", 1001));
  const auto names = folder / recordings::kNamesFile;
  write_file(names, R"({"Sprecher 1":"Jan"})");
  // Optional, so that the fault can begin inside the hook, after the names were read for the
  // upload, and end at reset().
  std::optional<recordings::SpoiledNames> spoiled;
  while_uploading = [&] { spoiled.emplace(names, recordings::NamesFault::read_fails); };
  ASSERT_EQ(pass().uploaded, 1u);
  // The upload itself succeeded and is counted, but with the names unreadable the pass cannot tell
  // whether they changed, so it marks the item.
  EXPECT_EQ(computer.device()->resend, std::vector<std::string>{"1001-aaaaaaaa"});

  while_uploading = nullptr;
  spoiled.reset();
  ASSERT_EQ(pass().uploaded, 1u);
  EXPECT_EQ(last_put_body("1001-aaaaaaaa")["replace"], true);
  EXPECT_TRUE(computer.device()->resend.empty());
}

TEST_F(UploadTest, LeavingTheArchiveDuringAnUploadEndsThePassQuietly) {
  computer.add(meeting("1001-aaaaaaaa", 1001));
  computer.add(meeting("1002-bbbbbbbb", 1002));
  // Removes the record while the first PUT is under way. The request reached the server, yet
  // nothing is counted, the second item is not tried and no failure is reported.
  while_uploading = [&] { team_archive_forget(computer.archive); };
  const auto result = pass();
  EXPECT_EQ(result.uploaded, 0u);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(put_ids().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(computer.archive.file())) << "a forgotten record is not written again";
}

TEST_F(UploadTest, NoRecordOrKeyOrUsableIdUploadsNothing) {
  computer.add(meeting("1001-aaaaaaaa", 1001));
  // The blank makes this id unfit for a request path; it is skipped with one log line while its
  // neighbour uploads.
  computer.add(meeting("1002 x", 1002));
  EXPECT_FALSE(archive_upload_step(target(), computer.recordings())) << "a skipped item makes the next look wait";
  EXPECT_EQ(put_ids(), std::vector<std::string>{"1001-aaaaaaaa"}) << "an id that cannot stand in a path is never sent";
  EXPECT_EQ(log.size(), 1u);

  // Takes away the team key but leaves the record, so 1003 waits without an error.
  platform::keychain_sim::reset();
  computer.add(meeting("1003-cccccccc", 1003));
  EXPECT_TRUE(archive_upload_step(target(), computer.recordings())) << "no key is no failure";
  EXPECT_EQ(put_ids().size(), 1u) << "the key is gone from the keychain";

  team_archive_forget(computer.archive);
  // Counts requests of every kind: without a record the step must not contact the server at all.
  const auto requests = fake.requests().size();
  EXPECT_TRUE(archive_upload_step(target(), computer.recordings()));
  EXPECT_EQ(fake.requests().size(), requests);
}

}  // namespace
}  // namespace plappino::archive
