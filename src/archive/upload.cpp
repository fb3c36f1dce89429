#include "archive/upload.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "archive/crypto.h"
#include "archive/items.h"
#include "recordings/speakers.h"
#include "server/request.h"
#include "store/paths.h"

namespace plappino::archive {
namespace {

using recordings::Recording;

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::ranges::find(list, id) != list.end();
}

void add_once(std::vector<std::string>& list, std::string_view id) {
  if (!contains(list, id)) list.emplace_back(id);
}

void remove_all(std::vector<std::string>& list, std::string_view id) { std::erase(list, std::string(id)); }

// The server's answer to one PUT; `answered` false when none came (the item
// may or may not have reached the server).
struct PutAnswer {
  bool answered = false;
  std::optional<server::ApiError> error = {};
};

// How one item ended.
enum class ItemEnd { booked, skipped, left_archive, failed };

class Pass {
 public:
  Pass(const UploadTarget& target, Device device, Bytes key)
      : target_(target), device_(std::move(device)), key_(std::move(key)) {}

  PassResult run(std::vector<Recording> candidates) {
    std::ranges::stable_sort(candidates, {}, [](const Recording& r) { return r.meta.created_at; });
    for (const auto& recording : candidates) {
      const ItemEnd end = upload(recording);
      if (end == ItemEnd::booked) ++result_.uploaded;
      if (end == ItemEnd::skipped) ++result_.skipped;
      if (end == ItemEnd::left_archive || end == ItemEnd::failed) break;
    }
    return result_;
  }

 private:
  ItemEnd upload(const Recording& recording) {
    const auto& meta = recording.meta;
    if (!store::is_valid_recording_id(meta.id)) {
      target_.log("Archiv: Aufnahme mit unbrauchbarer Kennung übersprungen.");
      return ItemEnd::skipped;
    }
    const std::string_view kind = item_kind(meta);
    // The archive keeps what it gets: a meeting whose names cannot be read
    // waits, as a candidate still, until they read.
    const auto names = recordings::read_speaker_names(recording.folder);
    if (!names) {
      target_.log("Archiv: Aufnahme " + meta.id + " wartet: " + names.error());
      return ItemEnd::skipped;
    }
    auto document = archive_item_bytes(meta, *names);
    if (!document) return failed(document.error());
    auto blob = encrypt_blob(key_, as_bytes(*document), build_aad({"item", device_.team_id, meta.id, kind}));
    if (!blob) return failed(blob.error());

    const bool replace = contains(device_.sent, meta.id);
    const bool was_in_resend = contains(device_.resend, meta.id);
    // Until its bookkeeping is saved, an item whose first upload may have
    // reached the server is marked as sent and to be sent again, so that a
    // pass cut short by a crash sends it again as a replacement, and as
    // unconfirmed, so that its notice waits for the server's confirmation.
    if (!replace) {
      auto marked = update([&](Device& d) {
        add_once(d.sent, meta.id);
        add_once(d.resend, meta.id);
        add_once(d.unconfirmed, meta.id);
      });
      if (marked != ItemEnd::booked) return marked;
    }
    const bool unconfirmed = contains(device_.unconfirmed, meta.id);

    Json body = {{"kind", std::string(kind)}, {"shared", kind == "meeting" && device_.share_meetings},
                 {"keyId", device_.key_id}, {"data", encode_base64url(*blob)}};
    if (replace) body["replace"] = true;
    const PutAnswer put = put_item(meta.id, body);
    if (put.error) {
      const bool refused = put.error->kind == server::ApiErrorKind::Refused;
      // A server that answered with an error plainly did not take a first
      // upload: it stays one, and its notice stays due.
      if (put.answered && unconfirmed) return first_upload_not_taken(meta.id, was_in_resend, *put.error);
      // A refused replacement counts as done, so it cannot block the rest.
      if (!(put.answered && refused)) return failed(server::error_text(*put.error));
    }

    // The server's first confirmation of a meeting brings its notice, once
    // the record no longer has it as unconfirmed: never a second notice.
    const ItemEnd booked = book(recording, *document);
    if (booked == ItemEnd::booked && unconfirmed && kind == "meeting") post_slack_notice(meta, *names);
    return booked;
  }

