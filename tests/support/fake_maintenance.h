#pragma once
// The maintenance paths of the fake server: support tickets, crash reports
// and the news feed.
#include <string>

#include "support/fake_server.h"

namespace plappino::test {

// POST /v1/support answers 201 with `ticket`.
void answer_support_tickets(FakeServer& server, std::string ticket);
// POST /v1/crash answers with `status` and no body.
void accept_crash_reports(FakeServer& server, int status = 204);
// GET /neuigkeiten.json answers `body` with `status`.
void serve_news_feed(FakeServer& server, std::string body, int status = 200);

}  // namespace plappino::test
