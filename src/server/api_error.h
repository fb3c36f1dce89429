#pragma once
// The failure of every request to the server, with the texts the person sees.
#include <cstdint>
#include <string>
#include <string_view>

namespace plappino::server {

enum class ApiErrorKind : std::uint8_t {
  QuotaUsedUp = 0,   // HTTP 402; carries the server's message
  Temporary = 1,     // no connection, unreadable answer, server error, local failure
  NotSupported = 2,  // HTTP 404; no text
  SignInAgain = 3,   // the person has to sign in again; no text
  Refused = 4,       // any other 4xx; carries the server's message
};

struct ApiError {
  ApiErrorKind kind;
  std::string text;  // empty for NotSupported and SignInAgain

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

inline constexpr std::string_view kConnectionText = "Keine Verbindung zum Plappino-Server.";
inline constexpr std::string_view kSwissConnectionText = "Keine Verbindung zum Schweizer Server.";
inline constexpr std::string_view kDefaultErrorMessage = "Schrift-Dienst gerade nicht erreichbar.";
inline constexpr std::string_view kSaveFailedText = "Konnte nicht speichern.";
inline constexpr std::string_view kNotSupportedText = "Das kann der Server noch nicht.";
inline constexpr std::string_view kSignInAgainText =
    "Bitte melde dich unter Konto neu an, damit dein Abo weiter gilt.";

ApiError temporary_error(std::string_view text);
ApiError sign_in_again_error();

// 402 -> QuotaUsedUp, 404 -> NotSupported, 408/429 -> Temporary,
// other 4xx -> Refused, everything else -> Temporary.
ApiError error_from_status(std::uint16_t status, std::string message);

// What a command of the main window answers for a failed request.
std::string error_text(const ApiError& error);

// For test failure messages and logs; never contains anything secret.
std::string describe(const ApiError& error);

}  // namespace plappino::server
