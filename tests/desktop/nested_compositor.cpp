#include "nested_compositor.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace plappino::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The screen's size, which each compositor is given: the test's display is
// as large.
constexpr std::string_view kWidth = "1600";
constexpr std::string_view kHeight = "1000";

std::string path_env() {
  const char* path = std::getenv("PATH");
  return "PATH=" + std::string(path ? path : "/usr/bin:/bin");
}

std::vector<std::string> base_env(const XSession& x, const fs::path& home) {
  return {x.display_env(), x.bus_env(), "XDG_RUNTIME_DIR=" + home.string(), "HOME=" + home.string(), path_env()};
}

SpawnOptions captured(std::vector<std::string> argv, std::vector<std::string> env) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.env = std::move(env);
  options.out = Output::capture;
  options.err = Output::capture;
  return options;
}

// How long a compositor is given to come up: ample on a busy machine of
// two cores, so that one still not up then has failed.
constexpr auto kComingUp = 120s;

// Waits while the compositor runs until `ready` holds, within `kComingUp`.
Result<void> comes_up(Compositor kind, Child& process, const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + kComingUp;
  while (!ready()) {
    if (process.wait_for(100ms))
      return fail(std::string(name_of(kind)) + " endet beim Start:\n" + process.out() + process.err());
    if (std::chrono::steady_clock::now() > until)
      return fail(std::string(name_of(kind)) + " kommt nicht in " + std::to_string(kComingUp.count()) +
                  " s hoch:\n" + process.out() + process.err());
  }
  return {};
}

// Why a compositor is not there for the test.
std::unexpected<std::string> not_up(Compositor kind, std::string_view why) {
  return fail(std::string(name_of(kind)) + ": " + std::string(why));
}

// What follows `mark` in the text up to the next blank, comma or line end.
std::string word_after(const std::string& text, std::string_view mark) {
  const auto at = text.find(mark);
  if (at == std::string::npos) return {};
  const auto from = at + mark.size();
  return text.substr(from, text.find_first_of("\n ,", from) - from);
}

// The Wayland socket a compositor made in `folder` (its lock file aside).
std::optional<fs::path> socket_in(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_socket() && entry.path().filename().string().starts_with("wayland-")) return entry.path();
  return std::nullopt;
}

// A shell line that writes the X display of the session it runs in to
// `file`, whole or not at all.
std::string display_announcement(const fs::path& file) {
  const std::string part = "'" + file.string() + ".part'";
  return "printf %s \"$DISPLAY\" > " + part + " && mv " + part + " '" + file.string() + "'";
}

}  // namespace

bool NestedCompositor::installed(Compositor kind, bool xwayland) {
  if (xwayland && !fs::exists("/usr/bin/Xwayland")) return false;
  return fs::exists("/usr/bin/" + std::string(kind == Compositor::kwin ? "kwin_wayland" : name_of(kind)));
}

std::string_view name_of(Compositor compositor) {
  switch (compositor) {
    case Compositor::weston: return "weston";
    case Compositor::sway: return "sway";
    case Compositor::mutter: return "mutter";
    case Compositor::kwin: return "kwin";
  }
  return "";
}

NestedCompositor::~NestedCompositor() {
  // Nothing to end in one that was moved from.
  if (!process_ || process_->pid() <= 0) return;
  process_->kill(15);
  if (!process_->wait_for(10s)) process_->kill();
}

