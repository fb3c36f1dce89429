#pragma once
// Speakers of a meeting's transcript: which label is the person at this
// computer (told by the level track beside the audio) and the names the
// person gave the labels, kept in `names.json` of the meeting's folder.
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/levels.h"
#include "base/json.h"
#include "base/result.h"
#include "recordings/meta.h"

namespace plappino::recordings {

inline constexpr std::string_view kNamesFile = "names.json";
// How the person is told that the names of a meeting's speakers cannot be
// read; the reason follows in brackets.
inline constexpr std::string_view kNamesUnreadableLead = "Die Namen der Sprecher lassen sich nicht lesen";

// Label -> chosen name, sorted by label in byte order.
using SpeakerNames = std::map<std::string, std::string, std::less<>>;

// The value at index round(q * (n - 1)) of the sorted values (halves away
// from zero); -100 for no values.
float percentile(std::vector<float> values, double q);

// The one label whose counted frames are mostly the person's own voice;
// none when the track is too thin or not exactly one label qualifies.
std::optional<std::string> detect_own_speaker(std::span<const Line> lines,
                                              std::span<const audio::LevelPair> levels);

// The names of a names.json value; none when it is not an object or holds
// a value that is not a text.
std::optional<SpeakerNames> speaker_names_from_json(const Json& json);

// The names the person gave, from `names.json`; empty when the file is
// missing, as no name was chosen yet. A file that is there but cannot be
// read, or is no names record, fails with the person's words for why: the
// labels are no stand-in for names the person chose wherever minutes are
// exported or sent. A change of the names reads the file itself, so that
// what it cannot read is never written over and what does not parse is
// kept aside first.
Result<SpeakerNames> read_speaker_names(const std::filesystem::path& folder);

// The chosen name, else "Ich" for the own label, else the label itself.
std::string speaker_name(std::string_view label, const std::optional<std::string>& me,
                         const SpeakerNames& names);

// Every "Sprecher " followed by digits replaced by its display name. All
// consecutive digits belong to the label; there is no word-boundary test.
std::string apply_speaker_names(std::string_view text, const SpeakerNames& names,
                                const std::optional<std::string>& me);

}  // namespace plappino::recordings
