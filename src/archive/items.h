#pragma once
// What goes into the team archive: which recordings, the plaintext document
// of each, and the Slack notice of a meeting new in the archive.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "recordings/meta.h"
#include "recordings/recordings_store.h"
#include "recordings/speakers.h"
#include "store/archive_settings.h"

namespace plappino::archive {

// Slack's incoming-webhook addresses begin with this (33 characters).
inline constexpr std::string_view kSlackWebhookPrefix = "https://hooks.slack.com/services/";
static_assert(kSlackWebhookPrefix.size() == 33);

inline constexpr std::string_view kPackFailedText = "Konnte nicht verpacken.";

// "meeting" or "dictation".
std::string_view item_kind(const recordings::Meta& meta);

// Done recordings created at or after `since`, not sent or marked for
// resending; a meeting with lines or minutes; a dictation only while
// dictations are on and with text. In listing order.
std::vector<recordings::Recording> archive_candidates(const std::vector<recordings::Recording>& listed,
                                                      const store::Device& device);

// The plaintext document of one recording, its object members in ascending
// order. Labels become chosen names; the own label is never "Ich" here,
// because the team reads it.
Json archive_item_json(const recordings::Meta& meta, const recordings::SpeakerNames& names);
// The document written compactly, or "Konnte nicht verpacken.".
Result<std::string> archive_item_bytes(const recordings::Meta& meta, const recordings::SpeakerNames& names);

// The notice of a meeting in Slack's text format ("&", "<", ">" escaped);
// empty for a meeting without minutes.
std::string slack_meeting_text(const recordings::Meta& meta, const recordings::SpeakerNames& names);

// An incoming-webhook address of Slack, shorter than 250 bytes, without white space.
bool check_slack_webhook(std::string_view address);

}  // namespace plappino::archive