Result<NestedCompositor> NestedCompositor::start(Compositor kind, const XSession& x, const fs::path& home,
                                                bool xwayland) {
  if (!installed(kind, xwayland)) return not_up(kind, xwayland ? "nicht mit XWayland installiert" : "nicht installiert");
  if (kind == Compositor::kwin) return start_kwin(x, home, xwayland);
  NestedCompositor nested;
  if (kind != Compositor::sway) {
    // Each says this, followed by its X display, once its XWayland listens.
    std::string_view listening;
    SpawnOptions options;
    if (kind == Compositor::weston) {
      listening = "xserver listening on display ";
      options = captured({"weston", "--backend=x11-backend.so", "--fullscreen", "--width=" + std::string(kWidth),
                          "--height=" + std::string(kHeight), "--use-pixman", "--socket=wayland-test", "--idle-time=0"},
                         base_env(x, home));
      if (xwayland) options.argv.push_back("--xwayland");
    } else {
      listening = "Using public X11 display ";
      auto env = base_env(x, home);
      // The nested window's size; its default is smaller than the screen.
      env.push_back("MUTTER_DEBUG_DUMMY_MODE_SPECS=" + std::string(kWidth) + "x" + std::string(kHeight));
      options = captured({"mutter", "--wayland", "--nested", "--wayland-display=wayland-test"}, std::move(env));
      if (!xwayland) options.argv.push_back("--no-x11");
    }
    auto process = Child::start(options);
    if (!process) return not_up(kind, process.error());
    PLAPPINO_TRY(comes_up(kind, *process, [&] {
      return fs::exists(home / "wayland-test") && (!xwayland || process->err().find(listening) != std::string::npos);
    }));
    nested.process_ = std::move(*process);
    nested.wayland_display_ = "wayland-test";
    if (xwayland) nested.x_display_ = word_after(nested.process_->err(), listening);
    if (kind == Compositor::weston) {
      // Weston follows the X pointer by its moves from where it last entered
      // weston's window; started under the pointer it may have seen no entry
      // and put its pointer at 0,0. A move there makes the two agree.
      if (!x.run({"xdotool", "mousemove", "0", "0"})) return not_up(kind, "der Zeiger lässt sich nicht bewegen");
    } else if (xwayland) {
      // Mutter's XWayland asks for the key mutter wrote into the runtime
      // folder; with it, the test's user is let on for good.
      std::string key;
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(home, error))
        if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) key = entry.path();
      const passwd* user = ::getpwuid(::geteuid());
      if (key.empty() || !user) return not_up(kind, "kein Schlüssel für mutters X-Display");
      const auto let_on = run_process(captured({"xhost", "+si:localuser:" + std::string(user->pw_name)},
                                               {"DISPLAY=" + nested.x_display_, "XAUTHORITY=" + key, path_env()}),
                                      60s);
      if (!let_on || !let_on->status.success()) return not_up(kind, "xhost lässt den Test nicht auf mutters X-Display");
    }
    return nested;
  }

  // sway refuses to run as root: there it runs as nobody, in a runtime
  // folder that user owns, and lets the test's user onto its X display.
  nested.own_folder_ = std::make_unique<store::TestFolder>();
  const fs::path folder = nested.own_folder_->path();
  const bool as_root = ::geteuid() == 0;
  const passwd* nobody = as_root ? ::getpwnam("nobody") : nullptr;
  if (as_root && !nobody) return not_up(kind, "kein Benutzer nobody für sway");
  const fs::path config = folder / "config";
  const fs::path display_file = folder / "x-display";
  {
    std::ofstream out(config);
    out << "output * mode --custom " << kWidth << "x" << kHeight << "\n";
    if (!xwayland) {
      out << "xwayland disable\n";
    } else {
      out << "xwayland enable\n"
          << "exec " << (as_root ? "xhost +si:localuser:root && " : "") << display_announcement(display_file) << "\n";
    }
  }
  std::vector<std::string> argv = {"sway", "-c", config.string()};
  if (as_root) {
    if (::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        ::chown(config.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      return not_up(kind, "sways Ordner lässt sich nobody nicht geben");
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                               "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
  }
  auto process = Child::start(captured(std::move(argv), {x.display_env(), "XDG_RUNTIME_DIR=" + folder.string(),
                                                         "HOME=" + folder.string(), path_env(), "WLR_BACKENDS=x11",
                                                         "WLR_RENDERER=pixman"}));
  if (!process) return not_up(kind, process.error());
  PLAPPINO_TRY(comes_up(kind, *process, [&] { return socket_in(folder) && (!xwayland || fs::exists(display_file)); }));
  nested.process_ = std::move(*process);
  nested.wayland_display_ = socket_in(folder)->string();
  if (xwayland) nested.x_display_ = store::read_file(display_file);
  return nested;
}

// KWin's program carries a file capability, with which it may not start
// here (nor keep its environment where it does): a copy without it runs.
// It draws with QPainter (Xvfb has no GL) and starts the programs it is
// given once its XWayland is up: one of them says which display that is.
Result<NestedCompositor> NestedCompositor::start_kwin(const XSession& x, const fs::path& home, bool xwayland) {
  constexpr Compositor kind = Compositor::kwin;
  const fs::path installed = "/usr/bin/kwin_wayland";
  NestedCompositor nested;
  nested.own_folder_ = std::make_unique<store::TestFolder>();
  const fs::path folder = nested.own_folder_->path();
  const fs::path program = folder / "kwin_wayland";
  const fs::path display_file = folder / "x-display";
  const fs::path announce = folder / "announce";
  std::error_code error;
  if (!fs::copy_file(installed, program, error)) return not_up(kind, "kwin_wayland lässt sich nicht kopieren");
  store::write_file(announce, "#!/bin/sh\n" + display_announcement(display_file) + "\n");
  fs::permissions(announce, fs::perms::owner_exec, fs::perm_options::add, error);
  if (error) return not_up(kind, "das Startskript für KWin lässt sich nicht ausführbar machen");

  auto env = base_env(x, home);
  env.push_back("KWIN_COMPOSE=Q");
  std::vector<std::string> argv = {program.string(),
                                   "--x11-display", x.display(),
                                   "--socket", "wayland-test",
                                   "--width", std::string(kWidth),
                                   "--height", std::string(kHeight)};
  // KWin splits the command it starts as a shell would.
  if (xwayland) argv.insert(argv.end(), {"--xwayland", "'" + announce.string() + "'"});
  auto process = Child::start(captured(std::move(argv), std::move(env)));
  if (!process) return not_up(kind, process.error());
  PLAPPINO_TRY(comes_up(kind, *process,
                        [&] { return fs::exists(home / "wayland-test") && (!xwayland || fs::exists(display_file)); }));
  nested.process_ = std::move(*process);
  nested.wayland_display_ = "wayland-test";
  if (xwayland) nested.x_display_ = store::read_file(display_file);
  return nested;
}

std::vector<std::string> NestedCompositor::x_env() const { return {"DISPLAY=" + x_display_}; }

std::optional<std::string> NestedCompositor::run_x(std::vector<std::string> argv) const {
  auto env = x_env();
  env.push_back(path_env());
  auto out = run_process(captured(std::move(argv), std::move(env)), 60s);
  if (!out || !out->status.success()) return std::nullopt;
  return out->out;
}

}  // namespace plappino::test
