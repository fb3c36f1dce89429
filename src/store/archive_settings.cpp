/*
 * Turns a Device into formatted JSON, passes the text through the encode hook of the record files
 * and writes the result to the named record.
 */
#include "store/archive_settings.h"

#include <nlohmann/json.hpp>

namespace plappino::store {

// An empty key is still written as an empty string; only the unconfirmed list is left out when it
// has no entries.
Json device_to_json(const Device& device) {
  Json json = Json::object();
  json["teamId"] = device.team_id;
  json["keyId"] = device.key_id;
  json["key"] = device.key;
  json["since"] = device.since;
  json["shareMeetings"] = device.share_meetings;
  json["dictations"] = device.dictations;
  json["slackUrl"] = device.slack_url;
  json["sent"] = device.sent;
  json["resend"] = device.resend;
  if (!device.unconfirmed.empty()) json["unconfirmed"] = device.unconfirmed;
  return json;
}

Result<void> save_archive_settings(const RecordFiles& files, std::string_view name, const Device& device) {
  auto bytes = PLAPPINO_TRY(files.encode(write_pretty(device_to_json(device))));
  return write_atomic(record_write_path(store_file(files, name)), bytes, true);
}

}  // namespace plappino::store
