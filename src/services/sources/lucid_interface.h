#pragma once
// The 36 functions of the Arena C library (LUCID cameras) that the program uses, as the library
// manager loads them while the program runs. Results are 0 for success; the handles are opaque.
// The library manager opens the Arena system once for the process and closes it at teardown;
// the Arena source calls the others with that system.
//
// Threads: the table is fixed once the library manager is created; read from any thread.

#include <cstddef>
#include <cstdint>

namespace Mirn {

using LucidSystem = void*;
using LucidDevice = void*;
using LucidNodeMap = void*;
using LucidBuffer = void*;

struct LucidInterface {
    int32_t (*acOpenSystem)(LucidSystem* system) = nullptr;
    int32_t (*acCloseSystem)(LucidSystem system) = nullptr;
    // `length`: the buffer's size in, the text's length with its NUL out.
    int32_t (*acGetLastErrorMessage)(char* text, size_t* length) = nullptr;
    int32_t (*acSystemUpdateDevices)(LucidSystem system, uint64_t timeoutMs) = nullptr;
    int32_t (*acSystemGetNumDevices)(LucidSystem system, size_t* count) = nullptr;
    int32_t (*acSystemGetDeviceModel)(LucidSystem system, size_t index, char* text, size_t* length) = nullptr;
    int32_t (*acSystemGetDeviceSerial)(LucidSystem system, size_t index, char* text, size_t* length) = nullptr;
    int32_t (*acSystemGetDeviceIpAddressStr)(LucidSystem system, size_t index, char* text, size_t* length) = nullptr;
    int32_t (*acSystemCreateDevice)(LucidSystem system, size_t index, LucidDevice* device) = nullptr;
    int32_t (*acSystemDestroyDevice)(LucidSystem system, LucidDevice device) = nullptr;
    int32_t (*acDeviceStartStream)(LucidDevice device) = nullptr;
    int32_t (*acDeviceStopStream)(LucidDevice device) = nullptr;
    int32_t (*acDeviceGetBuffer)(LucidDevice device, uint64_t timeoutMs, LucidBuffer* buffer) = nullptr;
    int32_t (*acDeviceRequeueBuffer)(LucidDevice device, LucidBuffer buffer) = nullptr;
    int32_t (*acDeviceIsConnected)(LucidDevice device, bool* connected) = nullptr;
    int32_t (*acDeviceGetNodeMap)(LucidDevice device, LucidNodeMap* nodeMap) = nullptr;
    int32_t (*acDeviceGetTLStreamNodeMap)(LucidDevice device, LucidNodeMap* nodeMap) = nullptr;
    int32_t (*acNodeMapSetEnumerationValue)(LucidNodeMap nodeMap, const char* node, const char* entry) = nullptr;
    int32_t (*acNodeMapSetIntegerValue)(LucidNodeMap nodeMap, const char* node, int64_t value) = nullptr;
    int32_t (*acNodeMapSetFloatValue)(LucidNodeMap nodeMap, const char* node, double value) = nullptr;
    int32_t (*acNodeMapSetBooleanValue)(LucidNodeMap nodeMap, const char* node, bool value) = nullptr;
    int32_t (*acNodeMapGetIntegerValue)(LucidNodeMap nodeMap, const char* node, int64_t* value) = nullptr;
    int32_t (*acNodeMapGetFloatValue)(LucidNodeMap nodeMap, const char* node, double* value) = nullptr;
    int32_t (*acNodeMapGetBooleanValue)(LucidNodeMap nodeMap, const char* node, bool* value) = nullptr;
    int32_t (*acNodeMapGetStringValue)(LucidNodeMap nodeMap, const char* node, char* text, size_t* length) = nullptr;
    int32_t (*acNodeMapGetEnumerationValue)(LucidNodeMap nodeMap, const char* node, char* text,
                                            size_t* length) = nullptr;
    int32_t (*acImageGetWidth)(LucidBuffer buffer, size_t* width) = nullptr;
    int32_t (*acImageGetHeight)(LucidBuffer buffer, size_t* height) = nullptr;
    int32_t (*acImageGetData)(LucidBuffer buffer, uint8_t** data) = nullptr;
    int32_t (*acImageGetTimestampNs)(LucidBuffer buffer, uint64_t* timestamp) = nullptr;
    int32_t (*acImageGetPixelFormat)(LucidBuffer buffer, uint64_t* format) = nullptr;
    int32_t (*acImageGetBitsPerPixel)(LucidBuffer buffer, size_t* bits) = nullptr;
    int32_t (*acImageGetPaddingX)(LucidBuffer buffer, size_t* padding) = nullptr;
    int32_t (*acBufferGetSizeFilled)(LucidBuffer buffer, size_t* size) = nullptr;
    int32_t (*acBufferIsIncomplete)(LucidBuffer buffer, bool* incomplete) = nullptr;
    int32_t (*acBufferHasImageData)(LucidBuffer buffer, bool* hasData) = nullptr;
};

}  // namespace Mirn
