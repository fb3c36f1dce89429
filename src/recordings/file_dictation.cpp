#include "recordings/file_dictation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "audio/levels.h"
#include "audio/segment_writer.h"
#include "audio/wav_stream.h"
#include "base/clock.h"
#include "base/disk_full.h"
#include "base/unicode.h"
#include "recordings/dictation_tone.h"
#include "recordings/meeting_text.h"
#include "recordings/owed_history.h"
#include "recordings/paste.h"
#include "recordings/queue.h"
#include "recordings/recordings_store.h"
#include "recordings/speakers.h"
#include "recordings/text_cleanup.h"
#include "recordings/unsaved_meta.h"
#include "recordings/upload_errors.h"
#include "server/api_client.h"
#include "server/me.h"
#include "server/swiss.h"
#include "store/civil_date.h"
#include "store/own_words.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/server_choice.h"
#include "store/settings.h"

namespace plappino::recordings {
namespace {

namespace fs = std::filesystem;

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

// Frames of the file in one piece.
std::uint64_t piece_frames(const audio::WavStream& file) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(file.rate() * kFilePieceSeconds));
}

// Reads the file piece by piece, each prepared as a live recording would
// hold it; `use` gets the raw piece and the prepared samples.
template <class Use>
Result<void> each_prepared_piece(const fs::path& path, bool meeting, Use&& use) {
  auto file = PLAPPINO_TRY(audio::WavStream::open(path));
  FileAudioPreparer preparer(meeting, file.channels());
  while (!file.done()) {
    const auto piece = PLAPPINO_TRY(file.next(piece_frames(file)));
    PLAPPINO_TRY(use(piece, preparer.prepare(piece)));
  }
  return {};
}

Result<bool> passes_gate(const fs::path& path, bool meeting) {
  FileGate gate;
  PLAPPINO_TRY(each_prepared_piece(path, meeting, [&](const auto&, const std::vector<float>& samples) -> Result<void> {
    gate.add(samples);
    return {};
  }));
  return gate.passes();
}

// The segments (and for a two-channel meeting the level track, from the raw
// channels) of the file, cut exactly as during a live recording.
Result<void> store_audio(const fs::path& path, const fs::path& folder, bool meeting) {
  auto writer = PLAPPINO_TRY(audio::open_segment_writer(folder));
  // A dictation is uploaded whole, as one AAC made while it is stored.
  if (!meeting) audio::encode_whole_capture(writer);
  std::optional<audio::LevelsWriter> levels;
  auto stored = each_prepared_piece(
      path, meeting, [&](const std::vector<std::vector<float>>& piece, const std::vector<float>& samples) -> Result<void> {
        if (meeting && piece.size() == 2) {
          if (!levels) levels = audio::create_levels_file(folder);
          audio::write_levels(*levels, piece[0], piece[1]);
        }
        PLAPPINO_TRY(audio::write_segment_samples(writer, samples));
        return {};
      });
  PLAPPINO_TRY(stored);
  PLAPPINO_TRY(audio::finish_segments(std::move(writer)));
  return {};
}

// The recording could not be stored whole: nothing of it is sent, and its
// folder, which no later run looks at, goes rather than stay behind empty
// or half written.
int storing_failed(const fs::path& folder, std::string_view system_text, std::FILE* err) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  print_line(err, "speichern: " + file_error_text(system_text, kNotStoredText));
  return kFileUnusable;
}

int print_meeting(const fs::path& folder, const Meta& meta, std::FILE* out, std::FILE* err) {
  const auto names = read_speaker_names(folder);
  if (!names) return print_line(err, "protokoll: " + names.error()), kFileRejectedOrFailed;
  print_line(out, minutes_markdown(meta, *names, store::format_date(meta.created_at)));
  // The own voice is told by the level track, which only a file with the
  // computer's sound beside the microphone has: without one the line could
  // never name anyone.
  if (meta.me || !audio::read_levels(folder).empty()) print_line(err, "ich: " + meta.me.value_or("-"));
  if (meta.summary)
    for (const NameHint& hint : meta.summary->names)
      print_line(err, "vorschlag: " + hint.speaker + " = " + hint.name + " (" + two_decimals(hint.confidence) + ")");
  return kFileDone;
}

