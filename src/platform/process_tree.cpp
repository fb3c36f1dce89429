#include "platform/process_tree.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace plappino::platform {
namespace {

namespace fs = std::filesystem;

// The Linux device numbers of the terminals' pseudo devices (/dev/pts/N).
constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kLastPtsMajor = 143;
// Far more than any real chain of parents: a guard against a changing table.
constexpr int kMaxAncestors = 4096;

struct ProcessStat {
  std::int32_t parent = 0;
  long terminal = 0;  // the controlling terminal's device number, 0 for none
  std::uint64_t ticks = 0;  // processor time spent, its own and the system's for it
};

// The fields after the command name, which may itself hold spaces and ")".
std::optional<ProcessStat> read_stat(std::int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto end_of_name = line.rfind(") ");
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(end_of_name + 2));
  std::string state;
  long parent = 0;
  long group = 0;
  long session = 0;
  ProcessStat stat;
  if (!(fields >> state >> parent >> group >> session >> stat.terminal)) return std::nullopt;
  stat.parent = static_cast<std::int32_t>(parent);
  // Then: the terminal's group, flags, four counts of page faults.
  long skipped = 0;
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  for (int i = 0; i < 6; ++i) fields >> skipped;
  if (fields >> user >> system) stat.ticks = user + system;
  return stat;
}

std::optional<int> number_in(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The numbers N of the /dev/pts/N this program's standard streams and its
// controlling terminal are on.
std::set<int> own_terminals() {
  std::set<int> found;
  for (const char* stream : {"0", "1", "2"}) {
    std::error_code ec;
    const std::string target = fs::read_symlink(std::string("/proc/self/fd/") + stream, ec).string();
    constexpr std::string_view kPts = "/dev/pts/";
    if (!ec && target.starts_with(kPts))
      if (const auto n = number_in(std::string_view(target).substr(kPts.size()))) found.insert(*n);
  }
  if (const auto self = read_stat(static_cast<std::int32_t>(::getpid())); self && self->terminal != 0) {
    const auto device = static_cast<unsigned long>(self->terminal);
    const unsigned major = (device >> 8) & 0xfff;
    const unsigned minor = (device & 0xff) | ((device >> 12) & 0xfff00);
    if (major >= kFirstPtsMajor && major <= kLastPtsMajor)
      found.insert(static_cast<int>((major - kFirstPtsMajor) * 256 + minor));
  }
  return found;
}

bool is_ancestor(std::int32_t pid) {
  std::int32_t at = static_cast<std::int32_t>(::getppid());
  for (int step = 0; step < kMaxAncestors && at > 1; ++step) {
    if (at == pid) return true;
    const auto stat = read_stat(at);
    if (!stat) return false;
    at = stat->parent;
  }
  return false;
}

// The process and every process it started, as the table reads now.
std::vector<std::int32_t> process_and_descendants(std::int32_t pid) {
  std::multimap<std::int32_t, std::int32_t> children;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto child = number_in(it->path().filename().string());
    if (!child) continue;
    if (const auto stat = read_stat(*child)) children.emplace(stat->parent, *child);
  }
  std::vector<std::int32_t> tree{pid};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

// The descriptors of the process open on the terminals' other side
// (/dev/ptmx); none where they cannot be read.
std::vector<fs::path> terminal_masters_of(std::int32_t pid) {
  std::vector<fs::path> masters;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(it->path(), link_ec).string();
    if (!link_ec && (target == "/dev/ptmx" || target == "/dev/pts/ptmx")) masters.push_back(it->path());
  }
  return masters;
}

// The numbers of the terminals whose other side the process holds open.
std::set<int> terminals_held_by(std::int32_t pid) {
  std::set<int> held;
  for (const fs::path& descriptor : terminal_masters_of(pid)) {
    std::ifstream info(descriptor.parent_path().parent_path() / "fdinfo" / descriptor.filename());
    constexpr std::string_view kIndex = "tty-index:";
    for (std::string line; std::getline(info, line);) {
      if (!line.starts_with(kIndex)) continue;
      std::string_view value = std::string_view(line).substr(kIndex.size());
      value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
      if (const auto n = number_in(value)) held.insert(*n);
    }
  }
  return held;
}

}  // namespace

std::optional<std::uint64_t> processor_ticks(std::int32_t pid) {
  const auto stat = read_stat(pid);
  if (!stat) return std::nullopt;
  return stat->ticks;
}

bool program_runs_under(std::int32_t pid) {
  if (pid <= 1) return false;
  if (is_ancestor(pid)) return true;
  const std::set<int> own = own_terminals();
  if (own.empty()) return false;
  for (const std::int32_t process : process_and_descendants(pid))
    for (const int held : terminals_held_by(process))
      if (own.contains(held)) return true;
  return false;
}

std::optional<bool> holds_a_terminal(std::int32_t pid) {
  if (pid <= 1) return std::nullopt;
  // Only the window's own process must be readable: one it started as
  // another user (a command under sudo) is not the terminal, which is the
  // window's process or a helper it started as the same user.
  std::error_code ec;
  const fs::directory_iterator readable("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec) return std::nullopt;
  for (const std::int32_t process : process_and_descendants(pid))
    if (!terminal_masters_of(process).empty()) return true;
  return false;
}

}  // namespace plappino::platform
