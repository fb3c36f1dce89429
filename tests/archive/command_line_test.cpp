// `plappino --archiv ...` run as a process against the fake server: its
// output, its exit code and the records it leaves.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "archive_fixture.h"
#include "base/subprocess.h"
#include "store/test_folder.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace plappino::archive {
namespace {

using nlohmann::json;
using store::read_file;
using store::TestFolder;
using store::write_file;

// `code` stays -1 when the run gave no exit code, for example after a signal, so it cannot pass
// for the expected 0 or 1.
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

const std::string kUsage =
    "archiv: plappino --archiv anmelden <mail> | status | einschalten | code | koppeln <code> | hochladen\n";

class CommandLine : public ArchiveTest {
 protected:
  static std::filesystem::path data_dir(const TestFolder& home) {
    return home / ".local/share/plappino";
  }

  // Standard input comes from a file, so a prompt that gets no input meets the end of the file
  // instead of waiting. If the process could not be run, the failure is recorded and an empty
  // result comes back.
  Ran run(const TestFolder& home, std::vector<std::string> args, const std::string& input = "") {
    const auto input_file = home / "stdin.txt";
    write_file(input_file, input);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      // The inherited values are dropped before the test's own are added. With two entries of one
      // name it would be open which of them the program sees, and the person's real data folder
      // could be used.
      if (!entry.starts_with("HOME=") && !entry.starts_with("VOXHAFEN_API=")) env.emplace_back(entry);
    }
    env.push_back("HOME=" + home.path().string());
    env.push_back("VOXHAFEN_API=" + fake.base());
    args.insert(args.begin(), PLAPPINO_EXECUTABLE);
    SpawnOptions options{.argv = std::move(args), .env = std::move(env), .working_dir = std::nullopt,
                         .out = Output::capture, .err = Output::capture};
    options.input_path = input_file.string();
    // The limit only bounds a hung run: a run under sanitizers on a loaded
    // machine took over a minute.
    auto done = run_process(options, std::chrono::minutes(3));
    EXPECT_TRUE(done && !done->timed_out);
    if (!done) return {};
    return Ran{done->status.code.value_or(-1), done->out, done->err};
  }

  void add_file_dictation(const TestFolder& home, const recordings::Meta& meta) {
    const auto dir = data_dir(home) / "recordings-datei" / meta.id;
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(recordings::write_meta(dir, meta));
  }

  TestFolder home;
};

