#pragma once
// The uEye records the uEye source reads, laid out as the library fills them (little-endian, byte
// offsets fixed by the library): the sensor information, the device information with the sensor
// temperature and the capture status with the driver's detail counters; and the offsets of the
// camera list entry it reads. Only the fields the source uses are named.

#include <cstddef>
#include <cstdint>

#include "services/sources/ids_interface.h"

namespace Mirn {

// is_GetSensorInfo: 80 bytes.
struct IdsSensorInfo {
    uint8_t before[36];
    uint32_t maxWidth;
    uint32_t maxHeight;
    uint8_t after[36];
};
static_assert(sizeof(IdsSensorInfo) == 80);
static_assert(offsetof(IdsSensorInfo, maxWidth) == 36);
static_assert(offsetof(IdsSensorInfo, maxHeight) == 40);

// is_DeviceInfo with the heartbeat-information command: 640 bytes; the temperature word is bit 15
// sign, bits 4..10 whole degrees, bits 0..3 sixteenths (ids_temperature).
struct IdsDeviceInfo {
    uint8_t before[36];
    uint16_t temperature;
    uint8_t after[602];
};
static_assert(sizeof(IdsDeviceInfo) == 640);
static_assert(offsetof(IdsDeviceInfo, temperature) == 36);

// is_CaptureStatus: 1088 bytes; a status code indexes the detail counters.
struct IdsCaptureStatus {
    uint8_t before[64];
    uint32_t counters[256];
};
static_assert(sizeof(IdsCaptureStatus) == 1088);
static_assert(offsetof(IdsCaptureStatus, counters) == 64);

// The camera list entry (IdsCameraInfo): 112 bytes, device id at 4, in-use flag at 12, serial
// number text from 16.
static_assert(sizeof(IdsCameraInfo) == 112);
static_assert(offsetof(IdsCameraInfo, deviceId) == 4);
static_assert(offsetof(IdsCameraInfo, inUse) == 12);
static_assert(offsetof(IdsCameraInfo, serialNumber) == 16);

}  // namespace Mirn
