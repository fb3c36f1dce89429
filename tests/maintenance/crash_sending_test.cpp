// Sending the waiting crash and hang reports to the fake server's crash
// endpoint: what is removed, what stays for a later start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "maintenance/crash_sending.h"
#include "store/install.h"
#include "store/test_folder.h"
#include "support/fake_maintenance.h"
#include "support/fake_server.h"

namespace plappino::maintenance {
namespace {

// Runs send_crash_reports against a fake server and two temporary folders: data holds the waiting
// records and the stored installation, home holds the system's own reports. A test that expects a
// request first calls register_at, then writes a record, then calls send. The outcome is read from
// the requests the server kept and from the files that are left. report_of fills the records alike
// except for type and kind, so the type is enough to tell one report from another.
Report report_of(std::string type, std::optional<std::string> kind = std::nullopt) {
  Report r;
  r.os_version = "14.5";
  r.type = std::move(type);
  r.kind = std::move(kind);
  r.time = 1700000000;
  r.frames = {Frame{.module = "plappino", .function = "main"}};
  return r;
}

class CrashSendingTest : public ::testing::Test {
 protected:
  // The endpoint has an answer before each test body runs; a test that needs another one sets it
  // afterwards through server.answer or server.handle.
  void SetUp() override { test::accept_crash_reports(server); }

  void register_at(const std::string& base) {
    // A failing ASSERT_TRUE leaves only this helper, so the calling test runs on without an
    // installation.
    ASSERT_TRUE(store::store_install(install_store, store::Install{.install_id = "i-1", .token = "t-1", .server = base}));
  }
  void write_record(std::string_view name, const Report& report) {
    store::write_file(data / name, report_json(report));
  }
  void send(const server::ApiClient& to) { send_crash_reports(data.path(), home / "reports", to, install_store); }
  // Keeps the order in which the requests arrived, so comparisons with the result also check the
  // order. A body without "type" makes at() throw, which fails the test.
  std::vector<std::string> sent_types() const {
    std::vector<std::string> types;
    for (const auto& r : server.requests_to("POST", "/v1/crash"))
      types.push_back(nlohmann::json::parse(r.body).at("type").get<std::string>());
    return types;
  }
  bool has(std::string_view name) const { return std::filesystem::exists(data / name); }

