/*
 * Turns a recording's record into JSON text and back, and reads a server's minutes with the same
 * code. Writing builds a JSON tree member by member, in file order, and hands its text to the
 * store for an atomic replace. Reading parses strictly, then fills the structs through a `Reader`
 * that remembers whether any member broke its rule. Nested records are read by functions of the
 * same shape, so one bad value deep inside makes the whole record read as none. A change to a
 * member's key or form has to be made on both the writing and the reading side.
 */
#include "recordings/meta.h"

#include <nlohmann/json.hpp>

#include "recordings/record_text.h"
#include "store/record_store.h"

namespace plappino::recordings {
namespace {

// ---- writing ----

const char* kind_text(RecordingKind kind) {
  // These words and those of `state_text` must match the lists given to `read_enum` in
  // `read_meta_json`; a word missing there makes the written record unreadable.
  return kind == RecordingKind::dictation ? "dictation" : "meeting";
}

const char* state_text(RecordingState state) {
  switch (state) {
    case RecordingState::recording: return "recording";
    case RecordingState::pending: return "pending";
    case RecordingState::done: return "done";
  }
  // Reached only by a value outside the enum. The empty text is in no list of `read_enum`, so such
  // a record would not read back.
  return "";
}

// An empty vector becomes `[]` and not null, because the reader rejects null for a list.
template <class T, class Fn>
Json list_json(const std::vector<T>& items, Fn&& to_json) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

Json text_list_json(const std::vector<std::string>& items) {
  return list_json(items, [](const std::string& s) { return Json(s); });
}

// Keeps the key in the file with null for an unset value. Members that are to be left out when
// unset are guarded by an `if` at the place of writing instead.
template <class T, class Fn>
Json nullable_json(const std::optional<T>& value, Fn&& to_json) {
  return value ? to_json(*value) : Json(nullptr);
}

Json nullable_text_json(const std::optional<std::string>& value) {
  return nullable_json(value, [](const std::string& s) { return Json(s); });
}

// An unset material is written as null while an unset tone has no key. Both read back as none, so
// the difference shows only in the text of the file.
Json context_json(const ContextFile& context) {
  Json out = Json::object();
  out["field"] = context.field;
  out["material"] = nullable_text_json(context.material);
  out["formulate"] = context.formulate;
  if (context.tone) out["tone"] = *context.tone;
  return out;
}

}  // namespace

Json line_json(const Line& line) {
  Json out = Json::object();
  out["speaker"] = line.speaker;
  out["start"] = line.start;
  out["end"] = line.end;
  out["text"] = line.text;
  return out;
}

// The template and the sections are left out when empty. `read_summary` takes missing members as
// empty, so the minutes still come back equal.
Json summary_json(const Summary& summary) {
  Json out = Json::object();
  out["title"] = summary.title;
  out["summary"] = summary.summary;
  out["decisions"] = text_list_json(summary.decisions);
  out["todos"] = text_list_json(summary.todos);
  out["questions"] = text_list_json(summary.questions);
  out["names"] = list_json(summary.names, [](const NameHint& hint) {
    Json h = Json::object();
    h["speaker"] = hint.speaker;
    h["name"] = hint.name;
    h["confidence"] = hint.confidence;
    return h;
  });
  if (!summary.template_.empty()) out["template"] = summary.template_;
  if (!summary.sections.empty()) {
    out["sections"] = list_json(summary.sections, [](const Section& section) {
      Json s = Json::object();
      s["title"] = section.title;
      s["items"] = text_list_json(section.items);
      return s;
    });
  }
  return out;
}

namespace {

// Keys appear in the file in the order they are assigned here, and the tests compare that text
// byte for byte. A new member belongs at its place here, in `Meta` and in `read_meta_json`;
// forgotten in one of them, it is lost when a record is read, changed and written back.
Json meta_json(const Meta& meta) {
  Json out = Json::object();
  out["id"] = meta.id;
  out["kind"] = nullable_json(meta.kind, [](RecordingKind k) { return Json(kind_text(k)); });
  out["state"] = nullable_json(meta.state, [](RecordingState s) { return Json(state_text(s)); });
  out["createdAt"] = meta.created_at;
  out["endedAt"] = nullable_json(meta.ended_at, [](std::uint64_t t) { return Json(t); });
  out["language"] = meta.language;
  out["smooth"] = meta.smooth;
  out["words"] = text_list_json(meta.words);
  if (!meta.domains.empty()) out["domains"] = text_list_json(meta.domains);
  if (meta.context) out["context"] = context_json(*meta.context);
  if (meta.node) out["node"] = *meta.node;
  out["text"] = nullable_text_json(meta.text);
  out["original"] = nullable_text_json(meta.original);
  out["transcribed"] = meta.transcribed;
  out["lines"] = list_json(meta.lines, line_json);
  // A pair is stored as an array of two texts, such as `["A", "Sprecher 1"]`, the one form
  // `read_speaker_pair` accepts.
  out["lastSpeakers"] = list_json(meta.last_speakers, [](const auto& pair) {
    return Json::array({pair.first, pair.second});
  });
  out["speakers"] = meta.speakers;
  out["me"] = nullable_text_json(meta.me);
  out["summary"] = nullable_json(meta.summary, summary_json);
  if (meta.template_) out["template"] = *meta.template_;
  out["attempts"] = meta.attempts;
  out["nextTry"] = meta.next_try;
  out["error"] = nullable_text_json(meta.error);
  out["failed"] = meta.failed;
  out["audioDeleted"] = meta.audio_deleted;
  if (meta.event) out["event"] = event_to_json(*meta.event);
  if (meta.history_owed_at) out["historyOwedAt"] = *meta.history_owed_at;
  return out;
}

// ---- reading ----

// Reads the members of one JSON object. Any member that breaks its rule
// clears `ok`; the caller then drops the whole record.
class Reader {
 public:
  // A value that is no object starts out failed, so `result` gives none whatever the member reads
  // return. The reader holds a reference: the JSON value must outlive it.
  explicit Reader(const Json& object) : object_(object), ok_(object.is_object()) {}

