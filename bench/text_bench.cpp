// The text clean-up of one dictation answer, step by step and as a whole:
// sound tags, own-word corrections, snippets. The input is a long dictation
// (the 890 s a dictation may last, about 2,000 words) with German letters,
// tags, several sentence ends and line breaks.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "recordings/meta.h"
#include "recordings/snippets.h"
#include "recordings/text_cleanup.h"
#include "store/snippet.h"

namespace {

using namespace plappino;
using namespace plappino::recordings;

// "Kolege", "ähm" and "Müller" are here because the first three lines of fixups_setting name them,
// partly in other letter case.
constexpr const char* kWords[] = {
    "Grüße",   "über",    "Straße", "Kolege", "Besprechung", "ähm",   "Müller", "Äpfel",
    "morgen",  "ja",      "genau",  "Termin", "Angebot",     "Größe", "Öl",     "schließlich",
    "Projekt", "Rückruf", "bitte",  "danke",  "Übersicht",   "nächste", "Woche", "Kunde"};
constexpr const char* kTags[] = {"[MUSIK]", "(Lachen)", "*hustet*", "(Hinweis)", "[Musik]"};
constexpr const char* kEnds[] = {".", "!", "?", "…", ","};

// Everything is chosen from the word's index, without chance, so each run cleans the same text and
// results can be compared.
std::string long_dictation(std::size_t words) {
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    // The factor 7 shares no divisor with the 24 words, and i / 3 shifts the order as it goes:
    // words 0 to 3 take the indices 0, 7, 14 and 22.
    text += kWords[(i * 7 + i / 3) % std::size(kWords)];
    if (i % 37 == 0) text += std::string(" ") + kTags[i % std::size(kTags)];
    if (i % 11 == 10) text += kEnds[i % std::size(kEnds)];
    // Word 96 and every 97th after it is followed by the name of the first snippet on a line of
    // its own, 20 times in 2,000 words, so that insert_snippets finds something to replace.
    if (i % 97 == 96) {
      text += "\n meine Adresse.\n";
    } else {
      text += (i % 53 == 52) ? "  " : " ";
    }
  }
  return text;
}

std::string fixups_setting() {
  std::string fixups = "kolege => Kollege\nähm =>\nmüller => Müller-Lüdenscheidt\n";
  for (int i = 0; i < 30; ++i) fixups += "wort" + std::to_string(i) + " => Wort " + std::to_string(i) + "\n";
  // Lines without an arrow, a second form of entry beside the replacements. Neither these names
  // nor the numbered words above occur in the dictation, so they add rules to check but no
  // replacements.
  for (int i = 0; i < 60; ++i) fixups += "Eigenname" + std::to_string(i) + "\n";
  return fixups;
}

std::vector<store::Snippet> snippets() {
  std::vector<store::Snippet> list = {{"meine Adresse", "Hauptstraße 1\n12345 Musterstadt"},
                                      {"Grußformel", "Viele Grüße\nAnna"}};
  for (int i = 0; i < 30; ++i) list.push_back({"Textbaustein Nummer " + std::to_string(i), "Text " + std::to_string(i)});
  return list;
}

const std::string& dictation() {
  // Built at the first call and shared by the benchmarks; the reference stays valid until the
  // program ends.
  static const std::string text = long_dictation(2000);
  return text;
}

void BM_StripSoundTags(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(strip_sound_tags(dictation()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dictation().size()));
}
BENCHMARK(BM_StripSoundTags);

void BM_ApplyFixups(benchmark::State& state) {
  const auto rules = parse_fixups(fixups_setting());
  // The tags are removed before the timing starts, so the loop sees the input this step gets in
  // the whole pipeline and measures only the corrections.
  const std::string stripped = strip_sound_tags(dictation());
  for (auto _ : state) benchmark::DoNotOptimize(apply_fixups(stripped, rules));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stripped.size()));
}
BENCHMARK(BM_ApplyFixups);

void BM_InsertSnippets(benchmark::State& state) {
  const auto list = snippets();
  // Both earlier steps run once up front, in the pipeline's order, to leave the snippets alone in
  // the loop.
  const std::string cleaned = apply_fixups(strip_sound_tags(dictation()), parse_fixups(fixups_setting()));
  for (auto _ : state) benchmark::DoNotOptimize(insert_snippets(cleaned, list));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cleaned.size()));
}
BENCHMARK(BM_InsertSnippets);

// What one dictation answer costs: the setting parsed once, then the three steps.
void BM_WholeTextPipeline(benchmark::State& state) {
  const std::string fixups = fixups_setting();
  const auto list = snippets();
  for (auto _ : state) {
    // Parsed inside the loop on purpose, unlike in BM_ApplyFixups, because each answer pays for
    // it.
    const auto rules = parse_fixups(fixups);
    benchmark::DoNotOptimize(insert_snippets(apply_fixups(strip_sound_tags(dictation()), rules), list));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dictation().size()));
}
BENCHMARK(BM_WholeTextPipeline);

// A long meeting's record: 1,500 transcript lines written and read back.
Meta long_meeting() {
  Meta meta;
  meta.id = "1700000000000-0a1b2c3d";
  meta.kind = RecordingKind::meeting;
  meta.state = RecordingState::done;
  for (int i = 0; i < 1500; ++i)
    meta.lines.push_back({"Sprecher " + std::to_string(i % 4 + 1), i * 2.4, i * 2.4 + 2.1, dictation().substr(i % 500, 120)});
  return meta;
}

void BM_MetaWrite(benchmark::State& state) {
  const Meta meta = long_meeting();
  for (auto _ : state) benchmark::DoNotOptimize(serialize_meta(meta));
}
BENCHMARK(BM_MetaWrite);

void BM_MetaRead(benchmark::State& state) {
  // Serialized once before the loop, so only the parsing of what serialize_meta writes is timed.
  const std::string text = serialize_meta(long_meeting());
  for (auto _ : state) benchmark::DoNotOptimize(parse_meta(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MetaRead);

}  // namespace
