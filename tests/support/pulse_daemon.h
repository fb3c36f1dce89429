#pragma once
// A private PulseAudio daemon for the tests and benchmarks that need a real
// sound server. It runs from a runtime folder of its own (no system service,
// no session bus) with:
//   - "plappino_out" ("Testausgabe"), a null output: the default output;
//   - "mic_feed", a null output whose sound the virtual microphone records;
//   - "virtual_mic" ("Testmikrofon"), mono at 48 kHz: the default input.
// The process's PULSE_SERVER points at it while it runs, so the program's
// sound backend and the command-line tools started through it find it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/subprocess.h"

namespace plappino::test {

class PulseDaemon {
 public:
  // Starts the daemon and waits until it answers; the reason in plain words
  // when it cannot run on this machine.
  static Result<std::unique_ptr<PulseDaemon>> start();
  // A daemon not running yet: PULSE_SERVER already points where it will
  // answer once `launch` starts it, as a login's sound server that comes up
  // after the programs of its autostart.
  static Result<std::unique_ptr<PulseDaemon>> prepare();
  // Starts the prepared daemon and waits until it answers.
  Result<void> launch();
  // Stops the daemon (when still running) and removes its folder.
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // Runs a command-line tool (pactl, paplay, ...) against the daemon and
  // gives its standard output.
  Result<std::string> run(std::vector<std::string> argv) const;
  // Starts a tool against the daemon without waiting for it.
  Result<Child> start_tool(std::vector<std::string> argv, Output out = Output::discard) const;
  // Plugs in a microphone `name` that records what is played into the null
  // output `<name>_feed`; gives the index of its module, which unplugs it
  // when unloaded.
  Result<std::string> add_microphone(const std::string& name, const std::string& description);
  // Ends the daemon at once, as a crash would.
  void kill();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  PulseDaemon() = default;
  Result<void> keep_short(const std::vector<std::string>& sinks);

  std::filesystem::path folder_;
  std::string server_;
  std::optional<Child> daemon_;
  std::vector<Child> keepers_;  // silent streams with short buffers
};

// A mono 16-bit WAV at 48 kHz of `seconds` of German speech (espeak-ng,
// brought to length with sox); the reason when the tools are missing.
Result<std::filesystem::path> make_speech_wav(const std::filesystem::path& folder, double seconds);

}  // namespace plappino::test
