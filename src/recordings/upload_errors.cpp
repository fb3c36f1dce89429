/*
 * Chooses by the kind of error what the person reads about a failed upload and how long the queue
 * waits before the next try.
 */
#include "recordings/upload_errors.h"

#include <algorithm>
#include <array>

namespace plappino::recordings {

std::string upload_error_text(const server::ApiError& error) {
  using server::ApiErrorKind;
  switch (error.kind) {
    case ApiErrorKind::QuotaUsedUp: return std::string(kQuotaWaitText);
    case ApiErrorKind::Temporary: return error.text + " Wird nachgeholt.";
    case ApiErrorKind::NotSupported: return "Der Server kann das noch nicht. Wird nachgeholt.";
    case ApiErrorKind::SignInAgain: return std::string(server::kSignInAgainText) + " Danach wird es nachgeholt.";
    case ApiErrorKind::Refused:
      return "Der Server nimmt diese Aufnahme nicht an: " + error.text + " Die Aufnahme bleibt gespeichert.";
  }
  return error.text;
}

std::uint64_t retry_delay_ms(server::ApiErrorKind kind, std::uint32_t attempts) {
  using server::ApiErrorKind;
  // Waiting for quota, a sign-in or server support takes an hour, whatever the attempts.
  if (kind != ApiErrorKind::Temporary && kind != ApiErrorKind::Refused) return 3'600'000;
  static constexpr std::array<std::uint64_t, 5> kSteps{5'000, 15'000, 60'000, 300'000, 900'000};
  // Clamped before the subtraction, as 0 - 1 would wrap: 0 or 1 attempts give 5 s, 3 give 60 s, 5
  // or more stay at 900 s.
  const std::uint32_t step = std::clamp<std::uint32_t>(attempts, 1, kSteps.size()) - 1;
  return kSteps[step];
}

}  // namespace plappino::recordings
