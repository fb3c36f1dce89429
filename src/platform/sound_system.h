#pragma once
// The sound system as the audio code sees it: audio objects with ids and
// properties, property listeners, and I/O units that call a render callback
// on their own thread at real-time pace.
//
// Two backends serve these calls (sound_backend.h): the machine's sound
// server through libpulse, and a simulated machine (see sound_machine.h)
// that tests drive and a manual run loads from JSON. The calls mirror the
// shape of the host's C interface: a status code per call, raw property
// bytes, text values as UTF-16.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plappino::platform {

using AudioObjectId = std::uint32_t;
using OsStatus = std::int32_t;

constexpr std::uint32_t fourcc(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

constexpr AudioObjectId kAudioObjectSystemObject = 1;

// Status codes.
constexpr OsStatus kNoErr = 0;
constexpr OsStatus kAudioHardwareUnspecifiedError = OsStatus(fourcc("what"));
constexpr OsStatus kAudioHardwareUnknownPropertyError = OsStatus(fourcc("who?"));
constexpr OsStatus kAudioHardwareBadPropertySizeError = OsStatus(fourcc("!siz"));
constexpr OsStatus kAudioHardwareIllegalOperationError = OsStatus(fourcc("nope"));
constexpr OsStatus kAudioHardwareBadObjectError = OsStatus(fourcc("!obj"));
constexpr OsStatus kAudioHardwareBadDeviceError = OsStatus(fourcc("!dev"));
constexpr OsStatus kAudioHardwareUnsupportedOperationError = OsStatus(fourcc("unop"));
constexpr OsStatus kAudioUnitErrInvalidProperty = -10879;
constexpr OsStatus kAudioUnitErrInvalidPropertyValue = -10851;
constexpr OsStatus kAudioUnitErrUninitialized = -10867;
constexpr OsStatus kAudioUnitErrNoConnection = -10876;
constexpr OsStatus kAudioUnitErrCannotDoInCurrentContext = -10863;

// Property scopes and the main element.
constexpr std::uint32_t kAudioObjectPropertyScopeGlobal = fourcc("glob");
constexpr std::uint32_t kAudioObjectPropertyScopeInput = fourcc("inpt");
constexpr std::uint32_t kAudioObjectPropertyScopeOutput = fourcc("outp");
constexpr std::uint32_t kAudioObjectPropertyElementMain = 0;

// Property selectors.
constexpr std::uint32_t kAudioHardwarePropertyDevices = fourcc("dev#");
constexpr std::uint32_t kAudioHardwarePropertyDefaultInputDevice = fourcc("dIn ");
constexpr std::uint32_t kAudioHardwarePropertyDefaultOutputDevice = fourcc("dOut");
constexpr std::uint32_t kAudioHardwarePropertyProcessObjectList = fourcc("prs#");
constexpr std::uint32_t kAudioObjectPropertyName = fourcc("lnam");
constexpr std::uint32_t kAudioDevicePropertyDeviceUID = fourcc("uid ");
constexpr std::uint32_t kAudioDevicePropertyTransportType = fourcc("tran");
constexpr std::uint32_t kAudioDevicePropertyStreams = fourcc("stm#");
constexpr std::uint32_t kAudioDevicePropertyStreamConfiguration = fourcc("slay");
constexpr std::uint32_t kAudioDevicePropertyAvailableNominalSampleRates = fourcc("nsr#");
constexpr std::uint32_t kAudioDevicePropertyNominalSampleRate = fourcc("nsrt");
constexpr std::uint32_t kAudioDevicePropertyStreamFormat = fourcc("sfmt");
constexpr std::uint32_t kAudioDevicePropertyBufferFrameSizeRange = fourcc("fsz#");
constexpr std::uint32_t kAudioDevicePropertyBufferFrameSize = fourcc("fsiz");
constexpr std::uint32_t kAudioDevicePropertyDeviceIsAlive = fourcc("livn");
constexpr std::uint32_t kAudioHardwareServiceDeviceProperty_VirtualMainVolume = fourcc("vmvc");
constexpr std::uint32_t kAudioProcessPropertyIsRunningInput = fourcc("piri");
constexpr std::uint32_t kAudioProcessPropertyPID = fourcc("ppid");
constexpr std::uint32_t kAudioProcessPropertyBundleID = fourcc("pbid");

// Transport types.
constexpr std::uint32_t kAudioDeviceTransportTypeBuiltIn = fourcc("bltn");
constexpr std::uint32_t kAudioDeviceTransportTypeAggregate = fourcc("grup");
constexpr std::uint32_t kAudioDeviceTransportTypeAutoAggregate = fourcc("fgrp");
constexpr std::uint32_t kAudioDeviceTransportTypeVirtual = fourcc("virt");
constexpr std::uint32_t kAudioDeviceTransportTypePCI = fourcc("pci ");
constexpr std::uint32_t kAudioDeviceTransportTypeUSB = fourcc("usb ");
constexpr std::uint32_t kAudioDeviceTransportTypeFireWire = fourcc("1394");
constexpr std::uint32_t kAudioDeviceTransportTypeBluetooth = fourcc("blue");
constexpr std::uint32_t kAudioDeviceTransportTypeBluetoothLE = fourcc("blea");
constexpr std::uint32_t kAudioDeviceTransportTypeHDMI = fourcc("hdmi");
constexpr std::uint32_t kAudioDeviceTransportTypeDisplayPort = fourcc("dprt");
constexpr std::uint32_t kAudioDeviceTransportTypeAirPlay = fourcc("airp");
constexpr std::uint32_t kAudioDeviceTransportTypeThunderbolt = fourcc("thun");

// Linear PCM stream descriptions.
constexpr std::uint32_t kAudioFormatLinearPCM = fourcc("lpcm");
constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr std::uint32_t kAudioFormatFlagIsBigEndian = 1u << 1;
constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;
constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct PropertyAddress {
  std::uint32_t selector = 0;
  std::uint32_t scope = kAudioObjectPropertyScopeGlobal;
  std::uint32_t element = kAudioObjectPropertyElementMain;
};

// 40 bytes, as the property carries it.
struct StreamDescription {
  double sample_rate = 0;
  std::uint32_t format_id = 0;
  std::uint32_t format_flags = 0;
  std::uint32_t bytes_per_packet = 0;
  std::uint32_t frames_per_packet = 0;
  std::uint32_t bytes_per_frame = 0;
  std::uint32_t channels_per_frame = 0;
  std::uint32_t bits_per_channel = 0;
  std::uint32_t reserved = 0;
};
static_assert(sizeof(StreamDescription) == 40);

// A range of nominal rates (minimum, maximum).
struct ValueRange {
  double minimum = 0;
  double maximum = 0;
};

// The stream configuration property as bytes: a u32 buffer count, then per
// buffer a u32 channel count, a u32 byte size and a u64 data slot.
struct BufferLayoutEntry {
  std::uint32_t channels = 0;
  std::uint32_t byte_size = 0;
  std::uint64_t data = 0;
};

// --- Object properties -------------------------------------------------------

OsStatus object_get_property_data_size(AudioObjectId object, const PropertyAddress& address, std::uint32_t* size);
// Copies at most *io_size bytes and sets *io_size to the bytes copied.
OsStatus object_get_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t* io_size,
                                  void* data);
