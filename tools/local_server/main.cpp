// local_server --state <folder> [--port <port>]
// Runs the local stand-in of the maker's server on 127.0.0.1 until SIGINT
// or SIGTERM. Its base address is the first line on standard output; what
// it would mail (sign-in codes) goes to standard error.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "local_server/local_server.h"

namespace {

using namespace plappino;

struct Arguments {
  int port = 0;
  std::string state;
};

std::optional<Arguments> read_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--state") {
      args.state = value;
    } else if (name == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) return std::nullopt;
      args.port = static_cast<int>(port);
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || args.state.empty()) return std::nullopt;
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = read_arguments(argc, argv);
  if (!args) {
    std::fputs("Aufruf: local_server --state <Ordner> [--port <Port>]\n", stderr);
    return 2;
  }
  // Blocked before the server's threads start, so only sigwait sees them.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  auto server = local_server::LocalServer::start(
      {.port = args->port, .state_folder = args->state, .mail = [](const std::string& email, const std::string& code) {
         std::fprintf(stderr, "Anmeldecode für %s: %s\n", email.c_str(), code.c_str());
       }});
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*server)->base().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "Stand-in des Servers auf %s, Zustand in %s. Er erkennt keine Sprache.\n",
               (*server)->base().c_str(), args->state.c_str());

  int signal = 0;
  sigwait(&ending, &signal);
  return 0;
}
