#pragma once
// The front-application probe at the start of a dictation: the kind of text
// field the dictation is aimed at (from the application's bundle
// identifier or window class, or a browser window's title), shown on the
// bar at once, and the text selected there: the desktop's selection, read
// without a key press (the simulated machine of the tests copies it with
// Command+C while the clipboard's whole contents are kept and put back).
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "recordings/dictation_result.h"

namespace plappino::app {

// The probe of one dictation, running on a thread of its own. Dropping it
// never waits for the thread; the finish hands it to the result task.
struct ContextProbe {
  std::shared_future<recordings::ProbeResult> result;

  // Waits for the probe's result; none when the probe died.
  std::optional<recordings::ProbeResult> join() const;
};

// "mail", "chat", "note", "document", "prompt", "social" or "other" for a
// browser window's title.
std::string classify_title(std::string_view title);
// The kind of an application by its bundle identifier or window class
// alone, without regard to case; none when the table does not know it.
std::optional<std::string> app_field_kind(std::string_view bundle_id);

// The probe's body for dictation `number`.
recordings::ProbeResult probe_front_app(const AppHandle& app, std::uint64_t number);
// Starts the probe thread.
std::shared_ptr<ContextProbe> start_probe(const AppHandle& app, std::uint64_t number);

}  // namespace plappino::app
