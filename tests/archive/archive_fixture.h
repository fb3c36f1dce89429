/*
 * Lets several simulated computers share one team archive inside a test. Each Computer owns a
 * temporary data folder with the installation, client and membership record built on it, while the
 * fixture owns the fake server they all talk to. What one computer uploads lands in the fixture's
 * archive, where read_item opens it with whatever key the test supplies. The simulated keychain is
 * shared between computers and cleared around each test. The two builders at the end make finished
 * recordings that are ready to upload.
 */
#pragma once
// Computers (data folders with their installation and membership) that talk
// to one fake server with a team archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/commands.h"
#include "archive/crypto.h"
#include "archive/items.h"
#include "archive/membership.h"
#include "archive/upload.h"
#include "platform/keychain.h"
#include "recordings/test_recordings.h"
#include "server/api_client.h"
#include "store/record_store.h"
#include "store/test_folder.h"
#include "support/fake_archive.h"
#include "support/fake_server.h"

namespace plappino::archive {

// One data folder with its own installation and membership record.
struct Computer {
  // With `keychain` the team key is kept in the keychain and the record is called "archive".
  // Without it the record is called "archive-cli" and holds the key itself.
  Computer(const test::FakeServer& server, bool keychain)
      : client(server::build_api_client(server.base())),
        archive{.files = {.folder = folder.path()}, .name = keychain ? "archive" : "archive-cli",
                .keychain = keychain} {}

  // Points into this Computer, which therefore has to outlive the result and stay where it is.
  ArchiveServer server() const { return {&client, &install}; }
  std::filesystem::path recordings() const { return folder / "recordings"; }
  std::optional<Device> device() const { return load_archive_settings(archive); }
  std::optional<Bytes> team_key() const {
    auto d = device();
    return d ? load_team_key(archive.keychain, *d) : std::nullopt;
  }

  // Writes a recording's folder with `meta.json`.
  std::filesystem::path add(const recordings::Meta& meta) const {
    const auto dir = recordings() / meta.id;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(recordings::write_meta(dir, meta));
    return dir;
  }

  // Has to be the first member: `install` and `archive` are built from its path.
  store::TestFolder folder;
  store::StoreDescriptor install = store::open_store(folder.path());
  server::ApiClient client;
  ArchiveStore archive;
};

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::keychain_sim::reset(); }
  void TearDown() override { platform::keychain_sim::reset(); }

  // The plaintext of the item the fake archive holds for `id`, opened with `key`.
  std::optional<std::string> read_item(const std::string& id, const Bytes& key, const std::string& team = "team-1") {
    auto item = archive.item(id);
    if (!item) return std::nullopt;
    auto blob = decode_base64url(item->data);
    if (!blob) return std::nullopt;
    // The item's kind, team and id are bound in as associated data, so an item filed under another
    // id or team does not open even with the right key. The caller then gets nullopt, just as for
    // a missing item.
    auto plain = decrypt_blob(key, *blob, build_aad({"item", team, id, item->kind}));
    if (!plain) return std::nullopt;
    return std::string(as_text(*plain));
  }

  test::FakeServer fake;
  test::FakeArchive archive{fake};
};

inline recordings::Meta meeting(std::string id, std::uint64_t created, std::string title = "Planung") {
  auto meta = recordings::new_meta(id, recordings::RecordingKind::meeting, recordings::RecordingState::done);
  meta.created_at = created;
  meta.lines = {recordings::Line{"Sprecher 1", 0, 2, "Hallo zusammen"}};
  meta.summary.emplace();
  meta.summary->title = std::move(title);
  meta.summary->summary = "Kurz";
  meta.summary->todos = {"Sprecher 1 schreibt"};
  return meta;
}

inline recordings::Meta dictation(std::string id, std::uint64_t created, std::string text) {
  auto meta = recordings::new_meta(id, recordings::RecordingKind::dictation, recordings::RecordingState::done);
  meta.created_at = created;
  meta.text = std::move(text);
  return meta;
}

}  // namespace plappino::archive
