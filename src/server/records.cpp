/*
 * Turns the server's JSON into typed records, and an account view back into JSON. Readers given
 * text parse it first and keep the text at hand, so that a repeated key can be refused; readers
 * given a parsed value skip that check. Most readers follow one path: a Fields object walks the
 * keys, remembers the first failure, and its ok() decides at the end between the record and
 * nothing. Lists are all or nothing.
 */
#include "server/records.h"

#include <nlohmann/json.hpp>

#include "server/answer_text.h"

namespace plappino::server {
namespace {

// Reads the fields of one record object; the first failure sticks. With an
// answer text at hand, a known key that occurs twice also fails.
class Fields {
 public:
  // A value that is not an object fails from the start. Only a reference and a pointer are kept,
  // so both the value and the text must outlive this object.
  Fields(const Json& value, const AnswerText* text) : obj_(value), text_(text), ok_(value.is_object()) {}

  // Has to be asked after the last field, since fields report nothing themselves and a failed one
  // leaves its target unchanged.
  bool ok() const { return ok_; }

  void text(std::string_view key, std::string& out) { take(key, get_string(obj_, key), out); }
  void text_or_empty(std::string_view key, std::string& out) {
    take(key, or_default(get_string(obj_, key), std::string()), out);
  }
  void optional_text(std::string_view key, std::optional<std::string>& out) {
    take(key, optional_field(get_string(obj_, key)), out);
  }
  void number(std::string_view key, double& out) { take(key, get_f64(obj_, key), out); }
  void optional_number(std::string_view key, std::optional<double>& out) {
    take(key, optional_field(get_f64(obj_, key)), out);
  }
  void flag_or_false(std::string_view key, bool& out) { take(key, or_default(get_bool(obj_, key), false), out); }
  void optional_u32(std::string_view key, std::optional<std::uint32_t>& out) {
    take(key, optional_field(get_u32(obj_, key)), out);
  }
  // The member's value when present (null included), for lists and maps.
  const Json* member(std::string_view key) {
    // Null means absent or failed, so a caller that needs to tell them apart must also ask ok().
    // The pointer leads into the parsed value and lives only as long as it.
    if (!ok_ || !unique(key)) return nullptr;
    auto it = obj_.find(key);
    return it == obj_.end() ? nullptr : &*it;
  }
  void fail() { ok_ = false; }

 private:
  bool unique(std::string_view key) {
    // The parsed value keeps just one of two equal keys, so only the text can show the repetition.
    // Returning ok_ and not the result of this one check also stops the keys that follow an
    // earlier failure.
    if (text_ && text_->repeats(obj_, key)) ok_ = false;
    return ok_;
  }
  template <class T>
  void take(std::string_view key, Field<T> field, T& out) {
    if (!unique(key)) return;
    if (field) out = std::move(*field);
    else ok_ = false;
  }

  const Json& obj_;
  const AnswerText* text_;
  bool ok_;
};

template <class R>
using ElementReader = std::optional<R> (*)(const Json&, const AnswerText*);

template <class R>
std::optional<std::vector<R>> read_list(const Json& value, const AnswerText* text, ElementReader<R> read) {
  if (!value.is_array()) return std::nullopt;
  std::vector<R> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    // One unreadable element drops the whole list; the elements read before it are not handed out.
    auto r = read(element, text);
    if (!r) return std::nullopt;
    out.push_back(std::move(*r));
  }
  return out;
}

template <class R>
std::optional<R> read_text(std::string_view answer, std::optional<R> (*read)(const Json&, const AnswerText*)) {
  // The parse lives until the reader returns, so a reader must copy or move what it keeps and not
  // hold pointers into it. Value and text come from the same parse, which the check for repeated
  // keys builds on.
  auto parsed = AnswerText::parse(answer);
  if (!parsed) return std::nullopt;
  return read(parsed->value(), &*parsed);
}

std::optional<Created> created_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  Created r;
  f.text("installId", r.install_id);
  f.text("token", r.token);
  // The ending shared by the readers that go through Fields: a half-filled record is dropped if
  // any field failed.
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

std::optional<Body> body_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  Body r;
  f.optional_text("message", r.message);
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

std::optional<ErrorReply> error_reply_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  ErrorReply r;
  f.optional_text("message", r.message);
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

std::optional<Quota> quota_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  Quota r;
  f.number("usedSeconds", r.used_seconds);
  f.optional_number("limitSeconds", r.limit_seconds);
  return f.ok() ? std::optional(r) : std::nullopt;
}

