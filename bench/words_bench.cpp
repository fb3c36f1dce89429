// The own-word helpers: decoding and indexing the German word list carried in
// the program (time, and the memory the process gains by it), and word
// suggestions over a full history of 200 dictations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/brotli.h"
#include "recordings/word_list.h"
#include "recordings/word_suggestions.h"

namespace {

using namespace plappino;
using namespace plappino::recordings;

// The resident set of the process in KiB, from /proc.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void BM_BuildWordList(benchmark::State& state) {
  long gained = 0;
  for (auto _ : state) {
    const long before = resident_kib();
    auto text = brotli_decompress(embedded_word_list_brotli());
    const WordList list(std::move(*text));
    // Later rounds reuse the memory the first one freed: keep the first gain.
    gained = std::max(gained, resident_kib() - before);
    benchmark::DoNotOptimize(list.size());
  }
  state.counters["entries"] = static_cast<double>(embedded_word_list().size());
  state.counters["rss_gain_MiB"] = static_cast<double>(gained) / 1024.0;
}
BENCHMARK(BM_BuildWordList)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<std::string> history_of(std::size_t entries) {
  const std::vector<std::string> names = {"Schwertfeger", "Zierold", "Jira", "iPad", "B2B", "Haberkorn",
                                          "McKinsey", "Kundenakte", "Wartungsfenster", "Brummelbix"};
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < entries; ++i) {
    std::string text = "Guten Morgen, ich habe mit " + names[i % names.size()] +
                       " über das Angebot gesprochen. Bitte schick mir bis Freitag die Unterlagen zum Projekt " +
                       names[(i * 7) % names.size()] + ", damit wir im Meeting am Montag entscheiden können.";
    texts.push_back(std::move(text));
  }
  return texts;
}

void BM_WordSuggestions200(benchmark::State& state) {
  (void)embedded_word_list();  // built once per process, as in the program
  const auto texts = history_of(200);
  const std::string fixups = "kolege => Kollege\nMüller-Lüdenscheidt\n";
  const std::vector<std::string> ignored = {"Jira"};
  for (auto _ : state) benchmark::DoNotOptimize(word_suggestions(texts, fixups, ignored));
}
BENCHMARK(BM_WordSuggestions200)->Unit(benchmark::kMillisecond);

}  // namespace
