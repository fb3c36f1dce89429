/*
 * Lowers the default output's volume and later puts it back, with a record of the change in memory
 * and, once the data folder is known, on disk. Ducking asks the gate first, then reads the device,
 * writes the record, sets the volume and corrects the record to what the device kept. Restoring
 * compares the device with that record and leaves a changed volume alone. The start-up restore
 * does the same from the file of an earlier run, and it must come before the first duck for a file
 * to be written at all.
 */
#include "audio/ducking.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "audio-device/properties.h"
#include "base/json.h"
#include "base/whole_file.h"
#include "store/record_store.h"

namespace plappino::audio {

using namespace platform;

namespace {

constexpr const char* kVolumeFile = "volume.json";

// The shortest decimal that reads back as the same f32, so 0.24f is stored
// as 0.24 and not as its double expansion.
Json float_number(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return Json(double(v));
  // Read back as a double, 0.8f goes through "0.8" to 0.8 instead of 0.800000011920929.
  return Json(std::stod(std::string(buf, end)));
}

std::optional<float> as_volume(const Json& v) {
  auto d = as_f64(v);
  if (!d) return std::nullopt;
  const auto f = float(*d);
  // A number such as 1e300 fits a double but not a float, and must not reach the device as a
  // volume.
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

void remove_file(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
}

Result<void> write_record(const std::filesystem::path& file, const Ducked& d) {
  return store::write_atomic(file, ducked_json(d), false);
}

// Puts the original volume back when the device still has what ducking set.
void put_back(const Ducked& d) {
  const auto current = read_volume_by_uid(d.device);
  // With 0.24 set, a reading of 0.27 is 0.03 off and is restored; 0.5 is 0.26 off and stays. A
  // device that is gone gives no reading, so nothing is written.
  if (current && std::fabs(*current - d.set) <= kRestoreTolerance) write_volume_by_uid(d.device, d.original);
}

}  // namespace

std::string ducked_json(const Ducked& d) {
  Json j = Json::object();
  j["device"] = d.device;
  j["original"] = float_number(d.original);
  j["set"] = float_number(d.set);
  return write_compact(j);
}

std::optional<Ducked> parse_ducked(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return std::nullopt;
  Ducked d;
  if (doc->is_object()) {
    auto device = get_string(*doc, "device");
    auto original = get_value(*doc, "original");
    auto set = get_value(*doc, "set");
    // One missing key refuses the whole record; keys not asked for here are ignored.
    if (!device || !original || !set) return std::nullopt;
    auto o = as_volume(**original), s = as_volume(**set);
    if (!o || !s) return std::nullopt;
    return Ducked{*device, *o, *s};
  }
  if (doc->is_array() && doc->size() == 3) {
    auto device = as_string((*doc)[0]);
    auto o = as_volume((*doc)[1]), s = as_volume((*doc)[2]);
    if (!device || !o || !s) return std::nullopt;
    return Ducked{*device, *o, *s};
  }
  return std::nullopt;
}

std::optional<std::uint32_t> find_device_by_uid(std::string_view uid) {
  // Searched anew on every call, so no device id is kept between ducking and restoring. A device
  // without a readable UID doesn't match.
  for (std::uint32_t id : audio_device::read_object_list(kAudioHardwarePropertyDevices))
    if (audio_device::read_string_property(id, kAudioDevicePropertyDeviceUID) == uid) return id;
  return std::nullopt;
}

std::optional<float> read_volume_by_uid(std::string_view uid) {
  const auto id = find_device_by_uid(uid);
  if (!id) return std::nullopt;
  const auto volume = audio_device::read_volume(*id);
  if (!volume || *volume < 0) return std::nullopt;
  return volume;
}

bool write_volume_by_uid(std::string_view uid, float volume) {
  const auto id = find_device_by_uid(uid);
  return id && audio_device::write_volume(*id, volume);
}

void VolumeDucker::duck(DuckingGate& gate, std::optional<std::uint64_t> expected_dictation) {
  // The gate's lock is taken before `m_`. The lowering runs inside the gate's call, so the
  // dictation can't pause or end between the decision and the change.
  gate.run_if_dictation_wants_ducking(expected_dictation, [this] {
    std::lock_guard lock(m_);
    lower_locked();
  });
}

// The caller holds `m_`.
void VolumeDucker::lower_locked() {
  // A second pass would record the lowered 0.24 as the original, and restoring would then leave
  // the sound quiet.
  if (ducked_) return;  // already lowered
  const auto output = audio_device::read_u32_property(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
  if (!output || *output == 0) return;
  const auto uid = audio_device::read_string_property(*output, kAudioDevicePropertyDeviceUID);
  if (!uid) return;
  const auto volume = audio_device::read_volume(*output);
  // Written as a negated comparison so that NaN is refused too; exactly 0.1 also stays as it is.
  if (!volume || !(*volume > kMinDuckVolume)) return;

  Ducked record{*uid, *volume, *volume * kDuckFactor};
  // The record is on disk before the volume changes, so a crash from here
  // on is repaired at the next start.
  if (file_ && !write_record(*file_, record)) return;
  if (!write_volume_by_uid(record.device, record.set)) {
    // The volume was not changed, so no record of a change may remain.
    remove_file(file_);
    return;
  }
  // Hardware with volume steps may keep a value near the one asked for.
  if (const auto now = read_volume_by_uid(record.device);
      now && *now != record.set && std::fabs(*now - record.original) > std::fabs(*now - record.set)) {
    // Asked for 0.24, a device with steps of 0.0625 keeps 0.25: that is 0.55 from the original 0.8
    // and 0.01 from the request, so 0.25 is recorded. A reading nearer the original leaves the
    // record as it was.
    record.set = *now;
    if (file_) (void)write_record(*file_, record);
  }
  // Set last, so each early return above leaves the state as not ducked.
  ducked_ = std::move(record);
}

void VolumeDucker::restore() {
  std::lock_guard lock(m_);
  if (auto record = std::exchange(ducked_, std::nullopt)) put_back(*record);
  // The file goes after the volume is back; a crash in between leaves the record for the next
  // start.
  remove_file(file_);
}

void VolumeDucker::restore_at_start(const std::filesystem::path& data_dir) {
  std::lock_guard lock(m_);
  file_ = data_dir / kVolumeFile;
  if (const auto text = read_whole_file(*file_))
    if (auto record = parse_ducked(*text)) put_back(*record);
  // Also removes a record that could not be parsed or whose volume was left alone, so it is not
  // tried again at a later start.
  remove_file(file_);
}

bool VolumeDucker::is_ducked() const {
  std::lock_guard lock(m_);
  return ducked_.has_value();
}

VolumeDucker& volume_ducker() {
  // Never destroyed, so it stays usable for threads that run during exit.
  static VolumeDucker& ducker = *new VolumeDucker;
  return ducker;
}

void duck_output_volume(DuckingGate& gate, std::optional<std::uint64_t> expected_dictation) {
  volume_ducker().duck(gate, expected_dictation);
}

void restore_output_volume() { volume_ducker().restore(); }

void restore_volume_at_start(const std::filesystem::path& data_dir) { volume_ducker().restore_at_start(data_dir); }

}  // namespace plappino::audio
