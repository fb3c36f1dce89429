/*
 * Checks the text and the retry wait that a failed upload leaves behind. One test feeds
 * `upload_error_text` an error of each of five kinds, the other walks `retry_delay_ms` through
 * successive failure counts.
 */
#include "recordings/upload_errors.h"

#include <gtest/gtest.h>

namespace plappino::recordings {
namespace {

using server::ApiError;
using server::ApiErrorKind;

TEST(UploadErrorText, PerKind) {
  struct Case {
    ApiError error;
    std::string text;
  };
  // Only Temporary and Refused carry the error's own message into the result; "Limit erreicht."
  // must vanish behind the quota text.
  for (const auto& c : std::vector<Case>{
           {{ApiErrorKind::QuotaUsedUp, "Limit erreicht."},
            "Kontingent aufgebraucht. Wird nachgeholt, sobald wieder Minuten da sind."},
           {{ApiErrorKind::Temporary, "Aufnahme ließ sich nicht lesen."},
            "Aufnahme ließ sich nicht lesen. Wird nachgeholt."},
           {{ApiErrorKind::NotSupported, ""}, "Der Server kann das noch nicht. Wird nachgeholt."},
           {{ApiErrorKind::SignInAgain, ""},
            "Bitte melde dich unter Konto neu an, damit dein Abo weiter gilt. Danach wird es nachgeholt."},
           {{ApiErrorKind::Refused, "Zu lang."},
            "Der Server nimmt diese Aufnahme nicht an: Zu lang. Die Aufnahme bleibt gespeichert."},
       }) {
    EXPECT_EQ(upload_error_text(c.error), c.text);
  }
}

TEST(RetryDelay, ShortScheduleForTemporaryAndRefusedHourForTheRest) {
  const std::vector<std::uint64_t> expected{5'000, 15'000, 60'000, 300'000, 900'000, 900'000, 900'000};
  // `attempts` counts from 1, hence the index shift: attempt 4 reads `expected[3]`, 300'000 ms.
  // The repeated 900'000 shows that the wait stops growing at attempt 5.
  for (std::uint32_t attempts = 1; attempts <= expected.size(); ++attempts) {
    EXPECT_EQ(retry_delay_ms(ApiErrorKind::Temporary, attempts), expected[attempts - 1]) << attempts;
    EXPECT_EQ(retry_delay_ms(ApiErrorKind::Refused, attempts), expected[attempts - 1]) << attempts;
  }
  // Attempts 1 and 6 must give the same hour, so these kinds ignore the count.
  for (auto kind : {ApiErrorKind::QuotaUsedUp, ApiErrorKind::NotSupported, ApiErrorKind::SignInAgain})
    for (std::uint32_t attempts : {1u, 6u}) EXPECT_EQ(retry_delay_ms(kind, attempts), 3'600'000u);
}

}  // namespace
}  // namespace plappino::recordings
