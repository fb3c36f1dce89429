#include "server/answer_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace plappino::server {
namespace {

// Repeats belong to the object at their place in the answer, whatever
// addresses the parser's objects had on the way.
TEST(AnswerText, RepeatsBelongToTheObjectAtTheirPlace) {
  auto doc = AnswerText::parse(
      R"({"list":[{"a":1,"a":2},{"a":1}],"gone":{"b":1,"b":2},"gone":{"b":3},"top":1,"top":2})");
  ASSERT_TRUE(doc);
  const Json& v = doc->value();
  EXPECT_TRUE(doc->repeats(v, "top"));
  EXPECT_TRUE(doc->repeats(v, "gone"));
  EXPECT_FALSE(doc->repeats(v, "list"));
  EXPECT_TRUE(doc->repeats(v["list"][0], "a"));
  EXPECT_FALSE(doc->repeats(v["list"][1], "a"));
  EXPECT_FALSE(doc->repeats(v["gone"], "b")) << "the earlier, replaced object had the repeat";
  EXPECT_EQ(v["gone"]["b"], 3);
}

// Many objects are made and dropped while an answer is read; none of them
// may be taken for a repeat of another.
TEST(AnswerText, ReplacedObjectsLeaveNoRepeatsBehind) {
  std::string text = "{";
  for (int i = 0; i < 200; ++i) text += R"("x":{"k":1,"k":2},"x":0,"y)" + std::to_string(i) + R"(":{"k":1},)";
  text += R"("end":true})";
  auto doc = AnswerText::parse(text);
  ASSERT_TRUE(doc);
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(doc->repeats(doc->value()["y" + std::to_string(i)], "k")) << i;
}

TEST(AnswerText, RefusesDeepNestingAndNulBytes) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_FALSE(AnswerText::parse(deep));
  EXPECT_FALSE(AnswerText::parse(std::string("{}\0", 3)));
}

}  // namespace
}  // namespace plappino::server