  test::FakeServer server;
  store::TestFolder data;
  store::TestFolder home;
  // Members are built in the order they are declared: open_store needs the path of data, and
  // build_api_client below needs the address of server.
  store::StoreDescriptor install_store = store::open_store(data.path());
  server::ApiClient client = server::build_api_client(server.base());
};

TEST_F(CrashSendingTest, EachWaitingRecordIsSentOnceAndRemoved) {
  register_at(server.base());
  write_record("crash.json", report_of("panic"));
  write_record("hang.json", report_of("AppHang", "hang"));
  send(client);
  EXPECT_EQ(sent_types(), (std::vector<std::string>{"panic", "AppHang"}));
  const auto first = server.requests_to("POST", "/v1/crash")[0];
  EXPECT_EQ(first.body, report_json(report_of("panic")));
  // The credentials are the stored install_id and token joined by a dot, "i-1" and "t-1" from
  // register_at.
  EXPECT_EQ(first.header("Authorization"), "Bearer i-1.t-1");
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  EXPECT_FALSE(has("crash.json"));
  EXPECT_FALSE(has("hang.json"));
  // Both files are gone by now, so a second run has nothing to send and the count stays at two.
  send(client);
  EXPECT_EQ(sent_types().size(), 2u);
}

TEST_F(CrashSendingTest, SystemReportIsConvertedAndSent) {
  register_at(server.base());
  std::filesystem::create_directories(home / "reports");
  // The first line is one JSON document with the version, the rest a second one with the crash.
  // The frame's imageIndex 0 selects the first entry of usedImages, which gives the module name
  // expected below.
  store::write_file(home / "reports" / "voxhafen-desktop-2026-12-14-101500.ips",
                    "{\"app_version\":\"1.3.3\"}\n"
                    R"({"exception":{"type":"EXC_BAD_ACCESS","signal":"SIGSEGV"},"faultingThread":0,)"
                    R"("threads":[{"frames":[{"imageIndex":0,"symbol":"main"}]}],"usedImages":[{"name":"Plappino"}]})");
  send(client);
  // The type is put together from the exception's type and signal with a colon between them.
  ASSERT_EQ(sent_types(), std::vector<std::string>{"EXC_BAD_ACCESS:SIGSEGV"});
  auto body = nlohmann::json::parse(server.requests_to("POST", "/v1/crash")[0].body);
  EXPECT_EQ(body.at("appVersion"), "1.3.3");
  EXPECT_EQ(body.at("frames"), nlohmann::json::parse(R"([{"module":"Plappino","function":"main"}])"));
  EXPECT_FALSE(has("crash.json"));
  send(client);
  EXPECT_EQ(sent_types().size(), 1u);
}

TEST_F(CrashSendingTest, AnyAnswerRemovesNoAnswerKeeps) {
  register_at(server.base());
  // Even a 500 counts as an answer: the record goes, so a report the server rejects is not sent
  // again at every start.
  server.answer("POST", "/v1/crash", test::json_answer(500, "{}"));
  write_record("crash.json", report_of("panic"));
  send(client);
  EXPECT_FALSE(has("crash.json"));

  const std::string closed = "http://127.0.0.1:1";
  // The installation has to name the same address as the client, or the record would stay for that
  // reason and the failed connection would not be tested.
  register_at(closed);
  write_record("hang.json", report_of("AppHang", "hang"));
  send(server::build_api_client(closed));
  EXPECT_TRUE(has("hang.json"));
  // The name used during sending must not remain either: after a failed attempt the record is back
  // under hang.json.
  EXPECT_FALSE(has("hang-sending.json"));
}

TEST_F(CrashSendingTest, RecordsStayWithoutInstallationOrForAnotherServer) {
  write_record("crash.json", report_of("panic"));
  send(client);
  EXPECT_TRUE(has("crash.json"));
  // Now an installation exists, but for another address than the client's, so its credentials must
  // not go to this server.
  register_at("https://api.example.org");
  send(client);
  EXPECT_TRUE(has("crash.json"));
  EXPECT_TRUE(sent_types().empty());
}

TEST_F(CrashSendingTest, UnreadableRecordsAreRemovedUnsent) {
  register_at(server.base());
  // "{}" is valid JSON without the fields of a report; the record below is a complete report with
  // one character too many.
  store::write_file(data / "hang.json", "{}");
  store::write_file(data / "crash.json", report_json(report_of("panic")) + "x");
  send(client);
  EXPECT_TRUE(sent_types().empty());
  EXPECT_FALSE(has("hang.json"));
  EXPECT_FALSE(has("crash.json"));
}

TEST_F(CrashSendingTest, ANewerRecordWrittenWhileSendingStays) {
  register_at(server.base());
  write_record("crash.json", report_of("first"));
  // The handler runs while send waits for the answer, so the second record appears in the middle
  // of sending. Removing crash.json by name after the answer would lose it.
  server.handle("POST", "/v1/crash", [&](const test::RecordedRequest&) {
    store::write_file(data / "crash.json", report_json(report_of("second")));
    return test::FakeAnswer{.status = 204};
  });
  send(client);
  EXPECT_EQ(sent_types(), std::vector<std::string>{"first"});
  ASSERT_TRUE(has("crash.json"));
  EXPECT_EQ(read_report_json(store::read_file(data / "crash.json"))->type, "second");
}

TEST_F(CrashSendingTest, ARecordLeftInTheMiddleOfSendingIsSentNextTime) {
  register_at(server.base());
  // Stands for a run that ended between renaming the record and removing it.
  write_record("hang-sending.json", report_of("AppHang", "hang"));
  send(client);
  EXPECT_EQ(sent_types(), std::vector<std::string>{"AppHang"});
  EXPECT_FALSE(has("hang-sending.json"));
}

}  // namespace
}  // namespace plappino::maintenance