  bool ok() const { return ok_; }
  // For rules the getters cannot check, such as a text that names no enum value.
  void fail() { ok_ = false; }

  // Missing reads as the type's empty value; null and wrong types fail.
  template <class T>
  T or_empty(Field<T> field) {
    if (field) return std::move(*field);
    // With `words` as the key, `{}` gives an empty list and stays valid, while `{"words": null}`
    // and `{"words": "a"}` fail. The empty value returned on failure just lets the caller run on;
    // `result` discards it.
    if (field.error() != FieldError::absent) ok_ = false;
    return T{};
  }

  // Missing fails.
  template <class T>
  T required(Field<T> field) {
    if (field) return std::move(*field);
    ok_ = false;
    return T{};
  }

  // Missing and null read as none.
  template <class T>
  std::optional<T> nullable(Field<T> field) {
    if (field) return std::move(*field);
    // Only a value that is present and of the wrong type or out of range fails, so `{"text": 5}`
    // is rejected and `{"text": null}` is not.
    if (field.error() != FieldError::absent && field.error() != FieldError::null) ok_ = false;
    return std::nullopt;
  }

  std::string text(std::string_view key) { return or_empty(get_string(object_, key)); }
  std::string required_text(std::string_view key) { return required(get_string(object_, key)); }
  std::optional<std::string> nullable_text(std::string_view key) { return nullable(get_string(object_, key)); }
  std::vector<std::string> texts(std::string_view key) { return or_empty(get_string_list(object_, key)); }
  bool flag(std::string_view key) { return or_empty(get_bool(object_, key)); }

  // A list of nested records; `read` gives none for a malformed element.
  template <class T>
  std::vector<T> records(std::string_view key, std::optional<T> (*read)(const Json&), bool required_key) {
    auto value = get_value(object_, key);
    if (!value) {
      // Null fails even for an optional list; `required_key` decides solely about a missing one.
      if (value.error() != FieldError::absent || required_key) ok_ = false;
      return {};
    }
    if (!(*value)->is_array()) {
      ok_ = false;
      return {};
    }
    std::vector<T> out;
    out.reserve((*value)->size());
    for (const auto& element : **value) {
      auto record = read(element);
      // One malformed element fails the record. Skipping it instead would lose that element for
      // good at the next write.
      if (!record) {
        ok_ = false;
        return {};
      }
      out.push_back(std::move(*record));
    }
    return out;
  }

  // A nested record that may be missing or null.
  template <class T>
  std::optional<T> nullable_record(std::string_view key, std::optional<T> (*read)(const Json&)) {
    auto value = get_value(object_, key);
    if (!value) {
      if (value.error() != FieldError::absent && value.error() != FieldError::null) ok_ = false;
      return std::nullopt;
    }
    // Unlike a list, null counts as none here. A value that is present must be well formed:
    // `{"summary": []}` fails because the nested reader starts from a value that is no object.
    auto record = read(**value);
    if (!record) ok_ = false;
    return record;
  }

