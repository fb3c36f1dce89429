/*
 * Sends HTTP requests through libcurl, one blocking transfer per call of send. Each call makes its
 * own easy handle, sets address, limits, headers and body on it, and runs it. Meanwhile libcurl
 * feeds the answer to collect_body, which fills a BodySink on send's stack. Every answer with a
 * valid HTTP status comes back as a response, even a 500; a TransportError means that none was
 * obtained or that the receiver refused it. Requests of one client share name lookups and TLS
 * sessions through Shared.
 */
#include "server/http_client.h"

#include <array>
#include <limits>
#include <mutex>

#include <curl/curl.h>

namespace plappino::server {

// Name lookups and TLS sessions are shared between the requests of one
// client; libcurl asks us to lock around each use. Connections are not:
// libcurl does not support sharing them between concurrent threads.
struct HttpClient::Shared {
  // Stays null when sharing could not be set up; send then leaves it out.
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    // libcurl takes the locks during this cleanup. That works because the members, and so the
    // mutexes, are destroyed only after the destructor's body.
    if (share) curl_share_cleanup(share);
  }
};

namespace {

bool global_init_done() {
  // The static runs the set-up once, even when several threads arrive together. A failure is
  // remembered too and not tried again.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // The lock is released in a separate callback, so no scoped guard can hold it. The access kind
  // is ignored: readers lock exclusively as well.
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).unlock();
}

// Where the body of one answer goes, and how much of it may come.
struct BodySink {
  std::string memory{};
  const std::function<bool(std::string_view)>& taker;
  std::size_t limit = 0;
  std::size_t received = 0;
  bool too_large = false;
  bool refused = false;
};

// libcurl hands over the body after decompression, so the cap counts what a
// compressed answer expands to. Taking less than offered ends the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  // Written as a subtraction because received never exceeds limit, while a sum could overflow.
  // With a limit of 10 and 8 received, 2 more bytes fit and 3 end the transfer.
  if (bytes > sink.limit - sink.received) {
    sink.too_large = true;
    // libcurl reports only a write error for this; the flag tells send the real cause.
    return 0;
  }
  sink.received += bytes;
  if (!sink.taker) {
    sink.memory.append(data, bytes);
  } else if (!sink.taker(std::string_view(data, bytes))) {
    sink.refused = true;
    return 0;
  }
  return bytes;
}

// Owns what one transfer needs and frees it on every early return of send. libcurl does not take
// over the header list or the mime parts, so they have to live until the transfer is over.
struct EasyHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  ~EasyHandle() {
    if (mime) curl_mime_free(mime);
    if (headers) curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

long to_curl_ms(std::chrono::milliseconds ms) {
  // libcurl reads 0 as "no limit" or "default", so a used-up limit becomes 1 ms and fails almost
  // at once.
  if (ms.count() <= 0) return 1;
  if (ms.count() > std::numeric_limits<long>::max()) return std::numeric_limits<long>::max();
  return static_cast<long>(ms.count());
}

bool append_header(EasyHandle& h, const std::string& line) {
  // On failure libcurl returns null and leaves the old list alone. Assigning the result directly
  // to h.headers would lose that list and leak it.
  curl_slist* next = curl_slist_append(h.headers, line.c_str());
  if (!next) return false;
  h.headers = next;
  return true;
}

bool add_multipart(EasyHandle& h, const std::vector<MultipartPart>& parts) {
  h.mime = curl_mime_init(h.curl);
  if (!h.mime) return false;
  for (const MultipartPart& p : parts) {
    curl_mimepart* part = curl_mime_addpart(h.mime);
    if (!part || curl_mime_name(part, p.name.c_str()) != CURLE_OK) return false;
    // The length is passed along, so audio with zero bytes goes out whole. curl_mime_data makes
    // its own copy, whereas a file is read during the transfer.
    const std::string_view data = p.borrowed ? *p.borrowed : std::string_view(p.data);
    CURLcode rc = p.file_path ? curl_mime_filedata(part, p.file_path->c_str())
                              : curl_mime_data(part, data.data(), data.size());
    if (rc != CURLE_OK) return false;
    // A file part names its file by default; an explicit name (or none) replaces it.
    if (curl_mime_filename(part, p.filename ? p.filename->c_str() : nullptr) != CURLE_OK)
      return false;
    if (p.content_type && curl_mime_type(part, p.content_type->c_str()) != CURLE_OK) return false;
  }
  return curl_easy_setopt(h.curl, CURLOPT_MIMEPOST, h.mime) == CURLE_OK;
}

const char* method_name(HttpMethod m) {
  switch (m) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
  if (!global_init_done()) return;
  CURLSH* share = curl_share_init();
  if (!share) return;
  // Points into the heap object behind shared_, so the address stays valid when the client is
  // moved.
  void* locks = &shared_->locks;
  if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_shared) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_shared) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_USERDATA, locks) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    // Requests still work, each with its own name lookups and TLS sessions.
    curl_share_cleanup(share);
    return;
  }
  shared_->share = share;
}

