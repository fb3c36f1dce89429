/*
 * Puts one fixed answer on the server for each of three paths, so repeated requests get the same
 * reply and a second call for a path replaces the first.
 */
#include "support/fake_maintenance.h"

#include <utility>

namespace plappino::test {

void answer_support_tickets(FakeServer& server, std::string ticket) {
  server.answer("POST", "/v1/support", json_answer(201, "{\"ticket\":\"" + ticket + "\"}"));
}

void accept_crash_reports(FakeServer& server, int status) {
  server.answer("POST", "/v1/crash", FakeAnswer{.status = status, .body = "", .content_type = "text/plain"});
}

void serve_news_feed(FakeServer& server, std::string body, int status) {
  server.answer("GET", "/neuigkeiten.json", json_answer(status, std::move(body)));
}

}  // namespace plappino::test
