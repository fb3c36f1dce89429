/*
 * Turns HTTP statuses into error kinds and error kinds into the text a person sees.
 */
#include "server/api_error.h"

namespace plappino::server {

ApiError temporary_error(std::string_view text) {
  return ApiError{ApiErrorKind::Temporary, std::string(text)};
}

ApiError sign_in_again_error() { return ApiError{ApiErrorKind::SignInAgain, {}}; }

ApiError error_from_status(std::uint16_t status, std::string message) {
  // The single statuses must come before the 4xx range: 429 becomes Temporary, while 403 reaches
  // the range and becomes Refused. A status outside 4xx, such as 302 or 500, falls through to
  // Temporary.
  if (status == 402) return ApiError{ApiErrorKind::QuotaUsedUp, std::move(message)};
  // The message is dropped because error_text has a fixed text for this kind.
  if (status == 404) return ApiError{ApiErrorKind::NotSupported, {}};
  if (status == 408 || status == 429) return ApiError{ApiErrorKind::Temporary, std::move(message)};
  if (status >= 400 && status <= 499) return ApiError{ApiErrorKind::Refused, std::move(message)};
  return ApiError{ApiErrorKind::Temporary, std::move(message)};
}

std::string error_text(const ApiError& error) {
  switch (error.kind) {
    case ApiErrorKind::NotSupported: return std::string(kNotSupportedText);
    case ApiErrorKind::SignInAgain: return std::string(kSignInAgainText);
    default: return error.text;
  }
}

std::string describe(const ApiError& error) {
  return "kind " + std::to_string(static_cast<int>(error.kind)) + " \"" + error.text + "\"";
}

}  // namespace plappino::server
