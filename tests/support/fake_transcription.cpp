/*
 * Answers dictation, batch transcription and minutes requests with JSON built from values the test
 * sets or functions it supplies. Each path first looks for a queued or standing replacement
 * through `replaced`, then copies its settings under the mutex, and lets go of the mutex before
 * calling a maker. The makers' results, the set values and the defaults end in a 200 that carries
 * the common delay. The free functions at the end help tests and makers to read what was uploaded.
 */
#include "support/fake_transcription.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "audio/wav.h"
#include "platform/converter.h"
#include "store/test_folder.h"

namespace plappino::test {
namespace {

using Json = nlohmann::ordered_json;

// Tells an absent part (none) from one that is present but empty (an empty text).
std::optional<std::string> text_part(const RecordedRequest& request, std::string_view name) {
  auto part = find_part(request, name);
  if (!part) return std::nullopt;
  return part->content;
}

// The ordered JSON type keeps the keys in the order written here.
std::string default_minutes(const std::string& template_name) {
  Json minutes = {{"title", "Besprechung"},
                  {"summary", "Sprecher 1 hat berichtet."},
                  {"decisions", Json::array({"Weiter wie besprochen."})},
                  {"todos", Json::array()},
                  {"questions", Json::array()},
                  {"names", Json::array()},
                  {"template", template_name},
                  {"sections", Json::array()}};
  return minutes.dump();
}

}  // namespace

// The handlers hold `this`, so the destructor stops the server before the members they use go
// away.
FakeTranscription::FakeTranscription(FakeServer& server) : server_(server) {
  server.handle("POST", std::string(kDictatePath),
                [this](const RecordedRequest& request) { return answer_dictation(request); });
  server.handle("POST", std::string(kTranscribePath),
                [this](const RecordedRequest& request) { return answer_batch(request); });
  server.handle("POST", std::string(kSummaryPath),
                [this](const RecordedRequest& request) { return answer_minutes(request); });
}

FakeTranscription::~FakeTranscription() { server_.stop(); }

void FakeTranscription::set_dictation(FakeDictation dictation) {
  std::scoped_lock lock(mutex_);
  dictation_ = std::move(dictation);
}

void FakeTranscription::set_batch(std::uint32_t batch, std::vector<FakeSegment> segments) {
  std::scoped_lock lock(mutex_);
  batches_[batch] = std::move(segments);
}

void FakeTranscription::set_minutes(std::string json_text) {
  std::scoped_lock lock(mutex_);
  minutes_ = std::move(json_text);
}

void FakeTranscription::make_dictation_with(DictationMaker maker) {
  std::scoped_lock lock(mutex_);
  dictation_maker_ = std::move(maker);
}

void FakeTranscription::make_batches_with(BatchMaker maker) {
  std::scoped_lock lock(mutex_);
  batch_maker_ = std::move(maker);
}

void FakeTranscription::make_minutes_with(MinutesMaker maker) {
  std::scoped_lock lock(mutex_);
  minutes_maker_ = std::move(maker);
}

void FakeTranscription::replace_answer(std::string_view path, std::optional<FakeAnswer> answer) {
  std::scoped_lock lock(mutex_);
  // Passing none takes a standing replacement away and brings the usual answers back; answers
  // queued by `answer_next` are not touched.
  if (answer) replaced_.insert_or_assign(std::string(path), std::move(*answer));
  else if (auto it = replaced_.find(path); it != replaced_.end()) replaced_.erase(it);
}

void FakeTranscription::answer_next(std::string_view path, FakeAnswer answer) {
  std::scoped_lock lock(mutex_);
  next_[std::string(path)].push_back(std::move(answer));
}

void FakeTranscription::set_delay(std::chrono::milliseconds delay) {
  std::scoped_lock lock(mutex_);
  delay_ = delay;
}

// Unset fields are left out, not written as null: a dictation with nothing but a text gives
// {"text":"..."}.
std::string FakeTranscription::dictation_json(const FakeDictation& d) {
  Json out = Json::object();
  if (d.text) out["text"] = *d.text;
  if (d.kind) out["kind"] = *d.kind;
  if (d.original) out["original"] = *d.original;
  if (d.used_seconds) out["usedSeconds"] = *d.used_seconds;
  if (d.limit_seconds) out["limitSeconds"] = *d.limit_seconds;
  return out.dump();
}

std::string FakeTranscription::segments_json(const std::vector<FakeSegment>& segments) {
  Json list = Json::array();
  for (const FakeSegment& s : segments)
    list.push_back({{"speaker", s.speaker}, {"start", s.start}, {"end", s.end}, {"text", s.text}});
  return Json{{"segments", list}}.dump();
}

// The caller must hold `mutex_`. Queued answers go first and are used up one by one; the standing
// replacement is copied and stays.
std::optional<FakeAnswer> FakeTranscription::replaced(std::string_view path) {
  if (auto queued = next_.find(path); queued != next_.end() && !queued->second.empty()) {
    FakeAnswer answer = std::move(queued->second.front());
    queued->second.pop_front();
    return answer;
  }
  auto it = replaced_.find(path);
  if (it == replaced_.end()) return std::nullopt;
  return it->second;
}

FakeAnswer FakeTranscription::answer_dictation(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  // A replacement goes out with its own delay, not the one from `set_delay`.
  if (auto answer = replaced(kDictatePath)) return *answer;
  FakeDictation dictation = dictation_;
  const DictationMaker maker = dictation_maker_;
  const auto delay = delay_;
  // A maker may take long or call the setters, which lock the same mutex, so it must run after
  // this.
  lock.unlock();
  if (maker) {
    auto made = maker(request);
    // A maker's error is itself the answer and is sent unchanged, without the common delay.
    if (!made) return made.error();
    dictation = std::move(*made);
  }
  FakeAnswer answer = json_answer(200, dictation_json(dictation));
  answer.delay = delay;
  return answer;
}

FakeAnswer FakeTranscription::answer_batch(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  if (auto answer = replaced(kTranscribePath)) return *answer;
  // A missing part becomes an empty text, which `stoul` rejects, so it gets the same 400 as a text
  // without a number or one too large.
  const std::string batch_text = text_part(request, "batch").value_or("");
  std::uint32_t batch = 0;
  try {
    batch = static_cast<std::uint32_t>(std::stoul(batch_text));
  } catch (const std::exception&) {
    return json_answer(400, R"({"message":"Teil ohne Nummer."})");
  }
  auto it = batches_.find(batch);
  // Copied while the mutex is held, because `it` points into the shared map. With nothing set,
  // batch "7" gets one segment by speaker A with the text "Teil 7".
  std::vector<FakeSegment> segments =
      it != batches_.end() ? it->second : std::vector<FakeSegment>{{"A", 0.0, 1.0, "Teil " + batch_text}};
  // Segments set for a batch win over the maker here, whereas in `answer_dictation` the maker wins
  // over the set value.
  const BatchMaker maker = it == batches_.end() ? batch_maker_ : nullptr;
  const auto delay = delay_;
  lock.unlock();
  if (maker) {
    auto made = maker(request, batch);
    if (!made) return made.error();
    segments = std::move(*made);
  }
  FakeAnswer answer = json_answer(200, segments_json(segments));
  answer.delay = delay;
  return answer;
}

FakeAnswer FakeTranscription::answer_minutes(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  if (auto answer = replaced(kSummaryPath)) return *answer;
  const std::optional<std::string> fixed = minutes_;
  const MinutesMaker maker = minutes_maker_;
  const auto delay = delay_;
  lock.unlock();
  std::string body;
  // The fixed text comes first, then the maker, then the default. It is sent as it stands, so a
  // test can also send text that is no valid JSON.
  if (fixed) {
    body = *fixed;
  } else if (maker) {
    auto made = maker(request);
    if (!made) return made.error();
    body = std::move(*made);
  } else {
    const Json asked = Json::parse(request.body, nullptr, false);
    // The order of the checks matters: indexing a constant object needs the key to exist. A body
    // that is not JSON, or has no template text, gets the "standard" minutes.
    const bool named = asked.is_object() && asked.contains("template") && asked["template"].is_string();
    body = default_minutes(named ? asked["template"].get<std::string>() : "standard");
  }
  FakeAnswer answer = json_answer(200, std::move(body));
  answer.delay = delay;
  return answer;
}

// Gives a copy of the first part with that name, so the result may outlive the request.
std::optional<RecordedPart> find_part(const RecordedRequest& request, std::string_view name) {
  for (const RecordedPart& part : request.parts)
    if (part.name == name) return part;
  return std::nullopt;
}

std::optional<double> decoded_m4a_seconds(std::string_view bytes) {
  auto samples = platform::decode_m4a_bytes(bytes);
  if (!samples) return std::nullopt;
  // Counts the decoder's output as 16000 samples a second: 24000 samples are 1.5 seconds. Bytes
  // that cannot be decoded give none, not 0.
  return static_cast<double>(samples->size()) / 16000.0;
}

}  // namespace plappino::test
