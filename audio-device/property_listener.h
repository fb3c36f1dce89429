#pragma once
// A registered property listener that is removed when it is dropped.
#include <cstdint>
#include <functional>

#include "base/result.h"
#include "platform/sound_system.h"

namespace plappino::audio_device {

class PropertyListener {
 public:
  // Registers `handler` for (object, address); it runs on the sound system's
  // notification thread.
  static Result<PropertyListener> add(std::uint32_t object, const platform::PropertyAddress& address,
                                      std::function<void()> handler);
  PropertyListener(PropertyListener&& other) noexcept;
  PropertyListener& operator=(PropertyListener&& other) noexcept;
  PropertyListener(const PropertyListener&) = delete;
  PropertyListener& operator=(const PropertyListener&) = delete;
  // Removes the listener (a failed removal is ignored) and frees the handler.
  ~PropertyListener();

 private:
  PropertyListener(std::uint32_t object, platform::PropertyAddress address, platform::ListenerToken token)
      : object_(object), address_(address), token_(token) {}
  void remove();

  std::uint32_t object_ = 0;
  platform::PropertyAddress address_;
  platform::ListenerToken token_ = 0;
  bool removed_ = true;
};

}  // namespace plappino::audio_device
