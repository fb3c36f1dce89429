#pragma once
// The local stand-in of the maker's server: the fake server's handlers on a
// port of 127.0.0.1 that no other server can share, with installations
// checked by their bearer token, a month's quota that counts the seconds
// dictated, sign-in codes handed to a mailer instead of mailed, and a
// transcription that names the length of the audio it got instead of
// recognising speech. Its state lives in one
// JSON file of a folder it is given, so it survives a restart.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "support/fake_account.h"
#include "support/fake_archive.h"
#include "support/fake_calendar.h"
#include "support/fake_protocol.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"

namespace plappino::local_server {

inline constexpr std::string_view kStateFileName = "state.json";
// The host of the stand-in's address: the account page opens only over
// https or on "localhost", so the program's pages that open it in the
// browser work against the stand-in too.
inline constexpr std::string_view kHost = "localhost";

struct LocalServerOptions {
  // 0 takes a free port.
  int port = 0;
  std::filesystem::path state_folder;
  // Gets every sign-in code in place of a mail.
  test::FakeAccount::CodeMailer mail;
  // The plan's minutes a month, in seconds.
  double limit_seconds = 120 * 60;
};

class LocalServer {
 public:
  // Fails with a German sentence when the port cannot be had or the state
  // folder cannot be used or holds an unreadable state (which is left as is).
  static Result<std::unique_ptr<LocalServer>> start(LocalServerOptions options);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // "http://localhost:<port>"
  std::string base() const { return server_.base(); }
  int port() const { return server_.port(); }

 private:
  explicit LocalServer(LocalServerOptions options);
  Result<void> load_state();
  void save_state();
  void install_paths();
  std::optional<test::FakeAnswer> check_token(const test::RecordedRequest& request) const;
  test::FakeAnswer register_install();
  test::FakeAnswer answer_me();
  // Counts `seconds` against the month's quota; refuses when it is used up.
  std::optional<test::FakeAnswer> count_seconds(double seconds);
  // A new calendar month starts with nothing used. Under `mutex_`.
  void start_month_if_new();

  LocalServerOptions options_;
  test::FakeServer server_;
  // The archive first: the account's sign-in paths take the place of its.
  test::FakeArchive archive_{server_};
  test::FakeAccount account_{server_};
  test::FakeCalendar calendar_{server_};
  test::FakeProtocol protocol_{server_};
  // Last, so it stops the server before the handlers' owners go.
  test::FakeTranscription transcription_{server_};

  mutable std::mutex mutex_;
  std::map<std::string, std::string> installs_;  // id -> token
  double used_seconds_ = 0;
  std::string month_;  // "YYYY-MM" (UTC) that `used_seconds_` counts
  std::mutex save_mutex_;
};

}  // namespace plappino::local_server
