#pragma once
// The account side of the maker's server on a `FakeServer`: the account with
// its team, the mailed code, sign-out and deletion, and sign-in through a
// provider, whose sign-in page it plays too: that page sends the browser
// on to the program's callback with a grant.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "support/fake_server.h"

namespace plappino::test {

inline constexpr std::string_view kFakeCode = "123456";
inline constexpr std::string_view kFakeRequestId = "req-1";
inline constexpr std::string_view kFakeGrant = "grant-0123456789abcdefXYZ";
// The fake provider pages live under this path on the fake server.
inline constexpr std::string_view kFakeProviderPath = "/anbieter/";

class FakeAccount {
 public:
  // Installs the account paths on `server`, which must outlive this object.
  // Nobody is signed in at first; both providers are offered; the team is
  // an active one that shares minutes with the company.
  explicit FakeAccount(FakeServer& server);
  FakeAccount(const FakeAccount&) = delete;
  // Puts the account paths back after a test scripted one of them.
  void install();
  FakeAccount& operator=(const FakeAccount&) = delete;

  void set_email(std::optional<std::string> email);
  std::optional<std::string> email() const;
  // The `team` member of the account answer (null for none).
  void set_team(Json team);
  // The address a provider sign-in signs in.
  void set_provider_email(std::string email);
  // The `url` of the start answer: by default the fake provider page.
  void set_start_url(std::optional<std::string> url);

  // Mails sign-in codes instead of accepting the fixed one: every login gets
  // a fresh request id and the code `make_code` gives, which `mail` is
  // handed; the verify signs in the address that asked for that code.
  using CodeMailer = std::function<void(const std::string& email, const std::string& code)>;
  void mail_codes(std::function<std::string()> make_code, CodeMailer mail);

  // Where the provider pages begin: a sign-in prefix for the program.
  std::string provider_prefix() const;
  // The program's callback of the latest start with `provider` ("google",
  // "microsoft") as "http://127.0.0.1:<port>/voxhafen-<provider>?state=<state>",
  // for a test that plays the browser; none before a start.
  std::optional<std::string> callback(std::string_view provider) const;

  // The team object with every member the program reads.
  static Json company_team();

 private:
  FakeAnswer account();
  FakeAnswer login(const RecordedRequest& request);
  FakeAnswer verify(const RecordedRequest& request);
  FakeAnswer start(std::string_view provider, const RecordedRequest& request);
  FakeAnswer provider_page(std::string_view provider);
  FakeAnswer finish(const RecordedRequest& request);

  FakeServer& server_;
  mutable std::mutex mutex_;
  std::optional<std::string> email_;
  std::string provider_email_ = "anna@beispiel.de";
  Json team_;
  std::optional<std::string> start_url_;
  std::function<std::string()> make_code_;
  CodeMailer mail_;
  struct Pending {
    std::string email;
    std::string code;
  };
  std::map<std::string, Pending> pending_;  // by request id
  int logins_ = 0;
  struct Start {
    int port = 0;
    std::string state;
  };
  std::map<std::string, Start, std::less<>> starts_;  // by provider
};

}  // namespace plappino::test
