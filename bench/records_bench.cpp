// The stored records a dictation touches: the settings read and written
// whole, the history read and grown by one entry, and the atomic write under
// every record. Each benchmark works in a fresh data folder of its own,
// removed at the end. The writes sync to disk and mostly wait for it, so
// they are timed by the wall clock and depend on the file system as much as
// on the code.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "store/history.h"
#include "store/record_store.h"
#include "store/settings.h"
#include "store/test_folder.h"

namespace {

using namespace plappino;
using namespace plappino::store;

// A person who has used the program for a while: some dozens of own words
// and corrections, ignored words, 50 snippets, a meeting template.
Settings lived_in_settings() {
  Settings settings = default_settings();
  settings.fixups = "kolege => Kollege\nähm =>\nmüller => Müller-Lüdenscheidt\n";
  for (int i = 0; i < 25; ++i) settings.fixups += "wort" + std::to_string(i) + " => Wort " + std::to_string(i) + "\n";
  for (int i = 0; i < 20; ++i) settings.fixups += "Eigenname" + std::to_string(i) + "\n";
  for (int i = 0; i < 30; ++i) settings.ignored_words.push_back("Füllwort" + std::to_string(i));
  settings.domains = {"firma.example", "kunde.example", "partner.example"};
  settings.meeting_template = "Teilnehmende:\n\nBeschlüsse:\n\nNächste Schritte:\n";
  settings.snippets = {{"meine Adresse", "Hauptstraße 1\n12345 Musterstadt"}, {"Grußformel", "Viele Grüße\nAnna"}};
  for (int i = 2; i < 50; ++i)
    settings.snippets.push_back({"Textbaustein Nummer " + std::to_string(i),
                                 "Sehr geehrte Damen und Herren,\nanbei Unterlage Nr. " + std::to_string(i) + "."});
  return settings;
}

void BM_SettingsLoad(benchmark::State& state) {
  TestFolder data;
  if (auto written = write_settings(data.path(), lived_in_settings()); !written) {
    state.SkipWithError(written.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(load_settings(data.path()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read_file(settings_path(data.path())).size()));
}
BENCHMARK(BM_SettingsLoad);

// Reads the stored file first (to keep an unreadable one aside), then writes.
void BM_SettingsWrite(benchmark::State& state) {
  TestFolder data;
  const Settings settings = lived_in_settings();
  for (auto _ : state) {
    if (auto written = write_settings(data.path(), settings); !written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsWrite)->UseRealTime();

// Dictations of some dozen to some hundred characters; every third one was
// formulated and keeps its original wording.
std::string history_text(std::size_t entries) {
  Json list = Json::array();
  for (std::size_t i = 0; i < entries; ++i) {
    std::string text = "Bitte den Termin mit Frau Müller auf nächste Woche verschieben, Nummer " + std::to_string(i) + ".";
    if (i % 4 == 0) text += " Außerdem die Übersicht zum Angebot schicken und die Größe der Straße prüfen.";
    Json entry = {{"at", 1'760'000'000'000 - i * 60'000}, {"text", text}};
    if (i % 3 == 0) entry["original"] = "ähm bitte den Termin mit Frau Müller ja auf nächste Woche " + std::to_string(i);
    list.push_back(std::move(entry));
  }
  return write_pretty(list);
}

// The store keeps 200 entries; 1,000 is a file from elsewhere or an older
// limit, read the same way.
void BM_HistoryParse(benchmark::State& state) {
  const std::string text = history_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parse_strict(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HistoryParse)->Arg(200)->Arg(1000);

// File read, strict parse and every entry's fields read.
void BM_HistoryLoad(benchmark::State& state) {
  TestFolder data;
  const std::string text = history_text(static_cast<std::size_t>(state.range(0)));
  write_file(data / "history.json", text);
  for (auto _ : state) {
    auto entries = load_history(data.path());
    if (entries.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("history not read whole");
      break;
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HistoryLoad)->Arg(200)->Arg(1000);

// One dictation added: the whole file read, the entry put in front, the whole
// list written back (trimmed to 200). The starting file is put back between
// iterations, outside the timing, so every add sees the same size.
void BM_HistoryAdd(benchmark::State& state) {
  TestFolder data;
  const std::string text = history_text(static_cast<std::size_t>(state.range(0)));
  const std::string dictation = "Neue Notiz: Rückruf beim Kunden wegen der Lieferung am Donnerstag.";
  for (auto _ : state) {
    state.PauseTiming();
    write_file(data / "history.json", text);
    state.ResumeTiming();
    if (auto added = add_history_entry(data.path(), dictation, std::nullopt, 1'770'000'000'000); !added) {
      state.SkipWithError(added.error().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistoryAdd)->Arg(200)->Arg(1000)->UseRealTime();

// A small record (the size of the installation record): what the temporary
// file, the syncs and the rename cost on their own.
void BM_WriteAtomicSmall(benchmark::State& state) {
  TestFolder data;
  const std::string record =
      R"({"id": "0a1b2c3d-4e5f-6789-abcd-ef0123456789", "server": "https://dienst.example", "since": 1760000000000})";
  for (auto _ : state) {
    if (auto written = write_atomic(data / "install.json", record, true); !written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_WriteAtomicSmall)->UseRealTime();

}  // namespace