// Says on standard error what became of a paste other than its success.
void paste_on_desktop(const std::string& text, const DesktopPaste& paste, std::FILE* err) {
  const auto pasted = paste(text);
  if (!pasted) print_line(err, std::string(kPasteNeedsDesktopText) + " " + pasted.error().why);
  else if (!*pasted) print_line(err, "einfügen: " + pasted->error());
  else if ((*pasted)->left_on_clipboard)
    print_line(err, "einfügen: " + (*pasted)->not_typed_because + "; der Text steht hier und in der Zwischenablage");
  else if (!(*pasted)->previous_lost.empty()) print_line(err, "einfügen: " + std::string((*pasted)->previous_lost));
}

int finish_dictation(const fs::path& folder, const Meta& meta, const store::SettingsInForce& in_force,
                     const fs::path& data, const DesktopPaste& paste, std::FILE* out, std::FILE* err) {
  const std::string text = meta.text.value_or("");
  // An entry the history does not take is owed by the record, as in the
  // application, whose worker adds it once the history takes it; so is one
  // while the settings stand in, added or dropped once they are known.
  if (in_force.stand_in && !text.empty()) {
    owe_history_entry(folder, now_ms());
  } else if (in_force.settings.history && !text.empty()) {
    if (const auto added = add_history_entry_or_owe(data, folder, text, meta.original, now_ms(), HistoryPlace::front);
        !added)
      print_line(err, "Der Text ist nicht im Verlauf gespeichert" + why_not_in_history(added.error()));
  }
  if (paste) paste_on_desktop(text, paste, err);
  print_line(out, text);
  if (meta.original) print_line(err, "(umgeschrieben; original: " + *meta.original + ")");
  return kFileDone;
}

}  // namespace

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
  const auto stored = store::read_settings_or_why(data);
  const store::SettingsInForce in_force{stored.value_or(store::default_settings()), !stored};
  if (!stored) print_line(err, stored.error() + " Es gelten die Standardwerte.");
  const store::Settings& settings = in_force.settings;
  const DesktopPaste paste = options.paste && !options.meeting && options.start_paste_on_desktop
                                 ? options.start_paste_on_desktop()
                                 : DesktopPaste{};

  // The file is read twice, piece by piece: once for the gate, which decides
  // before anything is stored, and once to store it.
  const auto passes = passes_gate(options.path, options.meeting);
  if (!passes) return print_line(err, "datei: " + passes.error()), kFileUnusable;
  if (!*passes) return print_line(err, "stille oder zu kurz, nicht gesendet"), kFileRejectedOrFailed;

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

  const fs::path folder = data / kFileDictationFolder / meta.id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return storing_failed(folder, ec.message(), err);
  if (auto written = write_meta(folder, meta); !written) return storing_failed(folder, written.error(), err);
  if (auto stored = store_audio(options.path, folder, options.meeting); !stored)
    return storing_failed(folder, stored.error(), err);

  ServerTranscriber transcriber(TranscriberSetup{settings, std::nullopt, data, on_quota, {}}, client, install);
  const auto processed = process_queue(folder, transcriber);
  // An answer the disk had no room to record is paid for all the same: its
  // text is printed before the run ends and what was kept ends with it.
  const auto unsaved = unsaved_meta(folder);
  const bool answered_unsaved = unsaved && unsaved->state == RecordingState::done;
  if (!processed && !answered_unsaved)
    return print_line(err, "fehler: " + upload_error_text(processed.error()) + " (aufnahme bleibt in " + folder.string() + ")"),
           kFileRejectedOrFailed;
  if (answered_unsaved) print_line(err, "speichern: " + std::string(server::kSaveFailedText) + " Der Text steht nur hier.");

  const Meta done = current_meta(folder).value_or(Meta{});
  if (options.meeting) return print_meeting(folder, done, out, err);
  return finish_dictation(folder, done, in_force, data, paste, out, err);
}

}  // namespace plappino::recordings
