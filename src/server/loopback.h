#pragma once
// The loopback callback server of a browser sign-in: for the duration of one
// sign-in a tiny HTTP server on 127.0.0.1 waits for the browser to come back
// from the provider with a grant (or an error word) and the state token,
// answers it with a small German page and hands the result on. The
// calendar connection uses the same service.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace plappino::server {

enum class SignInProvider { Google, Microsoft };

// "Google" / "Microsoft".
std::string_view display_name(SignInProvider provider);
// "google" / "microsoft": the server's path part and the fallback error word.
std::string_view lower_name(SignInProvider provider);
// "/voxhafen-google" / "/voxhafen-microsoft".
std::string_view callback_path(SignInProvider provider);

// The HTTPS origin of the provider's sign-in service with a trailing "/":
// a start answer's address must begin with it. A setting of the program;
// tests point it at a fake provider.
std::string sign_in_prefix(SignInProvider provider);
void set_sign_in_prefix(SignInProvider provider, std::string prefix);

inline constexpr std::string_view kSignInStartFailedText = "Anmeldung ließ sich nicht starten.";
inline constexpr std::string_view kSignInTooLongText = "Die Anmeldung hat zu lange gedauert. Bitte nochmal.";
inline constexpr std::string_view kSignInNotFinishedText = "Anmeldung ließ sich nicht abschließen. Bitte nochmal.";

// A listening socket on 127.0.0.1 owned by one sign-in; closed when the
// object goes away.
class Listener {
 public:
  Listener() = default;
  Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();

  // The address to open in the browser instead of `target` (the provider's
  // sign-in address, which carries the state token): a one-time path on
  // this listener that sends the browser on to `target`. A browser is
  // started with its address as an argument, and every user of the machine
  // can read a command line. While waiting, the listener sends a browser
  // that the person's desktop opened there on once; a page that leads there
  // or loads it gets 404. Fails with kSignInStartFailedText when no random
  // path can be made or `target` has a byte no address has.
  Result<std::string> forward_once(std::string target);
  const std::string& forward_path() const { return forward_path_; }
  const std::string& forward_target() const { return forward_target_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string forward_path_;
  std::string forward_target_;
};

// Binds a listener to 127.0.0.1 on a port the system chooses (address
// reuse, backlog 128); fails with kSignInStartFailedText.
Result<Listener> bind_loopback();

// 16 random bytes as 32 lower-case hexadecimal characters; fails with
// kSignInStartFailedText when the random source fails.
Result<std::string> new_state_token();

struct Grant {
  std::string grant;
  bool operator==(const Grant&) const = default;
};
struct ErrorWord {
  std::string word;
  bool operator==(const ErrorWord&) const = default;
};
// A finished German sentence: time-out or a broken listener.
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
using CallbackOutcome = std::variant<Grant, ErrorWord, Failed>;

struct CallbackLimits {
  // How long the whole wait may take.
  std::chrono::milliseconds total{600'000};
  // How long one connection may take to send its request head.
  std::chrono::milliseconds connection{5'000};
};

// Blocks its thread until the callback of `provider` carrying `state`
// arrives or `limits.total` passes, and closes the listener before it
// returns. The callback counts only as the browser's own navigation to it:
// a request that a browser says is no navigation to a document, or that
// comes from a page of this machine's loopback (same site), is refused, as
// another user's page open in the person's browser could send it. Anything
// else is answered 404 and waiting goes on. Connections
// are read side by side, so silent ones do not hold back the browser's;
// a connection that another user's process opened is closed unanswered.
// Run it only where blocking is allowed. `brand_css` is the text of the
// application's colour variables, for the page the browser gets.
CallbackOutcome wait_for_callback(Listener listener, const std::string& state, SignInProvider provider,
                                  std::string_view brand_css, CallbackLimits limits = {});

// The German sentence for an error word of the provider flow.
std::string sign_in_error_text(SignInProvider provider, std::string_view word);

// The whole HTTP answer (status line, headers, body) of the page the browser
// gets; title and text are inserted as they are.
std::string answer_page(std::string_view title, std::string_view text, std::string_view brand_css);

// The value of the first "key=value" piece of `query` whose key is `key`,
// taken as it stands (no percent-decoding); none when there is none.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key);

}  // namespace plappino::server
