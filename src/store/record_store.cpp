/*
 * Reads and replaces small JSON record files so that a crash or a failed write leaves a whole
 * record behind. Reading sorts failures into missing, unreadable and damaged, and
 * `make_way_for_record` turns that result into a decision: go ahead, copy the old file aside
 * first, or refuse. Writing goes through a temporary sibling that is synced and then renamed over
 * the target. A process-wide counter names the temporaries, and a hook guarded by a mutex can run
 * just before the rename. `write_atomic` takes no store lock itself.
 */
#include "store/record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/whole_file.h"

namespace plappino::store {
namespace {

// Shared by the writes to all paths, so two threads never draw the same number and their
// temporaries cannot collide.
std::atomic<std::uint64_t> write_counter{0};
std::atomic<std::uint64_t> writes_done{0};
constexpr int kTempAttempts = 1000;
constexpr int kBrokenCopyNames = 1000;

// Guards `before_rename_hook`, which one thread may replace while another is writing.
std::mutex hook_mutex;
std::function<void(const std::filesystem::path&)> before_rename_hook;

std::string system_text(int error) { return std::system_category().message(error); }

// Makes the rename itself durable; a failure here cannot undo the write.
void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which stands for the working folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void run_before_rename_hook(const std::filesystem::path& temp) {
  // The hook is copied under the lock and called after it is released, so a hook may itself call
  // `set_before_rename_hook` without a deadlock.
  std::function<void(const std::filesystem::path&)> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = before_rename_hook;
  }
  if (hook) hook(temp);
}

StoreDescriptor make_store(const std::filesystem::path& data_folder, std::string name) {
  // A folder that cannot be created does not stop the start; the first write into it reports the
  // failure.
  std::error_code ignored;
  std::filesystem::create_directories(data_folder, ignored);
  StoreDescriptor store;
  store.folder = data_folder;
  store.files.folder = data_folder;
  store.name = std::move(name);
  return store;
}

std::expected<std::string, ReadFailure> read_file_bytes(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (bytes) return std::move(*bytes);
  // A link to nowhere gives the same error as a missing file, so it is checked for separately and
  // counts as unreadable.
  if (is_missing_file_error(bytes.error()) && !is_dangling_link(path)) return std::unexpected(ReadFailure::missing);
  return std::unexpected(ReadFailure::unreadable);
}

// "<file>.broken" for the first copy, "<file>.broken-<n>" for the n-th.
std::filesystem::path broken_copy_path(const std::filesystem::path& path, int n) {
  auto aside = path;
  // Appended to the whole name, not put in place of the extension: "settings.json" gives
  // "settings.json.broken".
  aside += ".broken";
  if (n > 1) aside += "-" + std::to_string(n);
  return aside;
}

// An open file and its name. Nothing closes `fd` on destruction; whoever receives it must.
struct NewFile {
  std::filesystem::path path;
  int fd = -1;
};

// A new file at the first free copy name: never one that is there, nor
// through a link planted at that name.
Result<NewFile> open_new_broken_copy(const std::filesystem::path& path, mode_t mode) {
  for (int n = 1; n <= kBrokenCopyNames; ++n) {
    auto aside = broken_copy_path(path, n);
    // O_EXCL makes the open fail with EEXIST when anything has the name, even a link whose target
    // is missing. Only that error moves on to the next name; another one, such as a full disk,
    // ends the search.
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return NewFile{std::move(aside), fd};
    if (errno != EEXIST) return fail(system_text(errno));
  }
  return fail(system_text(EEXIST));
}

std::expected<Json, ReadFailure> parse_record_text(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::unexpected(ReadFailure::damaged);
  return std::move(*parsed);
}

}  // namespace

StoreDescriptor open_store(const std::filesystem::path& data_folder) { return make_store(data_folder, "install"); }

StoreDescriptor cli_install_store(const std::filesystem::path& data_folder) {
  return make_store(data_folder, "install-cli");
}

