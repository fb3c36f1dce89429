/*
 * Builds the launch agent's property list and puts it in place when launch at login is switched
 * on. The shell's own service goes first, and a shell without an agent file needs nothing more.
 * Otherwise the file is replaced as a whole with a list naming the running executable.
 */
#include "app/launch_at_login.h"

#include <fstream>

#include "app/app_context.h"
#include "platform/relaunch.h"
#include "shell/shell.h"

namespace plappino::app {
namespace {

// "&" first, so the entities made for "<" and ">" are not escaped again.
std::string xml_escape(std::string_view text) {
  // Each input character is looked at once and the output is never scanned again, so "A&B <x>"
  // becomes "A&amp;B &lt;x&gt;". Quotes stay as they are, which XML allows in element text.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string launch_agent_plist(std::string_view executable) {
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  text += "<plist version=\"1.0\">\n";
  text += "<dict>\n";
  text += "  <key>Label</key>\n";
  text += "  <string>" + std::string(kLaunchAgentName) + "</string>\n";
  text += "  <key>AssociatedBundleIdentifiers</key>\n";
  text += "  <array><string>" + std::string(kBundleIdentifier) + "</string></array>\n";
  text += "  <key>ProgramArguments</key>\n";
  text += "  <array><string>" + xml_escape(executable) + "</string></array>\n";
  text += "  <key>RunAtLoad</key>\n";
  text += "  <true/>\n";
  text += "  <key>KeepAlive</key>\n";
  text += "  <dict><key>SuccessfulExit</key><false/></dict>\n";
  text += "  <key>ProcessType</key>\n";
  text += "  <string>Interactive</string>\n";
  text += "  <key>LimitLoadToSessionType</key>\n";
  text += "  <string>Aqua</string>\n";
  text += "</dict>\n";
  text += "</plist>\n";
  return text;
}

bool enable_launch_at_login(shell::Shell& shell) {
  if (!shell.enable_autostart()) return false;
  const auto agent = shell.launch_agent_file();
  if (!agent) return true;
  const auto executable = platform::own_executable();
  if (executable.empty()) return false;
  // This must follow enable_autostart, whose own entry would otherwise replace the list written
  // here.
  std::ofstream out(*agent, std::ios::binary | std::ios::trunc);
  out << launch_agent_plist(executable.string());
  // Closing flushes the buffer, so the stream state returned below also covers a write that fails
  // late.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace plappino::app
