/*
 * Runs a private PulseAudio server in a temporary folder and controls it through command-line
 * tools. prepare() checks for the tools, makes the folder and points PULSE_SERVER at the socket;
 * launch() then starts the daemon, waits until it answers, sets the default devices and has
 * keep_short() attach silent players. PULSE_SERVER is set for the whole process, so two of these
 * servers must not live at once. Apart from the server, make_speech_wav() produces a spoken
 * recording of a chosen length.
 */
#include "support/pulse_daemon.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace plappino::test {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, so an error message can still be built when
// there is no log.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

SpawnOptions tool(std::vector<std::string> argv, Output out = Output::discard, Output err = Output::discard) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.out = out;
  options.err = err;
  return options;
}

// The name is passed as $0 instead of being pasted into the script, so the shell does not
// interpret its characters. A check that cannot be run counts as not found.
bool on_path(const std::string& program) {
  auto found = run_process(tool({"sh", "-c", "command -v \"$0\"", program}), 5000ms);
  return found && found->status.success();
}

}  // namespace

// If launch() fails, `d` is destroyed on the way out, which removes the folder and unsets
// PULSE_SERVER.
Result<std::unique_ptr<PulseDaemon>> PulseDaemon::start() {
  auto d = PLAPPINO_TRY(prepare());
  PLAPPINO_TRY(d->launch());
  return d;
}

Result<std::unique_ptr<PulseDaemon>> PulseDaemon::prepare() {
  for (const char* tool : {"pulseaudio", "pactl", "paplay"})
    if (!on_path(tool))
      return fail(std::string(tool) + " is not installed (Debian packages pulseaudio and pulseaudio-utils)");
  // mkdtemp writes the real name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/plappino-pulse-XXXXXX";
  if (!mkdtemp(tmpl)) return fail("no temporary folder for the sound server");
  std::unique_ptr<PulseDaemon> d(new PulseDaemon);
  d->folder_ = tmpl;
  for (const char* sub : {"run", "home", "state"}) std::filesystem::create_directories(d->folder_ / sub);
  d->server_ = "unix:" + (d->folder_ / "run" / "native").string();
  // Set before the daemon exists: pactl and the other tools started later find the socket through
  // this variable.
  setenv("PULSE_SERVER", d->server_.c_str(), 1);
  return d;
}

Result<void> PulseDaemon::launch() {
  const auto socket = folder_ / "run" / "native";
  const std::string log = (folder_ / "daemon.log").string();
  SpawnOptions options;
  // With "-n" the daemon skips its default start-up script, so the devices come from the modules
  // listed here. Sound played into mic_feed comes out of that sink's monitor, which virtual_mic
  // offers as a mono microphone.
  options.argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--realtime=no", "--high-priority=no", "--log-target=file:" + log, "--log-level=notice",
                  "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(),
                  "-L", "module-null-sink sink_name=plappino_out rate=48000 sink_properties=device.description=Testausgabe",
                  "-L", "module-null-sink sink_name=mic_feed rate=48000 sink_properties=device.description=Mikrofonspeisung",
                  "-L", "module-remap-source source_name=virtual_mic master=mic_feed.monitor channels=1 "
                        "channel_map=mono rate=48000 source_properties=device.description=Testmikrofon"};
  // A home and runtime folder of its own, and no session bus to look for.
  options.env = std::vector<std::string>{"HOME=" + (folder_ / "home").string(),
                                         "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                                         "XDG_CONFIG_HOME=" + (folder_ / "home").string(),
                                         "XDG_STATE_HOME=" + (folder_ / "state").string(),
                                         std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  auto child = Child::start(options);
  if (!child) return fail("pulseaudio does not start: " + child.error());
  daemon_ = std::move(*child);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    // Looked at before pactl is asked, so a daemon that dies at once is reported with its log
    // instead of after the full wait.
    if (auto ended = daemon_->wait_for(0ms)) {
      daemon_.reset();
      return fail("pulseaudio ended at its start: " + read_file(log));
    }
    if (run({"pactl", "info"})) break;
    if (std::chrono::steady_clock::now() > deadline) return fail("pulseaudio does not answer: " + read_file(log));
    std::this_thread::sleep_for(50ms);
  }
  PLAPPINO_TRY(run({"pactl", "set-default-sink", "plappino_out"}));
  PLAPPINO_TRY(run({"pactl", "set-default-source", "virtual_mic"}));
  return keep_short({"plappino_out", "mic_feed"});
}