std::optional<Setting> setting_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  Setting r;
  f.text_or_empty("to", r.to);
  f.optional_text("domain", r.domain);
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

std::optional<Snippet> snippet_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  Snippet r;
  f.text("cue", r.cue);
  f.text("text", r.text);
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

std::optional<Seg> seg_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  Seg r;
  f.text("speaker", r.speaker);
  f.number("start", r.start);
  f.number("end", r.end);
  f.text("text", r.text);
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

std::optional<TranscribeReply> transcribe_reply_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  const Json* segments = f.member("segments");
  // Both tests are needed: a repeated key makes ok() false, while an absent one leaves ok() true
  // and gives a null pointer.
  if (!f.ok() || !segments) return std::nullopt;
  auto list = read_list<Seg>(*segments, t, seg_from);
  if (!list) return std::nullopt;
  return TranscribeReply{std::move(*list)};
}

std::optional<Out> out_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  Out r;
  f.text("text", r.text);
  f.optional_text("kind", r.kind);
  f.optional_text("original", r.original);
  f.number("usedSeconds", r.used_seconds);
  f.optional_number("limitSeconds", r.limit_seconds);
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

std::optional<TicketReply> ticket_reply_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  TicketReply r;
  f.optional_text("ticket", r.ticket);
  f.optional_text("message", r.message);
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

bool read_platforms(const Json& platforms, std::map<std::string, std::string>& out) {
  if (!platforms.is_object()) return false;
  // A platform named twice: the later version counts, as the parse keeps it.
  for (const auto& [name, version] : platforms.items()) {
    if (!version.is_string()) return false;
    // Entries before a version that is not a string stay in `out`; the callers drop the whole
    // record then.
    out[name] = version.get<std::string>();
  }
  return true;
}

// The positional form of an entry: title, status, platforms.
std::optional<FeedEntry> feed_entry_from_array(const Json& v) {
  FeedEntry r;
  // Emptiness is tested first because indexing a const JSON array past its end is undefined. ["A",
  // null, {"p": "1.2"}] gives title "A", no status and one platform, and elements after the third
  // are ignored.
  if (v.empty() || !v[0].is_string()) return std::nullopt;
  r.title = v[0].get<std::string>();
  if (v.size() > 1 && !v[1].is_null()) {
    if (!v[1].is_string()) return std::nullopt;
    r.status = v[1].get<std::string>();
  }
  // The list may end before the platforms, but a null in their place fails, because null is not an
  // object.
  if (v.size() > 2 && !read_platforms(v[2], r.platforms)) return std::nullopt;
  return r;
}

std::optional<FeedEntry> feed_entry_from(const Json& v, const AnswerText* t) {
  // The positional form has no keys of its own, so it goes past Fields.
  if (v.is_array()) return feed_entry_from_array(v);
  Fields f(v, t);
  FeedEntry r;
  f.text("title", r.title);
  // A null pointer skips the platforms, whether the key is absent or repeated; the repeated case
  // is caught by ok() at the end.
  if (const Json* platforms = f.member("platforms"); platforms && !read_platforms(*platforms, r.platforms))
    return std::nullopt;
  f.optional_text("status", r.status);
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

std::optional<Feed> feed_from(const Json& v, const AnswerText* t) {
  if (v.is_array()) {
    // The positional form: the entry list first.
    if (v.empty()) return std::nullopt;
    // Only the first element counts. In [[["A"]]] it is the list [["A"]], whose one entry is read
    // by position and gets the title "A".
    auto list = read_list<FeedEntry>(v[0], t, feed_entry_from);
    if (!list) return std::nullopt;
    return Feed{std::move(*list)};
  }
  Fields f(v, t);
  const Json* entries = f.member("entries");
  if (!f.ok() || !entries) return std::nullopt;
  auto list = read_list<FeedEntry>(*entries, t, feed_entry_from);
  if (!list) return std::nullopt;
  return Feed{std::move(*list)};
}

std::optional<Frame> frame_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  Frame r;
  f.optional_text("module", r.module);
  f.optional_text("function", r.function);
  f.optional_text("file", r.file);
  f.optional_u32("line", r.line);
  return f.ok() ? std::optional(std::move(r)) : std::nullopt;
}

