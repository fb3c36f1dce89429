#pragma once
// The minutes hand-over of the maker's server on a `FakeServer`: POST
// /v1/protocol takes the encrypted minutes with their key and the addresses,
// refuses a hand-over without them, and answers that every address was sent
// to, unless the test scripts other answers. `open_minutes` opens what was handed over, with OpenSSL alone,
// as whoever follows the link would.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_server.h"

namespace plappino::test {

inline constexpr std::string_view kProtocolPath = "/v1/protocol";
// The link of handed-over minutes works this long from the hand-over, by
// the program's clock, unless a test fixes its end.
inline constexpr std::uint64_t kFakeLinkLifetimeMs = 30ull * 86'400'000;

// One hand-over as it arrived.
struct HandedOver {
  std::string meeting;
  std::string key;
  std::string data;
  std::uint64_t started_at = 0;
  std::vector<std::string> attendees;
};

class FakeProtocol {
 public:
  // Installs the path on `server`, which must outlive this object.
  explicit FakeProtocol(FakeServer& server);
  // Stops the server first: its handler calls into this object.
  ~FakeProtocol();
  FakeProtocol(const FakeProtocol&) = delete;
  FakeProtocol& operator=(const FakeProtocol&) = delete;

  // The next complete hand-over gets `answer` (a status, a body, a delay);
  // several queue up in order. Without one: 200 with nobody `waiting`,
  // `total` = the addresses and `expiresAt` as below.
  void answer_next(FakeAnswer answer);
  // The `expiresAt` of every answer instead of the link's lifetime from now.
  void set_expires_at(std::uint64_t expires_at);
  // Called with each hand-over before it is answered (for a test that acts
  // while a sending is under way).
  void on_request(std::function<void(const HandedOver&)> hook);

  std::vector<HandedOver> handed_over() const;

 private:
  FakeAnswer answer(const RecordedRequest& request);

  FakeServer& server_;
  mutable std::mutex mutex_;
  std::deque<FakeAnswer> next_;
  std::optional<std::uint64_t> expires_at_;
  std::function<void(const HandedOver&)> hook_;
  std::vector<HandedOver> handed_over_;
};

// RFC 4648 base64url without padding, decoded by OpenSSL; none for text
// outside the alphabet or a length no encoding gives.
std::optional<std::string> decode_base64url_independently(std::string_view text);

// The plaintext of a minutes blob (0x01, 12-byte nonce, ciphertext, 16-byte
// tag) under the base64url key and `aad`, opened with OpenSSL's AES-256-GCM;
// none when it does not open.
std::optional<std::string> open_minutes(std::string_view key, std::string_view data, std::string_view aad);

}  // namespace plappino::test
