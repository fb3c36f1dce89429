#pragma once
// What a failed upload attempt leaves in a recording's record: the text the
// person sees and when the next automatic attempt is due.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/api_error.h"

namespace plappino::recordings {

inline constexpr std::string_view kQuotaWaitText =
    "Kontingent aufgebraucht. Wird nachgeholt, sobald wieder Minuten da sind.";

std::string upload_error_text(const server::ApiError& error);

// The wait after the `attempts`-th failure in a row (counted with this one):
// 5 s, 15 s, 60 s, 5 min, then 15 min for temporary failures and refusals;
// one hour for the other kinds.
std::uint64_t retry_delay_ms(server::ApiErrorKind kind, std::uint32_t attempts);

}  // namespace plappino::recordings
