#pragma once
// The three audio requests: a dictation to /v1/dictate, one meeting batch
// to /v1/meeting/transcribe and the minutes to /v1/meeting/summary. Each
// goes to the server fixed for its recording (the Swiss server named by
// its node, else the main base address), waits for a new sign-in instead
// of sending, and reads error answers by the rules of the server it used.
// Every function blocks until the answer is in.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/api_client.h"
#include "server/api_error.h"
#include "server/http_client.h"
#include "server/records.h"
#include "store/record_store.h"

namespace plappino::server {

// Where an audio request goes and what its failure to connect says.
struct AudioServer {
  std::string base{};
  std::string_view connection_text{};
  bool swiss = false;
};

// The node without surrounding white space and trailing "/", or the
// client's base when there is no node.
AudioServer audio_server(const ApiClient& client, const std::optional<std::string>& node);

// The error of a Swiss server's answer outside 200 to 299: 5xx and 408 at
// once as no connection; otherwise its non-blank `message` (else the Swiss
// connection text) mapped by status.
ApiError read_swiss_error_body(const HttpResponse& response);

// The audio file part.
struct AudioFile {
  std::string_view bytes{};
  std::string_view file_name{};
  std::string_view content_type{};
};

// The front application's context of a dictation as the recording holds it.
struct DictationContext {
  std::string field{};
  std::optional<std::string> material{};
  bool formulate = false;
  std::optional<std::string> tone{};
};

struct DictationRequest {
  std::string recording_id{};  // no part when empty
  std::string language{};
  bool smooth = false;
  std::vector<std::string> words{};
  std::vector<std::string> domains{};
  std::optional<DictationContext> context{};
  std::optional<std::string> node{};
};

// The compact `context` part: a known field (else "other"), material when
// present, formulate only when on, tone only when "casual" or "formal".
std::string context_json(const DictationContext& context);

// Two decimals with a full stop, whatever the locale.
std::string format_overlap_seconds(double seconds);

struct MeetingBatchRequest {
  std::string recording_id{};  // sent also when empty
  std::uint32_t batch = 0;
  std::string language{};
  std::vector<std::string> words{};
  double overlap_seconds = 0.0;
  std::optional<std::string> node{};
};

struct MinutesRequest {
  std::string transcript{};
  std::string language{};
  std::string recording_id{};
  std::optional<std::string> template_name{};
  std::optional<std::string> node{};
};

// The compact minutes body, keys ascending; `template` only when given.
std::string minutes_body(const MinutesRequest& request);

// The dictation answer as the server sent it.
std::expected<Out, ApiError> send_dictation(const ApiClient& client, const store::StoreDescriptor& install_store,
                                            const AudioFile& audio, const DictationRequest& request,
                                            std::chrono::milliseconds limit);

// The batch's segments as the server sent them.
std::expected<std::vector<Seg>, ApiError> send_meeting_batch(const ApiClient& client,
                                                             const store::StoreDescriptor& install_store,
                                                             const AudioFile& audio,
                                                             const MeetingBatchRequest& request,
                                                             std::chrono::milliseconds limit);

// The body of the 2xx minutes answer, for the caller to read as minutes.
std::expected<std::string, ApiError> send_minutes_request(const ApiClient& client,
                                                          const store::StoreDescriptor& install_store,
                                                          const MinutesRequest& request,
                                                          std::chrono::milliseconds limit);

}  // namespace plappino::server
