/*
 * Pins down the reading rules, the field readers and the writers through the public functions of
 * base/json.h. The parse tests feed raw text and look at acceptance, kept values or the listed
 * repeats; the field tests check which value or FieldError a reader gives; the writer tests
 * compare exact output text. The tests share no state, and `nested` is the one helper.
 */
#include "base/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace plappino {
namespace {

using namespace std::string_literals;

TEST(ParseStrict, RefusesMalformedDocuments) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, so that the texts built with the s suffix keep what
    // follows a NUL byte.
    std::string text;
  };
  // The rows differ in who refuses them: repeated keys fail in the walk, the byte-order mark and
  // NUL in the checks before parsing, the rest in the library. The UTF-8 rows hold a lead byte
  // followed by "(", a three-byte sequence cut after two bytes, and a two-byte form of "/".
  const Case cases[] = {
      {"empty", ""},
      {"only white space", "  \n"},
      {"duplicate key at top", R"({"a":1,"a":2})"},
      {"duplicate key nested", R"({"a":{"b":1,"c":{"d":1,"d":1}}})"},
      {"duplicate key in object inside array", R"([{"x":1},{"y":1,"y":2}])"},
      {"trailing text", R"({"a":1} x)"},
      {"two values", R"({"a":1}{"a":1})"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"invalid UTF-8 in string", "{\"a\":\"\xC3\x28\"}"},
      {"truncated UTF-8 in string", "{\"a\":\"\xE2\x82\"}"},
      {"overlong UTF-8", "{\"a\":\"\xC0\xAF\"}"},
      {"number beyond double", R"({"a":1e400})"},
      {"comment", "{/* c */}"},
      {"single quotes", "{'a':1}"},
      {"unterminated", R"({"a":1)"},
      {"NaN literal", R"({"a":NaN})"},
      // The library would take a NUL byte for the end of the text.
      {"NUL after the value", "{\"a\":1}\0{\"a\":2}"s},
      {"NUL between tokens", "{\"a\":\0 1}"s},
      {"NUL inside a string", "{\"a\":\"x\0y\"}"s},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_strict(c.text).has_value()) << c.name;
  }
}

TEST(ParseStrict, AcceptsSameKeyInSiblingObjectsAndTrailingWhiteSpace) {
  auto doc = parse_strict("{\"a\":{\"k\":1},\"b\":{\"k\":2}}\n\t ");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["b"]["k"], 2);
}

