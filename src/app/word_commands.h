#pragma once
// The own-word commands of the main window: suggestions from the history,
// and the import of a word list exported by another dictation program.
#include "app/app_handle.h"
#include "base/json.h"
#include "base/result.h"

namespace plappino::app {

// "word_suggestions": at most eight words, the best first.
Json word_suggestions(const AppHandle& app);

// "import_dragon_words": asks for the file, then answers null (cancelled)
// or the words worth adding. Waits for the dialog: run it as a task.
Result<Json> import_dragon_words(const AppHandle& app);

}  // namespace plappino::app
