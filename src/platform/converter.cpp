#include "platform/converter.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>

#include "base/subprocess.h"

namespace plappino::platform {

namespace {

struct Conversion {
  std::vector<std::string> output_options;  // ffmpeg options for the output
  std::string input;
  std::string output;
  bool decode = false;
};

constexpr auto kProbeLimit = std::chrono::seconds(30);

// The number of samples the input's first audio track really holds, from its
// container: an AAC decoder gives whole frames of 1,024 samples, so without
// this every decoded file would end in up to 1,023 samples of padding.
std::optional<std::uint64_t> track_samples(const std::string& input) {
  SpawnOptions probe;
  probe.argv = {"ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries",
                "stream=duration_ts,time_base,sample_rate", "-of", "default=noprint_wrappers=1", input};
  probe.out = Output::capture;
  const auto run = run_process(probe, kProbeLimit);
  if (!run || !run->status.success()) return std::nullopt;
  std::uint64_t duration = 0, rate = 0, base_num = 0, base_den = 0;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream value(line.substr(line.find('=') + 1));
    if (line.starts_with("duration_ts=")) value >> duration;
    else if (line.starts_with("sample_rate=")) value >> rate;
    else if (line.starts_with("time_base=")) {
      char slash = 0;
      value >> base_num >> slash >> base_den;
    }
  }
  if (duration == 0 || rate == 0 || base_num == 0 || base_den == 0) return std::nullopt;
  // duration · num / den seconds at `rate` samples a second.
  const double samples = std::round(static_cast<double>(duration) * static_cast<double>(base_num) /
                                    static_cast<double>(base_den) * static_cast<double>(rate));
  if (!(samples >= 1.0 && samples <= std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  return static_cast<std::uint64_t>(samples);
}

// Maps the two argument lists of the original converter onto ffmpeg; any
// other list is refused.
std::optional<Conversion> parse_args(const std::vector<std::string>& args) {
  if (args.size() != 8) return std::nullopt;
  const std::vector<std::string> options(args.begin(), args.begin() + 6);
  Conversion c{{}, args[6], args[7]};
  if (options == std::vector<std::string>{"-f", "m4af", "-d", "aac", "-b", "32000"}) {
    // The movie's time scale is the segments' rate, so the container notes
    // the track's length to the sample (the default counts milliseconds).
    c.output_options = {"-vn", "-c:a", "aac", "-b:a", "32000", "-movie_timescale", "16000", "-f", "ipod"};
  } else if (options == std::vector<std::string>{"-f", "WAVE", "-d", "LEI16@16000", "-c", "1"}) {
    c.output_options = {"-vn",      "-ac", "1", "-ar",       "16000",     "-c:a", "pcm_s16le",
                        "-bitexact", "-map_metadata", "-1", "-f", "wav"};
    c.decode = true;
  } else {
    return std::nullopt;
  }
  return c;
}

Result<int> run_ffmpeg(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  const auto conversion = parse_args(args);
  if (!conversion) return fail("Unbekannter Auftrag für die Audio-Umwandlung.");

  SpawnOptions options;
  options.argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "quiet", "-y",
                  "-i",     conversion->input};
  if (conversion->decode) {
    if (const auto samples = track_samples(conversion->input))
      options.argv.insert(options.argv.end(), {"-af", "atrim=end_sample=" + std::to_string(*samples)});
  }
  options.argv.insert(options.argv.end(), conversion->output_options.begin(),
                      conversion->output_options.end());
  options.argv.push_back(conversion->output);

  const auto run = run_process(options, limit);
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

Result<int> run_afconvert(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  ConverterBackend backend;
  {
    std::scoped_lock lock(backend_mutex());
    backend = backend_slot();
  }
  return backend ? backend(args) : run_ffmpeg(args, limit);
}

}  // namespace plappino::platform
