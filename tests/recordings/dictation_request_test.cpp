/*
 * Sends dictations through a transcriber to two fake servers, a main one and a Swiss one, and
 * checks the request that goes out and the text, error or quota figures that come back. Much of it
 * is tables: a loop prepares the fake's answer, builds a Meta with dictation(), calls dictate()
 * and compares. The node in the Meta decides which server gets the request. Servers, fakes,
 * install store and the list of quotas last for a whole test, so counts run on from case to case.
 * An answer set with answer_next serves one request, while replace_answer and set_dictation stay
 * in force for the following ones.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/install.h"
#include "support/fake_bombs.h"
#include "store/team_snippets.h"
#include "transcriber_fixture.h"

namespace plappino::recordings {
namespace {

using server::ApiErrorKind;
using test::FakeDictation;
using test::json_answer;

// `swiss` names the server that must get the request and, by the counts, the one that must not.
struct PartsCase {
  const char* name;
  Meta meta;
  bool swiss;
  // (part name, value) of every text part after `audio`, in order.
  std::vector<std::pair<std::string, std::string>> parts;
};

// Takes its arguments by value and returns the changed copy, so a table row can build its Meta in
// one expression and leave the base untouched.
Meta with_context(Meta meta, ContextFile context) {
  meta.context = std::move(context);
  return meta;
}

// Parts are compared by position, so a part that is missing, added or swapped fails the case even
// when the contents are right.
TEST_F(TranscriberTest, DictationSendsItsPartsInOrder) {
  // With smoothing off the style part reads "raw" instead of "clean"; the other parts stay the
  // same.
  Meta raw = dictation();
  raw.smooth = false;
  Meta spaced_node = dictation();
  // Spaces around the address and two slashes at its end must be cut before the path is joined on,
  // or the request would not arrive under /v1/dictate.
  spaced_node.node = "  " + swiss_node() + "//  ";
  // Material pasted from elsewhere may hold bytes that are no UTF-8.
  Meta broken_text = with_context(dictation(), context("note", std::string("a\xff" "b")));
  // The byte c3 opens a two-byte character, but x cannot continue it. The lone byte is replaced by
  // ef bf bd, the replacement character, and the x is kept, so the JSON stays valid UTF-8.
  broken_text.words = {std::string("Gr\xc3" "x")};
  // The id that dictation() gives when called without an argument. With an empty id the
  // recordingId part is left out, not sent empty.
  const std::string id = "1700000000000-0a1b2c3d";
  // Words and domains travel as JSON arrays inside a text part, not as one part per word.
  const std::vector<std::pair<std::string, std::string>> head = {
      {"lang", "de-CH"}, {"style", "clean"}, {"words", R"(["Plappino"])"}, {"domains", R"(["recht"])"}};
  // Appends to a copy of `head`. Rows whose style or words differ write out their full list
  // instead, because the difference lies inside the head.
  auto parts = [&](std::vector<std::pair<std::string, std::string>> tail) {
    auto all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };

  // The context rows show what is left out: formulate when it is off, material when there is none.
  // The fields "email" and "" both become "other", and the tone "Formal" with a capital is not
  // sent. The keys keep the order field, formulate, material, tone.
  const std::vector<PartsCase> cases = {
      {"empty id", dictation(""), false, head},
      {"no context", dictation(), false, parts({{"recordingId", id}})},
      {"smooth off",
       raw,
       false,
       {{"lang", "de-CH"}, {"style", "raw"}, {"words", R"(["Plappino"])"}, {"domains", R"(["recht"])"},
        {"recordingId", id}}},
      {"unknown field, nothing else",
       with_context(dictation(), context("email", std::nullopt, false, "Formal")),
       false,
       parts({{"recordingId", id}, {"context", R"({"field":"other"})"}})},
      {"empty field", with_context(dictation(), context("")), false,
       parts({{"recordingId", id}, {"context", R"({"field":"other"})"}})},
      {"formulated formal mail",
       with_context(dictation(), context("mail", std::nullopt, true, "formal")),
       false,
       parts({{"recordingId", id}, {"context", R"({"field":"mail","formulate":true,"tone":"formal"})"}})},
      {"material and casual tone",
       with_context(dictation(), context("chat", "Sag \"Hallo\"", false, "casual")),
       false,
       parts({{"recordingId", id}, {"context", R"({"field":"chat","material":"Sag \"Hallo\"","tone":"casual"})"}})},
      {"node with spaces and slashes", spaced_node, true, parts({{"recordingId", id}})},
      {"invalid UTF-8",
       broken_text,
       false,
       {{"lang", "de-CH"}, {"style", "clean"}, {"words", "[\"Gr\xef\xbf\xbd" "x\"]"}, {"domains", R"(["recht"])"},
        {"recordingId", id}, {"context", "{\"field\":\"note\",\"material\":\"a\xef\xbf\xbd" "b\"}"}}},
  };

  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The servers go on counting through the loop, so each case needs the counts from before its
    // call: a Swiss case must add 0 to the main server and 1 to the Swiss one.
    const std::size_t main_before = main_server.count("POST", "/v1/dictate");
    const std::size_t swiss_before = swiss_server.count("POST", "/v1/dictate");
    auto answer = transcriber().dictate(some_audio(), c.meta);
    ASSERT_TRUE(answer) << server::describe(answer.error());

    test::FakeServer& used = c.swiss ? swiss_server : main_server;
    EXPECT_EQ(main_server.count("POST", "/v1/dictate"), main_before + (c.swiss ? 0 : 1));
    EXPECT_EQ(swiss_server.count("POST", "/v1/dictate"), swiss_before + (c.swiss ? 1 : 0));
    // The server keeps the requests of earlier cases too; the last one is this case's.
    const auto sent = used.requests_to("POST", "/v1/dictate").back();
    // The bearer value is the install id and the token joined by a dot, and the Swiss server gets
    // the same one.
    EXPECT_EQ(sent.header("Authorization"), "Bearer install-1.token-1");
    // One more than the table lists, for the audio. It has to stop the test on a mismatch because
    // the loop below reads parts[i + 1] without a check.
    ASSERT_EQ(sent.parts.size(), c.parts.size() + 1);
    EXPECT_EQ(sent.parts[0].name, "audio");
    EXPECT_EQ(sent.parts[0].filename, "audio.m4a");
    EXPECT_EQ(sent.parts[0].content_type, "audio/mp4");
    EXPECT_EQ(sent.parts[0].content, "m4a-bytes");
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const test::RecordedPart& part = sent.parts[i + 1];
      EXPECT_EQ(part.name, c.parts[i].first);
      EXPECT_EQ(part.content, c.parts[i].second) << part.name;
      // Text parts carry neither a file name nor a content type; those belong to the audio part.
      EXPECT_EQ(part.filename, "") << part.name;
      EXPECT_EQ(part.content_type, "") << part.name;
    }
  }
}

// The node stored with the recording wins over the present settings, so a recording made for the
// Swiss server does not move to the main one after the switch is turned off.
TEST_F(TranscriberTest, ANodeIsUsedEvenWhenSwissProcessingWasTurnedOffSince) {
  store::Settings settings;
  settings.swiss = false;
  Meta meta = dictation();
  meta.node = swiss_node() + "/";
  ASSERT_TRUE(transcriber(settings).dictate(some_audio(), meta));
  EXPECT_EQ(swiss_server.count("POST", "/v1/dictate"), 1u);
  EXPECT_EQ(main_server.count("POST", "/v1/dictate"), 0u);
}

// `body` is the raw answer, so a case can also send an empty body or one that is not JSON. `swiss`
// chooses both the fake that answers and the node in the Meta.
struct ErrorCase {
  const char* name;
  bool swiss;
  int status;
  std::string body;
  server::ApiError expected;
};

// The status gives the kind: 408, 429 and 503 are temporary, 402 is a used-up quota, 400 a refusal
// and 404 not supported, whose text stays empty even when the server sent a message.
TEST_F(TranscriberTest, DictationErrorAnswersByServer) {
  const std::string swiss_text(server::kSwissConnectionText);
  const std::string main_text(server::kConnectionText);
  const std::string default_message(server::kDefaultErrorMessage);
  // A message with visible text is passed on unchanged, outer spaces included. A blank one is
  // replaced by the connection text on the Swiss server but kept as " " on the main one. A 200
  // that is empty, not JSON, lacks usedSeconds or names text twice counts as a temporary error
  // with the connection text of its server.
  const std::vector<ErrorCase> cases = {
      {"Swiss 503", true, 503, R"({"message":"Wartung"})", {ApiErrorKind::Temporary, swiss_text}},
      {"Swiss 408", true, 408, R"({"message":"Zu langsam"})", {ApiErrorKind::Temporary, swiss_text}},
      {"Swiss 404", true, 404, R"({"message":"Nein"})", {ApiErrorKind::NotSupported, ""}},
      {"Swiss 402 with message", true, 402, R"({"message":"Minuten alle."})",
       {ApiErrorKind::QuotaUsedUp, "Minuten alle."}},
      {"Swiss 402 with blank message", true, 402, R"({"message":"  "})", {ApiErrorKind::QuotaUsedUp, swiss_text}},
      {"Swiss 400 without body", true, 400, "", {ApiErrorKind::Refused, swiss_text}},
      {"Swiss 429 with message", true, 429, R"({"message":" Gleich nochmal "})",
       {ApiErrorKind::Temporary, " Gleich nochmal "}},
      {"main 503 without body", false, 503, "", {ApiErrorKind::Temporary, default_message}},
      {"main 400 with message", false, 400, R"({"message":"Nein."})", {ApiErrorKind::Refused, "Nein."}},
      {"main 402 with blank message", false, 402, R"({"message":" "})", {ApiErrorKind::QuotaUsedUp, " "}},
      {"main 404", false, 404, R"({"message":"x"})", {ApiErrorKind::NotSupported, ""}},
      {"main 2xx without usedSeconds", false, 200, R"({"text":"Hallo"})", {ApiErrorKind::Temporary, main_text}},
      {"Swiss 2xx without usedSeconds", true, 200, R"({"text":"Hallo"})", {ApiErrorKind::Temporary, swiss_text}},
      {"main 2xx not JSON", false, 200, "Hallo", {ApiErrorKind::Temporary, main_text}},
      {"Swiss 2xx empty", true, 200, "", {ApiErrorKind::Temporary, swiss_text}},
      {"2xx with text twice", false, 200, R"({"text":"a","text":"b","usedSeconds":1})",
       {ApiErrorKind::Temporary, main_text}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeTranscription& fake = c.swiss ? swiss_fake : main_fake;
    fake.answer_next(test::kDictatePath, json_answer(c.status, c.body));
    Meta meta = dictation();
    if (c.swiss) meta.node = swiss_node();
    auto answer = transcriber().dictate(some_audio(), meta);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected) << server::describe(answer.error());
  }
  EXPECT_TRUE(quotas.empty()) << "the quota handler runs only after an answer";
}

// A small compressed body that unpacks past the limit gives the default message on both servers,
// unlike the unreadable 200 answers above, which give the connection text.
TEST_F(TranscriberTest, ADictationAnswerPastItsCapIsBrokenNotALostConnection) {
  const server::ApiError broken{ApiErrorKind::Temporary, std::string(server::kDefaultErrorMessage)};
  for (const bool swiss : {false, true}) {
    SCOPED_TRACE(swiss ? "Swiss server" : "main server");
    (swiss ? swiss_fake : main_fake).answer_next(test::kDictatePath, test::gzip_bomb(4096));
    Meta meta = dictation();
    if (swiss) meta.node = swiss_node();
    auto answer = transcriber().dictate(some_audio(), meta);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), broken) << server::describe(answer.error());
  }
  EXPECT_TRUE(quotas.empty());
}

// The three parts share one server, so its request count runs on: 0 after the first, 2 after the
// renewal, 3 after the signed-in person's rejection.
TEST_F(TranscriberTest, SignInGateAndOneRenewal) {
  // Waiting for a new sign-in: nothing goes out.
  store::Install waiting{.install_id = "old", .token = "t", .server = main_server.base(), .relogin = "a@b.ch"};
  // A filled `relogin` is enough to stop the dictation before any request, although the install
  // still has a token.
  ASSERT_TRUE(store::store_install(install_store, waiting));
  auto refused = transcriber().dictate(some_audio(), dictation());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ApiErrorKind::SignInAgain);
  EXPECT_EQ(main_server.count("POST", "/v1/dictate"), 0u);

  // A rejected token of a person without account is renewed once and sent again.
  ASSERT_TRUE(store::store_install(install_store, {.install_id = "old", .token = "t", .server = main_server.base()}));
  // The 401 meets the first attempt; the second, with the new token, gets the fake's ordinary
  // answer.
  main_fake.answer_next(test::kDictatePath, json_answer(401, ""));
  auto renewed = transcriber().dictate(some_audio(), dictation());
  ASSERT_TRUE(renewed) << server::describe(renewed.error());
  auto sent = main_server.requests_to("POST", "/v1/dictate");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer old.t");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer install-1.token-1");
  EXPECT_EQ(sent[1].parts.size(), sent[0].parts.size()) << "every attempt sends the whole body";

  // A rejected token of a signed-in person asks for a new sign-in instead.
  ASSERT_TRUE(store::store_install(install_store, {.install_id = "signed", .token = "t", .server = main_server.base(),
                                                   .email = "a@b.ch"}));
  // The stored email marks a signed-in person. The 401 is not followed by a renewal, so this part
  // adds one request, not two.
  main_fake.answer_next(test::kDictatePath, json_answer(401, ""));
  auto relogin = transcriber().dictate(some_audio(), dictation());
  ASSERT_FALSE(relogin);
  EXPECT_EQ(relogin.error().kind, ApiErrorKind::SignInAgain);
  EXPECT_EQ(main_server.count("POST", "/v1/dictate"), 3u);
  // Of the three dictations just the renewed one got an answer with figures.
  EXPECT_EQ(quotas.size(), 1u);
}

// The 401 stays in force here, so the renewed token is rejected as well. The second rejection ends
// the attempts after 2 requests and becomes a refusal with the server's own message, not another
// sign-in.
TEST_F(TranscriberTest, SecondRejectionIsARefusal) {
  main_fake.replace_answer(test::kDictatePath, json_answer(401, R"({"message":"Wer bist du?"})"));
  auto answer = transcriber().dictate(some_audio(), dictation());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (server::ApiError{ApiErrorKind::Refused, "Wer bist du?"}));
  EXPECT_EQ(main_server.count("POST", "/v1/dictate"), 2u);
}

struct AnswerCase {
  const char* name;
  FakeDictation reply;
  std::optional<ContextFile> context;
  std::string text;
  std::optional<std::string> original;
};

// Noise marks and outer spaces go, fixups replace words, and then a snippet may take the place of
// the text. The expected texts hold for the whole chain, not for one step.
TEST_F(TranscriberTest, AnswersAreCleanedInOrder) {
  store::Settings settings;
  settings.fixups = "Plapino => Plappino\n";
  // "gruss" is also a team snippet below, which lets a case show that the person's own one wins.
  settings.snippets = {{"meine adresse", "Hauptstrasse 1"}, {"gruss", "Liebe Grüsse"}};
  store::save_team_snippets(folder.path(), {{"gruss", "Team-Gruss"}, {"team bank", "IBAN CH00"}});

  auto reply = [](std::string text, std::optional<std::string> kind = {},
                  std::optional<std::string> original = {}) {
    return FakeDictation{.text = std::move(text), .kind = std::move(kind), .original = std::move(original)};
  };
  // Material or formulate each turn snippets off; a context with just a tone, as in `plain`,
  // leaves them on.
  const ContextFile material = context("mail", "Zitat");
  const ContextFile formulate = context("mail", std::nullopt, true);
  const ContextFile plain = context("mail", std::nullopt, false, "formal");

  // In the first case "[MUSIK]" and "(Lachen)" disappear and Plapino becomes Plappino in both the
  // text and the original. An original survives if the kind is exactly "rewrite" and, once
  // cleaned, it is neither empty nor equal to the text. Snippets match without regard to capitals
  // or the closing full stop, so "Gruss." finds "gruss".
  const std::vector<AnswerCase> cases = {
      {"rewrite keeps a cleaned original", reply("Ich schreibe Plapino. [MUSIK]", "rewrite", " Ich sag Plapino (Lachen) "),
       std::nullopt, "Ich schreibe Plappino.", "Ich sag Plappino"},
      {"rewrite equal but for spaces", reply("Gleich.", "rewrite", "  Gleich.  "), std::nullopt, "Gleich.", std::nullopt},
      {"original without kind", reply("Neu.", std::nullopt, "Alt."), std::nullopt, "Neu.", std::nullopt},
      {"original with another kind", reply("Neu.", "Rewrite", "Alt."), std::nullopt, "Neu.", std::nullopt},
      {"noise-only original dropped", reply("Neu.", "rewrite", " (Lachen) "), std::nullopt, "Neu.", std::nullopt},
      {"blank original", reply("Neu.", "rewrite", "   "), std::nullopt, "Neu.", std::nullopt},
      {"own snippet", reply("Meine Adresse."), std::nullopt, "Hauptstrasse 1", std::nullopt},
      {"own snippet before the team's", reply("Gruss."), std::nullopt, "Liebe Grüsse", std::nullopt},
      {"team snippet", reply("Team Bank."), std::nullopt, "IBAN CH00", std::nullopt},
      {"context without material or formulate", reply("Meine Adresse."), plain, "Hauptstrasse 1", std::nullopt},
      {"material: no snippets", reply("Meine Adresse."), material, "Meine Adresse.", std::nullopt},
      {"formulated: no snippets", reply("Meine Adresse."), formulate, "Meine Adresse.", std::nullopt},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    main_fake.set_dictation(c.reply);
    Meta meta = dictation();
    meta.context = c.context;
    auto answer = transcriber(settings).dictate(some_audio(), meta);
    ASSERT_TRUE(answer) << server::describe(answer.error());
    EXPECT_EQ(answer->text, c.text);
    EXPECT_EQ(answer->original, c.original);
  }
  EXPECT_EQ(quotas.size(), cases.size()) << "one quota call per answer";
}

TEST_F(TranscriberTest, TeamSnippetsAreReadWhenTheAnswerArrives) {
  // One transcriber serves both calls on purpose: a list read when it was made would miss the
  // snippet saved between them.
  ServerTranscriber t = transcriber();
  main_fake.set_dictation({.text = "Team Bank."});
  EXPECT_EQ(t.dictate(some_audio(), dictation())->text, "Team Bank.");
  store::save_team_snippets(folder.path(), {{"team bank", "IBAN CH00"}});
  EXPECT_EQ(t.dictate(some_audio(), dictation())->text, "IBAN CH00");
}

// The handler and the returned answer must carry the same figures. A missing limit stays missing
// instead of turning into 0, and 90.5 keeps its fraction.
TEST_F(TranscriberTest, QuotaHandlerGetsTheAnswersFigures) {
  main_fake.set_dictation({.text = "a", .used_seconds = 90.5, .limit_seconds = 600});
  auto limited = transcriber().dictate(some_audio(), dictation());
  ASSERT_TRUE(limited);
  main_fake.set_dictation({.text = "b", .used_seconds = 12, .limit_seconds = std::nullopt});
  auto unlimited = transcriber().dictate(some_audio(), dictation());
  ASSERT_TRUE(unlimited);

  ASSERT_EQ(quotas.size(), 2u);
  EXPECT_EQ(quotas[0], (server::Quota{90.5, 600.0}));
  EXPECT_EQ(quotas[1], (server::Quota{12.0, std::nullopt}));
  EXPECT_EQ(limited->quota, quotas[0]);
  EXPECT_EQ(unlimited->quota, quotas[1]);
}

}  // namespace
}  // namespace plappino::recordings