std::optional<std::vector<Snippet>> snippets_from(const Json& v, const AnswerText* t) {
  return read_list<Snippet>(v, t, snippet_from);
}

std::optional<AccountView> account_view_from(const Json& v, const AnswerText* t) {
  Fields f(v, t);
  AccountView r;
  f.flag_or_false("available", r.available);
  f.optional_text("email", r.email);
  f.optional_text("relogin", r.relogin);
  f.flag_or_false("google", r.google);
  f.flag_or_false("microsoft", r.microsoft);
  const Json* team = f.member("team");
  // Checked before the team is used, since a null pointer from member() could also stand for a
  // failure.
  if (!f.ok()) return std::nullopt;
  // Copied into shared ownership, because the JSON read from may be gone before the view is. A
  // null team and an absent one both leave the pointer empty.
  if (team && !team->is_null()) r.team = std::make_shared<const Json>(*team);
  return r;
}

}  // namespace

// The readers from here to read_snippets_text take raw text and so refuse repeated known keys.
std::optional<Created> read_created(std::string_view text) { return read_text(text, created_from); }
std::optional<Body> read_body(std::string_view text) { return read_text(text, body_from); }
std::optional<ErrorReply> read_error_reply(std::string_view text) { return read_text(text, error_reply_from); }
std::optional<Out> read_out(std::string_view text) { return read_text(text, out_from); }
std::optional<TranscribeReply> read_transcribe_reply(std::string_view text) {
  return read_text(text, transcribe_reply_from);
}
std::optional<TicketReply> read_ticket_reply(std::string_view text) { return read_text(text, ticket_reply_from); }
std::optional<Feed> read_feed(std::string_view text) { return read_text(text, feed_from); }
std::optional<Frame> read_frame(std::string_view text) { return read_text(text, frame_from); }
std::optional<std::vector<Snippet>> read_snippets_text(std::string_view text) {
  return read_text(text, snippets_from);
}

// The value is already parsed and there is no text beside it, so repeated keys go unnoticed here.
std::optional<Quota> read_quota(const Json& value) { return quota_from(value, nullptr); }
std::optional<AccountView> read_account_view(const Json& value) { return account_view_from(value, nullptr); }
std::optional<Setting> read_setting(const Json& value) { return setting_from(value, nullptr); }
// Goes through the store's reader, not through snippets_from above, so a change to one does not
// reach the other.
std::optional<std::vector<Snippet>> read_snippets(const Json& value) { return store::snippets_from_json(value); }

std::optional<Setting> read_team_settings(const Json& team) {
  if (!team.is_object()) return std::nullopt;
  auto active = team.find("active");
  // Only JSON true counts; 1 or "true" compares unequal.
  if (active == team.end() || *active != Json(true)) return std::nullopt;
  auto invited = team.find("invited");
  // A missing `invited` is fine; only true rules the team's setting out.
  if (invited != team.end() && *invited == Json(true)) return std::nullopt;
  auto protocol = team.find("protocol");
  if (protocol == team.end()) return std::nullopt;
  auto setting = read_setting(*protocol);
  // This is also where an empty `to` is turned away, which setting_from lets through.
  if (!setting || (setting->to != "all" && setting->to != "company")) return std::nullopt;
  return setting;
}

std::string write_account_view(const AccountView& view) {
  auto text_or_null = [](const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); };
  // Written field by field so the keys keep their declared order, while the
  // team's own objects come out with sorted keys.
  std::string out = "{\"available\":" + nlohmann::json(view.available).dump();
  // dump() adds the quotes and escapes, so text goes in unprepared. It throws on text that is not
  // valid UTF-8.
  out += ",\"email\":" + text_or_null(view.email).dump();
  out += ",\"relogin\":" + text_or_null(view.relogin).dump();
  out += ",\"google\":" + nlohmann::json(view.google).dump();
  out += ",\"microsoft\":" + nlohmann::json(view.microsoft).dump();
  // Without a team the key is still written, as null, which account_view_from reads back as no
  // team.
  out += ",\"team\":" + (view.team ? nlohmann::json(*view.team).dump() : std::string("null"));
  out += "}";
  return out;
}

Quota quota_of(const Out& out) { return Quota{out.used_seconds, out.limit_seconds}; }

}  // namespace plappino::server
