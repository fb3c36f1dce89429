/*
 * Finds out which call program is using an input and reads the title of a focused window.
 * find_call_app walks the sound system's process objects, keeps those of other processes with
 * running input, and has call_app_name turn their identifiers into display names. A browser is
 * reported only when no other known program is found, because its use of the microphone says less
 * about a call. Text from outside is cut at its first zero byte; broken UTF-8 is then repaired in
 * an identifier but makes a window title count as none.
 */
#include "audio/input_probes.h"

#include <array>
#include <vector>

#include "audio-device/properties.h"
#include "base/unicode.h"
#include "platform/sound_system.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"

namespace plappino::audio {

using namespace platform;

namespace {

// One row of either table. In kCallApps `prefix` is compared with the start of the identifier, in
// kLinuxCallPrograms with the whole of it. It must be written in lower case, because call_app_name
// lowers the identifier before comparing.
struct CallApp {
  std::string_view prefix;
  std::string_view name;
};

// The first matching row wins, so a longer prefix with a different name must stand before a
// shorter one. The array size must equal the number of rows: a spare row would hold an empty
// prefix, which every identifier starts with, and every program not matched earlier would get an
// empty name.
constexpr std::array<CallApp, 63> kCallApps{{
    {"us.zoom.", "Zoom"},
    {"zoom.exe", "Zoom"},
    {"com.microsoft.teams", "Teams"},
    {"ms-teams.exe", "Teams"},
    {"teams.exe", "Teams"},
    {"msteams_", "Teams"},
    {"com.github.ismaelmartinez.teams_for_linux", "Teams"},
    {"cisco-systems.spark", "Webex"},
    {"com.webex.", "Webex"},
    {"com.cisco.webex", "Webex"},
    {"webexhost.exe", "Webex"},
    {"ciscocollabhost.exe", "Webex"},
    {"webex.exe", "Webex"},
    {"atmgr.exe", "Webex"},
    {"com.tinyspeck.slackmacgap", "Slack"},
    {"slack.exe", "Slack"},
    {"com.slack.", "Slack"},
    {"com.apple.facetime", "FaceTime"},
    {"com.apple.avconferenced", "FaceTime"},
    {"com.hnc.discord", "Discord"},
    {"discord.exe", "Discord"},
    {"com.discordapp.", "Discord"},
    {"net.whatsapp.", "WhatsApp"},
    {"desktop.whatsapp", "WhatsApp"},
    {"whatsapp.exe", "WhatsApp"},
    {"5319275a.whatsappdesktop_", "WhatsApp"},
    {"com.github.eneshecan.whatsappforlinux", "WhatsApp"},
    {"com.skype.", "Skype"},
    {"skype.exe", "Skype"},
    {"microsoft.skypeapp_", "Skype"},
    {"org.whispersystems.signal-desktop", "Signal"},
    {"signal.exe", "Signal"},
    {"org.signal.", "Signal"},
    {"ru.keepcoder.telegram", "Telegram"},
    {"org.telegram.", "Telegram"},
    {"telegram.exe", "Telegram"},
    {"com.logmein.", "GoTo"},
    {"gotomeeting.exe", "GoTo"},
    {"g2mcomm.exe", "GoTo"},
    {"org.jitsi.", "Jitsi"},
    {"im.riot.", "Element"},
    {"io.element.", "Element"},
    {"com.google.chrome", "Browser"},
    {"org.chromium.", "Browser"},
    {"com.microsoft.edgemac", "Browser"},
    {"org.mozilla.", "Browser"},
    {"com.apple.safari", "Browser"},
    {"com.apple.webkit.", "Browser"},
    {"company.thebrowser.", "Browser"},
    {"com.brave.browser", "Browser"},
    {"com.operasoftware.", "Browser"},
    {"com.vivaldi.", "Browser"},
    {"chrome.exe", "Browser"},
    {"msedge.exe", "Browser"},
    {"firefox.exe", "Browser"},
    {"brave.exe", "Browser"},
    {"opera.exe", "Browser"},
    {"vivaldi.exe", "Browser"},
    {"arc.exe", "Browser"},
    {"com.microsoft.edge", "Browser"},
    {"com.opera.", "Browser"},
    {"io.gitlab.librewolf-community", "Browser"},
    {"org.gnome.epiphany", "Browser"},
}};

// The names a program gives the sound server on Linux: its program file's
// name or the application name it announces, compared whole in lower case.
constexpr std::array<CallApp, 48> kLinuxCallPrograms{{
    {"zoom", "Zoom"},
    {"zoom.real", "Zoom"},
    {"zoom voiceengine", "Zoom"},
    {"teams", "Teams"},
    {"teams-for-linux", "Teams"},
    {"microsoft teams", "Teams"},
    {"microsoft teams - preview", "Teams"},
    {"webex", "Webex"},
    {"ciscocollabhost", "Webex"},
    {"slack", "Slack"},
    {"discord", "Discord"},
    {"discordcanary", "Discord"},
    {"discordptb", "Discord"},
    {"whatsapp-for-linux", "WhatsApp"},
    {"skype", "Skype"},
    {"skypeforlinux", "Skype"},
    {"signal", "Signal"},
    {"signal-desktop", "Signal"},
    {"telegram", "Telegram"},
    {"telegram-desktop", "Telegram"},
    {"telegramdesktop", "Telegram"},
    {"element", "Element"},
    {"element-desktop", "Element"},
    {"jitsi meet", "Jitsi"},
    {"jitsi-meet", "Jitsi"},
    {"firefox", "Browser"},
    {"firefox-esr", "Browser"},
    {"firefox-bin", "Browser"},
    {"librewolf", "Browser"},
    {"chrome", "Browser"},
    {"google-chrome", "Browser"},
    {"google chrome", "Browser"},
    {"chromium", "Browser"},
    {"chromium-browser", "Browser"},
    {"brave", "Browser"},
    {"brave-browser", "Browser"},
    {"brave browser", "Browser"},
    {"msedge", "Browser"},
    {"microsoft-edge", "Browser"},
    {"microsoft edge", "Browser"},
    {"vivaldi", "Browser"},
    {"vivaldi-bin", "Browser"},
    {"opera", "Browser"},
    {"epiphany", "Browser"},
    {"gnome web", "Browser"},
    {"falkon", "Browser"},
    {"qutebrowser", "Browser"},
    {"midori", "Browser"},
}};

constexpr std::size_t kBundleIdCapacity = 256;

// The text up to its first zero byte.
std::string up_to_zero(std::string text) {
  // "abc", a zero byte and "xyz" become "abc"; text without a zero byte is returned unchanged.
  if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

// A text property of the process: its bundle identifier, or the name it
// gave the sound server.
std::optional<std::string> text_of(std::uint32_t process, std::uint32_t selector) {
  std::optional<std::u16string> text;
  const PropertyAddress address{selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
  // The call can succeed without delivering a text, so both are checked before the text is used.
  if (object_get_text_property(process, address, &text) != kNoErr || !text) return std::nullopt;
  auto bytes = text_copy_utf8(*text, kBundleIdCapacity);
  if (!bytes) return std::nullopt;
  // Invalid sequences become U+FFFD.
  return to_utf8(to_u32(up_to_zero(std::move(*bytes))));
}

bool is_other_process_running_input(std::uint32_t process, std::int32_t own_pid) {
  // An unreadable property gives an empty optional, which is unequal to 1, so such a process does
  // not count as recording.
  if (audio_device::read_u32_property(process, kAudioProcessPropertyIsRunningInput) != 1u) return false;
  // Both read as exactly 4 bytes; an unreadable process id does not exclude the object.
  const auto pid = audio_device::read_u32_property(process, kAudioProcessPropertyPID);
  // The id arrives as an unsigned 32-bit value and is cast back to compare with the signed
  // own_pid.
  return !(pid && std::int32_t(*pid) == own_pid);
}

}  // namespace

// Looks through the prefix table first and then through the whole names. Upper and lower case make
// no difference: "US.Zoom.xos" is lowered to "us.zoom.xos", starts with "us.zoom." and gives
// "Zoom".
std::optional<std::string> call_app_name(std::string_view identifier) {
  const std::string lower = to_lower(identifier);
  for (const CallApp& app : kCallApps)
    if (lower.starts_with(app.prefix)) return std::string(app.name);
  // These names are short, everyday words, so only a whole match counts: "signal" is found but
  // "signals" is not. A variant such as "signal-desktop" therefore needs its own row.
  for (const CallApp& app : kLinuxCallPrograms)
    if (lower == app.prefix) return std::string(app.name);
  return std::nullopt;
}

// Collects the names of all matching processes before choosing, because a browser may come before
// the real call program in the system's order. Processes whose identifiers are in neither table
// add nothing, and with no names at all the result is none.
std::optional<std::string> find_call_app(std::int32_t own_pid) {
  std::vector<std::string> names;
  for (std::uint32_t process : audio_device::read_object_list(kAudioHardwarePropertyProcessObjectList)) {
    if (!is_other_process_running_input(process, own_pid)) continue;
    // The name is tried when the bundle identifier is missing and also when it is in neither
    // table.
    for (const std::uint32_t selector : {kAudioProcessPropertyBundleID, kAudioObjectPropertyName}) {
      const auto identifier = text_of(process, selector);
      if (auto name = identifier ? call_app_name(*identifier) : std::nullopt) {
        names.push_back(std::move(*name));
        // One name per process is enough; the bundle identifier wins over the announced name.
        break;
      }
    }
  }
  // From Browser, Zoom, Teams this returns Zoom: the first entry that is not a browser, in process
  // order.
  for (const std::string& name : names)
    if (name != "Browser") return name;
  // Reached only when every name found is "Browser".
  if (!names.empty()) return "Browser";
  return std::nullopt;
}

// Passes this program's own process id, so that its own recording is not taken for a call.
std::optional<std::string> find_call_app() { return find_call_app(own_pid()); }

// Returns none without the accessibility permission, without a title, or when the title is not
// valid UTF-8. An empty title is still a title and comes back as an empty string.
std::optional<std::string> focused_window_title(std::int32_t pid) {
  if (!ax_is_process_trusted()) return std::nullopt;
  auto bytes = ax_focused_window_title(pid);
  if (!bytes) return std::nullopt;
  // The cut comes before the UTF-8 check, so bytes after the first zero cannot make a good title
  // invalid.
  std::string text = up_to_zero(std::move(*bytes));
  // The round trip replaces invalid sequences with U+FFFD, so broken text comes back changed while
  // valid text comes back equal.
  if (to_utf8(to_u32(text)) != text) return std::nullopt;  // only valid UTF-8 is a title
  return text;
}

}  // namespace plappino::audio
