/*
 * Holds finished captures in one process-wide list behind a mutex until an upload claims them.
 * Keeping one replaces the entry of the same folder, and beyond four entries the oldest goes.
 * Taking one moves it out, so the same audio can't be claimed twice.
 */
#include "audio/capture_audio.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace plappino::audio {

namespace {

// A few recent captures: the dictations whose uploads have not yet started.
constexpr std::size_t kKept = 4;

struct Kept {
  std::mutex m;
  std::deque<CaptureAudio> audio;
};

Kept& kept() {
  // Allocated and never freed, so a thread still running at exit can't meet a destroyed mutex.
  static auto& k = *new Kept;
  return k;
}

}  // namespace

void keep_capture_audio(CaptureAudio audio) {
  auto& k = kept();
  std::lock_guard lock(k.m);
  // Both sides compare normalised paths, so "a/./b" finds "a/b".
  audio.folder = audio.folder.lexically_normal();
  std::erase_if(k.audio, [&](const CaptureAudio& a) { return a.folder == audio.folder; });
  k.audio.push_back(std::move(audio));
  if (k.audio.size() > kKept) k.audio.pop_front();
}

std::optional<CaptureAudio> take_capture_audio(const std::filesystem::path& folder,
                                               const std::vector<uint32_t>& indexes) {
  auto& k = kept();
  std::lock_guard lock(k.m);
  const auto found =
      std::ranges::find_if(k.audio, [&](const CaptureAudio& a) { return a.folder == folder.lexically_normal(); });
  // A folder match with other indexes stays in the list.
  if (found == k.audio.end() || found->indexes != indexes) return std::nullopt;
  CaptureAudio taken = std::move(*found);
  k.audio.erase(found);
  return taken;
}

}  // namespace plappino::audio