  PutAnswer put_item(const std::string& id, const Json& body) {
    const std::string url = target_.client->base + "/v1/archive/items/" + id;
    const std::string text = server::request_body_text(body);
    auto sent = server::send_authorised(*target_.client, *target_.install_store, server::kConnectionText, false,
                                        [&](const std::string& authorization) {
                                          auto request = server::json_request(server::HttpMethod::Put, url, text);
                                          request.headers.emplace_back("Authorization", authorization);
                                          return request;
                                        });
    if (!sent) return {.answered = false, .error = std::move(sent).error()};
    const auto status = sent->response.status;
    if (status < 200 || status > 299) return {.answered = true, .error = server::read_error_body(sent->response)};
    return {.answered = true};
  }

  void post_slack_notice(const recordings::Meta& meta, const recordings::SpeakerNames& names) {
    if (device_.slack_url.empty() || !check_slack_webhook(device_.slack_url)) return;
    const std::string text = slack_meeting_text(meta, names);
    if (text.empty()) return;
    target_.slack({.url = device_.slack_url, .body = Json{{"text", text}}.dump(), .limit = kSlackTimeLimit});
  }

  // Takes the marks of a first upload back; a refusal is noted and the item
  // skipped, any other answer ends the pass.
  ItemEnd first_upload_not_taken(const std::string& id, bool was_in_resend, const server::ApiError& error) {
    const bool refused = error.kind == server::ApiErrorKind::Refused;
    if (refused) target_.log("Archiv: Der Server nimmt die Aufnahme " + id + " nicht an: " + error.text);
    auto undone = update([&](Device& d) {
      remove_all(d.sent, id);
      if (!was_in_resend) remove_all(d.resend, id);
      remove_all(d.unconfirmed, id);
    });
    if (undone != ItemEnd::booked) return undone;
    return refused ? ItemEnd::skipped : failed(server::error_text(error));
  }

  // Sent stays sent; the mark to send again is dropped only when the
  // recording still reads as the document that went out, names included.
  ItemEnd book(const Recording& recording, const std::string& sent_document) {
    const std::string& id = recording.meta.id;
    bool unchanged = true;
    if (auto now = recordings::read_meta(recording.folder)) {
      const auto names = recordings::read_speaker_names(recording.folder);
      const auto current = names ? archive_item_bytes(*now, *names) : fail(names.error());
      unchanged = current && *current == sent_document;
    }
    return update([&](Device& d) {
      add_once(d.sent, id);
      remove_all(d.unconfirmed, id);
      if (unchanged) remove_all(d.resend, id);
      else add_once(d.resend, id);
    });
  }

  // Changes the fresh record and saves it; it becomes the record of the pass.
  ItemEnd update(const std::function<void(Device&)>& change) {
    bool same_team = false;
    auto saved = update_archive_settings(target_.archive, [&](Device& d) {
      same_team = d.team_id == device_.team_id;
      if (same_team) change(d);
      return same_team;
    });
    if (!saved) return failed(saved.error());
    if (!*saved || !same_team) return ItemEnd::left_archive;
    device_ = std::move(**saved);
    return ItemEnd::booked;
  }

  ItemEnd failed(std::string text) {
    result_.failure = std::move(text);
    return ItemEnd::failed;
  }

  const UploadTarget& target_;
  Device device_;
  const Bytes key_;
  PassResult result_;
};

}  // namespace

void post_to_slack(const SlackMessage& message) {
  const server::HttpClient client(server::HttpClientOptions{.timeout = message.limit});
  (void)client.send(server::json_request(server::HttpMethod::Post, message.url, message.body));
}

void log_to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

PassResult upload_pass(const UploadTarget& target, const std::vector<Recording>& listed) {
  auto device = load_archive_settings(target.archive);
  if (!device) return {};
  auto key = load_team_key(target.archive.keychain, *device);
  if (!key) return {};
  auto candidates = archive_candidates(listed, *device);
  return Pass(target, std::move(*device), std::move(*key)).run(std::move(candidates));
}

bool archive_upload_step(const UploadTarget& target, const std::filesystem::path& recordings_dir) {
  if (!load_archive_settings(target.archive)) return true;
  const auto result = upload_pass(target, recordings::list_recordings(recordings_dir));
  return !result.failure && result.skipped == 0;
}

}  // namespace plappino::archive
