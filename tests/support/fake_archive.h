#pragma once
// The team archive of the fake server: one team with an in-memory archive,
// shared by every installation that talks to it, so two data folders can
// pair through it. Also the mailed-code sign-in of the account paths.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/json.h"
#include "support/fake_server.h"

namespace plappino::test {

class FakeArchive {
 public:
  struct Item {
    std::string kind;
    bool shared = false;
    std::uint32_t key_id = 0;
    std::string data;
    bool replaced = false;  // the last PUT carried "replace": true
    int puts = 0;
  };

  // The code the fake "mails" for a sign-in.
  static constexpr const char* kMailedCode = "482913";

  // Installs the archive and account handlers on `server`.
  explicit FakeArchive(FakeServer& server, std::string team_id = "team-1");

  // No team: the archive answer names none.
  void leave_team();
  // The person's role and the team's name in the archive answer
  // (by default "owner" of "Lindenhaus").
  void set_role(std::string role);
  void set_team_name(std::string name);
  // The key id the archive answer names.
  void set_key_id(std::uint32_t key_id);
  // Runs on the server's thread while an item's PUT is being answered.
  void on_put(std::function<void(const std::string& id)> hook);
  // Every PUT of this item is refused (HTTP 400) with `message`.
  void refuse_item(const std::string& id, std::string message);

  // The whole archive as JSON and back, for a server that keeps it across
  // runs; `load` takes what `to_json` gave and skips what it cannot read.
  Json to_json() const;
  void load(const Json& state);

  bool enabled() const;
  std::optional<std::string> recovery() const;
  std::map<std::string, Item> items() const;
  std::optional<Item> item(const std::string& id) const;
  std::size_t open_pairings() const;
  bool mail() const;
  std::optional<std::string> slack() const;

 private:
  FakeAnswer archive_answer() const;
  FakeAnswer setup(const RecordedRequest& request);
  FakeAnswer pair(const RecordedRequest& request);
  FakeAnswer claim(const RecordedRequest& request);
  FakeAnswer put_item(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::optional<std::string> team_id_;
  std::uint32_t key_id_ = 1;
  std::string role_ = "owner";
  std::string team_name_ = "Lindenhaus";
  bool enabled_ = false;
  std::optional<std::string> recovery_;
  std::map<std::string, std::string> pairings_;
  std::map<std::string, Item> items_;
  std::map<std::string, std::string> refused_;
  std::function<void(const std::string&)> put_hook_;
  bool mail_ = false;
  std::optional<std::string> slack_;
};

}  // namespace plappino::test
