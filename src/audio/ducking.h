#pragma once
// Lowering other sound while a dictation records: the default output's
// volume goes to 30 % and comes back when the dictation ends or pauses,
// unless the person changed it meanwhile. What was done is kept in
// volume.json, so a run that crashed while ducked is undone at the next start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace plappino::audio {

inline constexpr float kDuckFactor = 0.3f;
// Volumes at or below this are left alone.
inline constexpr float kMinDuckVolume = 0.1f;
// A volume this close to what ducking set still counts as untouched.
inline constexpr float kRestoreTolerance = 0.04f;

struct Ducked {
  std::string device;  // the output device's UID
  float original = 0;  // the volume before ducking
  float set = 0;       // the volume ducking left on the device
  bool operator==(const Ducked&) const = default;
};

// {"device":...,"original":...,"set":...} without spaces.
std::string ducked_json(const Ducked& d);
// That object, or an array of the three values in key order.
std::optional<Ducked> parse_ducked(std::string_view text);

// What ducking needs of the application core: while holding the core state's
// lock, run `lower` only when the setting is on, no meeting runs and the
// running dictation (the expected one, when given) records and is not paused.
class DuckingGate {
 public:
  virtual ~DuckingGate() = default;
  virtual void run_if_dictation_wants_ducking(std::optional<std::uint64_t> expected_dictation,
                                              const std::function<void()>& lower) = 0;
};

// The ducking state: serialises ducking and restoring.
class VolumeDucker {
 public:
  void duck(DuckingGate& gate, std::optional<std::uint64_t> expected_dictation);
  void restore();
  void restore_at_start(const std::filesystem::path& data_dir);
  bool is_ducked() const;

 private:
  void lower_locked();

  mutable std::mutex m_;
  std::optional<std::filesystem::path> file_;
  std::optional<Ducked> ducked_;
};

// The process-wide ducking state and its three operations.
VolumeDucker& volume_ducker();
void duck_output_volume(DuckingGate& gate, std::optional<std::uint64_t> expected_dictation);
void restore_output_volume();
void restore_volume_at_start(const std::filesystem::path& data_dir);

// Output devices addressed by UID, so a restore reaches the ducked device
// even after the default output changed.
std::optional<std::uint32_t> find_device_by_uid(std::string_view uid);
// Only a volume that reads and is not negative.
std::optional<float> read_volume_by_uid(std::string_view uid);
bool write_volume_by_uid(std::string_view uid, float volume);

}  // namespace plappino::audio
