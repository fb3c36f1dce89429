#pragma once
// The writer of the team-archive membership record `Device` (archive.json,
// archive-cli.json). Its readers and meaning belong to the team archive.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/record_store.h"

namespace plappino::store {

struct Device {
  std::string team_id;
  std::uint32_t key_id = 0;
  std::string key;  // empty while the key lies in the keychain
  std::uint64_t since = 0;  // ms since 1970
  bool share_meetings = false;
  bool dictations = false;
  std::string slack_url = {};
  std::vector<std::string> sent = {};
  std::vector<std::string> resend = {};
  // First uploads sent without an answer yet: the server may have them or
  // not, and a meeting's notice is still due. Kept here so that a quit or a
  // crash before the next pass does not lose the notice.
  std::vector<std::string> unconfirmed = {};

  bool operator==(const Device&) const = default;
};

// All nine keys in the record's order, then "unconfirmed" while it lists
// anything (an older reader passes over it).
Json device_to_json(const Device& device);

// Writes the record to the file `name` of `files` through the encode hook,
// privately (mode 0600), through a link to where it points.
Result<void> save_archive_settings(const RecordFiles& files, std::string_view name, const Device& device);

}  // namespace plappino::store
