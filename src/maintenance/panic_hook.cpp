// The crash hook: panics of guarded threads and tasks and std::terminate
// arrive through the panic handler (ordinary code may run there); fatal
// signals through the signal writer, which only touches memory set aside
// at installation.
#include <array>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/crash_hook.h"
#include "base/guarded.h"
#include "maintenance/crash_frames.h"
#include "maintenance/crash_report.h"

namespace plappino::maintenance {

namespace cf = crash_frames;

namespace {

struct HookState {
  std::mutex m;
  std::filesystem::path data_dir;
  std::string os_version;
  PanicHandler previous = nullptr;
  // Two panics at once write one after the other, so the later is the
  // record that stays.
  std::mutex writing;
};
HookState& hook_state() {
  static HookState& s = *new HookState;
  return s;
}

void on_panic(const PanicInfo& info) {
  auto& s = hook_state();
  std::filesystem::path data_dir;
  std::string version;
  PanicHandler previous;
  {
    std::lock_guard lock(s.m);
    data_dir = s.data_dir;
    version = s.os_version;
    previous = s.previous;
  }
  StackTrace here;
  if (info.stack == nullptr) here = StackTrace::capture();
  std::string backtrace = render_backtrace(info.stack != nullptr ? *info.stack : here);
  std::optional<PanicPlace> place;
  if (info.location) place = PanicPlace{info.location->file_name(), info.location->line()};
  Report report = panic_report(version, panic_frames(place, backtrace));
  {
    std::lock_guard lock(s.writing);
    // A failure to write is ignored: the default report still follows.
    (void)write_crash_file(data_dir, report);
  }
  if (previous != nullptr) previous(info);
}

// Everything the signal writer uses, fixed before any crash: a signal
// handler may not allocate, take locks or make a clock of its own.
struct SignalState {
  const Clock* clock = nullptr;
  // Never the temporary of an ordinary write, which may be under way on
  // another thread when the signal comes.
  std::array<char, 4096> tmp_path{};
  std::array<char, 4096> final_path{};
  std::array<char, 256> os_version{};
  std::size_t os_version_size = 0;
  std::array<char, StackTrace::kCapacity * 520> backtrace{};
  cf::BacktraceWalk walk;
  std::array<const cf::WalkedFrame*, kMaxFrames> frames{};
  std::array<char, 64 * 1024> json{};
};
SignalState& signal_state() {
  static SignalState& s = *new SignalState;
  return s;
}

// now_secs() of the clock fixed at installation.
std::uint64_t wall_secs(const Clock& clock) noexcept {
  const std::int64_t ms = clock.wall_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms) / 1000;
}

class FixedSink final : public ByteSink {
 public:
  explicit FixedSink(std::span<char> buf) : buf_(buf) {}
  bool write(std::string_view bytes) override {
    if (bytes.size() > buf_.size() - size_) return false;
    std::memcpy(buf_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
  }
  std::string_view text() const { return {buf_.data(), size_}; }

 private:
  std::span<char> buf_;
  std::size_t size_ = 0;
};

void on_fatal_signal(int, const StackTrace& stack) noexcept {
  auto& s = signal_state();
  if (s.final_path[0] == '\0') return;
  std::size_t n = render_backtrace(stack, s.backtrace);
  s.walk.reset();
  s.walk.feed(std::string_view(s.backtrace.data(), n));
  std::size_t count = 0;
  s.walk.for_each_frame([&](const cf::WalkedFrame& f) {
    if (count < s.frames.size()) s.frames[count++] = &f;
  });
  cf::ReportHeadView head{kReportPlatform, "app", kReportAppVersion,
                          std::string_view(s.os_version.data(), s.os_version_size),
                          "computer", "panic", std::nullopt, wall_secs(*s.clock)};
  FixedSink sink(s.json);
  bool ok = cf::write_report(sink, head, count, [&](std::size_t i) {
    const cf::WalkedFrame& f = *s.frames[i];
    return cf::FrameView{f.module.view(), f.function.view(), f.file.view(), f.line};
  });
  write_file_via_rename(s.tmp_path.data(), s.final_path.data(), ok ? sink.text() : std::string_view());
}

// Copies `text` into `out` when it fits, leaving room for the final zero.
bool copy_fixed(std::string_view text, std::span<char> out) {
  if (text.size() >= out.size()) return false;
  std::memcpy(out.data(), text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

}  // namespace

void install_panic_hook(const std::filesystem::path& data_dir, const std::string& os_version) {
  auto& s = hook_state();
  {
    std::lock_guard lock(s.m);
    s.data_dir = data_dir;
    s.os_version = os_version;
  }
  auto& sig = signal_state();
  sig.final_path[0] = '\0';
  std::size_t version_size = std::min(os_version.size(), sig.os_version.size());
  std::memcpy(sig.os_version.data(), os_version.data(), version_size);
  sig.os_version_size = version_size;
  // A folder path too long for the fixed buffers leaves signals unreported.
  sig.clock = &clock();
  if (copy_fixed((data_dir / "crash.signal.tmp").string(), sig.tmp_path))
    copy_fixed((data_dir / "crash.json").string(), sig.final_path);

  static std::once_flag once;
  std::call_once(once, [&] {
    PanicHandler previous = set_panic_handler(&on_panic);
    {
      std::lock_guard lock(s.m);
      s.previous = previous;
    }
    install_fatal_handlers(&on_fatal_signal);
  });
}

}  // namespace plappino::maintenance
