/*
 * Each operation packs its arguments into a server request, waits for the answer and hands back a
 * result or the server's error unchanged. Dictations and meeting segments pass through the same
 * `clean` step, with the fixups parsed anew in each call from the settings fixed at construction;
 * minutes are parsed but not cleaned. For a dictation the order matters: the original wording is
 * compared before any clean-up, and snippets go in after it.
 */
#include "recordings/transcriber.h"

#include "base/unicode.h"
#include "recordings/snippets.h"
#include "recordings/text_cleanup.h"
#include "server/audio_requests.h"
#include "store/team_snippets.h"

namespace plappino::recordings {
namespace {

server::AudioFile audio_file(const UploadAudio& audio) {
  return server::AudioFile{audio.bytes, audio.file_name, audio.content_type};
}

server::DictationRequest dictation_request(const Meta& meta) {
  server::DictationRequest request{.recording_id = meta.id,
                                   .language = meta.language,
                                   .smooth = meta.smooth,
                                   .words = meta.words,
                                   .domains = meta.domains,
                                   .context = std::nullopt,
                                   .node = meta.node};
  // Without a context in the record the request keeps `nullopt`, not a context with empty fields.
  if (meta.context)
    request.context = server::DictationContext{meta.context->field, meta.context->material,
                                               meta.context->formulate, meta.context->tone};
  return request;
}

bool blank(std::string_view text) { return trim_unicode(text).empty(); }

// The server's wording before its rewrite, when it sent a real one.
std::optional<std::string> rewritten_original(const server::Out& out) {
  // Another kind of answer, no original, or one of white space alone all count as not rewritten.
  if (out.kind != "rewrite" || !out.original || blank(*out.original)) return std::nullopt;
  // Only the ends are trimmed for the comparison; a difference inside the text, even in spacing,
  // counts as a rewrite.
  if (trim_unicode(*out.original) == trim_unicode(out.text)) return std::nullopt;
  return out.original;
}

// Tags go first, so what a rule writes is not taken for a tag: with "eu => [EU]" the brackets
// stay, while the other order would delete them again. Spaces are not collapsed after the rules,
// so "äh nähe äh" with "äh =>" ends as " ne ", with a space at both ends.
std::string clean(std::string_view text, std::span<const FixupRule> rules) {
  return apply_fixups(strip_sound_tags(text), rules);
}

// A dictation formulated by the server or sent with material is no longer
// the person's own sentences, so no cue in it is meant as a snippet.
bool snippets_allowed(const Meta& meta) {
  // A context that has only a field or a tone still allows snippets.
  return !meta.context || (!meta.context->material && !meta.context->formulate);
}

}  // namespace

ServerTranscriber::ServerTranscriber(TranscriberSetup setup, const server::ApiClient& client,
                                     const store::StoreDescriptor& install_store)
    : setup_(std::move(setup)), client_(client), install_store_(install_store) {}

std::expected<DictationAnswer, server::ApiError> ServerTranscriber::dictate(const UploadAudio& audio,
                                                                            const Meta& meta) {
  auto out = server::send_dictation(client_, install_store_, audio_file(audio), dictation_request(meta),
                                    setup_.limits.dictation);
  if (!out) return std::unexpected(std::move(out).error());

  std::optional<std::string> original = rewritten_original(*out);
  const server::Quota quota = server::quota_of(*out);
  // An empty `std::function` throws when called, so the handler is optional only through this
  // check. It runs before the clean-up, also when the text ends up empty.
  if (setup_.on_quota) setup_.on_quota(quota);

  const std::vector<FixupRule> rules = parse_fixups(setup_.settings.fixups);
  if (original) {
    std::string cleaned = clean(*original, rules);
    // An original of nothing but tags, such as "[MUSIK]", is dropped here. `blank` is used instead
    // of `empty` because a deleting rule can leave spaces behind. The main text has no such check
    // and may be returned empty.
    original = blank(cleaned) ? std::nullopt : std::optional(std::move(cleaned));
  }
  std::string text = clean(out->text, rules);
  // Inserted after the clean-up, so neither tag removal nor fixups change a snippet's own wording.
  // The original never gets snippets.
  if (snippets_allowed(meta)) {
    // Read at this moment, so a team list that changed since the queue
    // started already counts.
    std::vector<store::Snippet> snippets = setup_.settings.snippets;
    std::vector<store::Snippet> team = store::load_team_snippets(setup_.data_folder);
    snippets.insert(snippets.end(), team.begin(), team.end());
    if (!snippets.empty()) text = insert_snippets(text, snippets);
  }
  return DictationAnswer{quota, std::move(text), std::move(original)};
}

std::expected<std::vector<server::Seg>, server::ApiError> ServerTranscriber::transcribe_meeting(
    const UploadAudio& audio, const BatchRequest& request) {
  server::MeetingBatchRequest batch{.recording_id = request.recording_id,
                                    .batch = request.batch,
                                    .language = request.language,
                                    .words = request.words,
                                    .overlap_seconds = request.overlap_seconds,
                                    .node = request.node};
  auto segments =
      server::send_meeting_batch(client_, install_store_, audio_file(audio), batch, setup_.limits.transcription);
  if (!segments) return std::unexpected(std::move(segments).error());
  // Parsed once for the whole batch, as the rules are the same for each segment.
  const std::vector<FixupRule> rules = parse_fixups(setup_.settings.fixups);
  // Every segment stays, also when nothing is left of its text: its
  // speaker and times still count for the labels.
  for (server::Seg& seg : *segments) seg.text = clean(seg.text, rules);
  // The move hands over the segments; returning `*segments` alone would copy them.
  return std::move(*segments);
}

std::expected<Summary, server::ApiError> ServerTranscriber::summarize(std::string transcript,
                                                                      const std::string& language,
                                                                      const std::string& recording_id,
                                                                      const std::optional<std::string>& node,
                                                                      const std::optional<std::string>& template_name) {
  // The template goes out as the caller gave it. `minutes_template` is not consulted here, so a
  // caller that wants the default must ask for it first.
  server::MinutesRequest request{.transcript = std::move(transcript),
                                 .language = language,
                                 .recording_id = recording_id,
                                 .template_name = template_name,
                                 .node = node};
  auto body = server::send_minutes_request(client_, install_store_, request, setup_.limits.minutes);
  if (!body) return std::unexpected(std::move(body).error());
  auto summary = parse_summary(*body);
  // An answer that arrives but does not parse as a summary is reported like a lost connection, so
  // `retry_delay_ms` gives it the short steps and not the hour.
  if (!summary) return std::unexpected(server::temporary_error(server::audio_server(client_, node).connection_text));
  return std::move(*summary);
}

std::optional<std::string> ServerTranscriber::minutes_template() const {
  // The person's own template wins; an empty setting means none is chosen, and the result is
  // `nullopt` when the team has none either.
  if (!setup_.settings.meeting_template.empty()) return setup_.settings.meeting_template;
  return setup_.team_template;
}

}  // namespace plappino::recordings
