// The lid state from logind on the system bus. Without a system bus or
// logind (a container, a desktop computer) the lid counts as open.
#include <systemd/sd-bus.h>

#include "platform/sound_backends.h"

namespace plappino::platform {
namespace pulse {

std::optional<bool> read_clamshell_property() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return false;
  // logind answers at once or not at all; the bus's default wait is 25 s.
  sd_bus_set_method_call_timeout(bus, 500000);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int closed = 0;
  const int read = sd_bus_get_property_trivial(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "LidClosed", &error, 'b', &closed);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return read >= 0 && closed != 0;
}

}  // namespace pulse

const LidCalls pulse_lid_calls{.read_clamshell_property = pulse::read_clamshell_property};

}  // namespace plappino::platform