// Puts `levels` copies of `open` and `close` around `inner`: nested(2, "[", "", "]") is "[[]]".
std::string nested(std::size_t levels, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(ParseStrict, RefusesNestingBeyondTheLimitWithoutCrashing) {
  const std::size_t limit = kMaxJsonDepth;
  // Exactly 256 levels pass; the innermost "1" of the object form is a scalar and opens no level.
  EXPECT_TRUE(parse_strict(nested(limit, "[", "", "]")));
  EXPECT_TRUE(parse_strict(nested(limit, "{\"a\":", "1", "}")));
  EXPECT_FALSE(parse_strict(nested(limit + 1, "[", "", "]")));
  EXPECT_FALSE(parse_strict(nested(limit + 1, "{\"a\":", "1", "}")));
  // Here the inner "[]" is the 257th level: arrays and objects count together.
  EXPECT_FALSE(parse_strict(nested(limit, "{\"a\":", "[]", "}")));
  EXPECT_FALSE(parse_strict(nested(100'000, "[", "", "]")));
  EXPECT_FALSE(parse_strict(nested(100'000, "[", "", "")));
  std::vector<RepeatedKey> repeats;
  EXPECT_FALSE(parse_allowing_repeats(nested(100'000, "[{\"a\":", "1", "}]"), repeats));
}

TEST(ParseAllowingRepeats, ListsEachRepeatWhereItsObjectEndsUp) {
  std::vector<RepeatedKey> repeats;
  // Covers the ways a place is built: the top object is "", the second list element is "/list/1",
  // the slash in "x/y" becomes "~1", and the scalar 0 before the inner object moves that object to
  // index 1. The first "gone" holds a repeated "d" that must vanish when the second one replaces
  // it.
  auto doc = parse_allowing_repeats(
      R"({"k":1,"k":2,"list":[{"a":1},{"a":1,"a":2}],"x/y":{"b":[0,{"c":1,"c":2}]},)"
      R"("gone":{"d":1,"d":2},"gone":{"d":3}})",
      repeats);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["k"], 2) << "the later value is kept";
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& r : repeats) found.emplace_back(r.object_place, r.key);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"", "k"}, {"/list/1", "a"}, {"/x~1y/b/1", "c"}, {"", "gone"}}))
      << "the replaced object's repeats go with it";
  EXPECT_FALSE(parse_allowing_repeats("{}\0"s, repeats));
}

TEST(FieldReaders, NeverCoerce) {
  auto doc = parse_strict(R"({
    "s": "text", "b": true, "n": 7, "neg": -1, "frac": 7.5, "whole_float": 7.0,
    "big": 4294967296, "huge": 18446744073709551616, "u64max": 18446744073709551615,
    "negzero": -0, "null": null, "list": ["a", "b"], "mixed": ["a", 1]
  })");
  ASSERT_TRUE(doc.has_value());
  const Json& o = *doc;

  EXPECT_EQ(get_string(o, "s").value(), "text");
  EXPECT_EQ(get_string(o, "n").error(), FieldError::wrong_type);
  EXPECT_EQ(get_string(o, "missing").error(), FieldError::absent);
  EXPECT_EQ(get_string(o, "null").error(), FieldError::null);

  EXPECT_EQ(get_bool(o, "b").value(), true);
  EXPECT_EQ(get_bool(o, "n").error(), FieldError::wrong_type);

  EXPECT_EQ(get_u32(o, "n").value(), 7u);
  EXPECT_EQ(get_u32(o, "frac").error(), FieldError::wrong_type);
  // 7.0 is whole but written with a decimal point, so the parser stores a double and the reader
  // refuses it.
  EXPECT_EQ(get_u32(o, "whole_float").error(), FieldError::wrong_type);
  EXPECT_EQ(get_u32(o, "neg").error(), FieldError::out_of_range);
  EXPECT_EQ(get_u32(o, "big").error(), FieldError::out_of_range);
  EXPECT_EQ(get_u32(o, "s").error(), FieldError::wrong_type);
  // The parser stores -0 as a signed 0, which passes the check for negative numbers.
  EXPECT_EQ(get_u32(o, "negzero").value(), 0u);

  EXPECT_EQ(get_u64(o, "big").value(), 4294967296ull);
  EXPECT_EQ(get_u64(o, "u64max").value(), 18446744073709551615ull);
  EXPECT_EQ(get_u64(o, "neg").error(), FieldError::out_of_range);
  // Beyond 64 bits the number is only known as a double: not an integer.
  EXPECT_EQ(get_u64(o, "huge").error(), FieldError::wrong_type);

  EXPECT_EQ(get_i64(o, "neg").value(), -1);
  EXPECT_EQ(get_i64(o, "u64max").error(), FieldError::out_of_range);

  EXPECT_EQ(get_f64(o, "frac").value(), 7.5);
  EXPECT_EQ(get_f64(o, "n").value(), 7.0);
  EXPECT_EQ(get_f64(o, "s").error(), FieldError::wrong_type);

  EXPECT_EQ(get_string_list(o, "list").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(get_string_list(o, "mixed").error(), FieldError::wrong_type);
  EXPECT_EQ(get_string_list(o, "s").error(), FieldError::wrong_type);
}

// An array is not an object, so the reader reports absent, not wrong_type.
TEST(FieldReaders, NonObjectReadsAsAbsent) {
  Json arr = Json::array();
  EXPECT_EQ(get_string(arr, "a").error(), FieldError::absent);
}

TEST(FieldReaders, OptionalAndDefault) {
  auto doc = parse_strict(R"({"null": null, "n": "x"})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(optional_field(get_string(*doc, "null")).value(), std::nullopt);
  EXPECT_EQ(optional_field(get_string(*doc, "gone")).value(), std::nullopt);
  EXPECT_EQ(optional_field(get_u32(*doc, "n")).error(), FieldError::wrong_type);
  EXPECT_EQ(or_default(get_u32(*doc, "gone"), 30u).value(), 30u);
  // The two helpers part on null: optional_field takes it for no value, or_default keeps it as a
  // failure.
  EXPECT_EQ(or_default(get_u32(*doc, "null"), 30u).error(), FieldError::null);
}

TEST(Writers, LayoutKeyOrderAndNoTrailingNewline) {
  Json o = Json::object();
  // "zeta" is set before "alpha" to show that the keys are not sorted.
  o["zeta"] = "ä ß 😀";
  o["alpha"] = Json::array({1, 2});
  o["empty"] = Json::array();
  // A list holding one pair of string and value becomes an object, not an array.
  o["nested"] = {{"b", true}};
  EXPECT_EQ(write_pretty(o),
            "{\n  \"zeta\": \"ä ß 😀\",\n  \"alpha\": [\n    1,\n    2\n  ],\n  \"empty\": [],\n"
            "  \"nested\": {\n    \"b\": true\n  }\n}");
  EXPECT_EQ(write_compact(o), R"({"zeta":"ä ß 😀","alpha":[1,2],"empty":[],"nested":{"b":true}})");
}

TEST(Writers, RoundTripThroughStrictReader) {
  auto doc = parse_strict(R"({"b":1,"a":[{"x":"\"quoted\"\n"}]})");
  ASSERT_TRUE(doc);
  auto again = parse_strict(write_pretty(*doc));
  ASSERT_TRUE(again);
  EXPECT_EQ(*doc, *again);
  // Comparing the text as well pins the key order and the escaping of quotes and line breaks.
  EXPECT_EQ(write_compact(*again), R"({"b":1,"a":[{"x":"\"quoted\"\n"}]})");
}

}  // namespace
}  // namespace plappino