TEST_F(CommandLine, UnknownSubcommandsPrintTheUsageLine) {
  // "Status" shows that subcommands are matched with their case.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--archiv"}, {"--archiv", "Status"}, {"--archiv", "x"}}) {
    const Ran r = run(home, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsage);
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CommandLine, SignsInWithTheMailedCode) {
  // The blanks and the line end around the code must be gone from the verify request checked
  // below.
  Ran r = run(home, {"--archiv", "anmelden", "anna@example.org"}, std::string(" ") + test::FakeArchive::kMailedCode + " \n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "angemeldet\n");
  // The prompt goes to standard error, which keeps standard output to the result.
  EXPECT_EQ(r.err, "Code aus der Mail: ");
  EXPECT_EQ(json::parse(fake.requests_to("POST", "/v1/account/login").at(0).body), (json{{"email", "anna@example.org"}}));
  EXPECT_EQ(json::parse(fake.requests_to("POST", "/v1/account/verify").at(0).body),
            (json{{"code", test::FakeArchive::kMailedCode}, {"requestId", "req-1"}}));
  EXPECT_TRUE(std::filesystem::exists(data_dir(home) / "install-cli.json"));
  EXPECT_FALSE(std::filesystem::exists(data_dir(home) / "install.json")) << "the application's identity is apart";

  // Without an address the server is still asked, with an empty one. The prompt ends without a
  // line break, so the error follows on the same line.
  r = run(home, {"--archiv", "anmelden"}, "000000");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Code aus der Mail: archiv: Der Code stimmt nicht.\n");
  EXPECT_EQ(json::parse(fake.requests_to("POST", "/v1/account/login").at(1).body), (json{{"email", ""}}));
}

TEST_F(CommandLine, EnablesPairsAndUploadsFileDictations) {
  Ran r = run(home, {"--archiv", "status"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            R"({"enabled":false,"keyId":1,"mail":false,"role":"owner","slack":false,"team":{"id":"team-1","name":"Lindenhaus"}})"
            "\ngekoppelt: false\n");

  r = run(home, {"--archiv", "einschalten"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(r.out.starts_with("Wiederherstellungsschlüssel: "));
  // Eight groups of four characters and seven separators make 39, and the line end adds one.
  EXPECT_EQ(r.out.size(), std::string("Wiederherstellungsschlüssel: ").size() + 39 + 1);
  const auto device = load_archive_settings(cli_archive_store(data_dir(home)));
  ASSERT_TRUE(device);
  // 43 characters are what 32 bytes take in base64url without padding: 256 bits at six bits each.
  EXPECT_EQ(device->key.size(), 43u) << "the command line keeps its key in its record";
  EXPECT_FALSE(std::filesystem::exists(data_dir(home) / "archive.json"));
  // The archive command also takes effect behind another option.
  EXPECT_TRUE(run(home, {"--datei", "x.wav", "--archiv", "status"}).out.ends_with("\ngekoppelt: true\n"));

  r = run(home, {"--archiv", "code"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(r.out.starts_with("Code: "));
  // "Code: " takes six characters. The code is 16 characters in four groups with three separators,
  // 19 in all, and the line end is left out.
  const std::string code = r.out.substr(6, 19);

  TestFolder other_home;
  r = run(other_home, {"--archiv", "koppeln", code});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "gekoppelt\n");
  const auto other = load_archive_settings(cli_archive_store(data_dir(other_home)));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->key, device->key);

  EXPECT_EQ(run(other_home, {"--archiv", "hochladen"}).out, "0 hochgeladen\n");
  // Created at the very moment of joining, which still counts as late enough to upload.
  add_file_dictation(other_home, meeting(std::to_string(other->since) + "-aaaaaaaa", other->since));
  const auto app_recording = data_dir(other_home) / "recordings" / "99999999999999-bbbbbbbb";
  std::filesystem::create_directories(app_recording);
  // Its time lies far in the future, so it is the folder and not the date that keeps it from being
  // uploaded.
  ASSERT_TRUE(recordings::write_meta(app_recording, meeting("99999999999999-bbbbbbbb", 99999999999999)));
  r = run(other_home, {"--archiv", "hochladen"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1 hochgeladen\n");
  EXPECT_EQ(archive.items().size(), 1u) << "only recordings-datei is uploaded";
  EXPECT_EQ(run(other_home, {"--archiv", "hochladen"}).out, "0 hochgeladen\n");
}

TEST_F(CommandLine, FailuresGoToStandardErrorWithExitCodeOne) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--archiv", "code"}, "archiv: Dieser Computer hat das Archiv noch nicht.\n"},
      {{"--archiv", "koppeln"},
       "archiv: Bitte den Code (16 Zeichen) oder den Wiederherstellungsschlüssel (32 Zeichen) eingeben.\n"},
      {{"--archiv", "koppeln", "abcd-efgh-ijkl-mnop"}, "archiv: Der Code passt nicht.\n"},
  };
  for (const auto& c : cases) {
    const Ran r = run(home, c.args);
    EXPECT_EQ(r.code, 1) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The `code` command fails on the missing record without asking the server. The two `koppeln`
  // runs ask once each, which makes two.
  EXPECT_EQ(fake.count("GET", "/v1/archive"), 2u) << "joining asks the server before it judges the code";

  // A 404 is taken as a server that does not know the archive yet, and gets its own message.
  fake.answer("GET", "/v1/archive", test::json_answer(404, ""));
  EXPECT_EQ(run(home, {"--archiv", "status"}).err, "archiv: Das kann der Server noch nicht.\n");
  EXPECT_EQ(run(home, {"--archiv", "hochladen"}).code, 0) << "without a record there is nothing to upload";
}

}  // namespace
}  // namespace plappino::archive