std::filesystem::path store_file(const RecordFiles& files, std::string_view name) {
  return files.folder / (std::string(name) + "." + files.extension);
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& path, std::uint64_t counter) {
  auto temp = path;
  // The extension is replaced, so with pid 4711 and counter 7 "settings.json" becomes
  // "settings.tmp4711-7". It stays in the same folder, since a rename cannot cross file systems.
  temp.replace_extension("tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter));
  return temp;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // Interrupted before a byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    // A write may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes, bool private_record) {
  const mode_t mode = private_record ? 0600 : 0666;
  std::filesystem::path temp;
  int fd = -1;
  // A temporary left behind by an earlier process that had the same pid
  // is not ours to remove; the next counter gives a fresh name.
  for (int attempt = 0; fd < 0 && attempt < kTempAttempts; ++attempt) {
    temp = atomic_temp_path(path, write_counter.fetch_add(1));
    // The mode is given at creation, so the file is never open to others for a moment, and the
    // record takes this mode rather than that of the file it replaces.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return fail(system_text(errno));
  }
  if (fd < 0) return fail(system_text(EEXIST));

  // The data must be on the disk before the rename makes it the record.
  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = fail(system_text(errno));
  // The file is closed even after a failed write, but a close error counts only if nothing failed
  // before, so the first cause is the one reported.
  if (::close(fd) != 0 && written) written = fail(system_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  run_before_rename_hook(temp);
  // A link at `path` would itself be replaced here, not its target; `record_write_path` resolves
  // the link beforehand.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first, because the unlink may overwrite errno.
    int error = errno;
    ::unlink(temp.c_str());
    return fail(system_text(error));
  }
  sync_folder(path.parent_path());
  writes_done.fetch_add(1);
  return {};
}

std::uint64_t successful_writes() { return writes_done.load(); }

void remove_record(const RecordFiles& files, std::string_view name) {
  std::error_code ignored;
  std::filesystem::remove(store_file(files, name), ignored);
}

std::expected<Json, ReadFailure> read_json_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return parse_record_text(*bytes);
}

std::expected<Json, ReadFailure> read_record(const RecordFiles& files, std::string_view name) {
  auto bytes = read_file_bytes(store_file(files, name));
  if (!bytes) return std::unexpected(bytes.error());
  // Decoding comes before parsing, as the file's bytes need not be JSON themselves.
  return parse_record_text(files.decode(std::move(*bytes)));
}

Result<void> keep_broken_record(const std::filesystem::path& path) {
  // A copy, not a rename: should the write that follows fail, the record
  // stays where it was, and the program does not take itself for new.
  const auto bytes = read_whole_file(path);
  if (!bytes) return fail(bytes.error().message());
  struct stat info {};
  // Keeps the permission bits and drops the file type bits of st_mode. If the stat fails, the copy
  // is private.
  const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
  const NewFile copy = PLAPPINO_TRY(open_new_broken_copy(path, mode));
  // The mode whole, as the record had it, whatever the umask.
  auto written = ::fchmod(copy.fd, mode) == 0 ? write_all(copy.fd, *bytes) : fail(system_text(errno));
  if (written && ::fsync(copy.fd) != 0) written = fail(system_text(errno));
  if (::close(copy.fd) != 0 && written) written = fail(system_text(errno));
  // A copy cut short is no copy; its name is free for the next try.
  if (!written) ::unlink(copy.path.c_str());
  return written;
}

bool is_dangling_link(const std::filesystem::path& path) {
  std::error_code ec;
  // `is_symlink` looks at the link itself, `exists` at what it points to.
  return std::filesystem::is_symlink(path, ec) && !std::filesystem::exists(path, ec);
}

std::filesystem::path record_write_path(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  auto target = std::filesystem::canonical(path, ec);
  // A link that cannot be resolved gives back the path itself.
  return ec ? path : target;
}

std::string unreadable_record_text(std::string_view lead, const std::filesystem::path& path,
                                   std::string_view folder_in_place) {
  std::error_code ec;
  // Remains the answer when the file opens but its content could not be read, or when the open
  // fails for a reason other than permissions.
  std::string why = "Lesefehler";
  if (is_dangling_link(path)) {
    why = "die Verknüpfung zeigt auf eine fehlende Datei";
  } else if (std::filesystem::is_directory(path, ec)) {
    why = folder_in_place.empty() ? path.filename().string() + " ist ein Ordner" : std::string(folder_in_place);
  } else if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::close(fd);
  } else if (errno == EACCES || errno == EPERM) {
    why = "keine Berechtigung";
  }
  return std::string(lead) + " (" + why + ").";
}

Result<void> make_way_for_record(const std::filesystem::path& path, const std::expected<Json, ReadFailure>& stored,
                                 const std::function<bool(const Json&)>& valid, std::string_view unreadable_lead,
                                 std::string_view folder_in_place) {
  // A record that parses but that `valid` rejects is treated like a damaged one. Success means the
  // caller may write now; if the copy fails, its error is returned and the old record should stay.
  if (stored) return valid(*stored) ? Result<void>{} : keep_broken_record(path);
  switch (stored.error()) {
    case ReadFailure::missing:
      return {};
    case ReadFailure::damaged:
      return keep_broken_record(path);
    case ReadFailure::unreadable:
      break;
  }
  return fail(unreadable_record_text(unreadable_lead, path, folder_in_place));
}

void set_before_rename_hook(std::function<void(const std::filesystem::path& temp)> hook) {
  std::lock_guard lock(hook_mutex);
  before_rename_hook = std::move(hook);
}

}  // namespace plappino::store