// A null output renders up to 2 s ahead while nothing asks for less, and
// sound played to it then comes out that late; a sound card keeps a short
// buffer. A silent stream with a short buffer on each null output keeps
// them short; the block rendered before it attached has to pass first.
Result<void> PulseDaemon::keep_short(const std::vector<std::string>& sinks) {
  for (const std::string& sink : sinks) {
    SpawnOptions silence = tool({"pacat", "--playback", "--raw", "--latency-msec=10", "--device=" + sink});
    // Zero bytes are silence in raw samples, and /dev/zero never runs out, so the stream does not
    // end by itself.
    silence.input_path = "/dev/zero";
    auto child = Child::start(silence);
    if (!child) return fail("pacat does not start: " + child.error());
    keepers_.push_back(std::move(*child));
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    auto inputs = run({"pactl", "list", "sink-inputs"});
    if (!inputs) return fail(inputs.error());
    std::istringstream lines(*inputs);
    // Counted afresh on each round, since the latencies fall only after the blocks already
    // rendered have played.
    int short_ones = 0;
    for (std::string line; std::getline(lines, line);) {
      // The leading space in the format skips the indentation. A line with 12000 usec counts as
      // short, one with 1900000 does not.
      long usec = 0;
      if (std::sscanf(line.c_str(), " Sink Latency: %ld usec", &usec) == 1 && usec < 50000) ++short_ones;
    }
    // Compared with all keepers, not just those for `sinks`: after launch() has attached two,
    // adding a microphone waits for three short streams.
    if (short_ones >= int(keepers_.size())) return {};
    if (std::chrono::steady_clock::now() > deadline) return fail("the null outputs keep a long buffer: " + *inputs);
    std::this_thread::sleep_for(100ms);
  }
}

// Sound for the new microphone has to be played into "<name>_feed". The result is the index pactl
// prints for the source's module; the feed's own index is not returned.
Result<std::string> PulseDaemon::add_microphone(const std::string& name, const std::string& description) {
  PLAPPINO_TRY(run({"pactl", "load-module", "module-null-sink", "sink_name=" + name + "_feed", "rate=48000"}));
  std::string module = PLAPPINO_TRY(run({"pactl", "load-module", "module-remap-source", "source_name=" + name,
                                         "master=" + name + "_feed.monitor", "channels=1", "channel_map=mono",
                                         "rate=48000", "source_properties=device.description=" + description}));
  // Cuts the line end after the index: "24\n" becomes "24". Without any other character, npos + 1
  // wraps to 0 and the text becomes empty.
  module.erase(module.find_last_not_of('\n') + 1);
  PLAPPINO_TRY(keep_short({name + "_feed"}));
  return module;
}

// The silent players go first, as they are clients of the daemon. The daemon then has 3 s to leave
// after SIGTERM before it is killed, and the folder with its socket and log is removed last.
PulseDaemon::~PulseDaemon() {
  keepers_.clear();
  if (daemon_) {
    daemon_->kill(SIGTERM);
    if (!daemon_->wait_for(3000ms)) daemon_->kill();
    daemon_.reset();
  }
  unsetenv("PULSE_SERVER");
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// The program's name is copied first because `argv` is moved away before an error message may need
// it.
Result<std::string> PulseDaemon::run(std::vector<std::string> argv) const {
  const std::string shown = argv.empty() ? "" : argv[0];
  auto done = run_process(tool(std::move(argv), Output::capture, Output::capture), 60000ms);
  if (!done) return fail(done.error());
  if (!done->status.success()) return fail(shown + " failed: " + done->err);
  return done->out;
}

Result<Child> PulseDaemon::start_tool(std::vector<std::string> argv, Output out) const {
  return Child::start(tool(std::move(argv), out));
}

// Ends the daemon without the SIGTERM step and waits until it is gone. The folder and PULSE_SERVER
// stay, so later clients still look for the dead server. A second call does nothing, and the
// destructor then has only the rest to clear.
void PulseDaemon::kill() {
  if (!daemon_) return;
  daemon_->kill();
  daemon_->wait();
  daemon_.reset();
  keepers_.clear();
}

Result<std::filesystem::path> make_speech_wav(const std::filesystem::path& folder, double seconds) {
  for (const char* tool : {"espeak-ng", "sox"})
    if (!on_path(tool)) return fail(std::string(tool) + " is not installed (Debian packages espeak-ng and sox)");
  const auto spoken = folder / "spoken.wav";
  const auto out = folder / "speech.wav";
  const std::string text =
      "Guten Morgen. Ich diktiere jetzt einen längeren Text, damit die Aufnahme etwas zu tun hat. "
      "Das Wetter in Hamburg ist heute grau, aber am Nachmittag soll die Sonne herauskommen. "
      "Bitte schick mir bis Freitag die Zahlen für das dritte Quartal und die Liste der offenen Punkte. "
      "Wir treffen uns danach im großen Besprechungsraum im zweiten Stock. "
      "Vergiss nicht, die Unterlagen für den Kunden auszudrucken und mitzubringen.";
  auto speak =
      run_process(tool({"espeak-ng", "-v", "de", "-s", "150", "-w", spoken.string(), text}, Output::discard, Output::capture),
                  60000ms);
  if (!speak || !speak->status.success()) return fail("espeak-ng failed");
  const std::string length = std::to_string(seconds);
  // Adds `seconds` of silence at the end, then cuts to `seconds`, so the length is right whether
  // the speech is shorter or longer. For 30 s, 20 s of speech grows to 50 s and is cut to 30 s;
  // for 5 s, it grows to 25 s and is cut to 5 s.
  auto shape = run_process(tool({"sox", spoken.string(), "-r", "48000", "-c", "1", "-b", "16", out.string(), "pad",
                                 "0", length, "trim", "0", length},
                                Output::discard, Output::capture),
                           60000ms);
  if (!shape || !shape->status.success()) return fail("sox failed: " + (shape ? shape->err : shape.error()));
  return out;
}

}  // namespace plappino::test
