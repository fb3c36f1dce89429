#pragma once
// The upload queue's way to the server: four operations that send a
// recording's audio or transcript and give back cleaned results. The queue
// takes any `Transcriber`; `ServerTranscriber` is the one that talks to the
// main or the recording's Swiss server. Every operation blocks until the
// answer is in, so the queue runs it as blocking work.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recordings/meta.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/records.h"
#include "store/record_store.h"
#include "store/settings.h"

namespace plappino::recordings {

// The compressed audio of a range of a recording's segments, sent as the
// multipart part `audio`.
struct UploadAudio {
  std::string bytes{};  // the whole m4a file
  std::string file_name = "audio.m4a";
  std::string content_type = "audio/mp4";
  double seconds = 0.0;  // samples / 16000
};

// A dictation answer, cleaned: the text to paste and, for a dictation the
// server rewrote, the original wording.
struct DictationAnswer {
  server::Quota quota{};
  std::string text{};
  std::optional<std::string> original{};
};

// One batch of a meeting, as the queue fills it from the recording's `Meta`.
struct BatchRequest {
  std::string recording_id{};
  std::uint32_t batch = 0;
  std::string language{};
  std::vector<std::string> words{};
  // The length of the batch's first segment when the previous batch already
  // sent it, else 0.
  double overlap_seconds = 0.0;
  // The recording's Swiss server; none for the main server.
  std::optional<std::string> node{};
};

class Transcriber {
 public:
  virtual ~Transcriber() = default;

  virtual std::expected<DictationAnswer, server::ApiError> dictate(const UploadAudio& audio, const Meta& meta) = 0;
  // The batch's segments in answer order, texts cleaned; none dropped.
  virtual std::expected<std::vector<server::Seg>, server::ApiError> transcribe_meeting(
      const UploadAudio& audio, const BatchRequest& request) = 0;
  // The minutes as the server wrote them.
  virtual std::expected<Summary, server::ApiError> summarize(std::string transcript, const std::string& language,
                                                             const std::string& recording_id,
                                                             const std::optional<std::string>& node,
                                                             const std::optional<std::string>& template_name) = 0;
  // The template to ask for when the recording names none.
  virtual std::optional<std::string> minutes_template() const = 0;
};

// Called once with the minutes used and allowed after every dictation answer.
using QuotaHandler = std::function<void(const server::Quota&)>;

// How long each request may take as a whole.
struct AudioTimeLimits {
  std::chrono::milliseconds dictation = std::chrono::seconds(600);
  std::chrono::milliseconds transcription = std::chrono::seconds(600);
  std::chrono::milliseconds minutes = std::chrono::seconds(300);
};

// What a `ServerTranscriber` works with, fixed for one run of the queue.
struct TranscriberSetup {
  // A copy taken when the queue starts: `fixups`, `snippets`, `meetingTemplate`.
  store::Settings settings{};
  // The minutes template of the person's team, when the account gave one.
  std::optional<std::string> team_template{};
  // Where `team-snippets.json` lies.
  std::filesystem::path data_folder{};
  QuotaHandler on_quota{};
  AudioTimeLimits limits{};
};

class ServerTranscriber final : public Transcriber {
 public:
  // `client` and `install_store` must outlive the transcriber.
  ServerTranscriber(TranscriberSetup setup, const server::ApiClient& client,
                    const store::StoreDescriptor& install_store);

  std::expected<DictationAnswer, server::ApiError> dictate(const UploadAudio& audio, const Meta& meta) override;
  std::expected<std::vector<server::Seg>, server::ApiError> transcribe_meeting(const UploadAudio& audio,
                                                                               const BatchRequest& request) override;
  std::expected<Summary, server::ApiError> summarize(std::string transcript, const std::string& language,
                                                     const std::string& recording_id,
                                                     const std::optional<std::string>& node,
                                                     const std::optional<std::string>& template_name) override;
  std::optional<std::string> minutes_template() const override;

 private:
  TranscriberSetup setup_;
  const server::ApiClient& client_;
  const store::StoreDescriptor& install_store_;
};

}  // namespace plappino::recordings
