/*
 * Answers the two own-word commands of the main window. Both copy what they need from the settings
 * under a brief CoreState lock and then work without it, on the history or on a file the user
 * picks. Finding and choosing the words is left to the functions in `recordings`. The import
 * blocks its thread until the dialog's callback answers or is dropped.
 */
#include "app/word_commands.h"

#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "recordings/dragon_import.h"
#include "recordings/word_suggestions.h"
#include "store/history.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

constexpr const char* kCannotOpen = "Die Datei lässt sich nicht öffnen.";

// The dialog's answer; a dialog that goes away without one counts as cancelled.
std::optional<shell::FileChoice> ask_for_word_list(const AppHandle& app) {
  // A promise can only be moved; behind a shared pointer the callback that holds it can be copied.
  auto answer = std::make_shared<std::promise<std::optional<shell::FileChoice>>>();
  auto picked = answer->get_future();
  shell::OpenFileDialog dialog{"Wortliste aus Dragon wählen", {{"Dragon-Wortliste", {"txt", "xml"}}},
                               app.shell->window("main") ? "main" : ""};
  app.shell->pick_file(std::move(dialog), [answer](std::optional<shell::FileChoice> choice) {
    answer->set_value(std::move(choice));
  });
  answer.reset();  // the dialog holds the only promise: dropping it unanswered ends the wait
  try {
    // When the last holder drops the promise without a value, get() throws a broken-promise error,
    // which becomes "cancelled" below.
    return picked.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace

Json word_suggestions(const AppHandle& app) {
  store::Settings settings = app.core->state.lock()->settings;
  std::vector<std::string> texts;
  // The loaded list lives until the loop ends, so the texts can be moved out of it.
  for (store::Entry& entry : store::load_history(store::data_dir())) texts.push_back(std::move(entry.text));
  return recordings::word_suggestions(texts, settings.fixups, settings.ignored_words);
}

Result<Json> import_dragon_words(const AppHandle& app) {
  const std::optional<shell::FileChoice> choice = ask_for_word_list(app);
  // Null means cancelled. A choice without a local path is an error instead, because there is no
  // file to read.
  if (!choice) return nullptr;
  if (!choice->path) return fail(kCannotOpen);
  const std::string bytes = PLAPPINO_TRY(recordings::read_word_list_file(*choice->path));
  // Read only after the dialog has closed, so own words added while it was open count as existing.
  const std::string fixups = app.core->state.lock()->settings.fixups;
  const recordings::OwnWordRoom room = recordings::own_word_room(fixups);
  const auto result = PLAPPINO_TRY(recordings::read_dragon_words(bytes, room.existing, room.room));
  return recordings::dragon_import_json(result);
}

}  // namespace plappino::app
