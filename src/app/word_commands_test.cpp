/*
 * Runs the two own-word commands through a CommandFixture and compares their answers. The import
 * blocks until its file dialog is answered, so ImportTest lets a second thread play the person at
 * the dialog while the command runs on the test's own thread. Failures come back from the fixture
 * as strings beginning with "ERROR: ", which keeps them apart from null, the answer for a
 * cancelled dialog.
 */
#include "app/word_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <random>
#include <thread>

#include "app/command_fixture.h"
#include "store/history.h"
#include "tests/support/eventually.h"

namespace plappino::app {
namespace {

using test_support::eventually;

TEST(WordCommandsTest, SuggestionsComeFromTheHistoryWithoutOwnWords) {
  CommandFixture f;
  f.core_.state.lock()->settings.fixups = "Zierold";
  // Both names stand in both texts, so only the own word in `fixups` explains why Zierold is
  // missing from the answer.
  for (const char* text : {"Mit Schwertfeger und Zierold.", "Bei Schwertfeger und Zierold."})
    ASSERT_TRUE(store::add_history_entry(f.home_.data_dir(), text, std::nullopt, 1));
  EXPECT_EQ(f.result("word_suggestions"), Json::array({"Schwertfeger"}));
}

class ImportTest : public ::testing::Test {
 protected:
  // Calls the command while another thread answers its file dialog.
  Json import_with(std::optional<shell::FileChoice> choice) {
    std::thread person([&] {
      // EXPECT and not ASSERT: after a failed wait the thread still goes on and tries to answer,
      // since the command would otherwise keep waiting.
      EXPECT_TRUE(eventually([&] { return !f.shell_.open_file_dialogs().empty(); }));
      const auto dialogs = f.shell_.open_file_dialogs();
      if (!dialogs.empty()) seen = dialogs.front();
      EXPECT_TRUE(f.shell_.answer_file_dialog(choice));
    });
    Json answer = f.result("import_dragon_words");
    // The thread uses `choice` and `seen` by reference, so it must end before this function
    // returns and before a test reads `seen`.
    person.join();
    return answer;
  }
  std::filesystem::path write(const std::string& bytes) {
    const auto path = f.home_.path() / "woerter.txt";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on return. Each call replaces the file of the call before.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  CommandFixture f;
  shell::OpenFileDialog seen;
};

TEST_F(ImportTest, AnswersTheWordsOrNullOrTheFileText) {
  f.core_.state.lock()->settings.fixups = "Zierold\nfalsch => Brummelbix";
  const auto path = write("<list><word>Schwertfeger</word><word>zierold</word><word>Haus</word>"
                          "<word>Brummelbix</word><word>Qwrtz</word></list>");
  // Five words are found. "zierold" matches an own word despite its case, and "Brummelbix" is the
  // right side of a replacement, so two are there already; one is known, "Haus". That leaves two:
  // 5 - 2 - 1.
  EXPECT_EQ(import_with(shell::FileChoice{path, "file://" + path.string()}),
            Json::parse(R"({"words":["Schwertfeger","Qwrtz"],"found":5,"known":1,"already":2,"left_out":0})"));
  EXPECT_EQ(seen.title, "Wortliste aus Dragon wählen");
  ASSERT_EQ(seen.filters.size(), 1u);
  EXPECT_EQ(seen.filters[0].name, "Dragon-Wortliste");
  EXPECT_EQ(seen.filters[0].extensions, (std::vector<std::string>{"txt", "xml"}));
  EXPECT_EQ(seen.parent_window, "");  // no main window in this test
  EXPECT_EQ(import_with(std::nullopt), nullptr);
  // A choice with only an address and no path is refused before anything is read.
  EXPECT_EQ(import_with(shell::FileChoice{std::nullopt, "https://example.org/liste.txt"}),
            "ERROR: Die Datei lässt sich nicht öffnen.");
  EXPECT_EQ(import_with(shell::FileChoice{f.home_.path() / "fehlt.txt", ""}),
            "ERROR: Die Datei lässt sich nicht öffnen.");
  EXPECT_EQ(import_with(shell::FileChoice{write("---\n"), ""}),
            "ERROR: In der Datei stehen keine Wörter, die Plappino lesen kann.");
}

TEST_F(ImportTest, WhatIsNoWordListIsRefusedAtOnce) {
  const auto fifo = f.home_.path() / "woerter.fifo";
  // Opening a FIFO for reading normally blocks until somebody writes to it, so a plain open would
  // hang the command here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The seed is fixed and the standard defines this generator's output, so every run tests the
  // same bytes.
  std::mt19937 random(38);
  std::string noise(200 * 1024, '\0');
  for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* answer;
  };
  // The first three are not regular files and are refused as unreadable; /dev/zero would never
  // come to an end. The random bytes are an ordinary file, so they get as far as the word reader
  // and its different text.
  const Case cases[] = {
      {"a FIFO that nobody writes to", fifo, "ERROR: Die Datei lässt sich nicht öffnen."},
      {"a device", "/dev/zero", "ERROR: Die Datei lässt sich nicht öffnen."},
      {"a folder", f.home_.path(), "ERROR: Die Datei lässt sich nicht öffnen."},
      {"random bytes", write(noise), "ERROR: In der Datei stehen keine Wörter, die Plappino lesen kann."},
  };
  for (const Case& c : cases) EXPECT_EQ(import_with(shell::FileChoice{c.path, ""}), c.answer) << c.name;
}

TEST(WordCommandsTest, WithoutWindowsTheImportAnswersAsCancelled) {
  // No thread answers here, so the command has to come back by itself. With no dialog opened, the
  // import ends as if it had been cancelled.
  CommandFixture headless(/*tests_answer_dialogs=*/false);
  EXPECT_EQ(headless.result("import_dragon_words"), nullptr);
  EXPECT_TRUE(headless.shell_.open_file_dialogs().empty());
}

}  // namespace
}  // namespace plappino::app