  // The single place where failures take effect. Readers assign all their members without checks
  // in between and must return through here, or a half-read record would pass as good.
  template <class T>
  std::optional<T> result(T value) const {
    if (!ok_) return std::nullopt;
    return value;
  }

 private:
  const Json& object_;
  bool ok_;
};

// The field is the one member a context must have, so `{"material": null}` alone is malformed. A
// missing `formulate` reads as false.
std::optional<ContextFile> read_context(const Json& value) {
  Reader r(value);
  ContextFile context;
  context.field = r.required_text("field");
  context.material = r.nullable_text("material");
  context.formulate = r.flag("formulate");
  context.tone = r.nullable_text("tone");
  return r.result(std::move(context));
}

// All four members are required: a line without its times or speaker could be neither placed nor
// labelled.
std::optional<Line> read_line(const Json& value) {
  Reader r(value);
  Line line;
  line.speaker = r.required_text("speaker");
  line.start = r.required(get_f64(value, "start"));
  line.end = r.required(get_f64(value, "end"));
  line.text = r.required_text("text");
  return r.result(std::move(line));
}

// Nothing is required of a hint. One with just a speaker reads with an empty name and confidence
// 0, so a sparse server answer is still usable.
std::optional<NameHint> read_name_hint(const Json& value) {
  Reader r(value);
  NameHint hint;
  hint.speaker = r.text("speaker");
  hint.name = r.text("name");
  hint.confidence = r.or_empty(get_f64(value, "confidence"));
  return r.result(std::move(hint));
}

std::optional<Section> read_section(const Json& value) {
  Reader r(value);
  Section section;
  section.title = r.text("title");
  section.items = r.texts("items");
  return r.result(std::move(section));
}

// Serves both the stored record and the server's answer through `parse_summary`. A stricter rule
// here would therefore reject records already on disk as well as new answers.
std::optional<Summary> read_summary(const Json& value) {
  Reader r(value);
  Summary summary;
  summary.title = r.text("title");
  summary.summary = r.text("summary");
  summary.decisions = r.texts("decisions");
  summary.todos = r.texts("todos");
  summary.questions = r.texts("questions");
  summary.names = r.records("names", &read_name_hint, false);
  summary.template_ = r.text("template");
  summary.sections = r.records("sections", &read_section, false);
  return r.result(std::move(summary));
}

std::optional<Attendee> read_attendee(const Json& value) {
  Reader r(value);
  Attendee attendee;
  attendee.name = r.required_text("name");
  attendee.email = r.required_text("email");
  return r.result(std::move(attendee));
}

}  // namespace

// Title and attendees must be present, though the list may be empty. `event_to_json` writes both
// in any case, so its output meets this rule.
std::optional<Event> event_from_json(const Json& value) {
  Reader r(value);
  Event event;
  event.title = r.required_text("title");
  event.attendees = r.records("attendees", &read_attendee, true);
  return r.result(std::move(event));
}

namespace {

// Checked by hand because `Reader` takes objects only. The size has to be exactly two: neither
// `["a"]` nor `["a", "b", "c"]` is cut or filled up.
std::optional<std::pair<std::string, std::string>> read_speaker_pair(const Json& value) {
  if (!value.is_array() || value.size() != 2 || !value[0].is_string() || !value[1].is_string())
    return std::nullopt;
  return std::pair{value[0].get<std::string>(), value[1].get<std::string>()};
}

// Exact texts only, case included.
template <class Enum>
std::optional<Enum> read_enum(Reader& r, std::string_view key,
                              std::initializer_list<std::pair<std::string_view, Enum>> values) {
  // A missing key, null and a wrong type all give none here, but the wrong type has already failed
  // the reader inside `nullable_text`.
  auto text = r.nullable_text(key);
  if (!text) return std::nullopt;
  for (const auto& [name, value] : values)
    if (*text == name) return value;
  // An unknown word such as "Meeting" or "finished" fails the record, so it is not mistaken for an
  // unset value.
  r.fail();
  return std::nullopt;
}

// The entry a record owes the history is the person's text: a mark this
// program did not write that way (a string, a fraction, a negative) still
// says it is owed, at the recording's own time, rather than making the
// whole recording unreadable.
std::optional<std::uint64_t> owed_at(const Field<std::uint64_t>& mark, const Meta& meta) {
  // Takes the raw field and no `Reader`, which is how a malformed mark avoids failing the record.
  // With `createdAt` 10 and `endedAt` 20, a mark of "5" in quotes gives 20; without an end it
  // gives 10.
  if (mark) return *mark;
  if (mark.error() == FieldError::absent || mark.error() == FieldError::null) return std::nullopt;
  return meta.ended_at.value_or(meta.created_at);
}

// Numbers are fetched from `value` directly and then passed through the reader's rule, as `Reader`
// has no shorthand for them. Missing plain members take the empty value, so `{}` reads as a
// default `Meta`.
std::optional<Meta> read_meta_json(const Json& value) {
  Reader r(value);
  Meta meta;
  meta.id = r.text("id");
  meta.kind = read_enum<RecordingKind>(
      r, "kind", {{"dictation", RecordingKind::dictation}, {"meeting", RecordingKind::meeting}});
  meta.state = read_enum<RecordingState>(r, "state",
                                         {{"recording", RecordingState::recording},
                                          {"pending", RecordingState::pending},
                                          {"done", RecordingState::done}});
  meta.created_at = r.or_empty(get_u64(value, "createdAt"));
  meta.ended_at = r.nullable(get_u64(value, "endedAt"));
  meta.language = r.text("language");
  meta.smooth = r.flag("smooth");
  meta.words = r.texts("words");
  meta.domains = r.texts("domains");
  meta.context = r.nullable_record("context", &read_context);
  meta.node = r.nullable_text("node");
  meta.text = r.nullable_text("text");
  meta.original = r.nullable_text("original");
  meta.transcribed = r.or_empty(get_u32(value, "transcribed"));
  meta.lines = r.records("lines", &read_line, false);
  meta.last_speakers = r.records("lastSpeakers", &read_speaker_pair, false);
  meta.speakers = r.or_empty(get_u32(value, "speakers"));
  meta.me = r.nullable_text("me");
  meta.summary = r.nullable_record("summary", &read_summary);
  meta.template_ = r.nullable_text("template");
  meta.attempts = r.or_empty(get_u32(value, "attempts"));
  meta.next_try = r.or_empty(get_u64(value, "nextTry"));
  meta.error = r.nullable_text("error");
  meta.failed = r.flag("failed");
  meta.audio_deleted = r.flag("audioDeleted");
  meta.event = r.nullable_record("event", &event_from_json);
  // Must follow the reads of `createdAt` and `endedAt`, since `owed_at` falls back on these two
  // members of `meta`.
  meta.history_owed_at = owed_at(get_u64(value, "historyOwedAt"), meta);
  return r.result(std::move(meta));
}

}  // namespace

Json event_to_json(const Event& event) {
  Json out = Json::object();
  out["title"] = event.title;
  out["attendees"] = list_json(event.attendees, [](const Attendee& a) {
    Json attendee = Json::object();
    attendee["name"] = a.name;
    attendee["email"] = a.email;
    return attendee;
  });
  return out;
}

std::string serialize_meta(const Meta& meta) { return write_record_text(meta_json(meta)); }

// Drops the reason for a failure: broken JSON and a member of the wrong type look the same to the
// caller.
std::optional<Meta> parse_meta(std::string_view text) {
  auto json = parse_strict(text);
  if (!json) return std::nullopt;
  return read_meta_json(*json);
}

// The file is replaced as a whole, so two callers that each read, change and write a record can
// undo one another's change, though neither leaves a torn file.
Result<void> write_meta(const std::filesystem::path& folder, const Meta& meta) {
  return store::write_atomic(folder / kMetaFile, serialize_meta(meta), /*private_record=*/true);
}

// A missing file and a failed read both end up as none. A caller that has to tell them apart needs
// `store::read_json_file`, whose error names the cause.
std::optional<Meta> read_meta(const std::filesystem::path& folder) {
  auto json = store::read_json_file(folder / kMetaFile);
  if (!json) return std::nullopt;
  return read_meta_json(*json);
}

Result<Summary> parse_summary(std::string_view bytes) {
  auto json = parse_strict(bytes);
  if (!json) return fail(json.error().text);
  // `read_summary` would refuse such a value too; checking first gives this case its own failure
  // text.
  if (!json->is_object()) return fail("minutes are not a JSON object");
  auto summary = read_summary(*json);
  if (!summary) return fail("minutes member of the wrong type");
  return std::move(*summary);
}


}  // namespace plappino::recordings
