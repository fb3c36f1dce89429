#pragma once
// The HTTP client every server request goes through: one object per
// purpose, shared by any number of threads. A request blocks its thread
// until the answer is in; asynchronous callers run it as blocking work.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plappino::server {

// What an answer body may grow to, counted after decompression, when the
// client and the request name no cap of their own: a small compressed
// answer can expand without end.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{8} << 20;

enum class HttpMethod { Get, Post, Put, Delete };

// One part of a multipart form body: `data`, bytes the caller keeps alive
// until the request is sent (`borrowed`, so a large upload is copied only
// into the body), or the contents of the file at `file_path`.
struct MultipartPart {
  std::string name{};
  std::string data{};
  std::optional<std::string_view> borrowed{};
  std::optional<std::string> file_path{};
  std::optional<std::string> filename{};
  std::optional<std::string> content_type{};
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // A plain body with its content type; none sends no body.
  std::optional<std::string> body;
  std::string content_type;
  // A multipart form body when not empty (then `body` must be none).
  std::vector<MultipartPart> parts;
  // Replaces the client's overall time limit for this request.
  std::optional<std::chrono::milliseconds> timeout;
  // Replaces the client's cap on the answer body for this request.
  std::optional<std::size_t> max_body_bytes;
  // Takes the answer body piece by piece in place of memory (a download);
  // the answer's `body` then stays empty. Answering false ends the transfer.
  std::function<bool(std::string_view)> body_sink;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  // The body grew past its cap and was dropped unread: `body` is empty, so
  // every reader takes the answer for the broken answer it is.
  bool body_too_large = false;
};

// Why no answer arrived (no connection, name resolution, TLS, time limit);
// technical, for logs only.
struct TransportError {
  std::string text;
};

struct HttpClientOptions {
  std::optional<std::string> user_agent{};
  std::optional<std::chrono::milliseconds> timeout{};
  std::optional<std::chrono::milliseconds> connect_timeout{};
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
};

class HttpClient {
 public:
  // Never fails; without the library set up every request fails to send.
  explicit HttpClient(HttpClientOptions options);

  // None when the underlying library cannot be set up.
  static std::optional<HttpClient> build(HttpClientOptions options);

  std::expected<HttpResponse, TransportError> send(const HttpRequest& request) const;

 private:
  struct Shared;

  HttpClientOptions options_;
  std::shared_ptr<Shared> shared_;
};

// A request with a JSON body of the given compact text.
HttpRequest json_request(HttpMethod method, std::string url, std::optional<std::string> json_text);

// "name=value&..." with each name and value percent-encoded by the HTTP
// library (every byte but letters, digits and "-._~"), for a query or a
// form body.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

// The process-wide client with a 15 s limit for calls that are not to our
// own server (it never carries the installation's token).
const HttpClient& shared_http_client();

}  // namespace plappino::server
