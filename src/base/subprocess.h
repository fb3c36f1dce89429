#pragma once
// Child processes started from an argv vector (fork and exec, never a
// shell), with the person's file-creation mask rather than the program's
// own. The Child that started a process ends it: a child still running when
// its Child is destroyed is killed and reaped.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace plappino {

enum class Output { discard, capture, inherit };

struct SpawnOptions {
  // argv[0] is the program: a path, or a name looked up in PATH.
  std::vector<std::string> argv;
  // "NAME=value" entries; nothing means the program's own environment.
  std::optional<std::vector<std::string>> env;
  std::optional<std::string> working_dir;
  // The file the child reads as its standard input; none gives it /dev/null.
  std::optional<std::string> input_path = {};
  Output out = Output::discard;
  Output err = Output::discard;
  // The child leads a process group of its own (its id is the group's), so
  // that it and whatever it starts can be ended together.
  bool own_process_group = false;
  // Captured output kept per stream; what a child writes beyond it is read
  // and dropped, so a child that writes without end costs no more memory.
  std::size_t max_captured = std::size_t{256} << 20;
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code == 0; }
};

class Child {
 public:
  // Fails with a German text when the program cannot be started.
  static Result<Child> start(const SpawnOptions& options);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  int pid() const { return pid_; }
  // Waits for the end, collecting captured output meanwhile.
  ExitStatus wait();
  // As wait, but gives nothing when `limit` passes first (the child runs on).
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
  // As wait_for, but gives back as soon as the child wrote to its captured
  // standard output; true when it did.
  bool wait_for_output(std::chrono::milliseconds limit);
  // Sends `signal` (SIGKILL by default) to a child that still runs.
  void kill(int signal = 9);
  // Lets the child run on by itself, beyond this program's end: it is
  // neither killed nor waited for, and its pipes are closed.
  void detach();
  // Captured output so far (complete once the child was waited for).
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  // True once a stream wrote more than `max_captured`: its output is cut.
  bool overflowed() const { return overflowed_; }

 private:
  Child() = default;
  void end();  // kills and reaps a child still running, closes everything
  void close_pipes();
  void drain_pipes();  // reads what the pipes have now
  bool pump(int timeout_ms);  // reads what the pipes have; true when the child ended
  int pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::size_t max_captured_ = 0;
  bool overflowed_ = false;
  std::optional<ExitStatus> status_;
};

struct RunOutput {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;   // the limit passed; the child was killed
  bool overflowed = false;  // it wrote more than is kept; the child was killed
};

// Starts, waits (killing the child when `limit` passes or once it wrote more
// than is kept) and hands back the captured output.
Result<RunOutput> run_process(const SpawnOptions& options,
                              std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace plappino
