#include "recordings/file_dictation.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "audio/fd.h"
#include "audio/high_pass.h"
#include "audio/levels.h"
#include "audio/meeting_mixer.h"
#include "audio/segment_writer.h"
#include "audio/wav.h"
#include "base/clock.h"
#include "base/unicode.h"
#include "recordings/dictation_tone.h"
#include "recordings/meeting_text.h"
#include "recordings/paste.h"
#include "recordings/queue.h"
#include "recordings/recordings_store.h"
#include "recordings/speakers.h"
#include "recordings/text_cleanup.h"
#include "recordings/upload_errors.h"
#include "server/api_client.h"
#include "server/me.h"
#include "server/swiss.h"
#include "store/civil_date.h"
#include "store/history.h"
#include "store/own_words.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/server_choice.h"
#include "store/settings.h"

namespace plappino::recordings {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kGateWindow = 1600;  // 100 ms at 16 kHz

// Lines carry the server's text: none of its control characters may reach
// the terminal, where they would move the cursor, ring or rewrite the screen.
void print_line(std::FILE* stream, const std::string& line) {
  const std::string shown = printable_text(line);
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// An unset variable, or one that is not valid text, counts as unset.
std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (to_utf8(to_u32(text)) != text) return std::nullopt;
  return text;
}

std::vector<std::string> words_of(std::string_view fixups) {
  std::vector<store::OwnWordPair> pairs;
  for (FixupRule& rule : parse_fixups(fixups)) pairs.push_back({std::move(rule.wrong), std::move(rule.right)});
  return store::collect_dictation_words(pairs);
}

// Always a decimal point, whatever the locale says.
std::string two_decimals(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0,
                                       std::chars_format::fixed, 2);
  return ec == std::errc{} ? std::string(buffer, end) : "0.00";
}

Result<void> store_audio(const fs::path& folder, const std::vector<std::vector<float>>& channels,
                         const std::vector<float>& samples, bool meeting) {
  if (meeting && channels.size() == 2) {
    audio::LevelsWriter levels = audio::create_levels_file(folder);
    audio::write_levels(levels, channels[0], channels[1]);
  }
  auto writer = audio::open_segment_writer(folder);
  if (!writer) return fail(writer.error());
  if (auto written = audio::write_segment_samples(*writer, samples); !written) return fail(written.error());
  if (auto finished = audio::finish_segments(std::move(*writer)); !finished) return fail(finished.error());
  return {};
}

int print_meeting(const fs::path& folder, const Meta& meta, std::FILE* out, std::FILE* err) {
  const SpeakerNames names = load_speaker_names(folder);
  print_line(out, minutes_markdown(meta, names, store::format_date(meta.created_at)));
  print_line(err, "ich: " + meta.me.value_or("-"));
  if (meta.summary)
    for (const NameHint& hint : meta.summary->names)
      print_line(err, "vorschlag: " + hint.speaker + " = " + hint.name + " (" + two_decimals(hint.confidence) + ")");
  return kFileDone;
}

int finish_dictation(const Meta& meta, const store::Settings& settings, const fs::path& data, bool paste,
                     std::FILE* out, std::FILE* err) {
  const std::string text = meta.text.value_or("");
  if (settings.history && !text.empty())
    (void)store::add_history_entry(data, text, meta.original, now_ms());
  if (paste) {
    // No main loop here: the calling thread looks the key codes up itself.
    (void)paste_text(text, true, PasteEnv{});
  }
  print_line(out, text);
  if (meta.original) print_line(err, "(umgeschrieben; original: " + *meta.original + ")");
  return kFileDone;
}

}  // namespace

std::vector<float> prepare_file_audio(const std::vector<std::vector<float>>& channels, bool meeting) {
  if (meeting && channels.size() == 2) {
    audio::MeetingMixer mixer;
    return audio::mix_meeting_audio(mixer, channels[0], std::span<const float>(channels[1])).output;
  }
  std::vector<float> mono = audio::average_channels(channels, static_cast<float>(channels.size()));
  if (meeting) {
    audio::MeetingMixer mixer;
    return audio::mix_meeting_audio(mixer, std::move(mono), std::nullopt).output;
  }
  audio::HighPass high_pass;
  high_pass.filter(mono);
  return mono;
}

