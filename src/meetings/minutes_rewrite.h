#pragma once
// Rewriting a finished meeting's minutes with another template: one minutes
// request for the stored transcript, the new minutes written into the
// current `meta.json`, and the archived copy marked for a new upload.
#include <optional>
#include <string>
#include <string_view>

#include "archive/membership.h"
#include "base/result.h"
#include "recordings/host.h"

namespace plappino::meetings {

inline constexpr std::string_view kNoTranscriptText = "Für dieses Meeting gibt es noch kein Transkript.";
inline constexpr std::string_view kBusyText = "Wird gerade verarbeitet. Gleich nochmal.";

// Blocks for the request (up to 300 s). Every failure leaves `meta.json`
// as it was; the recording's claim is freed on every path.
Result<void> rewrite_protocol(recordings::RecordingsHost& host, const archive::ArchiveStore& archive,
                              std::string_view id, const std::optional<std::string>& template_id);

}  // namespace plappino::meetings