OsStatus object_set_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t size,
                                  const void* data);
// Text properties (names, UIDs, bundle ids). A present property may still
// hold no text (a null string): `out` is then empty.
OsStatus object_get_text_property(AudioObjectId object, const PropertyAddress& address,
                                  std::optional<std::u16string>* out);

// Listeners run on the sound system's notification thread. Removing a
// listener waits for a call of it that is running on another thread.
using PropertyListenerFn = std::function<void(AudioObjectId, const PropertyAddress&)>;
using ListenerToken = std::uint64_t;
OsStatus object_add_property_listener(AudioObjectId object, const PropertyAddress& address, PropertyListenerFn fn,
                                      ListenerToken* token);
OsStatus object_remove_property_listener(AudioObjectId object, const PropertyAddress& address, ListenerToken token);

// --- Text conversion of the system's strings ----------------------------------

// UTF-8 copy into a buffer of `capacity` bytes including the terminating
// zero; none when a character does not convert or the text does not fit.
std::optional<std::string> text_copy_utf8(const std::u16string& text, std::size_t capacity);

// Converts UTF-16 units from `start` into at most `max_bytes` UTF-8 bytes
// and stops before the first unit that does not convert or does not fit.
struct TextBytes {
  std::size_t units_used = 0;
  std::string bytes;
};
TextBytes text_get_bytes_utf8(const std::u16string& text, std::size_t start, std::size_t max_bytes);

// --- I/O units ------------------------------------------------------------------

using AudioUnit = std::uint32_t;  // 0 is no unit

enum class UnitSubtype { hal_output, default_output };

// Unit property ids, scopes (by number) and elements.
constexpr std::uint32_t kAudioOutputUnitProperty_CurrentDevice = 2000;
constexpr std::uint32_t kAudioOutputUnitProperty_EnableIO = 2003;
constexpr std::uint32_t kAudioOutputUnitProperty_SetInputCallback = 2005;
constexpr std::uint32_t kAudioUnitProperty_StreamFormat = 8;
constexpr std::uint32_t kAudioUnitProperty_SetRenderCallback = 23;
constexpr std::uint32_t kAudioUnitScope_Global = 0;
constexpr std::uint32_t kAudioUnitScope_Input = 1;
constexpr std::uint32_t kAudioUnitScope_Output = 2;

struct AudioTimeStamp {
  double sample_time = 0;
  std::uint64_t host_time = 0;
};

struct AudioBuffer {
  std::uint32_t channels = 0;
  std::uint32_t byte_size = 0;
  void* data = nullptr;
};
struct AudioBufferList {
  std::vector<AudioBuffer> buffers;
};

using RenderProc = OsStatus (*)(void* ref, std::uint32_t* action_flags, const AudioTimeStamp* time_stamp,
                                std::uint32_t bus, std::uint32_t frames, AudioBufferList* data);
struct RenderCallback {
  RenderProc proc = nullptr;
  void* ref = nullptr;
};

// Finds the output-type component of `subtype` and creates an instance.
OsStatus unit_new(UnitSubtype subtype, AudioUnit* unit);
OsStatus unit_initialize(AudioUnit unit);
OsStatus unit_uninitialize(AudioUnit unit);
OsStatus unit_dispose(AudioUnit unit);
// Properties: EnableIO, CurrentDevice and StreamFormat (a StreamDescription)
// are stored; SetInputCallback and SetRenderCallback take a RenderCallback;
// the device's buffer frame size and range are read through the unit.
OsStatus unit_set_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element,
                           const void* data, std::uint32_t size);
OsStatus unit_get_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                           std::uint32_t* io_size);
OsStatus unit_start(AudioUnit unit);
OsStatus unit_stop(AudioUnit unit);
// Input units: fills `data` with the device's captured samples in the
// unit's client format (output scope, element 1).
OsStatus unit_render(AudioUnit unit, std::uint32_t* action_flags, const AudioTimeStamp* time_stamp, std::uint32_t bus,
                     std::uint32_t frames, AudioBufferList* data);

// The host clock's time base (host ticks x numer / denom = nanoseconds).
bool host_time_base(std::uint32_t* numer, std::uint32_t* denom);

}  // namespace plappino::platform
