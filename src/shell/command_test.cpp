/*
 * Checks how a command call reads its arguments and how a responder delivers its answer. The
 * argument tests build a call from JSON text and compare values or the exact error wording. The
 * responder tests collect answers in a local vector through the sink, and count them once the
 * responder is gone, because its destruction can itself produce an answer.
 */
#include "shell/command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace plappino::shell {
namespace {

// Fixes window and command name, so the expected texts below can spell out „copy_text“.
CommandCall call_with(const char* args_json) {
  return CommandCall("main", "copy_text", std::make_shared<const Json>(Json::parse(args_json)));
}

TEST(CommandCallTest, ArgumentErrorsNameTheCommandAndTheArgument) {
  const auto missing = call_with(R"({})").string_arg("text");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Befehl „copy_text“: Angabe „text“ fehlt.");

  const auto wrong = call_with(R"({"text": 5})").string_arg("text");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Befehl „copy_text“: Angabe „text“ ist ungültig.");

  // A null is present, so the text says invalid, not missing.
  const auto null_text = call_with(R"({"text": null})").string_arg("text");
  ASSERT_FALSE(null_text);
  EXPECT_EQ(null_text.error(), "Befehl „copy_text“: Angabe „text“ ist ungültig.");
}

TEST(CommandCallTest, ReadsArgumentsOfEachType) {
  const auto call = call_with(R"({"text": "hallo", "on": true, "rating": -3, "slack": null, "rects": [[1,2,3,4]]})");
  EXPECT_EQ(call.string_arg("text").value(), "hallo");
  EXPECT_EQ(call.bool_arg("on").value(), true);
  EXPECT_EQ(call.integer_arg("rating").value(), -3);
  EXPECT_EQ(call.nullable_string_arg("slack").value(), std::nullopt);
  EXPECT_EQ(call.nullable_string_arg("text").value(), std::optional<std::string>("hallo"));
  // Absent is a failure here, while the present null above is a success holding no string.
  EXPECT_FALSE(call.nullable_string_arg("absent"));
  EXPECT_TRUE(call.value_arg("rects").value()->is_array());
  // The returned pointer is set and points at a JSON null.
  EXPECT_TRUE(call.value_arg("slack").value()->is_null());
  EXPECT_FALSE(call.bool_arg("text"));
  EXPECT_FALSE(call.integer_arg("on"));
}

TEST(CommandCallTest, ArgumentsThatAreNoObjectHaveNoMembers) {
  const auto call = call_with(R"([1, 2])");
  EXPECT_EQ(call.string_arg("text").error(), missing_argument_text("copy_text", "text"));
  // args() dereferences its pointer, so the constructor has to put an empty object in place of a
  // null one.
  const CommandCall without("main", "get_state", nullptr);
  EXPECT_TRUE(without.args().is_object());
}

TEST(ResponderTest, OnlyTheFirstAnswerCounts) {
  std::vector<CommandAnswer> answers;
  {
    Responder responder("get_state", [&](CommandAnswer a) { answers.push_back(std::move(a)); });
    responder.resolve(Json{{"a", 1}});
    responder.reject("später");
    EXPECT_TRUE(responder.answered());
  }
  // Counted after the block, so a fallback answer on destruction would show up as a second entry.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].body, R"({"a":1})");
}

TEST(ResponderTest, AnUnansweredCallIsAnsweredWhenTheLastCopyGoes) {
  std::vector<CommandAnswer> answers;
  {
    Responder responder("word_suggestions", [&](CommandAnswer a) { answers.push_back(std::move(a)); });
    // join makes sure the thread's copy is gone before the check.
    std::thread([copy = responder] { (void)copy; }).join();
    EXPECT_TRUE(answers.empty());  // one copy still lives
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].body, unanswered_command_text("word_suggestions"));
}

TEST(ResponderTest, AnswersAResultAsValueOrText) {
  std::vector<CommandAnswer> answers;
  const auto sink = [&](CommandAnswer a) { answers.push_back(std::move(a)); };
  // Each temporary dies at the end of its statement, so a further answer on destruction would
  // raise the count.
  Responder("a", sink).answer(Result<Json>(Json("x")));
  Responder("b", sink).answer(Result<Json>(fail("Gibt es nicht.")));
  Responder("c", sink).resolve_null();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].body, "\"x\"");
  EXPECT_FALSE(answers[1].ok);
  EXPECT_EQ(answers[1].body, "Gibt es nicht.");
  EXPECT_EQ(answers[2].body, "null");
}

}  // namespace
}  // namespace plappino::shell
