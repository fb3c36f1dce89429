/*
 * Registers a handler for one property of one object and removes it again when the owner goes
 * away. The removed_ flag says whether the registration is still owed a removal, so moves must
 * hand it over.
 */
#include "audio-device/property_listener.h"

#include <utility>

#include "audio-device/properties.h"

namespace plappino::audio_device {

Result<PropertyListener> PropertyListener::add(std::uint32_t object, const platform::PropertyAddress& address,
                                               std::function<void()> handler) {
  platform::ListenerToken token = 0;
  // Drops the callback's arguments, so handlers needing the object must capture it.
  auto trampoline = [handler = std::move(handler)](platform::AudioObjectId, const platform::PropertyAddress&) {
    handler();
  };
  if (platform::OsStatus s = platform::object_add_property_listener(object, address, std::move(trampoline), &token))
    return fail(status_text(s));
  PropertyListener listener(object, address, token);
  // Armed only once registration has succeeded; a listener still marked removed does nothing on
  // destruction.
  listener.removed_ = false;
  return listener;
}

PropertyListener::PropertyListener(PropertyListener&& other) noexcept
    : object_(other.object_), address_(other.address_), token_(other.token_), removed_(other.removed_) {
  // Leaves one owner of the token, so it is removed once.
  other.removed_ = true;
}

PropertyListener& PropertyListener::operator=(PropertyListener&& other) noexcept {
  if (this != &other) {
    // Ends the current registration before its token is overwritten.
    remove();
    object_ = other.object_;
    address_ = other.address_;
    token_ = other.token_;
    removed_ = std::exchange(other.removed_, true);
  }
  return *this;
}

PropertyListener::~PropertyListener() { remove(); }

void PropertyListener::remove() {
  if (removed_) return;
  removed_ = true;
  (void)platform::object_remove_property_listener(object_, address_, token_);
}

}  // namespace plappino::audio_device
