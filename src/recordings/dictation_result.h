#pragma once
// The end of a dictation: stop the capture, reject what is too short or
// silent, upload through the queue, put the text where the person was
// typing (or on the clipboard), keep it in the history, tell the person on
// the bar and clean up the recording's folder. Runs once per dictation.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "audio/capture.h"
#include "recordings/host.h"
#include "server/api_error.h"

namespace plappino::recordings {

// What the front-application probe found when the dictation started.
struct ProbeResult {
  std::string field;                    // the field kind
  std::optional<std::string> material;  // the selected text
};

// What the finish step hands over.
struct FinishedDictation {
  std::filesystem::path folder;
  std::string id;
  std::uint64_t number = 0;
  // Null when there is no running capture ("Aufnahme abgebrochen.").
  std::shared_ptr<audio::CaptureHandle> capture;
  // Joins the probe thread and gives its result; empty without a probe.
  std::function<std::optional<ProbeResult>()> join_probe;
  bool formulate = false;
  std::optional<std::string> tone;  // "casual" or "formal"
  bool paused_finish = false;       // ended after 5 minutes of pause
};

namespace outcome {
struct TooShort {};
struct NoSound {};
struct NothingHeard {};
struct NothingUnderstood {};
// The recording's record is gone: nothing can be retried.
struct Missing {};
struct UploadFailed {
  server::ApiError error;
};
struct GotText {
  std::string text;
  std::optional<std::string> original;
  bool has_material = false;
  bool formulate = false;
  // False when the disk had no room for the answer's record: it is kept in
  // memory until the worker can write it.
  bool saved = true;
};
}  // namespace outcome

using DictationOutcome = std::variant<outcome::TooShort, outcome::NoSound, outcome::NothingHeard,
                                      outcome::NothingUnderstood, outcome::Missing, outcome::UploadFailed,
                                      outcome::GotText>;

inline constexpr double kMinDictationSeconds = 0.5;
inline constexpr double kMinSpeechSeconds = 0.3;

// The notice of a failed upload, by kind.
std::string upload_failed_notice(const server::ApiError& error);

// The whole task, blocking from start to end.
void handle_dictation_result(RecordingsHost& host, FinishedDictation dictation);
// Starts it on the runtime's blocking side.
void spawn_dictation_result(std::shared_ptr<RecordingsHost> host, FinishedDictation dictation);

}  // namespace plappino::recordings
