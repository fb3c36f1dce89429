/*
 * Builds and sends the requests for dictations, meeting batches and minutes. Each send function
 * picks its server with audio_server and gives post_audio a step that fills in the body.
 * post_audio adds address, authorisation and time limit, and turns transport failures and bad
 * statuses into an ApiError. Only a 2xx answer gets back to the send function, which reads the
 * body or hands it on.
 */
#include "server/audio_requests.h"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/unicode.h"
#include "server/request.h"

namespace plappino::server {
namespace {

constexpr std::array<std::string_view, 6> kKnownFields = {"mail", "chat", "note", "prompt", "social", "document"};

std::string compact_list(const std::vector<std::string>& texts) {
  // Starting from an explicit array keeps an empty list as []; a default-made value would be
  // written as null.
  Json list = Json::array();
  for (const std::string& t : texts) list.push_back(t);
  return write_compact(list);
}

MultipartPart text_part(std::string name, std::string value) {
  return MultipartPart{.name = std::move(name), .data = std::move(value)};
}

// The part only views the audio, so building another attempt does not copy the recording into the
// request. The caller's bytes must therefore stay valid until the send function returns.
MultipartPart audio_part(const AudioFile& audio) {
  return MultipartPart{.name = "audio",
                       .data = {},
                       .borrowed = audio.bytes,
                       .filename = std::string(audio.file_name),
                       .content_type = std::string(audio.content_type)};
}

// Builds one attempt's request; the body is made anew for every attempt.
using BodyStep = std::function<void(HttpRequest&)>;

// The authorised POST to the recording's server; an answer outside 200 to
// 299 is read by that server's error rules, one cut off at its size cap as
// a broken answer.
std::expected<HttpResponse, ApiError> post_audio(const ApiClient& client, const store::StoreDescriptor& install_store,
                                                 const AudioServer& server, std::string_view path,
                                                 std::chrono::milliseconds limit, const BodyStep& body) {
  const std::string url = server.base + std::string(path);
  auto answer = send_authorised(client, install_store, server.connection_text, true,
                                [&](const std::string& authorization) {
                                  // Starts from an empty request on each call. The body steps
                                  // append their parts, so reusing a request from an earlier
                                  // attempt would send every part twice.
                                  HttpRequest request;
                                  request.method = HttpMethod::Post;
                                  request.url = url;
                                  request.headers.emplace_back("Authorization", authorization);
                                  request.timeout = limit;
                                  body(request);
                                  return request;
                                });
  if (!answer) return std::unexpected(std::move(answer).error());
  HttpResponse& response = answer->response;
  // The status comes before the check for a cut-off body, so a 500 whose body was too large is
  // still handled by the rules for its status.
  if (response.status < 200 || response.status > 299)
    return std::unexpected(server.swiss ? read_swiss_error_body(response) : read_error_body(response));
  if (!is_accepted(response)) return std::unexpected(read_error_body(response));
  return std::move(response);
}

}  // namespace

AudioServer audio_server(const ApiClient& client, const std::optional<std::string>& node) {
  if (!node) return AudioServer{client.base, kConnectionText, false};
  std::string base = trim_unicode(*node);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return AudioServer{std::move(base), kSwissConnectionText, true};
}

ApiError read_swiss_error_body(const HttpResponse& response) {
  // Returns before the body is looked at, so a message sent with a 503 is not shown. A 429 goes on
  // below and keeps its message.
  if (response.status >= 500 || response.status == 408) return temporary_error(kSwissConnectionText);
  auto reply = read_error_reply(response.body);
  // Trimming only decides whether the message is blank; a usable message is passed on with its
  // white space. For a 404 error_from_status drops the text in either case.
  const bool usable = reply && reply->message && !trim_unicode(*reply->message).empty();
  return error_from_status(response.status, usable ? *reply->message : std::string(kSwissConnectionText));
}

std::string context_json(const DictationContext& context) {
  Json out = Json::object();
  bool known = false;
  for (std::string_view f : kKnownFields) known = known || context.field == f;
  out["field"] = known ? context.field : "other";
  // Depends on presence, not content: an empty material is still sent as "".
  if (context.material) out["material"] = *context.material;
  if (context.formulate) out["formulate"] = true;
  // Comparing an empty optional with a text gives false, so the dereference happens only when
  // there is a tone. Any other tone is left out without an error.
  if (context.tone == "casual" || context.tone == "formal") out["tone"] = *context.tone;
  return write_compact(out);
}

std::string format_overlap_seconds(double seconds) {
  // NaN and the infinities have no decimal form, so they are sent as "0.00".
  if (!std::isfinite(seconds)) seconds = 0.0;
  // to_chars ignores the locale, unlike printf under a German LC_NUMERIC.
  std::array<char, 64> buffer{};
  // Always writes two decimals: 1.5 becomes "1.50". The fixed form writes out every digit before
  // the point, so a huge value such as 1e300 does not fit into 64 characters and ends in the
  // fallback below.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0.00";
  return std::string(buffer.data(), end);
}

std::string minutes_body(const MinutesRequest& request) {
  // Inserted in ascending key order, as the server's maps are written.
  Json body = Json::object();
  body["lang"] = request.language;
  body["recordingId"] = request.recording_id;
  if (request.template_name) body["template"] = *request.template_name;
  body["transcript"] = request.transcript;
  return write_compact(body);
}

std::expected<Out, ApiError> send_dictation(const ApiClient& client, const store::StoreDescriptor& install_store,
                                            const AudioFile& audio, const DictationRequest& request,
                                            std::chrono::milliseconds limit) {
  const AudioServer server = audio_server(client, request.node);
  // The lambda borrows audio and request by reference and only reads them, so it can fill any
  // number of attempts with the same parts.
  auto response = post_audio(client, install_store, server, "/v1/dictate", limit, [&](HttpRequest& r) {
    r.parts.push_back(audio_part(audio));
    r.parts.push_back(text_part("lang", request.language));
    // The switch travels as a word: smooth gives "clean", otherwise "raw".
    r.parts.push_back(text_part("style", request.smooth ? "clean" : "raw"));
    r.parts.push_back(text_part("words", compact_list(request.words)));
    r.parts.push_back(text_part("domains", compact_list(request.domains)));
    if (!request.recording_id.empty()) r.parts.push_back(text_part("recordingId", request.recording_id));
    if (request.context) r.parts.push_back(text_part("context", context_json(*request.context)));
  });
  if (!response) return std::unexpected(std::move(response).error());
  auto out = read_out(response->body);
  // A 2xx answer that cannot be read is reported as Temporary with the connection text of the
  // server used, just like a lost connection.
  if (!out) return std::unexpected(temporary_error(server.connection_text));
  return std::move(*out);
}

std::expected<std::vector<Seg>, ApiError> send_meeting_batch(const ApiClient& client,
                                                             const store::StoreDescriptor& install_store,
                                                             const AudioFile& audio,
                                                             const MeetingBatchRequest& request,
                                                             std::chrono::milliseconds limit) {
  const AudioServer server = audio_server(client, request.node);
  auto response = post_audio(client, install_store, server, "/v1/meeting/transcribe", limit, [&](HttpRequest& r) {
    r.parts.push_back(audio_part(audio));
    r.parts.push_back(text_part("recordingId", request.recording_id));
    r.parts.push_back(text_part("batch", std::to_string(request.batch)));
    r.parts.push_back(text_part("lang", request.language));
    // Formatted by our own function because the server's number must not depend on the locale.
    r.parts.push_back(text_part("overlapSeconds", format_overlap_seconds(request.overlap_seconds)));
    r.parts.push_back(text_part("words", compact_list(request.words)));
  });
  if (!response) return std::unexpected(std::move(response).error());
  auto reply = read_transcribe_reply(response->body);
  // As for a dictation, an unreadable 2xx answer counts as a temporary failure.
  if (!reply) return std::unexpected(temporary_error(server.connection_text));
  return std::move(reply->segments);
}

std::expected<std::string, ApiError> send_minutes_request(const ApiClient& client,
                                                          const store::StoreDescriptor& install_store,
                                                          const MinutesRequest& request,
                                                          std::chrono::milliseconds limit) {
  const AudioServer server = audio_server(client, request.node);
  // Written once, before the first attempt. The lambda copies it into each request and must not
  // move it, or a second attempt would send an empty body.
  const std::string body = minutes_body(request);
  auto response = post_audio(client, install_store, server, "/v1/meeting/summary", limit, [&](HttpRequest& r) {
    r.body = body;
    r.content_type = "application/json";
  });
  if (!response) return std::unexpected(std::move(response).error());
  return std::move(response->body);
}

}  // namespace plappino::server
