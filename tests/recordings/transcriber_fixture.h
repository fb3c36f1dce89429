/*
 * Gives the transcriber tests a `ServerTranscriber` wired to fake servers, along with ready-made
 * inputs for it. A request goes to the main server through `client` unless its recording names a
 * node, which `swiss_node()` supplies. Quotas reported by the transcribers of a test gather in
 * `quotas`.
 */
#pragma once
// A main and a Swiss fake server with their transcription paths, a fresh
// data folder with its installation store, and a client of the main server.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordings/transcriber.h"
#include "server/api_client.h"
#include "store/record_store.h"
#include "store/test_folder.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"

namespace plappino::recordings {

class TranscriberTest : public ::testing::Test {
 protected:
  test::FakeServer main_server;
  // Members are built in the order they are declared: each fake needs its server, `install_store`
  // needs `folder`, and `client` needs the address of `main_server`. Keep that order when adding
  // one.
  test::FakeTranscription main_fake{main_server};
  test::FakeServer swiss_server;
  test::FakeTranscription swiss_fake{swiss_server};
  store::TestFolder folder;
  store::StoreDescriptor install_store = store::open_store(folder.path());
  server::ApiClient client = server::build_api_client(main_server.base());
  std::vector<server::Quota> quotas;

  ServerTranscriber transcriber(store::Settings settings = {}, std::optional<std::string> team_template = {},
                                AudioTimeLimits limits = {}) {
    // The quota callback holds `this`, so a transcriber must not outlive the fixture.
    TranscriberSetup setup{.settings = std::move(settings),
                           .team_template = std::move(team_template),
                           .data_folder = folder.path(),
                           .on_quota = [this](const server::Quota& q) { quotas.push_back(q); },
                           .limits = limits};
    return ServerTranscriber(std::move(setup), client, install_store);
  }

  // The node of a recording made for the Swiss fake.
  std::string swiss_node() const { return swiss_server.base(); }

  // The bytes are not real m4a, so use this only where nothing decodes the audio.
  static UploadAudio some_audio() { return UploadAudio{.bytes = "m4a-bytes", .seconds = 1.0}; }

  // Leaves `node` unset; a test that wants the Swiss server sets it on the returned copy.
  static Meta dictation(std::string id = "1700000000000-0a1b2c3d") {
    Meta meta;
    meta.id = std::move(id);
    meta.kind = RecordingKind::dictation;
    meta.state = RecordingState::pending;
    meta.language = "de-CH";
    meta.smooth = true;
    meta.words = {"Plappino"};
    meta.domains = {"recht"};
    return meta;
  }

  static ContextFile context(std::string field, std::optional<std::string> material = std::nullopt,
                             bool formulate = false, std::optional<std::string> tone = std::nullopt) {
    return ContextFile{std::move(field), std::move(material), formulate, std::move(tone)};
  }
};

}  // namespace plappino::recordings
