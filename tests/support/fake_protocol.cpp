/*
 * Plays the receiving end of a minutes hand-over and offers the decryption a test needs to check
 * what arrived. A request body is parsed and checked, then stored, then shown to the test's hook,
 * and answered last, from the queue of scripted answers or with a computed 200. Requests come in
 * on the server's threads, so the state shared with the test sits under one mutex. The decoding
 * and decrypting functions keep no state and take the key and data strings as they were handed
 * over.
 */
#include "support/fake_protocol.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <memory>

#include "base/clock.h"

namespace plappino::test {
namespace {

constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

// A hand-over without its meeting, key, minutes or a list of addresses is
// none.
std::optional<HandedOver> read_hand_over(const std::string& body) {
  using nlohmann::json;
  // With exceptions off, a body that is not JSON gives a discarded value, which is no object and
  // so fails the next check.
  const auto read = json::parse(body, nullptr, false);
  if (!read.is_object()) return std::nullopt;
  // A missing field becomes null here, so the type checks below refuse missing and wrongly typed
  // fields alike.
  const json meeting = read.value("meeting", json()), key = read.value("key", json()),
             data = read.value("data", json()), attendees = read.value("attendees", json()),
             started_at = read.value("startedAt", json());
  if (!meeting.is_string() || !key.is_string() || !data.is_string() || !attendees.is_array()) return std::nullopt;
  // The start time is optional: absent, negative or fractional values become 0 and do not refuse
  // the hand-over.
  HandedOver hand_over{.meeting = meeting.get<std::string>(),
                       .key = key.get<std::string>(),
                       .data = data.get<std::string>(),
                       .started_at = started_at.is_number_unsigned() ? started_at.get<std::uint64_t>() : 0,
                       .attendees = {}};
  // Entries that are not strings are dropped, so a list of numbers alone ends up empty and
  // `answer` refuses it for having no recipients.
  for (const auto& item : attendees)
    if (item.is_string()) hand_over.attendees.push_back(item.get<std::string>());
  return hand_over;
}

}  // namespace

FakeProtocol::FakeProtocol(FakeServer& server) : server_(server) {
  server.handle("POST", std::string(kProtocolPath), [this](const RecordedRequest& request) { return answer(request); });
}

FakeProtocol::~FakeProtocol() { server_.stop(); }

void FakeProtocol::answer_next(FakeAnswer answer) {
  std::scoped_lock lock(mutex_);
  next_.push_back(std::move(answer));
}

void FakeProtocol::set_expires_at(std::uint64_t expires_at) {
  std::scoped_lock lock(mutex_);
  expires_at_ = expires_at;
}

void FakeProtocol::on_request(std::function<void(const HandedOver&)> hook) {
  std::scoped_lock lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<HandedOver> FakeProtocol::handed_over() const {
  std::scoped_lock lock(mutex_);
  return handed_over_;
}

// A refused hand-over is not stored, does not reach the hook and leaves the queue of scripted
// answers as it was.
FakeAnswer FakeProtocol::answer(const RecordedRequest& request) {
  const auto read = read_hand_over(request.body);
  if (!read) return json_answer(400, R"({"message":"Das Protokoll ist unvollständig."})");
  if (read->attendees.empty()) return json_answer(400, R"({"message":"Das Protokoll hat keine Empfänger."})");
  const HandedOver& hand_over = *read;
  std::function<void(const HandedOver&)> hook;
  {
    std::scoped_lock lock(mutex_);
    handed_over_.push_back(hand_over);
    hook = hook_;
  }
  // Runs without the mutex, so the hook may call the setters or `handed_over`. The queue is read
  // afterwards, so an answer the hook queues can serve this same request.
  if (hook) hook(hand_over);
  std::scoped_lock lock(mutex_);
  if (!next_.empty()) {
    FakeAnswer scripted = std::move(next_.front());
    next_.pop_front();
    return scripted;
  }
  const nlohmann::json body = {{"waiting", nlohmann::json::array()},
                               {"total", hand_over.attendees.size()},
                               {"expiresAt", expires_at_.value_or(now_ms() + kFakeLinkLifetimeMs)}};
  return json_answer(200, body.dump());
}

std::optional<std::string> decode_base64url_independently(std::string_view text) {
  // Four characters carry three bytes, and a remainder of one character holds just 6 bits, less
  // than a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard(text);
  for (char& c : standard) {
    // The standard alphabet's own signs and padding must be refused here, since after the mapping
    // OpenSSL would accept them as valid.
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    else if (c == '+' || c == '/' || c == '=') return std::nullopt;
  }
  // A 32-byte key has 43 characters: one "=" makes 44, the buffer takes 44 / 4 * 3 = 33 bytes, and
  // the resize below cuts it to 32.
  const std::size_t padding = (4 - standard.size() % 4) % 4;
  standard.append(padding, '=');
  std::string out(standard.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(standard.data()),
                                      static_cast<int>(standard.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the zero bytes that padding stands for, so they come off again.
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

std::optional<std::string> open_minutes(std::string_view key, std::string_view data, std::string_view aad) {
  const auto key_bytes = decode_base64url_independently(key);
  const auto blob = decode_base64url_independently(data);
  // The smallest blob is 1 + 12 + 16 = 29 bytes, with an empty ciphertext; checking this first
  // keeps the subtraction for `cipher_size` from wrapping.
  if (!key_bytes || key_bytes->size() != 32 || !blob || blob->size() < 1 + kNonce + kTag || (*blob)[0] != '\x01')
    return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob->data());
  const unsigned char* nonce = bytes + 1;
  const unsigned char* cipher = nonce + kNonce;
  const int cipher_size = static_cast<int>(blob->size() - 1 - kNonce - kTag);
  // A copy of its own, because the control call that sets the tag takes a pointer to mutable data.
  std::string tag(blob->substr(blob->size() - kTag));

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string plain(static_cast<std::size_t>(cipher_size), '\0');
  int length = 0;
  int final_length = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // The order matters: the nonce length is set before key and nonce, the additional data goes in
  // before the ciphertext and with no output buffer, and the tag is set before the final step,
  // which fails if key, nonce, data or `aad` do not match it.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key_bytes->data()),
                         nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &length, cipher, cipher_size) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + length, &final_length) != 1)
    return std::nullopt;
  plain.resize(static_cast<std::size_t>(length + final_length));
  return plain;
}

}  // namespace plappino::test
