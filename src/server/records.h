#pragma once
// The records the program reads from the server's answers, the news feed
// and its own crash reports. A reader gives the whole record or none; keys
// it does not know are skipped, a known key of the wrong type or a missing
// required key makes the record unreadable. Readers of answer texts also
// refuse a known key that occurs twice and anything but white space after
// the value; readers of parsed values see the later of two equal keys.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "store/snippet.h"

namespace plappino::server {

// The answer of POST /v1/install.
struct Created {
  std::string install_id;
  std::string token;
};

// The error answer of any request (status outside 200 to 299).
struct Body {
  std::optional<std::string> message;
};

// The error answer of an audio request sent to a Swiss server.
struct ErrorReply {
  std::optional<std::string> message;
};

// Minutes of audio used and allowed this month; no limit means unlimited.
struct Quota {
  double used_seconds = 0;
  std::optional<double> limit_seconds;
  bool operator==(const Quota&) const = default;
};

// The account state of GET /v1/account, also written for the main window.
struct AccountView {
  bool available = false;
  std::optional<std::string> email;
  std::optional<std::string> relogin;
  bool google = false;
  bool microsoft = false;
  // The team as the server sent it; null pointer for none (JSON null included).
  std::shared_ptr<const Json> team;
};

// The team's rule for sending minutes to a meeting's participants.
struct Setting {
  std::string to;  // "all" or "company"
  std::optional<std::string> domain;
  bool operator==(const Setting&) const = default;
};

using store::Snippet;

// One transcribed stretch of a meeting batch; times in seconds.
struct Seg {
  std::string speaker;
  double start = 0;
  double end = 0;
  std::string text;
  bool operator==(const Seg&) const = default;
};

struct TranscribeReply {
  std::vector<Seg> segments;
};

// The answer of POST /v1/dictate.
struct Out {
  std::string text;
  std::optional<std::string> kind;
  std::optional<std::string> original;
  double used_seconds = 0;
  std::optional<double> limit_seconds;
};

// The answer of POST /v1/support.
struct TicketReply {
  std::optional<std::string> ticket;
  std::optional<std::string> message;
};

struct FeedEntry {
  std::string title;
  std::map<std::string, std::string> platforms;  // platform name -> version
  std::optional<std::string> status;
};

struct Feed {
  std::vector<FeedEntry> entries;
};

// One stack frame of the program's own crash and hang reports.
struct Frame {
  std::optional<std::string> module = {};
  std::optional<std::string> function = {};
  std::optional<std::string> file = {};
  std::optional<std::uint32_t> line = {};

  bool empty() const { return !module && !function && !file && !line; }
  bool operator==(const Frame&) const = default;
};

// Readers of texts.
std::optional<Created> read_created(std::string_view text);
std::optional<Body> read_body(std::string_view text);
std::optional<ErrorReply> read_error_reply(std::string_view text);
std::optional<Out> read_out(std::string_view text);
std::optional<TranscribeReply> read_transcribe_reply(std::string_view text);
std::optional<TicketReply> read_ticket_reply(std::string_view text);
std::optional<Feed> read_feed(std::string_view text);
std::optional<Frame> read_frame(std::string_view text);
// A JSON array of snippets (team-snippets.json, the snippets of settings.json).
std::optional<std::vector<Snippet>> read_snippets_text(std::string_view text);

// Readers of parsed values.
std::optional<Quota> read_quota(const Json& value);
std::optional<AccountView> read_account_view(const Json& value);
std::optional<Setting> read_setting(const Json& value);
std::optional<std::vector<Snippet>> read_snippets(const Json& value);

// The team's rule from an account answer's `team` value: only for an active
// team the person is not merely invited to, with `to` "all" or "company".
std::optional<Setting> read_team_settings(const Json& team);

// Compact JSON for the main window: keys available, email, relogin, google,
// microsoft, team; none as null; the team's objects with sorted keys.
std::string write_account_view(const AccountView& view);

// The quota carried by a dictation answer.
Quota quota_of(const Out& out);

}  // namespace plappino::server