std::optional<HttpClient> HttpClient::build(HttpClientOptions options) {
  if (!global_init_done()) return std::nullopt;
  return HttpClient(std::move(options));
}

std::expected<HttpResponse, TransportError> HttpClient::send(const HttpRequest& request) const {
  if (!global_init_done()) return std::unexpected(TransportError{"HTTP library not set up"});
  EasyHandle h;
  if (!h.curl) return std::unexpected(TransportError{"no easy handle"});
  CURL* c = h.curl;
  // A cap given with the request replaces the client's, whether larger or smaller.
  BodySink body{.taker = request.body_sink, .limit = request.max_body_bytes.value_or(options_.max_body_bytes)};
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  bool ok = (!shared_->share || curl_easy_setopt(c, CURLOPT_SHARE, shared_->share) == CURLE_OK) &&
            curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
            // Only the web protocols, whatever the address says.
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &body) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer.data()) == CURLE_OK;
  if (ok && options_.user_agent)
    ok = curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent->c_str()) == CURLE_OK;
  if (ok && options_.connect_timeout)
    ok = curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, to_curl_ms(*options_.connect_timeout)) == CURLE_OK;
  // The request's limit wins over the client's and covers the whole transfer, connecting included.
  // Without either, the transfer may take any time.
  if (auto limit = request.timeout ? request.timeout : options_.timeout; ok && limit)
    ok = curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, to_curl_ms(*limit)) == CURLE_OK;

  for (const auto& [name, value] : request.headers) ok = ok && append_header(h, name + ": " + value);
  // A server that never answers "100 Continue" would hold every upload for a second.
  ok = ok && append_header(h, "Expect:");

  // Parts take precedence: if a request has both parts and a body, the body is not sent.
  if (ok && !request.parts.empty()) {
    ok = add_multipart(h, request.parts);
  } else if (ok && request.body) {
    // The size is set explicitly so that zero bytes do not end the body. libcurl does not copy
    // these bytes; they stay in the request, which outlives the transfer.
    ok = append_header(h, "Content-Type: " + request.content_type) &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(request.body->size())) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data()) == CURLE_OK;
  } else if (ok && request.method != HttpMethod::Get) {
    // A request without a body says so, and claims no form content type.
    ok = append_header(h, "Content-Type:") &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDS, "") == CURLE_OK;
  }
  // A body makes libcurl send a POST; any other method names itself.
  const bool has_body = request.body || !request.parts.empty();
  // A PUT with a body would go out as POST without this, and so would a DELETE, whose empty body
  // was set above. A plain GET is already libcurl's default.
  if (ok && request.method != HttpMethod::Post && (request.method != HttpMethod::Get || has_body))
    ok = curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method_name(request.method)) == CURLE_OK;
  // Set last, once the branches above have added their content type.
  if (ok) ok = curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers) == CURLE_OK;
  if (!ok) return std::unexpected(TransportError{"request could not be prepared"});

  CURLcode rc = curl_easy_perform(c);
  // Checked before rc, since the refusal also shows up as a write error with a less useful text.
  if (body.refused) return std::unexpected(TransportError{"the answer's receiver refused it"});
  // An answer over the cap is not a transport failure: its status arrived before the body, so the
  // caller gets it with an empty body and the flag.
  if (rc != CURLE_OK && !body.too_large) {
    std::string text = error_buffer[0] ? error_buffer.data() : curl_easy_strerror(rc);
    return std::unexpected(TransportError{std::move(text)});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The status stays 0 when no HTTP answer came. The range check also makes the casts below
  // lossless.
  if (status < 100 || status > 999) return std::unexpected(TransportError{"no HTTP status"});
  if (body.too_large) return HttpResponse{.status = static_cast<std::uint16_t>(status), .body = {}, .body_too_large = true};
  return HttpResponse{.status = static_cast<std::uint16_t>(status), .body = std::move(body.memory)};
}

HttpRequest json_request(HttpMethod method, std::string url, std::optional<std::string> json_text) {
  HttpRequest r;
  r.method = method;
  r.url = std::move(url);
  // Without a text the body stays unset, and send treats the request as having none; an empty text
  // still counts as a body.
  if (json_text) {
    r.body = std::move(json_text);
    r.content_type = "application/json";
  }
  return r;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  const auto escape = [](const std::string& text) {
    global_init_done();
    // Blanks become %20, not "+": the field "a b" with the value "c&d" gives a%20b=c%26d. The
    // result belongs to libcurl and has to go back through curl_free.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += escape(name) + "=" + escape(value);
  }
  return out;
}

// Uses the constructor rather than build, so a failed library set-up appears as an error of each
// send.
const HttpClient& shared_http_client() {
  // Leaked on purpose: detached tasks may still use it while the process exits.
  static const HttpClient& client = *new HttpClient(HttpClientOptions{
      .user_agent = std::nullopt, .timeout = std::chrono::seconds(15), .connect_timeout = std::nullopt});
  return client;
}

}  // namespace plappino::server
