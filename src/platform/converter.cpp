#include "platform/converter.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/subprocess.h"

namespace plappino::platform {

namespace {

struct Conversion {
  std::vector<std::string> output_options;  // ffmpeg options for the output
  std::string input;
  std::string output;
};

// Maps the two argument lists of the original converter onto ffmpeg; any
// other list is refused.
std::optional<Conversion> parse_args(const std::vector<std::string>& args) {
  if (args.size() != 8) return std::nullopt;
  const std::vector<std::string> options(args.begin(), args.begin() + 6);
  Conversion c{{}, args[6], args[7]};
  if (options == std::vector<std::string>{"-f", "m4af", "-d", "aac", "-b", "32000"}) {
    c.output_options = {"-vn", "-c:a", "aac", "-b:a", "32000", "-f", "ipod"};
  } else if (options == std::vector<std::string>{"-f", "WAVE", "-d", "LEI16@16000", "-c", "1"}) {
    c.output_options = {"-vn",      "-ac", "1", "-ar",       "16000",     "-c:a", "pcm_s16le",
                        "-bitexact", "-map_metadata", "-1", "-f", "wav"};
  } else {
    return std::nullopt;
  }
  return c;
}

Result<int> run_ffmpeg(const std::vector<std::string>& args) {
  const auto conversion = parse_args(args);
  if (!conversion) return fail("Unbekannter Auftrag für die Audio-Umwandlung.");

  SpawnOptions options;
  options.argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "quiet", "-y",
                  "-i",     conversion->input};
  options.argv.insert(options.argv.end(), conversion->output_options.begin(),
                      conversion->output_options.end());
  options.argv.push_back(conversion->output);

  const auto run = run_process(options);
  const int status = !run ? -1 : run->status.code.value_or(-1);
  if (status != 0) {
    // A failed conversion leaves no half-written output behind.
    std::error_code ignored;
    std::filesystem::remove(conversion->output, ignored);
  }
  if (!run) return fail(run.error());
  return status;
}

std::mutex& backend_mutex() {
  static auto& m = *new std::mutex;
  return m;
}

ConverterBackend& backend_slot() {
  static auto& slot = *new ConverterBackend;
  return slot;
}

}  // namespace

void set_converter_backend(ConverterBackend backend) {
  std::scoped_lock lock(backend_mutex());
  backend_slot() = std::move(backend);
}

Result<int> run_afconvert(const std::vector<std::string>& args) {
  ConverterBackend backend;
  {
    std::scoped_lock lock(backend_mutex());
    backend = backend_slot();
  }
  return backend ? backend(args) : run_ffmpeg(args);
}

}  // namespace plappino::platform
