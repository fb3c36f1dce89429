#pragma once
// A meeting's texts: the transcript lines of one batch answer with speaker
// labels that stay the same across batches, the plain transcript sent for
// minutes, the minutes with the chosen names put in, and the whole meeting
// as a Markdown document.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recordings/meta.h"
#include "recordings/speakers.h"
#include "server/records.h"

namespace plappino::recordings {

// The new lines of one batch answer, in answer order. `offset` is the
// length of the meeting before the batch's audio; `overlap_seconds` the
// length of its first segment when the previous batch had it too. Updates
// `speakers` and replaces `last_speakers`; leaves `lines` to the caller.
std::vector<Line> assign_speakers(Meta& meta, std::span<const server::Seg> segments, double offset,
                                  double overlap_seconds);

// The lines as "Name: text" blocks, one per run of a speaker, the own label
// as "Ich"; chosen names play no part here.
std::string transcript_text(const Meta& meta);

// The minutes with every label in their texts replaced by its name; section
// titles, name hints and the template unchanged. None without minutes.
std::optional<Summary> rename_speakers_in_summary(const Meta& meta, const SpeakerNames& names);

// The minutes and the transcript as one Markdown document.
std::string minutes_markdown(const Meta& meta, const SpeakerNames& names, const std::string& date);

}  // namespace plappino::recordings
