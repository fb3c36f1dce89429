#include "archive/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "archive/commands.h"
#include "base/clock.h"
#include "base/unicode.h"
#include "recordings/recordings_store.h"
#include "server/environment.h"
#include "server/request.h"
#include "store/paths.h"

namespace plappino::archive {
namespace {

using server::HttpMethod;

std::string argument(const CliContext& context, std::size_t index) {
  return index < context.args.size() ? context.args[index] : std::string();
}

ArchiveServer server_of(const CliContext& context) { return {context.client, context.install_store}; }

Result<Json> request(const CliContext& context, HttpMethod method, std::string_view path, const Json& body) {
  auto answer = server::api_request(*context.client, *context.install_store, method, path, body);
  if (!answer) return fail(server::error_text(answer.error()));
  return std::move(*answer);
}

Result<std::string> sign_in(const CliContext& context) {
  const Json login = PLAPPINO_TRY(request(context, HttpMethod::Post, "/v1/account/login",
                                          Json{{"email", argument(context, 1)}}));
  const std::string request_id = get_string(login, "requestId").value_or("");
  context.prompt("Code aus der Mail: ");
  const std::string line = PLAPPINO_TRY(context.read_line());
  PLAPPINO_TRY(request(context, HttpMethod::Post, "/v1/account/verify",
                       Json{{"code", trim_unicode(line)}, {"requestId", request_id}}));
  return std::string("angemeldet");
}

Result<std::string> status(const CliContext& context) {
  auto answer = server::api_request(*context.client, *context.install_store, HttpMethod::Get, "/v1/archive");
  if (!answer) return fail(server::error_text(answer.error()));
  const auto device = load_archive_settings(context.archive);
  const bool paired = device && load_team_key(context.archive.keychain, *device);
  return write_compact(*answer) + "\ngekoppelt: " + (paired ? "true" : "false");
}

Result<std::string> upload(const CliContext& context) {
  const UploadTarget target{.client = context.client, .install_store = context.install_store,
                            .archive = context.archive, .slack = context.slack, .log = context.log};
  const auto listed = recordings::list_recordings(context.data_dir / recordings::kFileDictationFolder);
  const PassResult result = upload_pass(target, listed);
  if (result.failure) return fail(*result.failure);
  return std::to_string(result.uploaded) + " hochgeladen";
}

// One line of standard input; the end of input is an empty line.
Result<std::string> read_stdin_line() {
  std::string line;
  char c = 0;
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got == 0 || (got == 1 && c == '\n')) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::system_category().message(errno));
    }
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!server::is_valid_utf8(line)) return fail("Die Eingabe ist kein gültiger UTF-8-Text.");
  return line;
}

void write_to(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

Result<std::string> run_archive_cli(const CliContext& context) {
  const std::string subcommand = argument(context, 0);
  const ArchiveServer server = server_of(context);
  if (subcommand == "anmelden") return sign_in(context);
  if (subcommand == "status") return status(context);
  if (subcommand == "einschalten")
    return "Wiederherstellungsschlüssel: " + PLAPPINO_TRY(enable_archive(server, context.archive, now_ms()));
  if (subcommand == "code") return "Code: " + PLAPPINO_TRY(create_pairing(server, context.archive));
  if (subcommand == "koppeln") {
    PLAPPINO_TRY(join_archive(server, context.archive, argument(context, 1), now_ms()));
    return std::string("gekoppelt");
  }
  if (subcommand == "hochladen") return upload(context);
  return fail(std::string(kArchiveUsage));
}

int archive_cli_main(std::vector<std::string> args) {
  const auto data_dir = store::data_dir();
  const auto install_store = store::cli_install_store(data_dir);
  const auto client = server::build_api_client(server::api_base());
  const CliContext context{
      .args = std::move(args),
      .client = &client,
      .install_store = &install_store,
      .archive = cli_archive_store(data_dir),
      .data_dir = data_dir,
      .prompt = [](std::string_view text) { write_to(stderr, text); },
      .read_line = read_stdin_line,
  };
  const auto result = run_archive_cli(context);
  if (!result) {
    write_to(stderr, "archiv: " + result.error() + "\n");
    return 1;
  }
  write_to(stdout, *result + "\n");
  return 0;
}

}  // namespace plappino::archive
