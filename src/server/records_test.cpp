/*
 * Feeds the record readers short JSON texts and checks which they accept, which they refuse and
 * what ends up in the fields. Readers of answer texts get the raw text, so their tables can cover
 * repeated keys and trailing characters. Readers of parsed values get their input through `parse`,
 * which has already merged equal keys. Tables of `TextCase` check only whether a value comes back;
 * the expectations after them check contents. The tests share no state, so their order does not
 * matter.
 */
#include "server/records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace plappino::server {
namespace {

// One input and whether the reader must return a value for it. A refused row does not show why it
// was refused, so a bad text is most useful when it differs from a good one in a single respect.
struct TextCase {
  const char* text;
  bool readable;
};

// Runs `read` over a table and reports every case whose readability is wrong.
template <class Read>
void expect_readability(Read read, const std::vector<TextCase>& cases) {
  // EXPECT lets the remaining rows run after a failure. The text is printed because a failure in
  // any row reports this same source line.
  for (const auto& c : cases) EXPECT_EQ(read(c.text).has_value(), c.readable) << c.text;
}

// Malformed text throws here under the library's default settings, so a typo in a table shows up
// as an exception and is not mistaken for a refused record.
Json parse(const char* text) { return Json::parse(text); }

TEST(CreatedReader, GoodAndBadAnswers) {
  // The row ending in `{}` has a complete first value and still fails, because the reader must
  // account for the whole text.
  expect_readability(read_created, {
      {R"({"installId":"a","token":"b"})", true},
      {R"( {"installId":"a","token":"b","extra":[1,{"x":null}]} )", true},
      {R"({"installId":"a","token":"b","x":1,"x":2})", true},  // unknown key repeated: skipped
      {R"({"installId":"a"})", false},
      {R"({"installId":"a","token":null})", false},
      {R"({"installId":"a","token":7})", false},
      {R"({"installId":"a","token":"b","token":"c"})", false},
      {R"({"installId":"a","token":"b"} x)", false},
      {R"({"installId":"a","token":"b"}{})", false},
      {R"(["a","b"])", false},
      {"", false},
      {"null", false},
  });
  // The keys stand in the opposite order to the table's, which shows that fields are matched by
  // key and not by position.
  auto c = read_created(R"({"token":"t","installId":"i"})");
  // ASSERT ends the test here, so the lines below never dereference an empty optional.
  ASSERT_TRUE(c);
  EXPECT_EQ(c->install_id, "i");
  EXPECT_EQ(c->token, "t");
}

TEST(BodyReader, MessageIsOptionalText) {
  // Absent, null and empty messages are all readable, but an empty one is still a message:
  // `read_error_body` passes it on and uses its default only when there is none. Plain text such
  // as a proxy's error page gives no record at all.
  expect_readability(read_body, {
      {R"({})", true},
      {R"({"message":null})", true},
      {R"({"message":""})", true},
      {R"({"message":5})", false},
      {R"({"message":"a","message":"b"})", false},
      {"Bad Gateway", false},
  });
  EXPECT_EQ(read_body(R"({"message":"Zu lang."})")->message, "Zu lang.");
  EXPECT_EQ(read_body(R"({"message":null})")->message, std::nullopt);
  EXPECT_EQ(read_error_reply(R"({"message":"x","errorId":"e"})")->message, "x");
  EXPECT_FALSE(read_error_reply(R"({"message":[]})"));
}

TEST(QuotaReader, NumbersAndLimits) {
  struct Case {
    const char* json;
    std::optional<Quota> expected;
  };
  // An expected `std::nullopt` means the whole record is unreadable, while one inside `Quota`
  // means there is no limit. The reader checks types, not ranges, so -5 and 1e300 come through
  // unchanged. `usedSeconds` is required even though the struct defaults it to 0.
  const std::vector<Case> cases = {
      {R"({"usedSeconds":12})", Quota{12.0, std::nullopt}},
      {R"({"usedSeconds":12.5,"limitSeconds":600})", Quota{12.5, 600.0}},
      {R"({"usedSeconds":0,"limitSeconds":null})", Quota{0.0, std::nullopt}},
      {R"({"usedSeconds":1e300})", Quota{1e300, std::nullopt}},
      {R"({"usedSeconds":-5})", Quota{-5.0, std::nullopt}},
      {R"({"usedSeconds":"12"})", std::nullopt},
      {R"({"usedSeconds":null})", std::nullopt},
      {R"({"limitSeconds":60})", std::nullopt},
      {R"({"usedSeconds":1,"limitSeconds":"60"})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  // Comparing the two optionals checks readability and contents in one step.
  for (const auto& c : cases) EXPECT_EQ(read_quota(parse(c.json)), c.expected) << c.json;
  // A parsed answer keeps the later of two equal keys.
  EXPECT_EQ(read_quota(parse(R"({"usedSeconds":1,"usedSeconds":2})"))->used_seconds, 2.0);
}

TEST(OutReader, DictationAnswers) {
  // 1e400 is beyond the largest double, about 1.8e308, and must be refused instead of turning into
  // infinity. Null in `kind`, `original` or `limitSeconds` counts as absent, but `text` and
  // `usedSeconds` must be there.
  expect_readability(read_out, {
      {R"({"text":"Hallo","usedSeconds":3})", true},
      {R"({"text":"Hallo","kind":"rewrite","original":"hallo","usedSeconds":3,"limitSeconds":60})", true},
      {R"({"text":"Hallo","kind":null,"original":null,"usedSeconds":3,"limitSeconds":null})", true},
      {R"({"text":"Hallo"})", false},
      {R"({"usedSeconds":3})", false},
      {R"({"text":"a","text":"b","usedSeconds":3})", false},
      {R"({"text":"a","usedSeconds":true})", false},
      {R"({"text":"a","usedSeconds":1e400})", false},
      {R"({"text":"a","kind":1,"usedSeconds":3})", false},
  });
  auto out = read_out(R"({"text":"T","kind":"rewrite","original":"O","usedSeconds":7,"limitSeconds":60})");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "T");
  // An empty optional never equals a plain value, so this also proves that the field is set.
  EXPECT_EQ(out->kind, "rewrite");
  EXPECT_EQ(out->original, "O");
  // The parentheses keep the macro from taking the comma inside the braces as an argument
  // separator.
  EXPECT_EQ(quota_of(*out), (Quota{7.0, 60.0}));
}

TEST(TranscribeReader, SegmentsAllOrNothing) {
  // Each segment needs all four keys despite the struct's defaults. One bad element, such as the 7
  // after a good segment, makes the whole reply unreadable, so a caller never gets a shortened
  // transcript.
  expect_readability(read_transcribe_reply, {
      {R"({"segments":[]})", true},
      {R"({"segments":[{"speaker":"A","start":3,"end":4.5,"text":"Hallo"}]})", true},
      {R"({"segments":[{"speaker":"A","start":3,"text":"Hallo"}]})", false},
      {R"({"segments":[{"speaker":"A","start":3,"end":4,"text":"x","text":"y"}]})", false},
      {R"({"segments":[{"speaker":"A","start":3,"end":4,"text":"x"},7]})", false},
      {R"({"segments":null})", false},
      {R"({})", false},
  });
  auto reply = read_transcribe_reply(R"({"segments":[{"speaker":"A","start":3,"end":4.5,"text":"Hallo"}]})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->segments, (std::vector<Seg>{{"A", 3.0, 4.5, "Hallo"}}));
}

TEST(TicketReader, DefaultsForBothFields) {
  // `{}` is a readable reply with both fields empty, whereas HTML is no reply. `post_support`
  // treats the two alike by replacing an unreadable reply with an empty one.
  expect_readability(read_ticket_reply, {
      {R"({})", true},
      {R"({"ticket":"T-1","message":null})", true},
      {R"({"ticket":1})", false},
      {"<html>", false},
  });
  EXPECT_EQ(read_ticket_reply(R"({"ticket":"T-1"})")->ticket, "T-1");
}

TEST(FeedReader, EntriesAndPlatforms) {
  // In the positional form the status comes before the platforms, unlike the order of the struct's
  // members. The outer array is the feed and its first element the list of entries. Later
  // positions of an entry may be left off, so `["Alt"]` is a title alone, but `[]` lacks the
  // required title and fails.
  expect_readability(read_feed, {
      {R"({"entries":[]})", true},
      {R"({"entries":[{"title":"Neu"}]})", true},
      {R"({"entries":[{"title":"Neu","platforms":{"mac":"1.2"},"status":"released"}]})", true},
      {R"({"entries":[{"title":"Neu","platforms":{"mac":1}}]})", false},
      {R"({"entries":[{"title":"Neu","platforms":[]}]})", false},
      {R"({"entries":[{"platforms":{}}]})", false},
      {R"({"entries":[{"title":"a","title":"b"}]})", false},
      {R"({})", false},
      // The positional form: [entries] and [title, status, platforms].
      {R"([[["Neu",null,{"mac":"1.3.4"}],["Alt"]]])", true},
      {R"({"entries":[["Neu","released"]]})", true},
      {R"([[["Neu",1]]])", false},
      {R"([[["Neu",null,[]]]])", false},
      {R"([[[]]])", false},
      {R"([])", false},
  });
  auto positional = read_feed(R"([[["Neu","released",{"alle":"1"}]]])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->entries[0].status, "released");
  EXPECT_EQ(positional->entries[0].platforms.at("alle"), "1");
  // Platform names are data, not known keys, so the repeated `mac` does not spoil the text and the
  // later version, 1.3, wins.
  auto feed = read_feed(R"({"entries":[{"title":"Neu","platforms":{"mac":"1.2","mac":"1.3"}}]})");
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->entries.size(), 1u);
  EXPECT_TRUE(feed->entries[0].platforms == (std::map<std::string, std::string>{{"mac", "1.3"}}));
  EXPECT_TRUE(read_feed(R"({"entries":[{"title":"Neu"}]})")->entries[0].platforms.empty());
}

TEST(FrameReader, LineIsUnsigned32) {
  // 4294967295 is the largest 32-bit unsigned value. One more must be refused, not wrapped to 0,
  // and -1 must not wrap to 4294967295.
  expect_readability(read_frame, {
      {R"({})", true},
      {R"({"module":"m","function":"f","file":"x.cpp","line":4294967295})", true},
      {R"({"line":-1})", false},
      {R"({"line":1.5})", false},
      {R"({"line":4294967296})", false},
      {R"({"file":3})", false},
  });
  // A frame without any keys is a value with empty fields, which differs from an unreadable frame.
  EXPECT_EQ(read_frame("{}"), Frame{});
  EXPECT_EQ(read_frame(R"({"line":12})")->line, 12u);
}

TEST(SnippetReaders, OneBadElementSpoilsTheList) {
  // The same list rules are checked on both routes: raw text here, parsed values below. Only the
  // raw route can refuse the repeated `text` key or the second `[]`.
  expect_readability(read_snippets_text, {
      {R"([])", true},
      {R"([{"cue":"mfg","text":"Mit freundlichen Grüßen"}])", true},
      {R"([{"cue":"mfg","text":"a"},{"cue":"x"}])", false},
      {R"([{"cue":"mfg","text":"a","text":"b"}])", false},
      {R"([] [])", false},
      {R"({"cue":"a","text":"b"})", false},
  });
  EXPECT_EQ(read_snippets(parse(R"([{"cue":"a","text":"b"}])")), (std::vector<Snippet>{{"a", "b"}}));
  EXPECT_FALSE(read_snippets(parse(R"([{"cue":"a"}])")));
}

TEST(AccountViewReader, DefaultsAndTypes) {
  auto empty = read_account_view(parse("{}"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->available || empty->google || empty->microsoft);
  EXPECT_FALSE(empty->email || empty->relogin || empty->team);

  // A flag may be left out, which gives false, but null is not accepted in its place.
  for (const char* bad : {R"({"google":null})", R"({"available":"yes"})", R"({"email":1})", "[]"})
    EXPECT_FALSE(read_account_view(parse(bad))) << bad;

  // `relogin` and `microsoft` are left out and `x` is unknown. The written view must still contain
  // the first two, as null and false, and must drop `x`.
  auto full = read_account_view(parse(
      R"({"available":true,"email":"a@b.ch","google":true,"team":{"name":"T","role":"owner"},"x":1})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(write_account_view(*full),
            R"({"available":true,"email":"a@b.ch","relogin":null,"google":true,"microsoft":false,)"
            R"("team":{"name":"T","role":"owner"}})");
}

TEST(AccountViewWriter, TeamNullOrAbsentAndSortedKeys) {
  // Null and absent teams both become a null pointer, so the writer cannot tell them apart and
  // gives the same text.
  for (const char* json : {R"({"team":null})", "{}"})
    EXPECT_EQ(write_account_view(*read_account_view(parse(json))),
              R"({"available":false,"email":null,"relogin":null,"google":false,"microsoft":false,"team":null})");
  // The team's keys are out of order at both levels, so sorting only the outer object would fail.
  // The quote in `relogin` is unescaped on reading and has to be escaped again on writing.
  auto view = read_account_view(parse(R"({"relogin":"a\"b","team":{"z":1,"a":{"y":2,"b":3}}})"));
  ASSERT_TRUE(view);
  EXPECT_EQ(write_account_view(*view),
            R"({"available":false,"email":null,"relogin":"a\"b","google":false,"microsoft":false,)"
            R"("team":{"a":{"b":3,"y":2},"z":1}})");
}

TEST(TeamSettings, OnlyActiveNotInvitedWithKnownTarget) {
  struct Case {
    const char* team;
    std::optional<Setting> expected;
  };
  // Only JSON true counts for either flag. The text "true" therefore does not make a team active,
  // and "yes" does not make the person invited, so that row still yields a rule. A `domain` of the
  // wrong type discards the whole rule even when `to` is valid.
  const std::vector<Case> cases = {
      {R"({"active":true,"protocol":{"to":"company","domain":"firma.ch"}})", Setting{"company", "firma.ch"}},
      {R"({"active":true,"invited":false,"protocol":{"to":"all"}})", Setting{"all", std::nullopt}},
      {R"({"active":true,"invited":"yes","protocol":{"to":"all"}})", Setting{"all", std::nullopt}},
      {R"({"active":true,"invited":true,"protocol":{"to":"all"}})", std::nullopt},
      {R"({"active":"true","protocol":{"to":"all"}})", std::nullopt},
      {R"({"protocol":{"to":"all"}})", std::nullopt},
      {R"({"active":true,"protocol":{"to":"none"}})", std::nullopt},
      {R"({"active":true,"protocol":{}})", std::nullopt},
      {R"({"active":true,"protocol":{"to":"all","domain":5}})", std::nullopt},
      {R"({"active":true})", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_team_settings(parse(c.team)), c.expected) << c.team;
}

}  // namespace
}  // namespace plappino::server