bool passes_file_gate(std::span<const float> samples) {
  if (samples.size() < 8000) return false;  // under 0.5 s
  std::size_t speech_windows = 0;
  for (std::size_t start = 0; start < samples.size(); start += kGateWindow) {
    const std::span<const float> window = samples.subspan(start, std::min(kGateWindow, samples.size() - start));
    double sum = 0.0;
    for (const float s : window) sum += static_cast<double>(s) * s;
    const double mean_square = sum / static_cast<double>(window.size());
    if (10.0 * std::log10(std::max(mean_square, 1e-12)) >= -42.0) ++speech_windows;
  }
  return speech_windows >= 3;  // 0.3 s of speech
}

std::optional<ContextFile> context_from_environment(std::string_view tone_setting) {
  const auto field = environment_text("VOXHAFEN_TEST_FIELD");
  if (!field) return std::nullopt;
  ContextFile context;
  context.field = *field;
  if (const auto material = environment_text("VOXHAFEN_TEST_MATERIAL")) context.material = truncate_text(*material);
  context.formulate = environment_text("VOXHAFEN_TEST_FORMULATE") == "1";
  context.tone = dictation_tone(tone_setting, *field);
  return context;
}

int dictate_file(const FileDictationOptions& options, const QuotaHandler& on_quota, std::FILE* out,
                 std::FILE* err) {
  const fs::path data = store::data_dir();
  const store::StoreDescriptor install = store::cli_install_store(data);
  const std::string base = server::api_base();
  const server::ApiClient client = server::build_api_client(base);
  const store::Settings settings = store::load_settings(data);

  const auto bytes = audio::read_file_bytes(options.path);
  if (!bytes) return print_line(err, "datei: " + bytes.error()), kFileUnusable;
  const auto channels = audio::read_wav(*bytes);
  if (!channels) return print_line(err, "datei: " + channels.error()), kFileUnusable;

  const std::vector<float> samples = prepare_file_audio(*channels, options.meeting);
  if (!passes_file_gate(samples)) return print_line(err, "stille oder zu kurz, nicht gesendet"), kFileRejectedOrFailed;

  const std::optional<ContextFile> context = context_from_environment(settings.tone);
  // Registers this installation when needed and refreshes the Swiss address
  // and the team's snippets; the run goes on whatever it answers.
  (void)server::fetch_me(client, install);

  Meta meta;
  meta.created_at = now_ms();
  meta.ended_at = now_ms();
  meta.id = new_recording_id(meta.created_at);
  meta.kind = options.meeting ? RecordingKind::meeting : RecordingKind::dictation;
  meta.state = RecordingState::pending;
  meta.language = settings.language;
  meta.smooth = settings.smooth;
  meta.words = words_of(settings.fixups);
  if (!options.meeting) meta.domains = settings.domains;
  meta.context = context;
  meta.node = store::server_base(base, install, server::detect_swiss_region(), settings.swiss);

  const fs::path folder = data / "recordings-datei" / meta.id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return print_line(err, "speichern: " + ec.message()), kFileUnusable;
  if (auto written = write_meta(folder, meta); !written) return print_line(err, "speichern: " + written.error()), kFileUnusable;
  if (auto stored = store_audio(folder, *channels, samples, options.meeting); !stored)
    return print_line(err, "speichern: " + stored.error()), kFileUnusable;

  ServerTranscriber transcriber(TranscriberSetup{settings, std::nullopt, data, on_quota, {}}, client, install);
  if (auto result = process_queue(folder, transcriber); !result)
    return print_line(err, "fehler: " + upload_error_text(result.error()) + " (aufnahme bleibt in " + folder.string() + ")"),
           kFileRejectedOrFailed;

  const Meta done = read_meta(folder).value_or(Meta{});
  if (options.meeting) return print_meeting(folder, done, out, err);
  return finish_dictation(done, settings, data, options.paste, out, err);
}

}  // namespace plappino::recordings
