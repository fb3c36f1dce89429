#pragma once
// The compressed upload audio of a range of a recording's segments.
#include <cstdint>
#include <expected>
#include <filesystem>

#include "recordings/transcriber.h"
#include "server/api_error.h"

namespace plappino::recordings {

inline constexpr std::string_view kUnreadableAudioText = "Aufnahme ließ sich nicht lesen.";
inline constexpr std::string_view kConvertFailedText = "Aufnahme ließ sich nicht umwandeln.";

// The m4a of the segments with first <= index < end, built in memory: the
// AAC a capture made of exactly those segments while it wrote them, else a
// single AAC segment as it is, else the segments' samples encoded as one.
// Every failure is a temporary one, so the queue retries it soon.
std::expected<UploadAudio, server::ApiError> build_upload_audio(const std::filesystem::path& folder,
                                                                 std::uint32_t first, std::uint32_t end);

}  // namespace plappino::recordings
