/*
 * Fixes the bytes that cross between the host and a plug-in library built separately from it. A
 * library answers with its version, then submits registration records through a short-lived table;
 * the callbacks in those records later receive phase records that join the plug-in's own instance
 * pointer with slots for host functions. The host slots of the phase records are untyped, apart
 * from the widget table inside the gui record, while the video-source records carry full
 * signatures. Compile-time checks after the structs turn a moved or resized field into a build
 * error in C and in C++ alike.
 */
#ifndef MIRN_PLUGIN_API_H
#define MIRN_PLUGIN_API_H
/*
 * The binary interface between the program and its plug-in libraries, version 13: the two exports
 * of a plug-in, the registration table and records it is handed while it registers, the global
 * function table it may keep for its whole life, and the five phase records its entity callbacks
 * receive. Plain C, shared by the host and by the plug-in SDK; nothing here may change size or
 * place without a new interface version (the static checks at the end of each record pin both).
 *
 * Threads: registration and every phase callback run on the host's render thread; the functions
 * of the global table may be called from any thread at any time after registration.
 *
 * The trap: a host-function slot that the host does not offer is null. A plug-in tests every slot
 * before it calls it, in every table and record. Every byte of a record that no field names is
 * zero. Records and the registration table are valid only during the call that receives them;
 * the global table lives as long as the host.
 *
 * Calling convention: the platform's standard C convention (System V AMD64 on Linux). Small
 * records passed or returned by value (MirnPluginVec2, MirnPluginVec3, MirnPluginRay) go the way
 * that convention gives them; nothing is passed by hidden pointers by hand.
 */

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
/* The check macro leaves the closing semicolon to its user, so a check reads like a declaration
   and can stand at file scope right after the record it guards. It produces no code and costs
   nothing at run time. */
#define MIRN_PLUGIN_ABI_CHECK(condition, what) static_assert(condition, what)
extern "C" {
#else
/* _Static_assert is the C11 keyword, so a plug-in written in C needs a C11 compiler or one that
   takes the keyword as an extension. The message is not optional in C11, which is why the macro
   always asks for one. */
#define MIRN_PLUGIN_ABI_CHECK(condition, what) _Static_assert(condition, what)
#endif

/* The number is compiled into a plug-in when that plug-in is built. A library built against an
   older header therefore keeps answering with the older number, even when it runs beside a newer
   host, and that is what makes a mismatch visible. Raise it together with any change of a size or
   an offset below. */
#define MIRN_PLUGIN_API_VERSION 13

/* Marks the two exports of a plug-in (build plug-ins with hidden visibility otherwise). */
#if defined(_WIN32)
#define MIRN_PLUGIN_EXPORT __declspec(dllexport)
#else
/* With -fvisibility=hidden a function stays out of the library's dynamic symbol table, where a
   lookup by name cannot find it. This attribute puts the marked function back. It does not change
   the name: a C++ plug-in also needs extern "C" on the two exports. */
#define MIRN_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* The offsets pinned below count in 8-byte pointers. With 4-byte pointers the second pointer of a
   record would sit at 4 instead of 8, and nearly all later checks would fail as well; this one
   names the cause in plain words. */
MIRN_PLUGIN_ABI_CHECK(sizeof(void*) == 8, "the plug-in interface is 64-bit");

/* A host function of a phase record. Its real signature is that of the function the slot names;
 * the plug-in SDK casts a slot to it before the call. */
typedef void (*MirnPluginHostFn)(void);

/* -- Small value records ---------------------------------------------------------------------- */

typedef struct MirnPluginVec2 {
    /* Two floats make 8 bytes, which the System V convention passes by value in one vector
       register. This is how the pixel argument of the two pixel-ray functions travels, so a
       binding in another language has to declare a record by value and not two separate floats. */
    float x, y;
} MirnPluginVec2;
typedef struct MirnPluginVec3 {
    /* Three floats make 12 bytes with no padding, so an array of these has a stride of 12. A vec3
       in a std140 uniform block is aligned to 16 bytes, so such an array cannot be copied there in
       one piece. */
    float x, y, z;
} MirnPluginVec3;
/* 4x4 f32, column-major: element (row r, column c) at index 4c + r. */
typedef struct MirnPluginMat4 {
    float m[16];
} MirnPluginMat4;
/* Origin and unit direction. */
typedef struct MirnPluginRay {
    /* Three floats at bytes 0 to 11, followed directly by the direction at 12 to 23. The two
       arrays have the same type and size, so no check notices when they trade places; their order
       is held by this declaration. */
    float origin[3];
    /* Because the direction has length 1, a factor t along the ray is a distance. From origin (0,
       1, 0) along (0, 0, -1), t = 2.5 gives the point (0, 1, -2.5). A plug-in that builds a ray of
       its own has to normalise the direction first, or t stops being a distance. */
    float direction[3];
} MirnPluginRay;

/* Size checks are enough against padding here: the records from MirnPluginVec2 to MirnPluginRay
   hold nothing but 4-byte floats, so the compiler has no reason to insert a gap between fields. A
   failure would mean that a field was added, removed or given another type. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginVec2) == 8, "size of MirnPluginVec2");
/* At 12 bytes the record is still within the 16 that System V AMD64 returns in registers: the
   first 8 bytes come back in one vector register and the last 4 in a second. mat4_to_euler returns
   its result this way. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginVec3) == 12, "size of MirnPluginVec3");
/* Sixteen floats of 4 bytes make 64. By the index rule 4c + r, the element in row 1 of column 3 is
   number 4 * 3 + 1 = 13 and starts at byte 52. Code that keeps its matrices row by row has to
   transpose before it fills this record. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginMat4) == 64, "size of MirnPluginMat4");
/* At 24 bytes a ray is over the 16-byte limit for registers, so a function that returns one writes
   it to memory the caller provides, and the address of that memory takes the first integer
   register. A C or C++ compiler does this by itself when the function is declared to return the
   record by value. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginRay) == 24, "size of MirnPluginRay");

/* -- Records of the phase callbacks and the global table --------------------------------------- */

/* The argument of save_state and load_state. The buffer belongs to the host. */
typedef struct MirnPluginStateBuffer {
    /* The pointer that the plug-in stored during init, given back so that save_state and
       load_state find the object whose state they move. It stays null when init stored nothing. */
    void* instance;
    /* One record type serves both directions: save_state writes through this pointer and
       load_state reads through it, so it is not const even while loading. As the buffer is the
       host's, a plug-in neither frees it nor keeps the pointer after the call. */
    uint8_t* data;
    uint32_t length; /* the registration's state_size when the state was last saved */
    /* Takes up bytes 20 to 23 by name. The compiler would otherwise add the same 4 bytes as
       padding, since a record that holds pointers must have a size that is a multiple of 8; a
       named field can be set to zero on purpose, while padding has no dependable content. */
    uint32_t reserved;
} MirnPluginStateBuffer;
/* The sum is two pointers, 16 bytes, plus two 4-byte numbers: 24. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginStateBuffer) == 24, "size of MirnPluginStateBuffer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginStateBuffer, data) == 8, "MirnPluginStateBuffer.data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginStateBuffer, length) == 16, "MirnPluginStateBuffer.length");

/* One video frame. pixel_format: 0 rgb, 1 bgr, 2 yuv, 3 nv12, 4 yuyv, 5 uyvy, 6 raw, 7 mono16,
 * 8 raw16, 9 mono8, 10 raw10, 11 rgba, 12 v210, 13 bgra, 14 argb, 15 uyyvyy, -1 invalid. A
 * negative stride means the rows run bottom-up. */
typedef struct MirnPluginFrame {
    /* The width and the height together fill the first 8 bytes, so the 64-bit timestamp lands on
       its natural alignment at 8 without a gap. Putting one more 4-byte field in front would push
       the timestamp to 16 and not to 12. */
    int32_t width;
    int32_t height;
    /* The record does not say which clock or unit this counts in. Carry the value along unchanged
       with the picture, and do not set it against the monotonic nanoseconds of
       MirnPluginQueryInfo. */
    int64_t timestamp;
    /* Signed, since -1 stands for an invalid format. The same codes appear in
       MirnPluginImageCallbackData as an unsigned 32-bit number and in MirnPluginVideoFrame as a
       single byte, so a test against -1 cannot be copied over to those two records. */
    int32_t pixel_format;
    /* Fills bytes 20 to 23 so that the three plane pointers start at 24, a multiple of 8. */
    int32_t reserved;
    /* The three arrays run in step: entry i of planes, plane_sizes and strides describes the same
       plane. How many entries count follows from the pixel format; nv12, for example, keeps
       brightness in one plane and interleaved colour in a second. */
    uint8_t* planes[3];
    int32_t plane_sizes[3];
    /* Keep a stride in a signed type until the address is computed. A bottom-up stride of -1920
       turned into uint32_t becomes 4294965376, and a pointer moved by that lands almost 4 GiB
       ahead instead of one row back. */
    int32_t strides[3];
} MirnPluginFrame;
/* The last array starts at 60 and holds three 4-byte numbers, so the record ends at 72. That is a
   multiple of 8, so an array of frames has no gaps between its elements. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginFrame) == 72, "size of MirnPluginFrame");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginFrame, timestamp) == 8, "MirnPluginFrame.timestamp");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginFrame, pixel_format) == 16, "MirnPluginFrame.pixel_format");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginFrame, planes) == 24, "MirnPluginFrame.planes");
/* Three pointers of 8 bytes follow the 24 bytes of header, and 24 + 24 = 48. The number of planes
   is built into this offset: a fourth plane would move the sizes and the strides, so it needs a
   new interface version. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginFrame, plane_sizes) == 48, "MirnPluginFrame.plane_sizes");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginFrame, strides) == 60, "MirnPluginFrame.strides");

/* One calibrated camera of a rig and the pose of its rig. Lens: r(theta) = k0 theta + ... +
 * k4 theta^5; quaternions are w, x, y, z. */
typedef struct MirnPluginCameraCalibration {
    float k[5];
    /* Two floats after the 20 bytes of lens coefficients. They are 4-byte numbers like the rest of
       the record, so the odd start at 20 needs no padding. */
    float offset[2];
    float position[3];
    /* The real part comes first, so no rotation is {1, 0, 0, 0}. Several maths libraries store x,
       y, z, w in memory; copying such a quaternion byte for byte would put x where w belongs and
       give a different rotation. */
    float rotation[4];
    /* The limit on theta, the variable of the lens polynomial. Near the end of its range a
       polynomial of fifth degree can turn back, so an angle beyond this limit should not be put
       into it. */
    float max_theta;
    /* The pose of the rig is kept apart from the pose of the camera, in the last 28 bytes of the
       record, 60 to 87. A consumer that reads only position and rotation leaves out where the rig
       itself stands. */
    float rig_position[3];
    float rig_rotation[4];
} MirnPluginCameraCalibration;
/* There are 5 + 2 + 3 + 4 + 1 + 3 + 4 = 22 floats, and 22 * 4 = 88 bytes. With a single element
   type the record has an alignment of 4 and no padding. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginCameraCalibration) == 88, "size of MirnPluginCameraCalibration");
/* Position, offset and the two rotations are all plain floats, so swapping two of them would leave
   the size at 88. The offset checks from here on are what catches such a change. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginCameraCalibration, offset) == 20, "MirnPluginCameraCalibration.offset");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginCameraCalibration, position) == 28, "MirnPluginCameraCalibration.position");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginCameraCalibration, rotation) == 40, "MirnPluginCameraCalibration.rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginCameraCalibration, max_theta) == 56, "MirnPluginCameraCalibration.max_theta");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginCameraCalibration, rig_position) == 60,
                      "MirnPluginCameraCalibration.rig_position");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginCameraCalibration, rig_rotation) == 72,
                      "MirnPluginCameraCalibration.rig_rotation");

/* Fractions of the image cut away at each edge; circular c keeps the points within (1 - c) of
 * the centre-to-corner distance. */
typedef struct MirnPluginCrop {
    /* Fractions and not pixels, so one crop fits any resolution: left = 0.25 takes 480 columns
       from an image 1920 wide and 320 from one 1280 wide. */
    float left, right, up, down;
    /* A value of 0 keeps the full distance out to the corners. With 0.1 on a 1920 by 1080 image,
       the distance from centre to corner is about 1101 pixels and points up to 0.9 of it, about
       991 pixels, stay; the corners go first. */
    float circular;
} MirnPluginCrop;
/* Five floats, 20 bytes. The phase records do not embed this one; render_camera_view takes it by
   pointer. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginCrop) == 20, "size of MirnPluginCrop");

/* A com-channel address ("<link uuid>:<message id>") and the message size expected on it. */
typedef struct MirnPluginComChannel {
    /* The text is not copied into the record, only pointed to. The string has to stay in place for
       as long as the record is in use, so do not build it in a temporary that ends before the
       receive call. */
    const char* address;
    /* Goes together with the result -4 of a receive, wrong message length. Where the length is not
       known beforehand, com_channel_receive_var_size takes bare addresses without an expected size
       and reports the length it found. */
    int32_t expected_size;
    /* Brings the record from 12 bytes of content up to 16. com_channel_receive takes an array of
       these, so element i starts at 16 * i and its address pointer stays aligned. */
    int32_t reserved;
} MirnPluginComChannel;
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginComChannel) == 16, "size of MirnPluginComChannel");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginComChannel, expected_size) == 8, "MirnPluginComChannel.expected_size");

/* Buttons: a, b, x, y, left_bumper, right_bumper, back, start, guide, left_thumb, right_thumb,
 * dpad_up, dpad_right, dpad_down, dpad_left. Axes: left_x, left_y, right_x, right_y (-1..1),
 * left_trigger, right_trigger (-1 released .. 1 fully pressed). */
typedef struct MirnPluginGamepadState {
    /* The pad this state belongs to. single_gamepad_state takes no slot argument, so after that
       call this field is the place to look for it. */
    int32_t slot;
    /* Sixteen raw bytes and not text: there is no terminating zero, and a zero byte in the middle
       is a normal value. Compare it with memcmp over the full 16 bytes and not with string
       functions. */
    uint8_t guid[16];
    /* The index follows the list above from 0: a is buttons[0], start is buttons[7], guide is
       buttons[8], and dpad_up to dpad_left are 11 to 14. The entries are single bytes, so the
       array cannot be read as an array of int. */
    uint8_t buttons[15];
    /* The fifteen buttons end at 35. This byte completes the sixteenth, so the float axes begin at
       36, a multiple of 4. */
    uint8_t reserved;
    /* The triggers, axes[4] and axes[5], rest at -1 and not at 0. A record that was zeroed and
       never filled therefore looks like two half-pressed triggers. To get a range from 0 to 1 use
       (v + 1) / 2: -1 gives 0, 0 gives 0.5 and 1 gives 1. */
    float axes[6];
} MirnPluginGamepadState;
/* 4 + 16 + 15 + 1 + 24 = 60. The widest element is 4 bytes, so 60 needs no filling up to a
   multiple of 8. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginGamepadState) == 60, "size of MirnPluginGamepadState");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGamepadState, guid) == 4, "MirnPluginGamepadState.guid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGamepadState, buttons) == 20, "MirnPluginGamepadState.buttons");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGamepadState, axes) == 36, "MirnPluginGamepadState.axes");

/* The description of a pad with its unsorted inputs. Where MirnPluginGamepadState gives fixed
   places to named buttons, this record gives two counts and two arrays of 128, and nothing in it
   says which index is which control. */
typedef struct MirnPluginGamepadInfo {
    int32_t slot;
    /* The name lies inside the record, so a copy of the record carries its own text and does not
       depend on host memory. This makes the record usable after the call that filled it. */
    char name[128];
    /* The bound for reading axes: go up to this count and not up to 128. Entries past the count
       belong to no axis, and a 0 found there looks like a centred stick. */
    int32_t axis_count;
    float axes[128];
    /* Counts the buttons apart from the axes, and sits between the two arrays. Its offset of 648
       is 136 + 128 * 4, so changing the capacity of axes would move it. */
    int32_t button_count;
    uint8_t buttons[128];
} MirnPluginGamepadInfo;
/* At 780 bytes this is large for a value record; gamepad_info fills one that the caller provides
   through a pointer. The size is a multiple of 4, its widest element, and not of 8. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginGamepadInfo) == 780, "size of MirnPluginGamepadInfo");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGamepadInfo, name) == 4, "MirnPluginGamepadInfo.name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGamepadInfo, axis_count) == 132, "MirnPluginGamepadInfo.axis_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGamepadInfo, axes) == 136, "MirnPluginGamepadInfo.axes");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGamepadInfo, button_count) == 648, "MirnPluginGamepadInfo.button_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGamepadInfo, buttons) == 652, "MirnPluginGamepadInfo.buttons");

/* A frame delivered to an image callback, on the thread that delivers it. */
typedef struct MirnPluginImageCallbackData {
    /* This leading pointer is the difference in layout from MirnPluginFrame: from byte 8 on, the
       fields follow in the same order and widths, so each of them sits 8 bytes further on. The two
       records still cannot be cast into each other, since some types differ in sign. */
    void* user_data;
    int32_t width;
    int32_t height;
    int64_t timestamp;
    /* Unsigned here, signed in MirnPluginFrame. The bit pattern of -1, invalid, reads as
       4294967295 in this field, so a test such as pixel_format < 0 is never true. */
    uint32_t pixel_format;
    /* Keeps the plane pointers on a multiple of 8: 24 + 4 + 4 = 32. */
    uint32_t reserved;
    /* The record is only good during the call that receives it, and the planes are reached through
       it. A plug-in that works on the picture later copies the pixels before it returns, on the
       thread that delivers the frame. */
    uint8_t* planes[3];
    uint32_t plane_sizes[3];
    /* Unsigned here too. The bits 0xFFFFF880 are 4294965376 as this type and -1920 as int32_t;
       read as a bottom-up stride, the value has to be turned back into int32_t before it is
       widened to 64 bits for pointer arithmetic. */
    uint32_t strides[3];
} MirnPluginImageCallbackData;
/* 8 bytes more than the 72 of MirnPluginFrame, for the user pointer in front. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginImageCallbackData) == 80, "size of MirnPluginImageCallbackData");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginImageCallbackData, timestamp) == 16, "MirnPluginImageCallbackData.timestamp");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginImageCallbackData, pixel_format) == 24,
                      "MirnPluginImageCallbackData.pixel_format");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginImageCallbackData, planes) == 32, "MirnPluginImageCallbackData.planes");
/* 32 + 3 * 8 = 56, where MirnPluginFrame has 48. Reading one record with the offsets of the other
   would take the last plane pointer for two plane sizes. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginImageCallbackData, plane_sizes) == 56,
                      "MirnPluginImageCallbackData.plane_sizes");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginImageCallbackData, strides) == 68, "MirnPluginImageCallbackData.strides");

/* One block of recorded plug-in data handed to playback_data on the entity's playback thread.
 * The bytes belong to the host and are valid during the call only. */
struct MirnPluginPlaybackData {
    /* The same instance that the render thread passes to update, draw and gui. Since playback_data
       runs on the playback thread, whatever both sides reach through this pointer is shared by two
       threads and needs a lock or another form of hand-over in the plug-in. */
    void* instance;
    /* Read-only, unlike the buffer of MirnPluginStateBuffer. Work that goes on after the return,
       for example in the next update, needs its own copy of the bytes. */
    const uint8_t* data;
    /* Signed, while MirnPluginStateBuffer has an unsigned length at the same offset. Mind this
       when comparing with sizeof, which is unsigned: a negative number would turn into a very
       large one. */
    int32_t length;
    int32_t reserved;
};
/* The checks say struct MirnPluginPlaybackData because the short name is declared only after them,
   and in C the bare tag is not a type name. C++ would take either form. */
MIRN_PLUGIN_ABI_CHECK(sizeof(struct MirnPluginPlaybackData) == 24, "size of MirnPluginPlaybackData");
MIRN_PLUGIN_ABI_CHECK(offsetof(struct MirnPluginPlaybackData, data) == 8, "MirnPluginPlaybackData.data");
MIRN_PLUGIN_ABI_CHECK(offsetof(struct MirnPluginPlaybackData, length) == 16, "MirnPluginPlaybackData.length");
typedef struct MirnPluginPlaybackData MirnPluginPlaybackData;

/* What query_data tells of a published value: when it was written (monotonic nanoseconds) and
 * how many frames ago. */
typedef struct MirnPluginQueryInfo {
    /* The clock is monotonic, so the number means something only when compared with other times of
       the same clock; it is not a date. Subtract the earlier from the later: 5000000000 -
       4983000000 = 17000000 ns, or 17 ms. In the other order the unsigned result wraps to a huge
       value. */
    uint64_t time;
    /* Age in frames, beside the age in time. At 60 frames a second an age of 3 frames is about 50
       ms; at 20 frames a second it is 150 ms. */
    int32_t frames;
    int32_t reserved;
} MirnPluginQueryInfo;
/* 8 + 4 + 4 = 16. The reserved number completes the second group of 8 bytes. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginQueryInfo) == 16, "size of MirnPluginQueryInfo");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginQueryInfo, frames) == 8, "MirnPluginQueryInfo.frames");

/* An image for plugin_upload_image(_ex): rows top to bottom, tightly packed. */
typedef struct MirnPluginImage {
    /* Tight packing means that a row takes exactly width times bytes per pixel. A row of 3 RGB
       pixels is 9 bytes and not 12, which is what OpenGL's default unpack alignment of 4 would
       expect, so rows copied from a padded image have to be packed first. */
    int32_t width;
    int32_t height;
    /* An untyped pointer: the record itself does not tell RGBA from RGB. The layout comes from the
       format in MirnPluginImageOptions, so the two have to be changed together. */
    const void* data;
    /* For tight rows this is width * height * bytes per pixel: 640 by 480 gives 1228800 in RGBA
       and 921600 in RGB. The type ends at 2147483647, so 32768 by 16384 in RGBA, 2147483648 bytes,
       is one byte too many for it. */
    int32_t size; /* bytes of data */
    int32_t reserved;
} MirnPluginImage;
/* 4 + 4 + 8 + 4 + 4 = 24, with the pointer on 8 because the two dimensions fill the bytes before
   it. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginImage) == 24, "size of MirnPluginImage");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginImage, data) == 8, "MirnPluginImage.data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginImage, size) == 16, "MirnPluginImage.size");

/* Pixel formats of an uploaded image: 0 RGBA, 1 BGRA, 2 RGB (8 bits per channel). `single_level`
 * 0 makes the image's smaller levels after every upload, for drawing it scaled down; any other
 * value keeps the image alone, sampled linearly: for an image drawn pixel for pixel, which then
 * costs neither making the levels (most of an upload's time on a software renderer) nor sampling
 * them. A texture made one way is made again the other way when that changes. `opaque` non-zero
 * says that every pixel of the image has alpha 255: the host then draws it without blending, and
 * an image that covers the whole view saves drawing whatever it hides (the sky behind a page
 * that fills its view). An image marked opaque that is not shows its colours premultiplied by
 * its alpha, over nothing. 0 (what older plug-ins pass) blends. The host reads `format`,
 * `single_level` and `opaque`; each upload sets all three for the image. */
typedef struct MirnPluginImageOptions {
    /* These codes are not those of MirnPluginFrame. There 0 is rgb, 11 is rgba and 13 is bgra;
       here 0 is RGBA, 1 is BGRA and 2 is RGB. Passing on the format of a video frame unchanged
       would name a different layout, so translate it. */
    int32_t format;
    /* Options set to all zero ask for RGBA, the smaller levels and blending. That is the case that
       makes no promise about the picture, so start from a zeroed record and then set what is known
       about the image. */
    int32_t single_level;
    /* A promise by the plug-in about its pixels. When a page or picture may have see-through parts
       from one upload to the next, the value has to be decided anew for that upload, since each
       upload sets all three options. */
    int32_t opaque;
    /* Five spare numbers bring 12 bytes of options to 32. Keep them zero when filling the record,
       in line with the rule that bytes without a name are zero. */
    int32_t reserved[5];
} MirnPluginImageOptions;
/* 8 numbers of 4 bytes. The spare numbers are included in the size, so one of them can be given a
   name without moving format, single_level or opaque. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginImageOptions) == 32, "size of MirnPluginImageOptions");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginImageOptions, single_level) == 4, "MirnPluginImageOptions.single_level");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginImageOptions, opaque) == 8, "MirnPluginImageOptions.opaque");

/* Code points first..last of a font file; a list ends with a pair whose first or last is 0. */
typedef struct MirnPluginFontRange {
    /* Both ends are included: 32..126 is 95 code points, the printable ASCII. A list for that
       range alone is {32, 126}, {0, 0}. A range cannot begin at 0, because the pair would be taken
       for the end of the list. */
    uint32_t first;
    /* Either number being 0 ends the list, so a pair such as {200, 0} stops reading as well, and
       pairs after it are not seen. A list without such an end pair has no bound at all, as no
       count goes with it. */
    uint32_t last;
} MirnPluginFontRange;
/* The stride of the list: pair i starts at byte 8 * i. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginFontRange) == 8, "size of MirnPluginFontRange");

/* -- GUI functions of the gui phase record ------------------------------------------------------ */

/* A plug-in's combo item: sets *text (preset to null) and returns true when item `index` exists. */
typedef bool (*MirnPluginComboItemGetter)(void* user, int32_t index, const char** text);

/* The host's widgets for a plug-in's property panel; valid only inside a gui callback. */
typedef struct MirnPluginGuiFunctions {
    /* The first argument is a format and not plain text. A percent sign in a name or a path would
       be read as the start of a conversion and pull in an argument that was not passed, so give
       such text as the argument of a "%s" format. */
    void (*label)(const char* format, ...);
    bool (*button)(const char* label);
    bool (*inactive_button)(const char* label);
    /* The getter delivers the item texts one at a time, with user passed through to it, so a
       plug-in can serve them from its own container instead of building an array of strings first.
       The getter sets the text and also returns true; a text without the true result does not
       count as an item. */
    bool (*combo)(const char* label, int32_t* current, MirnPluginComboItemGetter getter, void* user, int32_t count);
    void (*inactive_combo)(const char* label);
    /* The value is edited in place through the pointer, so the variable has to live in the plug-in
       from call to call, usually behind the instance pointer. A local variable would start over in
       every gui callback. */
    bool (*slider_int)(const char* label, int32_t* value, int32_t min, int32_t max, const char* format);
    bool (*slider_float)(const char* label, float* value, float min, float max, const char* format);
    /* C has no default arguments, so the form without a format string needs a slot of its own. Its
       signature is one parameter shorter than slider_float; calling one through the type of the
       other would leave the format undefined. */
    bool (*slider_float_default_format)(const char* label, float* value, float min, float max);
    /* Takes the address of a real bool, one byte on this platform. An option that is kept as
       int32_t has to go through a local bool and back; casting its address would change one byte
       of the four and leave the rest. */
    bool (*checkbox)(const char* label, bool* value);
    bool (*tree_node)(const char* label);
    /* Has no parameter to say which node it closes, so it can only refer to the one opened last.
       Nested nodes have to be closed in reverse order, and each tree_pop needs its own open node. */
    void (*tree_pop)(void);
    bool (*drag_int)(const char* label, int32_t* value, float speed, int32_t min, int32_t max, const char* format);
    /* In a parameter list value[2] is just a pointer, and the 2 is a note to the reader. The
       compiler does not object to a shorter array, so the number in the function's name has to
       match the number of elements that really exist. */
    bool (*drag_int2)(const char* label, int32_t value[2], float speed, int32_t min, int32_t max, const char* format);
    /* The single-value form has an extra last parameter, power, which drag_float2 to drag_float5
       lack. A helper that picks the function by the number of values cannot call all five through
       one pointer type. */
    bool (*drag_float)(const char* label, float* value, float speed, float min, float max, const char* format,
                       float power);
    bool (*drag_float2)(const char* label, float value[2], float speed, float min, float max, const char* format);
    bool (*drag_float3)(const char* label, float value[3], float speed, float min, float max, const char* format);
    bool (*drag_float4)(const char* label, float value[4], float speed, float min, float max, const char* format);
    bool (*drag_float5)(const char* label, float value[5], float speed, float min, float max, const char* format);
    void (*same_line)(void);
    /* The text is edited in the plug-in's own buffer, and buffer_size is the full capacity. sizeof
       gives it for an array, but for a char pointer sizeof gives 8, whatever the length of the
       memory behind it. */
    bool (*input_text)(const char* label, char* buffer, int32_t buffer_size);
    /* Four floats of colour come before the format, so the format is the second argument here and
       the first in label. The rule about percent signs in foreign text holds here as well. */
    void (*text_colored)(const float color[4], const char* format, ...);
    /* The forms with three to five integers stand here at 168 to 184, far from drag_int2 at 96.
       The order of slots is part of the interface and not a matter of taste: sorting them by
       family would make built plug-ins call the wrong widget. */
    bool (*drag_int3)(const char* label, int32_t value[3], float speed, int32_t min, int32_t max, const char* format);
    bool (*drag_int4)(const char* label, int32_t value[4], float speed, int32_t min, int32_t max, const char* format);
    bool (*drag_int5)(const char* label, int32_t value[5], float speed, int32_t min, int32_t max, const char* format);
    /* No parameter names the item, so the call has to follow directly after the widget that the
       tip belongs to. A widget drawn in between becomes the last item and takes the tip over. */
    void (*tooltip_if_last_item_hovered)(const char* format, ...);
    /* The plug-in passes the first element and the count, so the values must lie next to each
       other in memory. A ring buffer that has wrapped has to be put in order first, or passed from
       index 0 with the jump visible in the curve. */
    void (*graph)(const char* label, const float* values, int32_t count, float min, float max);
    void (*indent)(float width);
    /* The width is passed again here, so it is up to the plug-in to give the same number as to
       indent. After indent(20) and unindent(10) the following widgets would stay 10 further in. */
    void (*unindent)(float width);
    /* Reads and writes three floats, while color_edit4 works on four. Both parameters are plain
       pointers, so giving a three-float colour to color_edit4 compiles and goes one float past the
       end. */
    bool (*color_edit3)(const char* label, float color[3]);
    bool (*color_edit4)(const char* label, float color[4]);
} MirnPluginGuiFunctions;
/* 30 function pointers of 8 bytes. The table lies by value inside MirnPluginGuiParams at 184 and
   inside MirnPluginVideoCaptureGuiParams at 328, so a 31st widget would need 8 bytes from the
   reserved block behind it in both records. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginGuiFunctions) == 240, "size of MirnPluginGuiFunctions");
/* Slot n is at 8 * n. The slots all have pointer size, so swapping two of them leaves the total at
   240; it takes the single checks to notice. In the messages, gui.label and the like count from
   the start of this table and not from the start of the gui phase record. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, label) == 0, "gui.label");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, button) == 8, "gui.button");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, inactive_button) == 16, "gui.inactive_button");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, combo) == 24, "gui.combo");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, inactive_combo) == 32, "gui.inactive_combo");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, slider_int) == 40, "gui.slider_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, slider_float) == 48, "gui.slider_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, slider_float_default_format) == 56, "gui.slider_float_default_format");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, checkbox) == 64, "gui.checkbox");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, tree_node) == 72, "gui.tree_node");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, tree_pop) == 80, "gui.tree_pop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_int) == 88, "gui.drag_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_int2) == 96, "gui.drag_int2");
/* Slot 13, and 13 * 8 = 104. Inside the gui phase record the same function is at 184 + 104 = 288,
   and in the gui record of a video source at 328 + 104 = 432. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_float) == 104, "gui.drag_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_float2) == 112, "gui.drag_float2");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_float3) == 120, "gui.drag_float3");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_float4) == 128, "gui.drag_float4");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_float5) == 136, "gui.drag_float5");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, same_line) == 144, "gui.same_line");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, input_text) == 152, "gui.input_text");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, text_colored) == 160, "gui.text_colored");
/* The first slot after text_colored. Its number is 21, while drag_int2 is number 12, so the offset
   cannot be worked out from the name. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_int3) == 168, "gui.drag_int3");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_int4) == 176, "gui.drag_int4");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, drag_int5) == 184, "gui.drag_int5");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, tooltip_if_last_item_hovered) == 192, "gui.tooltip_if_last_item_hovered");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, graph) == 200, "gui.graph");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, indent) == 208, "gui.indent");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, unindent) == 216, "gui.unindent");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, color_edit3) == 224, "gui.color_edit3");
/* The last slot: 232 + 8 closes the table at 240. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiFunctions, color_edit4) == 232, "gui.color_edit4");

/* -- Global function table --------------------------------------------------------------------- */

/* Filled once by the host; the same address is handed to every plug-in at every registration
 * (also after a hot reload). Any thread. Levels of log_with_location: 0 trace, 1 debug, 2 info,
 * 3 warn, 4 error, 5 critical, 6 off. Com-channel receives return the index of the matching
 * channel or -1 time-out, -2 buffer too small, -4 wrong message length. */
typedef struct MirnPluginGlobalFunctions_s {
    /* Format rules are those of the widget label: pass foreign text through "%s". As the table may
       be used from any thread, the arguments must also not be changed by another thread while the
       call reads them. */
    void (*log_info)(const char* format, ...);
    void (*log_warn)(const char* format, ...);
    void (*log_error)(const char* format, ...);
    /* Takes the place in the source as plain arguments, so __FILE__, __func__ and __LINE__ have to
       be written at the call itself, for example in a macro; inside a helper function they would
       name the helper. The format is the sixth argument and its values start at the seventh. */
    void (*log_with_location)(int32_t level, const char* file, const char* function, int32_t line, const char* tag,
                              const char* format, ...);
    /* The number in a reserved name is the byte at which the block starts, here and in the phase
       records. 15 slots of 8 bytes cover 32 to 151, so copy_frame follows at 152. A new function
       put in here has to shorten the array by one slot. */
    MirnPluginHostFn reserved_32[15];
    /* The const on src covers the record and not the pixels: its plane pointers are still
       uint8_t*, so the type system does not stop a write through them. The result is a bool, so
       look at it before using the picture in dst. */
    bool (*copy_frame)(const MirnPluginFrame* src, MirnPluginFrame* dst);
    /* The output size is given apart from the frame's own size, and out_len states how many bytes
       out can hold. Tight 8-bit RGB at 1920 by 1080 takes 1920 * 1080 * 3 = 6220800 bytes. */
    bool (*convert_frame_to_rgb)(const MirnPluginFrame* frame, int32_t width, int32_t height, uint8_t* out,
                                 int32_t out_len);
    /* 16 slots, 128 bytes, from 168 to 295. */
    MirnPluginHostFn reserved_168[16];
    /* A named slot between two reserved blocks. Its place at 296 is checked like that of any other
       function, so it may not be dropped even if no plug-in of yours calls it. */
    void (*noop)(void);
    /* Another 128 bytes, from 304 to 431, up to the first geometry function. */
    MirnPluginHostFn reserved_304[16];
    /* Returns a 24-byte ray, so the address for the result goes in the first integer register and
       the projector pointer moves to the second, while pixel travels in a vector register. A
       binding that declares this as returning nothing or a pointer would shift all integer
       arguments by one. */
    MirnPluginRay (*dome_projector_pixel_ray)(const MirnPluginCameraCalibration* projector, int32_t width,
                                              int32_t height, MirnPluginVec2 pixel);
    /* Two rays that run parallel have no single closest point, so a caller has to be ready for a
       result of false. Use the point in out only after the function has returned true. */
    bool (*closest_point_of_rays)(const MirnPluginRay* a, const MirnPluginRay* b, MirnPluginVec3* out);
    /* The order of the factors matters, since a matrix product changes when they are swapped.
       Nothing in the signature says that out may be one of the inputs, so pass a third matrix and
       copy it back when a product has to replace its own factor. */
    void (*mat4_multiply)(const MirnPluginMat4* a, const MirnPluginMat4* b, MirnPluginMat4* out);
    /* Twelve bytes come back in two vector registers, without the hidden address that the ray
       functions use. The signature names neither the unit nor the order of the three angles. */
    MirnPluginVec3 (*mat4_to_euler)(const MirnPluginMat4* m);
    /* The largest gap before the tail: 64 slots, 512 bytes, from 464 to 975. */
    MirnPluginHostFn reserved_464[64];
    /* Six pointers use up the six integer registers of the convention, fov goes into a vector
       register, and the last four arguments go on the stack. Target and up are passed by address
       here, although the same record type is returned by value elsewhere. out_len is the capacity
       of out in bytes. */
    void (*render_camera_view)(const MirnPluginCameraCalibration* camera, const MirnPluginCrop* crop,
                               const MirnPluginFrame* frame, const MirnPluginMat4* world, const MirnPluginVec3* target,
                               const MirnPluginVec3* up, float fov, int32_t width, int32_t height, uint8_t* out,
                               int32_t out_len);
    /* Takes the same camera, world, target, up, fov, width and height as render_camera_view. To
       find the ray behind a pixel of a rendered view, pass the very values that the view was
       rendered with; a different width or fov describes another view, and the pixel then means
       another direction. */
    MirnPluginRay (*viewport_pixel_ray)(const MirnPluginCameraCalibration* camera, const MirnPluginMat4* world,
                                        const MirnPluginVec3* target, const MirnPluginVec3* up, float fov,
                                        int32_t width, int32_t height, MirnPluginVec2 pixel);
    /* 16 slots from 992 to 1119, ahead of the com-channel and gamepad functions. */
    MirnPluginHostFn reserved_992[16];
    /* Returns nothing, so a failed send cannot be seen at the call. len is a count of bytes; for
       text, decide whether the terminating zero is part of it, because the receiver compares or
       reports the length of the message. */
    void (*com_channel_send)(const char* address, const void* data, int32_t len);
    /* Takes no address, so it is not a flush of one channel. Code that sends several messages can
       call it once after the last of them. */
    void (*com_channel_flush)(void);
    /* Waits on several channels at once and tells by index which one matched: with two channels, a
       message for the second returns 1. The first returns 0, so test for result >= 0; a test for
       non-zero would take a match on the first channel for nothing and an error for a match. */
    int32_t (*com_channel_receive)(const MirnPluginComChannel* channels, int32_t count, void* out,
                                   int32_t out_capacity, int32_t timeout_ms);
    /* Takes an array of address strings and not of MirnPluginComChannel records, as there is no
       expected size to go with each. The length of the message comes back through out_len; the
       return value is still an index or a negative code and not a length. */
    int32_t (*com_channel_receive_var_size)(const char* const* addresses, int32_t count, void* out,
                                            int32_t out_capacity, int32_t* out_len, int32_t timeout_ms);
    /* The answer holds for the moment of the call. A pad can be unplugged before the next line
       runs, so the bool of the function that reads the state has to be tested as well. */
    bool (*gamepad_connected)(int32_t slot);
    /* Fills a record of 780 bytes that the caller owns. It is a moderate load for the stack, so in
       a loop over several slots one record can be used again. */
    bool (*gamepad_info)(int32_t slot, MirnPluginGamepadInfo* out);
    bool (*gamepad_state_by_index)(int32_t slot, MirnPluginGamepadState* out);
    /* The form without a slot, for plug-ins that do not let the user choose a pad. When it returns
       false, do not read the record: zeroed trigger axes would look half pressed. */
    bool (*single_gamepad_state)(MirnPluginGamepadState* out);
    bool (*add_gamepad_mapping)(const char* mapping);
    /* Three results through three pointers, plus a bool for whether they may be used. Nothing here
       says that a null pointer is accepted for a value of no interest, so pass the address of a
       variable for all three. */
    bool (*power_info)(int32_t* seconds, int32_t* percent, int32_t* state);
    /* The tail: 229 slots, 1832 bytes, from 1200 to the end at 3032. A function added behind
       power_info takes the first of these, and the array then starts at 1208 with 228 slots. */
    MirnPluginHostFn reserved_1200[229];
} MirnPluginGlobalFunctions_s;
/* 379 slots of 8 bytes make 3032, reserved ones included. The table consists of nothing but
   function pointers, so there is no padding anywhere and an offset is 8 times the number of the
   slot. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginGlobalFunctions_s) == 3032, "size of MirnPluginGlobalFunctions_s");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, log_info) == 0, "global.log_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, log_warn) == 8, "global.log_warn");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, log_error) == 16, "global.log_error");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, log_with_location) == 24, "global.log_with_location");
/* The first offset after a gap, where a wrong array length would show: 32 + 15 * 8 = 152. If this
   check and all later ones fail together, look at the array in front and not at the functions. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, copy_frame) == 152, "global.copy_frame");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, convert_frame_to_rgb) == 160, "global.convert_frame_to_rgb");
/* 168 + 16 * 8 = 296. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, noop) == 296, "global.noop");
/* 304 + 16 * 8 = 432. The four geometry functions follow one another from here up to 456. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, dome_projector_pixel_ray) == 432, "global.dome_projector_pixel_ray");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, closest_point_of_rays) == 440, "global.closest_point_of_rays");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, mat4_multiply) == 448, "global.mat4_multiply");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, mat4_to_euler) == 456, "global.mat4_to_euler");
/* 464 + 64 * 8 = 976. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, render_camera_view) == 976, "global.render_camera_view");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, viewport_pixel_ray) == 984, "global.viewport_pixel_ray");
/* 992 + 16 * 8 = 1120. From here to power_info ten functions follow without a gap. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, com_channel_send) == 1120, "global.com_channel_send");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, com_channel_flush) == 1128, "global.com_channel_flush");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, com_channel_receive) == 1136, "global.com_channel_receive");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, com_channel_receive_var_size) == 1144, "global.com_channel_receive_var_size");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, gamepad_connected) == 1152, "global.gamepad_connected");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, gamepad_info) == 1160, "global.gamepad_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, gamepad_state_by_index) == 1168, "global.gamepad_state_by_index");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, single_gamepad_state) == 1176, "global.single_gamepad_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, add_gamepad_mapping) == 1184, "global.add_gamepad_mapping");
/* The last function with a name; the reserved tail begins 8 bytes further on, at 1200. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGlobalFunctions_s, power_info) == 1192, "global.power_info");

/* -- Phase records ------------------------------------------------------------------------------ */

/* Byte 0 of every record is the plug-in's instance pointer: null on entry to init, where the
 * plug-in writes it; the pointer init wrote in every later record. Update carries the entity's
 * world matrix and the frame time step in seconds; draw the model-view and projection matrices
 * (column-major), the viewport and the window size; gui the GUI functions. */
typedef struct MirnPluginInitParams {
    /* The one field that a plug-in writes in this record. Leaving it null is allowed by the rule
       above, but then the later callbacks have nothing to tell one entity of the same type from
       another. */
    void* instance;
    /* The slots have the type of a function without parameters, so a call with arguments and
       without a cast does not compile. A cast to the wrong signature does compile and fails only
       at run time, so the casts are best kept in one place, as the SDK does. */
    MirnPluginHostFn get_option_int;
    MirnPluginHostFn get_option_float;
    MirnPluginHostFn get_option_string;
    MirnPluginHostFn set_option_int;
    MirnPluginHostFn set_option_float;
    MirnPluginHostFn set_option_string;
    MirnPluginHostFn project_directory;
    MirnPluginHostFn plugin_directory;
    MirnPluginHostFn get_application_type;
    MirnPluginHostFn set_has_crashed;
    MirnPluginHostFn lock_gui_hidden;
    /* From here to spare the offsets are shared with the update and gui records. The draw record
       parts from them right before this slot: its byte 96 holds get_mirn_version, and its scene
       option functions are at 1800 and 1808. */
    MirnPluginHostFn get_scene_option_string;
    MirnPluginHostFn set_scene_option_string;
    MirnPluginHostFn exit_application;
    /* A slot apart from get_option_string at 24. Both have the same untyped pointer type, so a
       mix-up is not noticed when compiling. */
    MirnPluginHostFn get_option_string_ex;
    MirnPluginHostFn project_path;
    MirnPluginHostFn get_mirn_version;
    /* Named spare in all five phase records, but not at one place: 144 here and in update and gui,
       1912 in draw and 160 in shutdown. Do not give it a meaning in one record alone. */
    MirnPluginHostFn spare;
    /* Sits directly behind the shared head at 152 in this record. In update the bytes 152 to 183
       are reserved, and the slot of the same name is at 3488. */
    MirnPluginHostFn instance_uuid;
    /* 24 bytes from 160 to 183. A byte array has no alignment of its own, so its length has to
       keep the next pointer on a multiple of 8: 184 = 23 * 8. With 20 bytes the compiler would
       silently add 4. */
    uint8_t reserved_160[24];
    /* Offered in init and update at the same offset, 184, and in none of the other three records.
       A frame delivered through such a callback comes as MirnPluginImageCallbackData, on the
       thread that delivers it and not necessarily on the render thread. */
    MirnPluginHostFn register_image_callback;
    MirnPluginHostFn noop;
    MirnPluginHostFn register_shutdown_callback;
    /* 120 bytes, from 208 to 327. */
    uint8_t reserved_208[120];
    /* The five upload slots from here to upload_shader have the same offsets in update, 328 to
       360. The draw and gui records do not have them, so images and fonts have to be uploaded in
       init or update. */
    MirnPluginHostFn plugin_upload_image;
    MirnPluginHostFn upload_font;
    MirnPluginHostFn register_gl_texture;
    MirnPluginHostFn plugin_upload_image_ex;
    MirnPluginHostFn upload_shader;
    /* 104 bytes, from 368 to 471. The update record reserves only 8 at the same place, and that is
       where the offsets of the two records part. */
    uint8_t reserved_368[104];
    /* At 472 here, at 376 in update and at 104 in draw. Byte 472 of the update record holds
       write_raw_recording_data, so an accessor shared between phases must not assume one offset
       for this slot. */
    MirnPluginHostFn gl_loader;
    /* Present in all five records, each time directly in front of query_data: 480 here, 2672 in
       update, 392 in draw, 2592 in gui and 136 in shutdown. The pair can therefore be found from a
       single offset for each record. */
    MirnPluginHostFn publish_data;
    MirnPluginHostFn query_data;
    /* Apart from this record only update has the slot, at 4088; a gui callback that wants another
       title has to leave it for the next update. */
    MirnPluginHostFn set_window_title;
    /* The tail of 992 bytes, 504 to 1495. */
    uint8_t reserved_504[992];
} MirnPluginInitParams;
/* 504 + 992 = 1496. A slot taken from the tail has to shorten the array by 8 bytes, and then the
   size stays as it is. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginInitParams) == 1496, "size of MirnPluginInitParams");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, instance) == 0, "init.instance");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, get_option_int) == 8, "init.get_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, get_option_float) == 16, "init.get_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, get_option_string) == 24, "init.get_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, set_option_int) == 32, "init.set_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, set_option_float) == 40, "init.set_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, set_option_string) == 48, "init.set_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, project_directory) == 56, "init.project_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, plugin_directory) == 64, "init.plugin_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, get_application_type) == 72, "init.get_application_type");
/* Up to lock_gui_hidden at 88 the five phase records agree, slot for slot. Code that needs just
   the option functions, the two directories, the application type and the crash and gui switches
   can use one set of offsets for all phases. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, set_has_crashed) == 80, "init.set_has_crashed");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, lock_gui_hidden) == 88, "init.lock_gui_hidden");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, get_scene_option_string) == 96, "init.get_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, set_scene_option_string) == 104, "init.set_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, exit_application) == 112, "init.exit_application");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, get_option_string_ex) == 120, "init.get_option_string_ex");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, project_path) == 128, "init.project_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, get_mirn_version) == 136, "init.get_mirn_version");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, spare) == 144, "init.spare");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, instance_uuid) == 152, "init.instance_uuid");
/* 160 + 24 = 184. The gui record holds the first widget function, label, at this offset and the
   draw record holds camera_rig_rotation, so a record passed to the wrong helper would call
   something quite different. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, register_image_callback) == 184, "init.register_image_callback");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, noop) == 192, "init.noop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, register_shutdown_callback) == 200, "init.register_shutdown_callback");
/* 208 + 120 = 328, the same in the update record. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, plugin_upload_image) == 328, "init.plugin_upload_image");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, upload_font) == 336, "init.upload_font");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, register_gl_texture) == 344, "init.register_gl_texture");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, plugin_upload_image_ex) == 352, "init.plugin_upload_image_ex");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, upload_shader) == 360, "init.upload_shader");
/* 368 + 104 = 472. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, gl_loader) == 472, "init.gl_loader");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, publish_data) == 480, "init.publish_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, query_data) == 488, "init.query_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginInitParams, set_window_title) == 496, "init.set_window_title");

/* The widest of the phase records, with 6128 bytes. Its first 152 bytes are laid out as in init;
   then come the upload functions, mouse and view, immediate drawing, a long block about cameras,
   scenes, recording and links that draw and gui also carry, the keys and com channels, the neural
   networks, and at the end the values of this frame. */
typedef struct MirnPluginUpdateParams {
    void* instance;
    MirnPluginHostFn get_option_int;
    MirnPluginHostFn get_option_float;
    MirnPluginHostFn get_option_string;
    MirnPluginHostFn set_option_int;
    MirnPluginHostFn set_option_float;
    MirnPluginHostFn set_option_string;
    MirnPluginHostFn project_directory;
    MirnPluginHostFn plugin_directory;
    MirnPluginHostFn get_application_type;
    MirnPluginHostFn set_has_crashed;
    MirnPluginHostFn lock_gui_hidden;
    MirnPluginHostFn get_scene_option_string;
    MirnPluginHostFn set_scene_option_string;
    MirnPluginHostFn exit_application;
    MirnPluginHostFn get_option_string_ex;
    MirnPluginHostFn project_path;
    MirnPluginHostFn get_mirn_version;
    MirnPluginHostFn spare;
    /* The init record has instance_uuid at the first of these bytes. Here they are reserved, so
       reading 152 with the layout of init finds zero; use the slot further down. */
    uint8_t reserved_152[32];
    MirnPluginHostFn register_image_callback;
    MirnPluginHostFn noop;
    MirnPluginHostFn register_shutdown_callback;
    uint8_t reserved_208[120];
    MirnPluginHostFn plugin_upload_image;
    MirnPluginHostFn upload_font;
    MirnPluginHostFn register_gl_texture;
    /* The variant that goes with MirnPluginImageOptions, by the comment on that record. As both
       upload slots have the same pointer type, keep in mind which of them takes the options. */
    MirnPluginHostFn plugin_upload_image_ex;
    MirnPluginHostFn upload_shader;
    /* Just 8 bytes, so gl_loader sits at 376 and not at 472 as in init. */
    uint8_t reserved_368[8];
    MirnPluginHostFn gl_loader;
    /* In update and draw only, directly behind gl_loader in both: 384 here and 112 in draw. */
    MirnPluginHostFn stream_texture;
    /* 80 bytes, from 392 to 471. */
    uint8_t reserved_392[80];
    /* Found in this record alone. Code that has something to record in a draw or gui callback has
       to keep it behind the instance pointer until the next update. */
    MirnPluginHostFn write_raw_recording_data;
    MirnPluginHostFn reset_view;
    MirnPluginHostFn set_camera_view;
    /* The mouse positions, rays and clicks, from here to mouse_pos_px_with_offset, are offered in
       update and in no other phase. draw and gui share just inhibit_mouse_look and
       set_mouse_cursor with this record. */
    MirnPluginHostFn mouse_ray;
    MirnPluginHostFn mouse_ray_secondary;
    /* By its name this counts from the last buffer swap, as does mouse_released_since_last_swap.
       Between the two lies mouse_pos, so the pair is 16 bytes apart, 512 and 528. */
    MirnPluginHostFn mouse_pressed_since_last_swap;
    MirnPluginHostFn mouse_pos;
    MirnPluginHostFn mouse_released_since_last_swap;
    MirnPluginHostFn entity_downloaded_image;
    MirnPluginHostFn entity_pixel_ray;
    MirnPluginHostFn viewports;
    MirnPluginHostFn viewport_info;
    MirnPluginHostFn mouse_pos_px_with_offset;
    /* 960 bytes, from 576 to 1535, between the mouse functions and the drawing functions. */
    uint8_t reserved_576[960];
    /* The im_draw functions are part of update and not of draw. A plug-in that draws through them
       does it in its update callback; the draw callback has gl_loader, the matrices and the
       viewport instead, for a plug-in's own OpenGL calls. */
    MirnPluginHostFn im_draw_set_depth_test;
    MirnPluginHostFn im_draw_set_write_z_buffer;
    /* Push and pop slots come in pairs: matrix at 1552 and 1560, view space at 1568 and 1576,
       shader at 1600 and 1608. Give each push its pop on every path, also on an early return;
       otherwise later items are drawn under a state meant for others. */
    MirnPluginHostFn im_draw_push_matrix;
    MirnPluginHostFn im_draw_pop_matrix;
    MirnPluginHostFn im_draw_push_view_space;
    MirnPluginHostFn im_draw_pop_view_space;
    MirnPluginHostFn im_draw_set_state_id;
    MirnPluginHostFn im_draw_set_tint;
    MirnPluginHostFn im_draw_push_shader;
    MirnPluginHostFn im_draw_pop_shader;
    MirnPluginHostFn im_draw_latch_backbuffer;
    /* 72 bytes, from 1624 to 1695, between the drawing state and the functions that add items. */
    uint8_t reserved_1624[72];
    /* 26 slots follow without a gap, 1696 to 1903. They have one pointer type and names that
       differ by a suffix, such as rectangle_rounded and rectangle_rounded_oriented, so compare the
       whole name when writing the cast for one. */
    MirnPluginHostFn im_draw_add_line;
    MirnPluginHostFn im_draw_add_arc;
    MirnPluginHostFn im_draw_add_circle;
    MirnPluginHostFn im_draw_add_rectangle_outline;
    MirnPluginHostFn im_draw_add_rectangle;
    MirnPluginHostFn im_draw_add_rectangle_rounded;
    MirnPluginHostFn im_draw_add_image;
    MirnPluginHostFn im_draw_add_text_3d;
    MirnPluginHostFn im_draw_add_text;
    MirnPluginHostFn im_draw_add_text_aligned;
    MirnPluginHostFn im_draw_add_text_aligned_oriented;
    MirnPluginHostFn im_draw_add_torus;
    MirnPluginHostFn im_draw_add_polyline;
    MirnPluginHostFn im_draw_add_rectangle_border;
    MirnPluginHostFn im_draw_add_rectangle_border_rounded;
    MirnPluginHostFn im_draw_add_rectangle_oriented;
    MirnPluginHostFn im_draw_add_rectangle_rounded_oriented;
    MirnPluginHostFn im_draw_add_rectangle_border_oriented;
    MirnPluginHostFn im_draw_add_rectangle_border_rounded_oriented;
    MirnPluginHostFn im_draw_add_box;
    MirnPluginHostFn im_draw_add_triangles;
    /* The fourth push and pop pair stands among the functions that add items, not with the other
       three. */
    MirnPluginHostFn im_draw_push_screen_space;
    MirnPluginHostFn im_draw_pop_screen_space;
    /* The shorter form and the _ex form at 1896 are separated by im_draw_add_triangles_with_uvs at
       1888; the _ex slot is therefore not the next one. */
    MirnPluginHostFn im_draw_add_stream_image;
    MirnPluginHostFn im_draw_add_triangles_with_uvs;
    MirnPluginHostFn im_draw_add_stream_image_ex;
    /* 400 bytes, from 1904 to 2303. */
    uint8_t reserved_1904[400];
    /* These questions are about the last item, so they belong directly after the call that added
       it. A label added between a button and its question makes the label the last item. */
    MirnPluginHostFn im_draw_is_last_item_hovered;
    MirnPluginHostFn im_draw_is_last_item_clicked;
    MirnPluginHostFn im_draw_is_last_item_held;
    MirnPluginHostFn im_draw_remove_last_item;
    MirnPluginHostFn im_draw_calc_text_size;
    /* 120 bytes, from 2344 to 2463. */
    uint8_t reserved_2344[120];
    /* Starts a block of 168 slots, up to camera_matrix, that draw and gui repeat in the same
       order. An offset here minus 2280 is the offset in draw, and minus 80 that in gui:
       set_active_scene is at 2776 here, 496 in draw and 2696 in gui. Insert or remove a slot in
       all three records at once. */
    MirnPluginHostFn camera_rig_rotation;
    MirnPluginHostFn set_camera_rig_rotation;
    MirnPluginHostFn set_separate_projections;
    MirnPluginHostFn plugin_set_curtain;
    MirnPluginHostFn set_stitch_distance;
    MirnPluginHostFn set_camera_brightness_target;
    MirnPluginHostFn camera_serial_numbers;
    /* The setter of the panorama settings is at 2520 and the getter,
       panorama_video_settings_string, at 2704. The two names differ by the first word alone. */
    MirnPluginHostFn set_panorama_video_settings_string;
    MirnPluginHostFn plugin_set_camera_calibration_string;
    MirnPluginHostFn stream_calibration;
    MirnPluginHostFn set_stream_calibration;
    MirnPluginHostFn stream_crop;
    MirnPluginHostFn camera_frame_metadata;
    MirnPluginHostFn camera_device_temperature;
    MirnPluginHostFn camera_frame_rate;
    MirnPluginHostFn camera_last_valid_timestamp;
    MirnPluginHostFn set_entity_enabled;
    /* Works on an entity by request, while the world field at the end of this record is a matrix
       already handed over for the plug-in's own entity. Writing into that field changes the
       record, which ends with the call. */
    MirnPluginHostFn set_entity_world_matrix;
    MirnPluginHostFn set_virtual_camera_position;
    MirnPluginHostFn set_virtual_camera_rotation;
    MirnPluginHostFn set_virtual_camera_fov;
    MirnPluginHostFn set_virtual_camera_resolution;
    MirnPluginHostFn set_virtual_camera_circular_crop;
    MirnPluginHostFn active_faults;
    MirnPluginHostFn set_hmd_tracking_mode;
    MirnPluginHostFn inhibit_mouse_look;
    MirnPluginHostFn publish_data;
    /* Goes with MirnPluginQueryInfo, which tells the age of the value found. A value can be old
       without being missing, so a plug-in that needs fresh data has to look at the age as well. */
    MirnPluginHostFn query_data;
    MirnPluginHostFn entity_exists;
    MirnPluginHostFn entity_world_matrix;
    MirnPluginHostFn panorama_video_settings_string;
    MirnPluginHostFn plugin_get_camera_rig_settings_string;
    MirnPluginHostFn camera_current_timestamp;
    /* Gamepads can be reached in two ways: through these slots during a phase and through the
       global table from any thread. gamepad_state follows much later, at 3704. The slots here need
       a cast, while the global functions have their types. */
    MirnPluginHostFn gamepad_slot_connected;
    MirnPluginHostFn gamepad_slot_info;
    MirnPluginHostFn lltp_stream_source_ip;
    MirnPluginHostFn remote_streamer_link_stats;
    MirnPluginHostFn scene_indices;
    /* Not the same slot as current_scene_index at 3432. Both names sound alike and both have the
       untyped pointer type, so look at the full name before wiring either of them. */
    MirnPluginHostFn active_scene_index;
    MirnPluginHostFn set_active_scene;
    MirnPluginHostFn scene_name;
    MirnPluginHostFn start_raw_recording;
    MirnPluginHostFn stop_raw_recording;
    MirnPluginHostFn set_raw_recording_size_limit_mb;
    MirnPluginHostFn enable_raw_recording_ring_buffer;
    /* The seven playback slots from here to playback_set_loop run on the render thread like all
       phase functions. The recorded bytes, however, arrive in playback_data on the playback
       thread, so a seek asked for here and the data it brings meet in two threads. */
    MirnPluginHostFn playback_is_playing;
    MirnPluginHostFn playback_resume;
    MirnPluginHostFn playback_pause;
    MirnPluginHostFn playback_times;
    MirnPluginHostFn playback_seek;
    MirnPluginHostFn playback_set_loop_start;
    MirnPluginHostFn playback_set_loop;
    MirnPluginHostFn streamer_destination_ip;
    MirnPluginHostFn stream_camera_serial_number;
    MirnPluginHostFn set_streamer_frame_metadata;
    /* Three numbered slots in a row, 2904, 2912 and 2920. The header gives them no signature
       beyond the untyped pointer, so take it from the SDK and not from a neighbour. */
    MirnPluginHostFn stream_capture_extension_1;
    MirnPluginHostFn stream_capture_extension_2;
    MirnPluginHostFn stream_capture_extension_3;
    MirnPluginHostFn load_project;
    MirnPluginHostFn save_project;
    MirnPluginHostFn project_has_unsaved_changes;
    MirnPluginHostFn set_model_path;
    MirnPluginHostFn request_streamer_value;
    MirnPluginHostFn set_streamer_bitrate;
    MirnPluginHostFn set_stream_capture_state;
    MirnPluginHostFn stream_capture_state;
    MirnPluginHostFn set_force_feedback_angle;
    MirnPluginHostFn remote_streamer_stream_stats;
    MirnPluginHostFn streamer_state_value;
    MirnPluginHostFn start_streamer;
    MirnPluginHostFn stop_streamer;
    MirnPluginHostFn is_streamer_running;
    MirnPluginHostFn set_streamer_destination_ip;
    MirnPluginHostFn set_streamer_destination_port;
    MirnPluginHostFn streamer_destination_port;
    /* These eight slots and the four from unavailable_9 on are place holders within the shared
       block. Removing them would move all that follows, such as is_raw_recording, which has to
       stay at 3176. They are subject to the same null test as any other slot. */
    MirnPluginHostFn unavailable_1;
    MirnPluginHostFn unavailable_2;
    MirnPluginHostFn unavailable_3;
    MirnPluginHostFn unavailable_4;
    MirnPluginHostFn unavailable_5;
    MirnPluginHostFn unavailable_6;
    MirnPluginHostFn unavailable_7;
    MirnPluginHostFn unavailable_8;
    /* Two slots between the place holders, at 3128 and 3136. They are separate from
       set_link_receive_port and link_receive_port at 3240 and 3248. */
    MirnPluginHostFn set_first_link_receive_port;
    MirnPluginHostFn first_link_receive_port;
    MirnPluginHostFn unavailable_9;
    MirnPluginHostFn unavailable_10;
    MirnPluginHostFn unavailable_11;
    MirnPluginHostFn unavailable_12;
    MirnPluginHostFn is_raw_recording;
    /* Like stub_false_a, stub_false_b and stub_zero further down, this slot takes part in the
       count of 168 and must keep its 8 bytes. */
    MirnPluginHostFn stub_no_op;
    MirnPluginHostFn import_template;
    MirnPluginHostFn link_count;
    /* In the link functions the setter comes first and the getter 8 bytes later: 3208 and 3216.
       With the camera mode it is the other way round, 3768 for the getter and 3776 for the setter.
       Since both have one type, a pair filled in the wrong order compiles. */
    MirnPluginHostFn set_link_mode;
    MirnPluginHostFn link_mode;
    MirnPluginHostFn set_link_bind_ip;
    MirnPluginHostFn link_bind_ip;
    MirnPluginHostFn set_link_receive_port;
    MirnPluginHostFn link_receive_port;
    MirnPluginHostFn set_link_destination_ip;
    MirnPluginHostFn link_destination_ip;
    MirnPluginHostFn set_link_destination_port;
    MirnPluginHostFn link_destination_port;
    /* Belongs with entity_type_name, entity_name, parent_uuid and entity_uuid, which are spread
       over the block at 3296, 3544, 3688 and 3696. */
    MirnPluginHostFn all_entity_uuids;
    MirnPluginHostFn entity_type_name;
    MirnPluginHostFn remote_streamer_statistics;
    MirnPluginHostFn set_link_encryption_private_key_path;
    MirnPluginHostFn link_encryption_private_key_path;
    MirnPluginHostFn add_link_encryption_allowed_public_key;
    MirnPluginHostFn remove_link_encryption_allowed_public_key;
    MirnPluginHostFn link_encryption_allowed_public_key_count;
    MirnPluginHostFn link_encryption_allowed_public_key;
    MirnPluginHostFn stub_false_a;
    MirnPluginHostFn stub_false_b;
    MirnPluginHostFn set_hmd_draw_controllers;
    MirnPluginHostFn set_clone_focus_region_center;
    MirnPluginHostFn capture_texture_size;
    MirnPluginHostFn set_bandwidth_mode;
    MirnPluginHostFn bandwidth_mode;
    MirnPluginHostFn set_force_feedback_force;
    MirnPluginHostFn set_clone_stream_source;
    MirnPluginHostFn current_scene_index;
    MirnPluginHostFn set_link_encryption_internal_source_ip;
    MirnPluginHostFn link_encryption_internal_source_ip;
    MirnPluginHostFn set_link_encryption_internal_destination_ip;
    MirnPluginHostFn link_encryption_internal_destination_ip;
    MirnPluginHostFn add_link;
    MirnPluginHostFn remove_link;
    /* The same name as in init, at 3488 instead of 152. The place differs in each of the five
       records, so read it through the field and never by a fixed byte. */
    MirnPluginHostFn instance_uuid;
    MirnPluginHostFn set_link_p2p_enabled;
    MirnPluginHostFn link_p2p_enabled;
    MirnPluginHostFn link_p2p_status;
    MirnPluginHostFn set_link_p2p_stun_server;
    MirnPluginHostFn link_p2p_stun_server;
    MirnPluginHostFn camera_rig_distance_to_floor;
    MirnPluginHostFn entity_name;
    MirnPluginHostFn capture_image_change_time_ns;
    MirnPluginHostFn clone_stream_remote_source;
    MirnPluginHostFn remote_stream_packing_info;
    MirnPluginHostFn stub_zero;
    MirnPluginHostFn set_audio_receiving_enable;
    MirnPluginHostFn set_audio_sending_enable;
    MirnPluginHostFn last_raw_recording_folder;
    MirnPluginHostFn load_scenes_from_file;
    MirnPluginHostFn remove_scene;
    MirnPluginHostFn link_stats_interface;
    MirnPluginHostFn plugin_get_scene_param;
    MirnPluginHostFn plugin_set_scene_param;
    MirnPluginHostFn close_project;
    /* An entity added or removed by one plug-in may concern another that stored its uuid.
       entity_exists at 2688 is there to ask again before a stored uuid is used. */
    MirnPluginHostFn add_entity;
    MirnPluginHostFn remove_entity;
    MirnPluginHostFn remote_calibration_views;
    MirnPluginHostFn set_external_geometry_triangles;
    MirnPluginHostFn parent_uuid;
    MirnPluginHostFn entity_uuid;
    MirnPluginHostFn gamepad_state;
    /* Together with set_hmd_fov_factor and set_virtual_camera_fov there are three slots that speak
       of a field of view, at 3712, 3720 and 2624. They are separate functions, so check which view
       is meant. */
    MirnPluginHostFn set_camera_field_of_view;
    MirnPluginHostFn set_hmd_fov_factor;
    MirnPluginHostFn saved_camera_states;
    MirnPluginHostFn saved_camera_state;
    MirnPluginHostFn set_saved_camera_state;
    MirnPluginHostFn animate_camera_to;
    MirnPluginHostFn camera_pose;
    /* Getter first, setter second, against the order of the link functions above. */
    MirnPluginHostFn camera_mode;
    MirnPluginHostFn set_camera_mode;
    MirnPluginHostFn set_gui_visible;
    MirnPluginHostFn set_hmd_offset;
    MirnPluginHostFn camera_matrix;
    /* 80 bytes, from 3808 to 3887. The same gap follows camera_matrix in draw and gui, so the
       distances of 2280 and 80 hold for the key functions as well. */
    uint8_t reserved_3808[80];
    MirnPluginHostFn is_key_down;
    /* is_key_down and is_key_pressed are two questions at 3888 and 3896, with equal types. Take
       care not to swap them: one that is true as long as a key is held would repeat an action in
       every frame. */
    MirnPluginHostFn is_key_pressed;
    MirnPluginHostFn pressed_keys;
    MirnPluginHostFn window_events;
    /* 24 bytes, from 3920 to 3943. */
    uint8_t reserved_3920[24];
    /* The com-channel slots of the phase records stand beside those of the global table. The slots
       here are good during the call and on the render thread; a worker thread of the plug-in uses
       the global com_channel_send and the two receives, which can wait for a message. */
    MirnPluginHostFn com_channel_max_message_size;
    MirnPluginHostFn com_channel_send_message_raw;
    MirnPluginHostFn com_channel_message_count;
    MirnPluginHostFn com_channel_message;
    MirnPluginHostFn com_channel_last_message;
    MirnPluginHostFn com_channel_var_size_msg;
    MirnPluginHostFn com_channel_last_var_size_msg;
    /* 80 bytes, from 4000 to 4079. This gap ends the part that has the same order in update, draw
       and gui; behind it each record goes its own way. */
    uint8_t reserved_4000[80];
    /* Here at 4080, but at 1888 in draw and 4048 in gui. Neither fits the distances of 2280 and 80
       that hold for the slots before the gap. */
    MirnPluginHostFn set_mouse_cursor;
    MirnPluginHostFn set_window_title;
    MirnPluginHostFn dewarping_calibration;
    MirnPluginHostFn set_dewarping_calibration;
    /* 1488 bytes, from 4112 to 5599, the largest gap of this record. */
    uint8_t reserved_4112[1488];
    /* Nine further link functions, 5600 to 5671. draw has them from 1832 on with other slots mixed
       in, and gui has them from 4000 on, so they cannot be reached by a fixed distance between the
       records. */
    MirnPluginHostFn clear_link_encryption_allowed_public_keys;
    MirnPluginHostFn set_link_to_relay_link;
    MirnPluginHostFn link_is_relay_link;
    MirnPluginHostFn set_link_send_to_relay;
    MirnPluginHostFn link_send_to_relay;
    MirnPluginHostFn set_link_drop_outgoing_packets;
    MirnPluginHostFn add_link_p2p_excluded_subnet;
    MirnPluginHostFn clear_link_p2p_excluded_subnets;
    MirnPluginHostFn link_time_since_last_received_packet_ns;
    /* A single reserved pointer's worth, 5672 to 5679, separates the link functions from the
       neural networks. */
    uint8_t reserved_5672[8];
    /* The nine neural-network slots are offered in update and in no other phase record. A button
       in the gui callback can therefore only note a wish, which the next update carries out. */
    MirnPluginHostFn add_neural_network;
    MirnPluginHostFn remove_neural_network;
    MirnPluginHostFn set_neural_network_path;
    MirnPluginHostFn set_neural_network_input;
    MirnPluginHostFn neural_network_tensor_data;
    MirnPluginHostFn trigger_neural_network;
    MirnPluginHostFn neural_network_info;
    MirnPluginHostFn all_neural_networks;
    MirnPluginHostFn set_neural_network_dla_core;
    /* 56 bytes, from 5752 to 5807, ahead of the values of the frame. */
    uint8_t reserved_5752[56];
    /* Sixteen floats copied into the record, not a pointer, and column by column like
       MirnPluginMat4: entries 0 to 3 are the first column and 12 to 15 the last. Copy them if they
       are needed after the call. */
    float world[16];
    /* A double at 5872, which is a multiple of 8, so it follows the matrix without a gap. Multiply
       speeds by it to be independent of the frame rate: 2 units a second at a step of 0.016 s is
       0.032 units in this frame. */
    double frame_time;
    /* The tail of 248 bytes, from 5880 to the end at 6128. */
    uint8_t reserved_5880[248];
} MirnPluginUpdateParams;
/* 5880 + 248 = 6128. A failure here with all offsets intact points to the tail, since nothing
   behind frame_time has an offset check. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginUpdateParams) == 6128, "size of MirnPluginUpdateParams");
/* The instance pointer is the first field in all five phase records, so code that does not care
   about the phase can read it from the start of any of them. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, instance) == 0, "update.instance");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, get_option_int) == 8, "update.get_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, get_option_float) == 16, "update.get_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, get_option_string) == 24, "update.get_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_option_int) == 32, "update.set_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_option_float) == 40, "update.set_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_option_string) == 48, "update.set_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, project_directory) == 56, "update.project_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, plugin_directory) == 64, "update.plugin_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, get_application_type) == 72, "update.get_application_type");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_has_crashed) == 80, "update.set_has_crashed");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, lock_gui_hidden) == 88, "update.lock_gui_hidden");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, get_scene_option_string) == 96, "update.get_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_scene_option_string) == 104, "update.set_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, exit_application) == 112, "update.exit_application");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, get_option_string_ex) == 120, "update.get_option_string_ex");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, project_path) == 128, "update.project_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, get_mirn_version) == 136, "update.get_mirn_version");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, spare) == 144, "update.spare");
/* 152 + 32 = 184, where init gets the same offset from one pointer and 24 reserved bytes. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, register_image_callback) == 184, "update.register_image_callback");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, noop) == 192, "update.noop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, register_shutdown_callback) == 200, "update.register_shutdown_callback");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, plugin_upload_image) == 328, "update.plugin_upload_image");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, upload_font) == 336, "update.upload_font");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, register_gl_texture) == 344, "update.register_gl_texture");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, plugin_upload_image_ex) == 352, "update.plugin_upload_image_ex");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, upload_shader) == 360, "update.upload_shader");
/* 368 + 8 = 376. The five upload slots before it match init; from this slot on no offset does. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, gl_loader) == 376, "update.gl_loader");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stream_texture) == 384, "update.stream_texture");
/* 392 + 80 = 472. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, write_raw_recording_data) == 472, "update.write_raw_recording_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, reset_view) == 480, "update.reset_view");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_camera_view) == 488, "update.set_camera_view");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, mouse_ray) == 496, "update.mouse_ray");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, mouse_ray_secondary) == 504, "update.mouse_ray_secondary");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, mouse_pressed_since_last_swap) == 512, "update.mouse_pressed_since_last_swap");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, mouse_pos) == 520, "update.mouse_pos");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, mouse_released_since_last_swap) == 528, "update.mouse_released_since_last_swap");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, entity_downloaded_image) == 536, "update.entity_downloaded_image");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, entity_pixel_ray) == 544, "update.entity_pixel_ray");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, viewports) == 552, "update.viewports");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, viewport_info) == 560, "update.viewport_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, mouse_pos_px_with_offset) == 568, "update.mouse_pos_px_with_offset");
/* 576 + 960 = 1536, the start of the drawing functions. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_set_depth_test) == 1536, "update.im_draw_set_depth_test");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_set_write_z_buffer) == 1544, "update.im_draw_set_write_z_buffer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_push_matrix) == 1552, "update.im_draw_push_matrix");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_pop_matrix) == 1560, "update.im_draw_pop_matrix");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_push_view_space) == 1568, "update.im_draw_push_view_space");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_pop_view_space) == 1576, "update.im_draw_pop_view_space");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_set_state_id) == 1584, "update.im_draw_set_state_id");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_set_tint) == 1592, "update.im_draw_set_tint");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_push_shader) == 1600, "update.im_draw_push_shader");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_pop_shader) == 1608, "update.im_draw_pop_shader");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_latch_backbuffer) == 1616, "update.im_draw_latch_backbuffer");
/* 1624 + 72 = 1696. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_line) == 1696, "update.im_draw_add_line");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_arc) == 1704, "update.im_draw_add_arc");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_circle) == 1712, "update.im_draw_add_circle");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_rectangle_outline) == 1720, "update.im_draw_add_rectangle_outline");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_rectangle) == 1728, "update.im_draw_add_rectangle");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_rectangle_rounded) == 1736, "update.im_draw_add_rectangle_rounded");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_image) == 1744, "update.im_draw_add_image");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_text_3d) == 1752, "update.im_draw_add_text_3d");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_text) == 1760, "update.im_draw_add_text");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_text_aligned) == 1768, "update.im_draw_add_text_aligned");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_text_aligned_oriented) == 1776, "update.im_draw_add_text_aligned_oriented");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_torus) == 1784, "update.im_draw_add_torus");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_polyline) == 1792, "update.im_draw_add_polyline");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_rectangle_border) == 1800, "update.im_draw_add_rectangle_border");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_rectangle_border_rounded) == 1808, "update.im_draw_add_rectangle_border_rounded");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_rectangle_oriented) == 1816, "update.im_draw_add_rectangle_oriented");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_rectangle_rounded_oriented) == 1824, "update.im_draw_add_rectangle_rounded_oriented");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_rectangle_border_oriented) == 1832, "update.im_draw_add_rectangle_border_oriented");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_rectangle_border_rounded_oriented) == 1840, "update.im_draw_add_rectangle_border_rounded_oriented");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_box) == 1848, "update.im_draw_add_box");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_triangles) == 1856, "update.im_draw_add_triangles");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_push_screen_space) == 1864, "update.im_draw_push_screen_space");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_pop_screen_space) == 1872, "update.im_draw_pop_screen_space");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_stream_image) == 1880, "update.im_draw_add_stream_image");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_triangles_with_uvs) == 1888, "update.im_draw_add_triangles_with_uvs");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_add_stream_image_ex) == 1896, "update.im_draw_add_stream_image_ex");
/* 1904 + 400 = 2304. The five slots from here end at 2344. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_is_last_item_hovered) == 2304, "update.im_draw_is_last_item_hovered");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_is_last_item_clicked) == 2312, "update.im_draw_is_last_item_clicked");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_is_last_item_held) == 2320, "update.im_draw_is_last_item_held");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_remove_last_item) == 2328, "update.im_draw_remove_last_item");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, im_draw_calc_text_size) == 2336, "update.im_draw_calc_text_size");
/* 2344 + 120 = 2464, the start of the block shared with draw and gui. Compare a new offset here
   with the same line of the other two groups of checks: they have to differ by 2280 and by 80. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_rig_rotation) == 2464, "update.camera_rig_rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_camera_rig_rotation) == 2472, "update.set_camera_rig_rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_separate_projections) == 2480, "update.set_separate_projections");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, plugin_set_curtain) == 2488, "update.plugin_set_curtain");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_stitch_distance) == 2496, "update.set_stitch_distance");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_camera_brightness_target) == 2504, "update.set_camera_brightness_target");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_serial_numbers) == 2512, "update.camera_serial_numbers");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_panorama_video_settings_string) == 2520, "update.set_panorama_video_settings_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, plugin_set_camera_calibration_string) == 2528, "update.plugin_set_camera_calibration_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stream_calibration) == 2536, "update.stream_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_stream_calibration) == 2544, "update.set_stream_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stream_crop) == 2552, "update.stream_crop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_frame_metadata) == 2560, "update.camera_frame_metadata");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_device_temperature) == 2568, "update.camera_device_temperature");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_frame_rate) == 2576, "update.camera_frame_rate");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_last_valid_timestamp) == 2584, "update.camera_last_valid_timestamp");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_entity_enabled) == 2592, "update.set_entity_enabled");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_entity_world_matrix) == 2600, "update.set_entity_world_matrix");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_virtual_camera_position) == 2608, "update.set_virtual_camera_position");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_virtual_camera_rotation) == 2616, "update.set_virtual_camera_rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_virtual_camera_fov) == 2624, "update.set_virtual_camera_fov");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_virtual_camera_resolution) == 2632, "update.set_virtual_camera_resolution");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_virtual_camera_circular_crop) == 2640, "update.set_virtual_camera_circular_crop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, active_faults) == 2648, "update.active_faults");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_hmd_tracking_mode) == 2656, "update.set_hmd_tracking_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, inhibit_mouse_look) == 2664, "update.inhibit_mouse_look");
/* 2672 - 2280 = 392 in draw and 2672 - 80 = 2592 in gui, as their checks say. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, publish_data) == 2672, "update.publish_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, query_data) == 2680, "update.query_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, entity_exists) == 2688, "update.entity_exists");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, entity_world_matrix) == 2696, "update.entity_world_matrix");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, panorama_video_settings_string) == 2704, "update.panorama_video_settings_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, plugin_get_camera_rig_settings_string) == 2712, "update.plugin_get_camera_rig_settings_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_current_timestamp) == 2720, "update.camera_current_timestamp");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, gamepad_slot_connected) == 2728, "update.gamepad_slot_connected");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, gamepad_slot_info) == 2736, "update.gamepad_slot_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, lltp_stream_source_ip) == 2744, "update.lltp_stream_source_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remote_streamer_link_stats) == 2752, "update.remote_streamer_link_stats");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, scene_indices) == 2760, "update.scene_indices");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, active_scene_index) == 2768, "update.active_scene_index");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_active_scene) == 2776, "update.set_active_scene");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, scene_name) == 2784, "update.scene_name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, start_raw_recording) == 2792, "update.start_raw_recording");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stop_raw_recording) == 2800, "update.stop_raw_recording");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_raw_recording_size_limit_mb) == 2808, "update.set_raw_recording_size_limit_mb");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, enable_raw_recording_ring_buffer) == 2816, "update.enable_raw_recording_ring_buffer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, playback_is_playing) == 2824, "update.playback_is_playing");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, playback_resume) == 2832, "update.playback_resume");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, playback_pause) == 2840, "update.playback_pause");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, playback_times) == 2848, "update.playback_times");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, playback_seek) == 2856, "update.playback_seek");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, playback_set_loop_start) == 2864, "update.playback_set_loop_start");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, playback_set_loop) == 2872, "update.playback_set_loop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, streamer_destination_ip) == 2880, "update.streamer_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stream_camera_serial_number) == 2888, "update.stream_camera_serial_number");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_streamer_frame_metadata) == 2896, "update.set_streamer_frame_metadata");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stream_capture_extension_1) == 2904, "update.stream_capture_extension_1");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stream_capture_extension_2) == 2912, "update.stream_capture_extension_2");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stream_capture_extension_3) == 2920, "update.stream_capture_extension_3");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, load_project) == 2928, "update.load_project");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, save_project) == 2936, "update.save_project");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, project_has_unsaved_changes) == 2944, "update.project_has_unsaved_changes");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_model_path) == 2952, "update.set_model_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, request_streamer_value) == 2960, "update.request_streamer_value");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_streamer_bitrate) == 2968, "update.set_streamer_bitrate");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_stream_capture_state) == 2976, "update.set_stream_capture_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stream_capture_state) == 2984, "update.stream_capture_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_force_feedback_angle) == 2992, "update.set_force_feedback_angle");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remote_streamer_stream_stats) == 3000, "update.remote_streamer_stream_stats");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, streamer_state_value) == 3008, "update.streamer_state_value");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, start_streamer) == 3016, "update.start_streamer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stop_streamer) == 3024, "update.stop_streamer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, is_streamer_running) == 3032, "update.is_streamer_running");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_streamer_destination_ip) == 3040, "update.set_streamer_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_streamer_destination_port) == 3048, "update.set_streamer_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, streamer_destination_port) == 3056, "update.streamer_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_1) == 3064, "update.unavailable_1");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_2) == 3072, "update.unavailable_2");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_3) == 3080, "update.unavailable_3");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_4) == 3088, "update.unavailable_4");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_5) == 3096, "update.unavailable_5");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_6) == 3104, "update.unavailable_6");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_7) == 3112, "update.unavailable_7");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_8) == 3120, "update.unavailable_8");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_first_link_receive_port) == 3128, "update.set_first_link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, first_link_receive_port) == 3136, "update.first_link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_9) == 3144, "update.unavailable_9");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_10) == 3152, "update.unavailable_10");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_11) == 3160, "update.unavailable_11");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, unavailable_12) == 3168, "update.unavailable_12");
/* The twelve place holders and the two port slots among them fill 3064 to 3175, 14 * 8 = 112
   bytes. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, is_raw_recording) == 3176, "update.is_raw_recording");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stub_no_op) == 3184, "update.stub_no_op");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, import_template) == 3192, "update.import_template");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_count) == 3200, "update.link_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_mode) == 3208, "update.set_link_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_mode) == 3216, "update.link_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_bind_ip) == 3224, "update.set_link_bind_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_bind_ip) == 3232, "update.link_bind_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_receive_port) == 3240, "update.set_link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_receive_port) == 3248, "update.link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_destination_ip) == 3256, "update.set_link_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_destination_ip) == 3264, "update.link_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_destination_port) == 3272, "update.set_link_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_destination_port) == 3280, "update.link_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, all_entity_uuids) == 3288, "update.all_entity_uuids");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, entity_type_name) == 3296, "update.entity_type_name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remote_streamer_statistics) == 3304, "update.remote_streamer_statistics");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_encryption_private_key_path) == 3312, "update.set_link_encryption_private_key_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_encryption_private_key_path) == 3320, "update.link_encryption_private_key_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, add_link_encryption_allowed_public_key) == 3328, "update.add_link_encryption_allowed_public_key");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remove_link_encryption_allowed_public_key) == 3336, "update.remove_link_encryption_allowed_public_key");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_encryption_allowed_public_key_count) == 3344, "update.link_encryption_allowed_public_key_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_encryption_allowed_public_key) == 3352, "update.link_encryption_allowed_public_key");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stub_false_a) == 3360, "update.stub_false_a");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stub_false_b) == 3368, "update.stub_false_b");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_hmd_draw_controllers) == 3376, "update.set_hmd_draw_controllers");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_clone_focus_region_center) == 3384, "update.set_clone_focus_region_center");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, capture_texture_size) == 3392, "update.capture_texture_size");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_bandwidth_mode) == 3400, "update.set_bandwidth_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, bandwidth_mode) == 3408, "update.bandwidth_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_force_feedback_force) == 3416, "update.set_force_feedback_force");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_clone_stream_source) == 3424, "update.set_clone_stream_source");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, current_scene_index) == 3432, "update.current_scene_index");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_encryption_internal_source_ip) == 3440, "update.set_link_encryption_internal_source_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_encryption_internal_source_ip) == 3448, "update.link_encryption_internal_source_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_encryption_internal_destination_ip) == 3456, "update.set_link_encryption_internal_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_encryption_internal_destination_ip) == 3464, "update.link_encryption_internal_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, add_link) == 3472, "update.add_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remove_link) == 3480, "update.remove_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, instance_uuid) == 3488, "update.instance_uuid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_p2p_enabled) == 3496, "update.set_link_p2p_enabled");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_p2p_enabled) == 3504, "update.link_p2p_enabled");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_p2p_status) == 3512, "update.link_p2p_status");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_p2p_stun_server) == 3520, "update.set_link_p2p_stun_server");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_p2p_stun_server) == 3528, "update.link_p2p_stun_server");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_rig_distance_to_floor) == 3536, "update.camera_rig_distance_to_floor");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, entity_name) == 3544, "update.entity_name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, capture_image_change_time_ns) == 3552, "update.capture_image_change_time_ns");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, clone_stream_remote_source) == 3560, "update.clone_stream_remote_source");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remote_stream_packing_info) == 3568, "update.remote_stream_packing_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, stub_zero) == 3576, "update.stub_zero");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_audio_receiving_enable) == 3584, "update.set_audio_receiving_enable");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_audio_sending_enable) == 3592, "update.set_audio_sending_enable");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, last_raw_recording_folder) == 3600, "update.last_raw_recording_folder");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, load_scenes_from_file) == 3608, "update.load_scenes_from_file");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remove_scene) == 3616, "update.remove_scene");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_stats_interface) == 3624, "update.link_stats_interface");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, plugin_get_scene_param) == 3632, "update.plugin_get_scene_param");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, plugin_set_scene_param) == 3640, "update.plugin_set_scene_param");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, close_project) == 3648, "update.close_project");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, add_entity) == 3656, "update.add_entity");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remove_entity) == 3664, "update.remove_entity");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remote_calibration_views) == 3672, "update.remote_calibration_views");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_external_geometry_triangles) == 3680, "update.set_external_geometry_triangles");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, parent_uuid) == 3688, "update.parent_uuid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, entity_uuid) == 3696, "update.entity_uuid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, gamepad_state) == 3704, "update.gamepad_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_camera_field_of_view) == 3712, "update.set_camera_field_of_view");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_hmd_fov_factor) == 3720, "update.set_hmd_fov_factor");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, saved_camera_states) == 3728, "update.saved_camera_states");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, saved_camera_state) == 3736, "update.saved_camera_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_saved_camera_state) == 3744, "update.set_saved_camera_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, animate_camera_to) == 3752, "update.animate_camera_to");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_pose) == 3760, "update.camera_pose");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_mode) == 3768, "update.camera_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_camera_mode) == 3776, "update.set_camera_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_gui_visible) == 3784, "update.set_gui_visible");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_hmd_offset) == 3792, "update.set_hmd_offset");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, camera_matrix) == 3800, "update.camera_matrix");
/* 3808 + 80 = 3888. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, is_key_down) == 3888, "update.is_key_down");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, is_key_pressed) == 3896, "update.is_key_pressed");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, pressed_keys) == 3904, "update.pressed_keys");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, window_events) == 3912, "update.window_events");
/* 3920 + 24 = 3944. Seven com-channel slots follow, to 3999. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, com_channel_max_message_size) == 3944, "update.com_channel_max_message_size");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, com_channel_send_message_raw) == 3952, "update.com_channel_send_message_raw");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, com_channel_message_count) == 3960, "update.com_channel_message_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, com_channel_message) == 3968, "update.com_channel_message");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, com_channel_last_message) == 3976, "update.com_channel_last_message");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, com_channel_var_size_msg) == 3984, "update.com_channel_var_size_msg");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, com_channel_last_var_size_msg) == 3992, "update.com_channel_last_var_size_msg");
/* 4000 + 80 = 4080. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_mouse_cursor) == 4080, "update.set_mouse_cursor");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_window_title) == 4088, "update.set_window_title");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, dewarping_calibration) == 4096, "update.dewarping_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_dewarping_calibration) == 4104, "update.set_dewarping_calibration");
/* 4112 + 1488 = 5600. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, clear_link_encryption_allowed_public_keys) == 5600, "update.clear_link_encryption_allowed_public_keys");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_to_relay_link) == 5608, "update.set_link_to_relay_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_is_relay_link) == 5616, "update.link_is_relay_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_send_to_relay) == 5624, "update.set_link_send_to_relay");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_send_to_relay) == 5632, "update.link_send_to_relay");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_link_drop_outgoing_packets) == 5640, "update.set_link_drop_outgoing_packets");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, add_link_p2p_excluded_subnet) == 5648, "update.add_link_p2p_excluded_subnet");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, clear_link_p2p_excluded_subnets) == 5656, "update.clear_link_p2p_excluded_subnets");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, link_time_since_last_received_packet_ns) == 5664, "update.link_time_since_last_received_packet_ns");
/* 5672 + 8 = 5680. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, add_neural_network) == 5680, "update.add_neural_network");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, remove_neural_network) == 5688, "update.remove_neural_network");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_neural_network_path) == 5696, "update.set_neural_network_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_neural_network_input) == 5704, "update.set_neural_network_input");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, neural_network_tensor_data) == 5712, "update.neural_network_tensor_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, trigger_neural_network) == 5720, "update.trigger_neural_network");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, neural_network_info) == 5728, "update.neural_network_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, all_neural_networks) == 5736, "update.all_neural_networks");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, set_neural_network_dla_core) == 5744, "update.set_neural_network_dla_core");
/* 5752 + 56 = 5808. The matrix needs an alignment of just 4, so here a wrong length of the bytes
   before it would not be hidden by padding. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, world) == 5808, "update.world");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginUpdateParams, frame_time) == 5872, "update.frame_time");

/* The record for a plug-in's own OpenGL drawing. Apart from the first 12 fields its head differs
   from the other phases: the scene options, exit_application and project_path are found near the
   end of the slots. It carries the matrices and the viewport as values, and offers neither the
   im_draw functions nor the uploads. */
typedef struct MirnPluginDrawParams {
    void* instance;
    MirnPluginHostFn get_option_int;
    MirnPluginHostFn get_option_float;
    MirnPluginHostFn get_option_string;
    MirnPluginHostFn set_option_int;
    MirnPluginHostFn set_option_float;
    MirnPluginHostFn set_option_string;
    MirnPluginHostFn project_directory;
    MirnPluginHostFn plugin_directory;
    MirnPluginHostFn get_application_type;
    MirnPluginHostFn set_has_crashed;
    MirnPluginHostFn lock_gui_hidden;
    /* At 96, where init, update, gui and shutdown have get_scene_option_string. A helper written
       for the head of those records must stop at 88 for this one. */
    MirnPluginHostFn get_mirn_version;
    /* Gives a plug-in library the way to the OpenGL functions of the host's context. Loaded at 104
       here, against 376 in update and 472 in init. */
    MirnPluginHostFn gl_loader;
    MirnPluginHostFn stream_texture;
    /* 64 bytes, from 120 to 183. */
    uint8_t reserved_120[64];
    /* The shared block again, at its lowest place: add 2280 for the offset in update and 2200 for
       that in gui. camera_mode, for instance, is at 1488 here, 3768 in update and 3688 in gui. */
    MirnPluginHostFn camera_rig_rotation;
    MirnPluginHostFn set_camera_rig_rotation;
    MirnPluginHostFn set_separate_projections;
    MirnPluginHostFn plugin_set_curtain;
    MirnPluginHostFn set_stitch_distance;
    MirnPluginHostFn set_camera_brightness_target;
    MirnPluginHostFn camera_serial_numbers;
    MirnPluginHostFn set_panorama_video_settings_string;
    MirnPluginHostFn plugin_set_camera_calibration_string;
    MirnPluginHostFn stream_calibration;
    MirnPluginHostFn set_stream_calibration;
    MirnPluginHostFn stream_crop;
    MirnPluginHostFn camera_frame_metadata;
    MirnPluginHostFn camera_device_temperature;
    MirnPluginHostFn camera_frame_rate;
    MirnPluginHostFn camera_last_valid_timestamp;
    MirnPluginHostFn set_entity_enabled;
    MirnPluginHostFn set_entity_world_matrix;
    MirnPluginHostFn set_virtual_camera_position;
    MirnPluginHostFn set_virtual_camera_rotation;
    MirnPluginHostFn set_virtual_camera_fov;
    MirnPluginHostFn set_virtual_camera_resolution;
    MirnPluginHostFn set_virtual_camera_circular_crop;
    MirnPluginHostFn active_faults;
    MirnPluginHostFn set_hmd_tracking_mode;
    MirnPluginHostFn inhibit_mouse_look;
    MirnPluginHostFn publish_data;
    MirnPluginHostFn query_data;
    MirnPluginHostFn entity_exists;
    MirnPluginHostFn entity_world_matrix;
    MirnPluginHostFn panorama_video_settings_string;
    MirnPluginHostFn plugin_get_camera_rig_settings_string;
    MirnPluginHostFn camera_current_timestamp;
    MirnPluginHostFn gamepad_slot_connected;
    MirnPluginHostFn gamepad_slot_info;
    MirnPluginHostFn lltp_stream_source_ip;
    MirnPluginHostFn remote_streamer_link_stats;
    MirnPluginHostFn scene_indices;
    MirnPluginHostFn active_scene_index;
    MirnPluginHostFn set_active_scene;
    MirnPluginHostFn scene_name;
    MirnPluginHostFn start_raw_recording;
    MirnPluginHostFn stop_raw_recording;
    MirnPluginHostFn set_raw_recording_size_limit_mb;
    MirnPluginHostFn enable_raw_recording_ring_buffer;
    MirnPluginHostFn playback_is_playing;
    MirnPluginHostFn playback_resume;
    MirnPluginHostFn playback_pause;
    MirnPluginHostFn playback_times;
    MirnPluginHostFn playback_seek;
    MirnPluginHostFn playback_set_loop_start;
    MirnPluginHostFn playback_set_loop;
    MirnPluginHostFn streamer_destination_ip;
    MirnPluginHostFn stream_camera_serial_number;
    MirnPluginHostFn set_streamer_frame_metadata;
    MirnPluginHostFn stream_capture_extension_1;
    MirnPluginHostFn stream_capture_extension_2;
    MirnPluginHostFn stream_capture_extension_3;
    MirnPluginHostFn load_project;
    MirnPluginHostFn save_project;
    MirnPluginHostFn project_has_unsaved_changes;
    MirnPluginHostFn set_model_path;
    MirnPluginHostFn request_streamer_value;
    MirnPluginHostFn set_streamer_bitrate;
    MirnPluginHostFn set_stream_capture_state;
    MirnPluginHostFn stream_capture_state;
    MirnPluginHostFn set_force_feedback_angle;
    MirnPluginHostFn remote_streamer_stream_stats;
    MirnPluginHostFn streamer_state_value;
    MirnPluginHostFn start_streamer;
    MirnPluginHostFn stop_streamer;
    MirnPluginHostFn is_streamer_running;
    MirnPluginHostFn set_streamer_destination_ip;
    MirnPluginHostFn set_streamer_destination_port;
    MirnPluginHostFn streamer_destination_port;
    /* The same twelve place holders as in update. They take up room here too, so that one distance
       fits the whole block. */
    MirnPluginHostFn unavailable_1;
    MirnPluginHostFn unavailable_2;
    MirnPluginHostFn unavailable_3;
    MirnPluginHostFn unavailable_4;
    MirnPluginHostFn unavailable_5;
    MirnPluginHostFn unavailable_6;
    MirnPluginHostFn unavailable_7;
    MirnPluginHostFn unavailable_8;
    MirnPluginHostFn set_first_link_receive_port;
    MirnPluginHostFn first_link_receive_port;
    MirnPluginHostFn unavailable_9;
    MirnPluginHostFn unavailable_10;
    MirnPluginHostFn unavailable_11;
    MirnPluginHostFn unavailable_12;
    MirnPluginHostFn is_raw_recording;
    MirnPluginHostFn stub_no_op;
    MirnPluginHostFn import_template;
    MirnPluginHostFn link_count;
    MirnPluginHostFn set_link_mode;
    MirnPluginHostFn link_mode;
    MirnPluginHostFn set_link_bind_ip;
    MirnPluginHostFn link_bind_ip;
    MirnPluginHostFn set_link_receive_port;
    MirnPluginHostFn link_receive_port;
    MirnPluginHostFn set_link_destination_ip;
    MirnPluginHostFn link_destination_ip;
    MirnPluginHostFn set_link_destination_port;
    MirnPluginHostFn link_destination_port;
    MirnPluginHostFn all_entity_uuids;
    MirnPluginHostFn entity_type_name;
    MirnPluginHostFn remote_streamer_statistics;
    MirnPluginHostFn set_link_encryption_private_key_path;
    MirnPluginHostFn link_encryption_private_key_path;
    MirnPluginHostFn add_link_encryption_allowed_public_key;
    MirnPluginHostFn remove_link_encryption_allowed_public_key;
    MirnPluginHostFn link_encryption_allowed_public_key_count;
    MirnPluginHostFn link_encryption_allowed_public_key;
    MirnPluginHostFn stub_false_a;
    MirnPluginHostFn stub_false_b;
    MirnPluginHostFn set_hmd_draw_controllers;
    MirnPluginHostFn set_clone_focus_region_center;
    MirnPluginHostFn capture_texture_size;
    MirnPluginHostFn set_bandwidth_mode;
    MirnPluginHostFn bandwidth_mode;
    MirnPluginHostFn set_force_feedback_force;
    MirnPluginHostFn set_clone_stream_source;
    MirnPluginHostFn current_scene_index;
    MirnPluginHostFn set_link_encryption_internal_source_ip;
    MirnPluginHostFn link_encryption_internal_source_ip;
    MirnPluginHostFn set_link_encryption_internal_destination_ip;
    MirnPluginHostFn link_encryption_internal_destination_ip;
    MirnPluginHostFn add_link;
    MirnPluginHostFn remove_link;
    MirnPluginHostFn instance_uuid;
    MirnPluginHostFn set_link_p2p_enabled;
    MirnPluginHostFn link_p2p_enabled;
    MirnPluginHostFn link_p2p_status;
    MirnPluginHostFn set_link_p2p_stun_server;
    MirnPluginHostFn link_p2p_stun_server;
    MirnPluginHostFn camera_rig_distance_to_floor;
    MirnPluginHostFn entity_name;
    MirnPluginHostFn capture_image_change_time_ns;
    MirnPluginHostFn clone_stream_remote_source;
    MirnPluginHostFn remote_stream_packing_info;
    MirnPluginHostFn stub_zero;
    MirnPluginHostFn set_audio_receiving_enable;
    MirnPluginHostFn set_audio_sending_enable;
    MirnPluginHostFn last_raw_recording_folder;
    MirnPluginHostFn load_scenes_from_file;
    MirnPluginHostFn remove_scene;
    MirnPluginHostFn link_stats_interface;
    MirnPluginHostFn plugin_get_scene_param;
    MirnPluginHostFn plugin_set_scene_param;
    MirnPluginHostFn close_project;
    MirnPluginHostFn add_entity;
    MirnPluginHostFn remove_entity;
    MirnPluginHostFn remote_calibration_views;
    MirnPluginHostFn set_external_geometry_triangles;
    MirnPluginHostFn parent_uuid;
    MirnPluginHostFn entity_uuid;
    MirnPluginHostFn gamepad_state;
    MirnPluginHostFn set_camera_field_of_view;
    MirnPluginHostFn set_hmd_fov_factor;
    MirnPluginHostFn saved_camera_states;
    MirnPluginHostFn saved_camera_state;
    MirnPluginHostFn set_saved_camera_state;
    MirnPluginHostFn animate_camera_to;
    MirnPluginHostFn camera_pose;
    MirnPluginHostFn camera_mode;
    MirnPluginHostFn set_camera_mode;
    MirnPluginHostFn set_gui_visible;
    MirnPluginHostFn set_hmd_offset;
    MirnPluginHostFn camera_matrix;
    /* 80 bytes, from 1528 to 1607. */
    uint8_t reserved_1528[80];
    MirnPluginHostFn is_key_down;
    MirnPluginHostFn is_key_pressed;
    MirnPluginHostFn pressed_keys;
    MirnPluginHostFn window_events;
    /* 24 bytes, from 1640 to 1663. */
    uint8_t reserved_1640[24];
    MirnPluginHostFn com_channel_max_message_size;
    MirnPluginHostFn com_channel_send_message_raw;
    MirnPluginHostFn com_channel_message_count;
    MirnPluginHostFn com_channel_message;
    MirnPluginHostFn com_channel_last_message;
    MirnPluginHostFn com_channel_var_size_msg;
    MirnPluginHostFn com_channel_last_var_size_msg;
    /* 80 bytes, from 1720 to 1799, the end of the part that matches update and gui. */
    uint8_t reserved_1720[80];
    /* Four slots that the other records keep in their head, at 96 to 120, stand here at 1800 to
       1824 in the same order. project_path, their neighbour there at 128, comes only at 1880. */
    MirnPluginHostFn get_scene_option_string;
    MirnPluginHostFn set_scene_option_string;
    MirnPluginHostFn exit_application;
    MirnPluginHostFn get_option_string_ex;
    MirnPluginHostFn clear_link_encryption_allowed_public_keys;
    MirnPluginHostFn set_link_to_relay_link;
    MirnPluginHostFn link_is_relay_link;
    MirnPluginHostFn set_link_send_to_relay;
    MirnPluginHostFn link_send_to_relay;
    MirnPluginHostFn set_link_drop_outgoing_packets;
    /* Stands between the link functions, at 1880. It splits them: six are in front of it, two
       follow set_mouse_cursor, and link_time_since_last_received_packet_ns closes the list at
       1936. */
    MirnPluginHostFn project_path;
    MirnPluginHostFn set_mouse_cursor;
    MirnPluginHostFn add_link_p2p_excluded_subnet;
    MirnPluginHostFn clear_link_p2p_excluded_subnets;
    /* The spare slot at 1912, which is part of the head at 144 in init, update and gui. */
    MirnPluginHostFn spare;
    MirnPluginHostFn dewarping_calibration;
    MirnPluginHostFn set_dewarping_calibration;
    MirnPluginHostFn link_time_since_last_received_packet_ns;
    /* 1432 bytes, from 1944 to 3375, between the last slot and the matrices. */
    uint8_t reserved_1944[1432];
    /* Column by column, as OpenGL expects, so the 16 floats go to glUniformMatrix4fv with the
       transpose argument GL_FALSE. The view is already multiplied in; a plug-in does not apply the
       entity's world matrix a second time. */
    float model_view[16];
    /* Applied after the model-view matrix: clip position = projection * model_view * position. A
       plug-in that draws with its own projection would no longer line up in depth and place with
       the rest of the scene. */
    float projection[16];
    /* The four viewport numbers come in the order of glViewport: x, y, width, height. A plug-in
       that renders into a framebuffer of its own changes the viewport and can put it back from
       these values. */
    int32_t viewport_x;
    int32_t viewport_y;
    /* Take the aspect ratio from the viewport and not from the window. Two views side by side in a
       1920 by 1080 window are 960 by 1080 each, a ratio of about 0.89, while the window's is about
       1.78. */
    int32_t viewport_width;
    int32_t viewport_height;
    /* The size of the whole window, which can be larger than the viewport. It serves to turn a
       position in the window into one in the viewport, together with the viewport's origin. */
    int32_t window_width;
    int32_t window_height;
} MirnPluginDrawParams;
/* The record ends with six 4-byte numbers, 3504 + 24 = 3528. That is 441 * 8, so the compiler adds
   nothing behind them. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginDrawParams) == 3528, "size of MirnPluginDrawParams");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, instance) == 0, "draw.instance");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, get_option_int) == 8, "draw.get_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, get_option_float) == 16, "draw.get_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, get_option_string) == 24, "draw.get_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_option_int) == 32, "draw.set_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_option_float) == 40, "draw.set_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_option_string) == 48, "draw.set_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, project_directory) == 56, "draw.project_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, plugin_directory) == 64, "draw.plugin_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, get_application_type) == 72, "draw.get_application_type");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_has_crashed) == 80, "draw.set_has_crashed");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, lock_gui_hidden) == 88, "draw.lock_gui_hidden");
/* The first offset at which draw differs from the other four phases. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, get_mirn_version) == 96, "draw.get_mirn_version");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, gl_loader) == 104, "draw.gl_loader");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stream_texture) == 112, "draw.stream_texture");
/* 120 + 64 = 184. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_rig_rotation) == 184, "draw.camera_rig_rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_camera_rig_rotation) == 192, "draw.set_camera_rig_rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_separate_projections) == 200, "draw.set_separate_projections");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, plugin_set_curtain) == 208, "draw.plugin_set_curtain");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_stitch_distance) == 216, "draw.set_stitch_distance");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_camera_brightness_target) == 224, "draw.set_camera_brightness_target");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_serial_numbers) == 232, "draw.camera_serial_numbers");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_panorama_video_settings_string) == 240, "draw.set_panorama_video_settings_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, plugin_set_camera_calibration_string) == 248, "draw.plugin_set_camera_calibration_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stream_calibration) == 256, "draw.stream_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_stream_calibration) == 264, "draw.set_stream_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stream_crop) == 272, "draw.stream_crop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_frame_metadata) == 280, "draw.camera_frame_metadata");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_device_temperature) == 288, "draw.camera_device_temperature");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_frame_rate) == 296, "draw.camera_frame_rate");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_last_valid_timestamp) == 304, "draw.camera_last_valid_timestamp");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_entity_enabled) == 312, "draw.set_entity_enabled");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_entity_world_matrix) == 320, "draw.set_entity_world_matrix");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_virtual_camera_position) == 328, "draw.set_virtual_camera_position");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_virtual_camera_rotation) == 336, "draw.set_virtual_camera_rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_virtual_camera_fov) == 344, "draw.set_virtual_camera_fov");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_virtual_camera_resolution) == 352, "draw.set_virtual_camera_resolution");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_virtual_camera_circular_crop) == 360, "draw.set_virtual_camera_circular_crop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, active_faults) == 368, "draw.active_faults");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_hmd_tracking_mode) == 376, "draw.set_hmd_tracking_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, inhibit_mouse_look) == 384, "draw.inhibit_mouse_look");
/* In front of query_data as in all phases. The value is published from the draw callback here,
   which runs on the same thread as update. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, publish_data) == 392, "draw.publish_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, query_data) == 400, "draw.query_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, entity_exists) == 408, "draw.entity_exists");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, entity_world_matrix) == 416, "draw.entity_world_matrix");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, panorama_video_settings_string) == 424, "draw.panorama_video_settings_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, plugin_get_camera_rig_settings_string) == 432, "draw.plugin_get_camera_rig_settings_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_current_timestamp) == 440, "draw.camera_current_timestamp");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, gamepad_slot_connected) == 448, "draw.gamepad_slot_connected");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, gamepad_slot_info) == 456, "draw.gamepad_slot_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, lltp_stream_source_ip) == 464, "draw.lltp_stream_source_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, remote_streamer_link_stats) == 472, "draw.remote_streamer_link_stats");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, scene_indices) == 480, "draw.scene_indices");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, active_scene_index) == 488, "draw.active_scene_index");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_active_scene) == 496, "draw.set_active_scene");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, scene_name) == 504, "draw.scene_name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, start_raw_recording) == 512, "draw.start_raw_recording");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stop_raw_recording) == 520, "draw.stop_raw_recording");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_raw_recording_size_limit_mb) == 528, "draw.set_raw_recording_size_limit_mb");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, enable_raw_recording_ring_buffer) == 536, "draw.enable_raw_recording_ring_buffer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, playback_is_playing) == 544, "draw.playback_is_playing");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, playback_resume) == 552, "draw.playback_resume");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, playback_pause) == 560, "draw.playback_pause");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, playback_times) == 568, "draw.playback_times");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, playback_seek) == 576, "draw.playback_seek");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, playback_set_loop_start) == 584, "draw.playback_set_loop_start");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, playback_set_loop) == 592, "draw.playback_set_loop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, streamer_destination_ip) == 600, "draw.streamer_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stream_camera_serial_number) == 608, "draw.stream_camera_serial_number");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_streamer_frame_metadata) == 616, "draw.set_streamer_frame_metadata");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stream_capture_extension_1) == 624, "draw.stream_capture_extension_1");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stream_capture_extension_2) == 632, "draw.stream_capture_extension_2");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stream_capture_extension_3) == 640, "draw.stream_capture_extension_3");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, load_project) == 648, "draw.load_project");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, save_project) == 656, "draw.save_project");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, project_has_unsaved_changes) == 664, "draw.project_has_unsaved_changes");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_model_path) == 672, "draw.set_model_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, request_streamer_value) == 680, "draw.request_streamer_value");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_streamer_bitrate) == 688, "draw.set_streamer_bitrate");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_stream_capture_state) == 696, "draw.set_stream_capture_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stream_capture_state) == 704, "draw.stream_capture_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_force_feedback_angle) == 712, "draw.set_force_feedback_angle");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, remote_streamer_stream_stats) == 720, "draw.remote_streamer_stream_stats");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, streamer_state_value) == 728, "draw.streamer_state_value");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, start_streamer) == 736, "draw.start_streamer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stop_streamer) == 744, "draw.stop_streamer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, is_streamer_running) == 752, "draw.is_streamer_running");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_streamer_destination_ip) == 760, "draw.set_streamer_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_streamer_destination_port) == 768, "draw.set_streamer_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, streamer_destination_port) == 776, "draw.streamer_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_1) == 784, "draw.unavailable_1");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_2) == 792, "draw.unavailable_2");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_3) == 800, "draw.unavailable_3");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_4) == 808, "draw.unavailable_4");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_5) == 816, "draw.unavailable_5");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_6) == 824, "draw.unavailable_6");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_7) == 832, "draw.unavailable_7");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_8) == 840, "draw.unavailable_8");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_first_link_receive_port) == 848, "draw.set_first_link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, first_link_receive_port) == 856, "draw.first_link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_9) == 864, "draw.unavailable_9");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_10) == 872, "draw.unavailable_10");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_11) == 880, "draw.unavailable_11");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, unavailable_12) == 888, "draw.unavailable_12");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, is_raw_recording) == 896, "draw.is_raw_recording");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stub_no_op) == 904, "draw.stub_no_op");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, import_template) == 912, "draw.import_template");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_count) == 920, "draw.link_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_mode) == 928, "draw.set_link_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_mode) == 936, "draw.link_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_bind_ip) == 944, "draw.set_link_bind_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_bind_ip) == 952, "draw.link_bind_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_receive_port) == 960, "draw.set_link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_receive_port) == 968, "draw.link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_destination_ip) == 976, "draw.set_link_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_destination_ip) == 984, "draw.link_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_destination_port) == 992, "draw.set_link_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_destination_port) == 1000, "draw.link_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, all_entity_uuids) == 1008, "draw.all_entity_uuids");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, entity_type_name) == 1016, "draw.entity_type_name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, remote_streamer_statistics) == 1024, "draw.remote_streamer_statistics");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_encryption_private_key_path) == 1032, "draw.set_link_encryption_private_key_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_encryption_private_key_path) == 1040, "draw.link_encryption_private_key_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, add_link_encryption_allowed_public_key) == 1048, "draw.add_link_encryption_allowed_public_key");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, remove_link_encryption_allowed_public_key) == 1056, "draw.remove_link_encryption_allowed_public_key");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_encryption_allowed_public_key_count) == 1064, "draw.link_encryption_allowed_public_key_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_encryption_allowed_public_key) == 1072, "draw.link_encryption_allowed_public_key");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stub_false_a) == 1080, "draw.stub_false_a");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stub_false_b) == 1088, "draw.stub_false_b");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_hmd_draw_controllers) == 1096, "draw.set_hmd_draw_controllers");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_clone_focus_region_center) == 1104, "draw.set_clone_focus_region_center");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, capture_texture_size) == 1112, "draw.capture_texture_size");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_bandwidth_mode) == 1120, "draw.set_bandwidth_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, bandwidth_mode) == 1128, "draw.bandwidth_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_force_feedback_force) == 1136, "draw.set_force_feedback_force");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_clone_stream_source) == 1144, "draw.set_clone_stream_source");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, current_scene_index) == 1152, "draw.current_scene_index");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_encryption_internal_source_ip) == 1160, "draw.set_link_encryption_internal_source_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_encryption_internal_source_ip) == 1168, "draw.link_encryption_internal_source_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_encryption_internal_destination_ip) == 1176, "draw.set_link_encryption_internal_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_encryption_internal_destination_ip) == 1184, "draw.link_encryption_internal_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, add_link) == 1192, "draw.add_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, remove_link) == 1200, "draw.remove_link");
/* 1208 = 3488 - 2280. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, instance_uuid) == 1208, "draw.instance_uuid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_p2p_enabled) == 1216, "draw.set_link_p2p_enabled");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_p2p_enabled) == 1224, "draw.link_p2p_enabled");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_p2p_status) == 1232, "draw.link_p2p_status");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_p2p_stun_server) == 1240, "draw.set_link_p2p_stun_server");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_p2p_stun_server) == 1248, "draw.link_p2p_stun_server");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_rig_distance_to_floor) == 1256, "draw.camera_rig_distance_to_floor");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, entity_name) == 1264, "draw.entity_name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, capture_image_change_time_ns) == 1272, "draw.capture_image_change_time_ns");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, clone_stream_remote_source) == 1280, "draw.clone_stream_remote_source");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, remote_stream_packing_info) == 1288, "draw.remote_stream_packing_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, stub_zero) == 1296, "draw.stub_zero");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_audio_receiving_enable) == 1304, "draw.set_audio_receiving_enable");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_audio_sending_enable) == 1312, "draw.set_audio_sending_enable");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, last_raw_recording_folder) == 1320, "draw.last_raw_recording_folder");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, load_scenes_from_file) == 1328, "draw.load_scenes_from_file");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, remove_scene) == 1336, "draw.remove_scene");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_stats_interface) == 1344, "draw.link_stats_interface");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, plugin_get_scene_param) == 1352, "draw.plugin_get_scene_param");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, plugin_set_scene_param) == 1360, "draw.plugin_set_scene_param");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, close_project) == 1368, "draw.close_project");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, add_entity) == 1376, "draw.add_entity");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, remove_entity) == 1384, "draw.remove_entity");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, remote_calibration_views) == 1392, "draw.remote_calibration_views");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_external_geometry_triangles) == 1400, "draw.set_external_geometry_triangles");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, parent_uuid) == 1408, "draw.parent_uuid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, entity_uuid) == 1416, "draw.entity_uuid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, gamepad_state) == 1424, "draw.gamepad_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_camera_field_of_view) == 1432, "draw.set_camera_field_of_view");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_hmd_fov_factor) == 1440, "draw.set_hmd_fov_factor");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, saved_camera_states) == 1448, "draw.saved_camera_states");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, saved_camera_state) == 1456, "draw.saved_camera_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_saved_camera_state) == 1464, "draw.set_saved_camera_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, animate_camera_to) == 1472, "draw.animate_camera_to");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_pose) == 1480, "draw.camera_pose");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_mode) == 1488, "draw.camera_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_camera_mode) == 1496, "draw.set_camera_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_gui_visible) == 1504, "draw.set_gui_visible");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_hmd_offset) == 1512, "draw.set_hmd_offset");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, camera_matrix) == 1520, "draw.camera_matrix");
/* 1528 + 80 = 1608. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, is_key_down) == 1608, "draw.is_key_down");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, is_key_pressed) == 1616, "draw.is_key_pressed");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, pressed_keys) == 1624, "draw.pressed_keys");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, window_events) == 1632, "draw.window_events");
/* 1640 + 24 = 1664. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, com_channel_max_message_size) == 1664, "draw.com_channel_max_message_size");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, com_channel_send_message_raw) == 1672, "draw.com_channel_send_message_raw");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, com_channel_message_count) == 1680, "draw.com_channel_message_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, com_channel_message) == 1688, "draw.com_channel_message");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, com_channel_last_message) == 1696, "draw.com_channel_last_message");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, com_channel_var_size_msg) == 1704, "draw.com_channel_var_size_msg");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, com_channel_last_var_size_msg) == 1712, "draw.com_channel_last_var_size_msg");
/* 1720 + 80 = 1800. From this line on the distance of 2280 to update no longer applies. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, get_scene_option_string) == 1800, "draw.get_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_scene_option_string) == 1808, "draw.set_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, exit_application) == 1816, "draw.exit_application");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, get_option_string_ex) == 1824, "draw.get_option_string_ex");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, clear_link_encryption_allowed_public_keys) == 1832, "draw.clear_link_encryption_allowed_public_keys");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_to_relay_link) == 1840, "draw.set_link_to_relay_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_is_relay_link) == 1848, "draw.link_is_relay_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_send_to_relay) == 1856, "draw.set_link_send_to_relay");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_send_to_relay) == 1864, "draw.link_send_to_relay");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_link_drop_outgoing_packets) == 1872, "draw.set_link_drop_outgoing_packets");
/* 1880 here, against 128 in the other four records. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, project_path) == 1880, "draw.project_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_mouse_cursor) == 1888, "draw.set_mouse_cursor");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, add_link_p2p_excluded_subnet) == 1896, "draw.add_link_p2p_excluded_subnet");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, clear_link_p2p_excluded_subnets) == 1904, "draw.clear_link_p2p_excluded_subnets");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, spare) == 1912, "draw.spare");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, dewarping_calibration) == 1920, "draw.dewarping_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, set_dewarping_calibration) == 1928, "draw.set_dewarping_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, link_time_since_last_received_packet_ns) == 1936, "draw.link_time_since_last_received_packet_ns");
/* 1944 + 1432 = 3376. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, model_view) == 3376, "draw.model_view");
/* One matrix of 64 bytes further on: 3376 + 64 = 3440. The two matrices have the same type, so
   this pair of checks is what keeps them from being swapped. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, projection) == 3440, "draw.projection");
/* 3440 + 64 = 3504. From here the fields are 4 bytes wide, so the offsets grow by 4 and not by 8. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, viewport_x) == 3504, "draw.viewport_x");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, viewport_y) == 3508, "draw.viewport_y");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, viewport_width) == 3512, "draw.viewport_width");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, viewport_height) == 3516, "draw.viewport_height");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, window_width) == 3520, "draw.window_width");
/* The last field, 3524 to 3527. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginDrawParams, window_height) == 3524, "draw.window_height");

/* The record for drawing a property panel. It has the head of init and update up to spare, then
   the widget table by value, then the shared block of 168 slots and the keys and com channels. It
   has no uploads, no OpenGL loader and no mouse rays, so a panel stores what the user chose and
   update acts on it. */
typedef struct MirnPluginGuiParams {
    void* instance;
    MirnPluginHostFn get_option_int;
    MirnPluginHostFn get_option_float;
    MirnPluginHostFn get_option_string;
    MirnPluginHostFn set_option_int;
    MirnPluginHostFn set_option_float;
    MirnPluginHostFn set_option_string;
    MirnPluginHostFn project_directory;
    MirnPluginHostFn plugin_directory;
    MirnPluginHostFn get_application_type;
    MirnPluginHostFn set_has_crashed;
    MirnPluginHostFn lock_gui_hidden;
    MirnPluginHostFn get_scene_option_string;
    MirnPluginHostFn set_scene_option_string;
    MirnPluginHostFn exit_application;
    MirnPluginHostFn get_option_string_ex;
    MirnPluginHostFn project_path;
    MirnPluginHostFn get_mirn_version;
    MirnPluginHostFn spare;
    /* 32 bytes, from 152 to 183, as in update. */
    uint8_t reserved_152[32];
    /* Embedded and not pointed to, so a widget is called as params->gui.button(...). The table
       shares the life of the record: a copy of the 240 bytes kept for another phase would hold
       functions that are not valid there. */
    MirnPluginGuiFunctions gui;
    /* 1960 bytes, from 424 to 2383. Further widgets could go here without moving the shared block,
       as long as the array shrinks by what they take. */
    uint8_t reserved_424[1960];
    /* The shared block once more, 80 bytes lower than in update and 2200 higher than in draw. */
    MirnPluginHostFn camera_rig_rotation;
    MirnPluginHostFn set_camera_rig_rotation;
    MirnPluginHostFn set_separate_projections;
    MirnPluginHostFn plugin_set_curtain;
    MirnPluginHostFn set_stitch_distance;
    MirnPluginHostFn set_camera_brightness_target;
    MirnPluginHostFn camera_serial_numbers;
    MirnPluginHostFn set_panorama_video_settings_string;
    MirnPluginHostFn plugin_set_camera_calibration_string;
    MirnPluginHostFn stream_calibration;
    MirnPluginHostFn set_stream_calibration;
    MirnPluginHostFn stream_crop;
    MirnPluginHostFn camera_frame_metadata;
    MirnPluginHostFn camera_device_temperature;
    MirnPluginHostFn camera_frame_rate;
    MirnPluginHostFn camera_last_valid_timestamp;
    MirnPluginHostFn set_entity_enabled;
    MirnPluginHostFn set_entity_world_matrix;
    MirnPluginHostFn set_virtual_camera_position;
    MirnPluginHostFn set_virtual_camera_rotation;
    MirnPluginHostFn set_virtual_camera_fov;
    MirnPluginHostFn set_virtual_camera_resolution;
    MirnPluginHostFn set_virtual_camera_circular_crop;
    MirnPluginHostFn active_faults;
    MirnPluginHostFn set_hmd_tracking_mode;
    MirnPluginHostFn inhibit_mouse_look;
    MirnPluginHostFn publish_data;
    MirnPluginHostFn query_data;
    MirnPluginHostFn entity_exists;
    MirnPluginHostFn entity_world_matrix;
    MirnPluginHostFn panorama_video_settings_string;
    MirnPluginHostFn plugin_get_camera_rig_settings_string;
    MirnPluginHostFn camera_current_timestamp;
    MirnPluginHostFn gamepad_slot_connected;
    MirnPluginHostFn gamepad_slot_info;
    MirnPluginHostFn lltp_stream_source_ip;
    MirnPluginHostFn remote_streamer_link_stats;
    MirnPluginHostFn scene_indices;
    MirnPluginHostFn active_scene_index;
    MirnPluginHostFn set_active_scene;
    MirnPluginHostFn scene_name;
    MirnPluginHostFn start_raw_recording;
    MirnPluginHostFn stop_raw_recording;
    MirnPluginHostFn set_raw_recording_size_limit_mb;
    MirnPluginHostFn enable_raw_recording_ring_buffer;
    MirnPluginHostFn playback_is_playing;
    MirnPluginHostFn playback_resume;
    MirnPluginHostFn playback_pause;
    MirnPluginHostFn playback_times;
    MirnPluginHostFn playback_seek;
    MirnPluginHostFn playback_set_loop_start;
    MirnPluginHostFn playback_set_loop;
    MirnPluginHostFn streamer_destination_ip;
    MirnPluginHostFn stream_camera_serial_number;
    MirnPluginHostFn set_streamer_frame_metadata;
    MirnPluginHostFn stream_capture_extension_1;
    MirnPluginHostFn stream_capture_extension_2;
    MirnPluginHostFn stream_capture_extension_3;
    MirnPluginHostFn load_project;
    MirnPluginHostFn save_project;
    MirnPluginHostFn project_has_unsaved_changes;
    MirnPluginHostFn set_model_path;
    MirnPluginHostFn request_streamer_value;
    MirnPluginHostFn set_streamer_bitrate;
    MirnPluginHostFn set_stream_capture_state;
    MirnPluginHostFn stream_capture_state;
    MirnPluginHostFn set_force_feedback_angle;
    MirnPluginHostFn remote_streamer_stream_stats;
    MirnPluginHostFn streamer_state_value;
    MirnPluginHostFn start_streamer;
    MirnPluginHostFn stop_streamer;
    MirnPluginHostFn is_streamer_running;
    MirnPluginHostFn set_streamer_destination_ip;
    MirnPluginHostFn set_streamer_destination_port;
    MirnPluginHostFn streamer_destination_port;
    /* Place holders as in the other two copies of the block, from 2984 on. */
    MirnPluginHostFn unavailable_1;
    MirnPluginHostFn unavailable_2;
    MirnPluginHostFn unavailable_3;
    MirnPluginHostFn unavailable_4;
    MirnPluginHostFn unavailable_5;
    MirnPluginHostFn unavailable_6;
    MirnPluginHostFn unavailable_7;
    MirnPluginHostFn unavailable_8;
    MirnPluginHostFn set_first_link_receive_port;
    MirnPluginHostFn first_link_receive_port;
    MirnPluginHostFn unavailable_9;
    MirnPluginHostFn unavailable_10;
    MirnPluginHostFn unavailable_11;
    MirnPluginHostFn unavailable_12;
    MirnPluginHostFn is_raw_recording;
    MirnPluginHostFn stub_no_op;
    MirnPluginHostFn import_template;
    MirnPluginHostFn link_count;
    MirnPluginHostFn set_link_mode;
    MirnPluginHostFn link_mode;
    MirnPluginHostFn set_link_bind_ip;
    MirnPluginHostFn link_bind_ip;
    MirnPluginHostFn set_link_receive_port;
    MirnPluginHostFn link_receive_port;
    MirnPluginHostFn set_link_destination_ip;
    MirnPluginHostFn link_destination_ip;
    MirnPluginHostFn set_link_destination_port;
    MirnPluginHostFn link_destination_port;
    MirnPluginHostFn all_entity_uuids;
    MirnPluginHostFn entity_type_name;
    MirnPluginHostFn remote_streamer_statistics;
    MirnPluginHostFn set_link_encryption_private_key_path;
    MirnPluginHostFn link_encryption_private_key_path;
    MirnPluginHostFn add_link_encryption_allowed_public_key;
    MirnPluginHostFn remove_link_encryption_allowed_public_key;
    MirnPluginHostFn link_encryption_allowed_public_key_count;
    MirnPluginHostFn link_encryption_allowed_public_key;
    MirnPluginHostFn stub_false_a;
    MirnPluginHostFn stub_false_b;
    MirnPluginHostFn set_hmd_draw_controllers;
    MirnPluginHostFn set_clone_focus_region_center;
    MirnPluginHostFn capture_texture_size;
    MirnPluginHostFn set_bandwidth_mode;
    MirnPluginHostFn bandwidth_mode;
    MirnPluginHostFn set_force_feedback_force;
    MirnPluginHostFn set_clone_stream_source;
    MirnPluginHostFn current_scene_index;
    MirnPluginHostFn set_link_encryption_internal_source_ip;
    MirnPluginHostFn link_encryption_internal_source_ip;
    MirnPluginHostFn set_link_encryption_internal_destination_ip;
    MirnPluginHostFn link_encryption_internal_destination_ip;
    MirnPluginHostFn add_link;
    MirnPluginHostFn remove_link;
    MirnPluginHostFn instance_uuid;
    MirnPluginHostFn set_link_p2p_enabled;
    MirnPluginHostFn link_p2p_enabled;
    MirnPluginHostFn link_p2p_status;
    MirnPluginHostFn set_link_p2p_stun_server;
    MirnPluginHostFn link_p2p_stun_server;
    MirnPluginHostFn camera_rig_distance_to_floor;
    MirnPluginHostFn entity_name;
    MirnPluginHostFn capture_image_change_time_ns;
    MirnPluginHostFn clone_stream_remote_source;
    MirnPluginHostFn remote_stream_packing_info;
    MirnPluginHostFn stub_zero;
    MirnPluginHostFn set_audio_receiving_enable;
    MirnPluginHostFn set_audio_sending_enable;
    MirnPluginHostFn last_raw_recording_folder;
    MirnPluginHostFn load_scenes_from_file;
    MirnPluginHostFn remove_scene;
    MirnPluginHostFn link_stats_interface;
    MirnPluginHostFn plugin_get_scene_param;
    MirnPluginHostFn plugin_set_scene_param;
    MirnPluginHostFn close_project;
    MirnPluginHostFn add_entity;
    MirnPluginHostFn remove_entity;
    MirnPluginHostFn remote_calibration_views;
    MirnPluginHostFn set_external_geometry_triangles;
    MirnPluginHostFn parent_uuid;
    MirnPluginHostFn entity_uuid;
    MirnPluginHostFn gamepad_state;
    MirnPluginHostFn set_camera_field_of_view;
    MirnPluginHostFn set_hmd_fov_factor;
    MirnPluginHostFn saved_camera_states;
    MirnPluginHostFn saved_camera_state;
    MirnPluginHostFn set_saved_camera_state;
    MirnPluginHostFn animate_camera_to;
    MirnPluginHostFn camera_pose;
    MirnPluginHostFn camera_mode;
    MirnPluginHostFn set_camera_mode;
    MirnPluginHostFn set_gui_visible;
    MirnPluginHostFn set_hmd_offset;
    MirnPluginHostFn camera_matrix;
    /* 80 bytes, from 3728 to 3807. */
    uint8_t reserved_3728[80];
    MirnPluginHostFn is_key_down;
    MirnPluginHostFn is_key_pressed;
    MirnPluginHostFn pressed_keys;
    MirnPluginHostFn window_events;
    /* 24 bytes, from 3840 to 3863. */
    uint8_t reserved_3840[24];
    MirnPluginHostFn com_channel_max_message_size;
    MirnPluginHostFn com_channel_send_message_raw;
    MirnPluginHostFn com_channel_message_count;
    MirnPluginHostFn com_channel_message;
    MirnPluginHostFn com_channel_last_message;
    MirnPluginHostFn com_channel_var_size_msg;
    MirnPluginHostFn com_channel_last_var_size_msg;
    /* 80 bytes, from 3920 to 3999. */
    uint8_t reserved_3920[80];
    /* Twelve closing slots, 4000 to 4095. They have the link functions of draw in the same order,
       but without project_path and spare between them, since the head of this record has both. */
    MirnPluginHostFn clear_link_encryption_allowed_public_keys;
    MirnPluginHostFn set_link_to_relay_link;
    MirnPluginHostFn link_is_relay_link;
    MirnPluginHostFn set_link_send_to_relay;
    MirnPluginHostFn link_send_to_relay;
    MirnPluginHostFn set_link_drop_outgoing_packets;
    MirnPluginHostFn set_mouse_cursor;
    MirnPluginHostFn add_link_p2p_excluded_subnet;
    MirnPluginHostFn clear_link_p2p_excluded_subnets;
    MirnPluginHostFn dewarping_calibration;
    MirnPluginHostFn set_dewarping_calibration;
    MirnPluginHostFn link_time_since_last_received_packet_ns;
    /* The tail of 1632 bytes, from 4096 to 5727. */
    uint8_t reserved_4096[1632];
} MirnPluginGuiParams;
/* 4096 + 1632 = 5728. The messages of this group start with gui. like those of
   MirnPluginGuiFunctions; a message such as gui.spare means this record, one such as gui.checkbox
   the widget table. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginGuiParams) == 5728, "size of MirnPluginGuiParams");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, instance) == 0, "gui.instance");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, get_option_int) == 8, "gui.get_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, get_option_float) == 16, "gui.get_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, get_option_string) == 24, "gui.get_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_option_int) == 32, "gui.set_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_option_float) == 40, "gui.set_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_option_string) == 48, "gui.set_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, project_directory) == 56, "gui.project_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, plugin_directory) == 64, "gui.plugin_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, get_application_type) == 72, "gui.get_application_type");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_has_crashed) == 80, "gui.set_has_crashed");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, lock_gui_hidden) == 88, "gui.lock_gui_hidden");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, get_scene_option_string) == 96, "gui.get_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_scene_option_string) == 104, "gui.set_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, exit_application) == 112, "gui.exit_application");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, get_option_string_ex) == 120, "gui.get_option_string_ex");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, project_path) == 128, "gui.project_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, get_mirn_version) == 136, "gui.get_mirn_version");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, spare) == 144, "gui.spare");
/* 152 + 32 = 184. The table takes 240 bytes and ends at 424. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, gui) == 184, "gui.gui");
/* 424 + 1960 = 2384. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_rig_rotation) == 2384, "gui.camera_rig_rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_camera_rig_rotation) == 2392, "gui.set_camera_rig_rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_separate_projections) == 2400, "gui.set_separate_projections");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, plugin_set_curtain) == 2408, "gui.plugin_set_curtain");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_stitch_distance) == 2416, "gui.set_stitch_distance");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_camera_brightness_target) == 2424, "gui.set_camera_brightness_target");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_serial_numbers) == 2432, "gui.camera_serial_numbers");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_panorama_video_settings_string) == 2440, "gui.set_panorama_video_settings_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, plugin_set_camera_calibration_string) == 2448, "gui.plugin_set_camera_calibration_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stream_calibration) == 2456, "gui.stream_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_stream_calibration) == 2464, "gui.set_stream_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stream_crop) == 2472, "gui.stream_crop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_frame_metadata) == 2480, "gui.camera_frame_metadata");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_device_temperature) == 2488, "gui.camera_device_temperature");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_frame_rate) == 2496, "gui.camera_frame_rate");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_last_valid_timestamp) == 2504, "gui.camera_last_valid_timestamp");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_entity_enabled) == 2512, "gui.set_entity_enabled");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_entity_world_matrix) == 2520, "gui.set_entity_world_matrix");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_virtual_camera_position) == 2528, "gui.set_virtual_camera_position");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_virtual_camera_rotation) == 2536, "gui.set_virtual_camera_rotation");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_virtual_camera_fov) == 2544, "gui.set_virtual_camera_fov");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_virtual_camera_resolution) == 2552, "gui.set_virtual_camera_resolution");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_virtual_camera_circular_crop) == 2560, "gui.set_virtual_camera_circular_crop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, active_faults) == 2568, "gui.active_faults");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_hmd_tracking_mode) == 2576, "gui.set_hmd_tracking_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, inhibit_mouse_look) == 2584, "gui.inhibit_mouse_look");
/* 2592 = 2672 - 80. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, publish_data) == 2592, "gui.publish_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, query_data) == 2600, "gui.query_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, entity_exists) == 2608, "gui.entity_exists");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, entity_world_matrix) == 2616, "gui.entity_world_matrix");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, panorama_video_settings_string) == 2624, "gui.panorama_video_settings_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, plugin_get_camera_rig_settings_string) == 2632, "gui.plugin_get_camera_rig_settings_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_current_timestamp) == 2640, "gui.camera_current_timestamp");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, gamepad_slot_connected) == 2648, "gui.gamepad_slot_connected");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, gamepad_slot_info) == 2656, "gui.gamepad_slot_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, lltp_stream_source_ip) == 2664, "gui.lltp_stream_source_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, remote_streamer_link_stats) == 2672, "gui.remote_streamer_link_stats");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, scene_indices) == 2680, "gui.scene_indices");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, active_scene_index) == 2688, "gui.active_scene_index");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_active_scene) == 2696, "gui.set_active_scene");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, scene_name) == 2704, "gui.scene_name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, start_raw_recording) == 2712, "gui.start_raw_recording");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stop_raw_recording) == 2720, "gui.stop_raw_recording");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_raw_recording_size_limit_mb) == 2728, "gui.set_raw_recording_size_limit_mb");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, enable_raw_recording_ring_buffer) == 2736, "gui.enable_raw_recording_ring_buffer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, playback_is_playing) == 2744, "gui.playback_is_playing");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, playback_resume) == 2752, "gui.playback_resume");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, playback_pause) == 2760, "gui.playback_pause");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, playback_times) == 2768, "gui.playback_times");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, playback_seek) == 2776, "gui.playback_seek");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, playback_set_loop_start) == 2784, "gui.playback_set_loop_start");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, playback_set_loop) == 2792, "gui.playback_set_loop");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, streamer_destination_ip) == 2800, "gui.streamer_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stream_camera_serial_number) == 2808, "gui.stream_camera_serial_number");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_streamer_frame_metadata) == 2816, "gui.set_streamer_frame_metadata");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stream_capture_extension_1) == 2824, "gui.stream_capture_extension_1");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stream_capture_extension_2) == 2832, "gui.stream_capture_extension_2");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stream_capture_extension_3) == 2840, "gui.stream_capture_extension_3");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, load_project) == 2848, "gui.load_project");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, save_project) == 2856, "gui.save_project");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, project_has_unsaved_changes) == 2864, "gui.project_has_unsaved_changes");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_model_path) == 2872, "gui.set_model_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, request_streamer_value) == 2880, "gui.request_streamer_value");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_streamer_bitrate) == 2888, "gui.set_streamer_bitrate");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_stream_capture_state) == 2896, "gui.set_stream_capture_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stream_capture_state) == 2904, "gui.stream_capture_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_force_feedback_angle) == 2912, "gui.set_force_feedback_angle");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, remote_streamer_stream_stats) == 2920, "gui.remote_streamer_stream_stats");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, streamer_state_value) == 2928, "gui.streamer_state_value");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, start_streamer) == 2936, "gui.start_streamer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stop_streamer) == 2944, "gui.stop_streamer");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, is_streamer_running) == 2952, "gui.is_streamer_running");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_streamer_destination_ip) == 2960, "gui.set_streamer_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_streamer_destination_port) == 2968, "gui.set_streamer_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, streamer_destination_port) == 2976, "gui.streamer_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_1) == 2984, "gui.unavailable_1");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_2) == 2992, "gui.unavailable_2");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_3) == 3000, "gui.unavailable_3");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_4) == 3008, "gui.unavailable_4");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_5) == 3016, "gui.unavailable_5");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_6) == 3024, "gui.unavailable_6");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_7) == 3032, "gui.unavailable_7");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_8) == 3040, "gui.unavailable_8");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_first_link_receive_port) == 3048, "gui.set_first_link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, first_link_receive_port) == 3056, "gui.first_link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_9) == 3064, "gui.unavailable_9");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_10) == 3072, "gui.unavailable_10");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_11) == 3080, "gui.unavailable_11");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, unavailable_12) == 3088, "gui.unavailable_12");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, is_raw_recording) == 3096, "gui.is_raw_recording");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stub_no_op) == 3104, "gui.stub_no_op");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, import_template) == 3112, "gui.import_template");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_count) == 3120, "gui.link_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_mode) == 3128, "gui.set_link_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_mode) == 3136, "gui.link_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_bind_ip) == 3144, "gui.set_link_bind_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_bind_ip) == 3152, "gui.link_bind_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_receive_port) == 3160, "gui.set_link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_receive_port) == 3168, "gui.link_receive_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_destination_ip) == 3176, "gui.set_link_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_destination_ip) == 3184, "gui.link_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_destination_port) == 3192, "gui.set_link_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_destination_port) == 3200, "gui.link_destination_port");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, all_entity_uuids) == 3208, "gui.all_entity_uuids");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, entity_type_name) == 3216, "gui.entity_type_name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, remote_streamer_statistics) == 3224, "gui.remote_streamer_statistics");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_encryption_private_key_path) == 3232, "gui.set_link_encryption_private_key_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_encryption_private_key_path) == 3240, "gui.link_encryption_private_key_path");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, add_link_encryption_allowed_public_key) == 3248, "gui.add_link_encryption_allowed_public_key");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, remove_link_encryption_allowed_public_key) == 3256, "gui.remove_link_encryption_allowed_public_key");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_encryption_allowed_public_key_count) == 3264, "gui.link_encryption_allowed_public_key_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_encryption_allowed_public_key) == 3272, "gui.link_encryption_allowed_public_key");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stub_false_a) == 3280, "gui.stub_false_a");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stub_false_b) == 3288, "gui.stub_false_b");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_hmd_draw_controllers) == 3296, "gui.set_hmd_draw_controllers");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_clone_focus_region_center) == 3304, "gui.set_clone_focus_region_center");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, capture_texture_size) == 3312, "gui.capture_texture_size");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_bandwidth_mode) == 3320, "gui.set_bandwidth_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, bandwidth_mode) == 3328, "gui.bandwidth_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_force_feedback_force) == 3336, "gui.set_force_feedback_force");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_clone_stream_source) == 3344, "gui.set_clone_stream_source");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, current_scene_index) == 3352, "gui.current_scene_index");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_encryption_internal_source_ip) == 3360, "gui.set_link_encryption_internal_source_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_encryption_internal_source_ip) == 3368, "gui.link_encryption_internal_source_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_encryption_internal_destination_ip) == 3376, "gui.set_link_encryption_internal_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_encryption_internal_destination_ip) == 3384, "gui.link_encryption_internal_destination_ip");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, add_link) == 3392, "gui.add_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, remove_link) == 3400, "gui.remove_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, instance_uuid) == 3408, "gui.instance_uuid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_p2p_enabled) == 3416, "gui.set_link_p2p_enabled");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_p2p_enabled) == 3424, "gui.link_p2p_enabled");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_p2p_status) == 3432, "gui.link_p2p_status");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_p2p_stun_server) == 3440, "gui.set_link_p2p_stun_server");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_p2p_stun_server) == 3448, "gui.link_p2p_stun_server");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_rig_distance_to_floor) == 3456, "gui.camera_rig_distance_to_floor");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, entity_name) == 3464, "gui.entity_name");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, capture_image_change_time_ns) == 3472, "gui.capture_image_change_time_ns");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, clone_stream_remote_source) == 3480, "gui.clone_stream_remote_source");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, remote_stream_packing_info) == 3488, "gui.remote_stream_packing_info");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, stub_zero) == 3496, "gui.stub_zero");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_audio_receiving_enable) == 3504, "gui.set_audio_receiving_enable");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_audio_sending_enable) == 3512, "gui.set_audio_sending_enable");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, last_raw_recording_folder) == 3520, "gui.last_raw_recording_folder");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, load_scenes_from_file) == 3528, "gui.load_scenes_from_file");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, remove_scene) == 3536, "gui.remove_scene");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_stats_interface) == 3544, "gui.link_stats_interface");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, plugin_get_scene_param) == 3552, "gui.plugin_get_scene_param");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, plugin_set_scene_param) == 3560, "gui.plugin_set_scene_param");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, close_project) == 3568, "gui.close_project");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, add_entity) == 3576, "gui.add_entity");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, remove_entity) == 3584, "gui.remove_entity");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, remote_calibration_views) == 3592, "gui.remote_calibration_views");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_external_geometry_triangles) == 3600, "gui.set_external_geometry_triangles");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, parent_uuid) == 3608, "gui.parent_uuid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, entity_uuid) == 3616, "gui.entity_uuid");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, gamepad_state) == 3624, "gui.gamepad_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_camera_field_of_view) == 3632, "gui.set_camera_field_of_view");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_hmd_fov_factor) == 3640, "gui.set_hmd_fov_factor");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, saved_camera_states) == 3648, "gui.saved_camera_states");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, saved_camera_state) == 3656, "gui.saved_camera_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_saved_camera_state) == 3664, "gui.set_saved_camera_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, animate_camera_to) == 3672, "gui.animate_camera_to");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_pose) == 3680, "gui.camera_pose");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_mode) == 3688, "gui.camera_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_camera_mode) == 3696, "gui.set_camera_mode");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_gui_visible) == 3704, "gui.set_gui_visible");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_hmd_offset) == 3712, "gui.set_hmd_offset");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, camera_matrix) == 3720, "gui.camera_matrix");
/* 3728 + 80 = 3808. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, is_key_down) == 3808, "gui.is_key_down");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, is_key_pressed) == 3816, "gui.is_key_pressed");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, pressed_keys) == 3824, "gui.pressed_keys");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, window_events) == 3832, "gui.window_events");
/* 3840 + 24 = 3864. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, com_channel_max_message_size) == 3864, "gui.com_channel_max_message_size");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, com_channel_send_message_raw) == 3872, "gui.com_channel_send_message_raw");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, com_channel_message_count) == 3880, "gui.com_channel_message_count");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, com_channel_message) == 3888, "gui.com_channel_message");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, com_channel_last_message) == 3896, "gui.com_channel_last_message");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, com_channel_var_size_msg) == 3904, "gui.com_channel_var_size_msg");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, com_channel_last_var_size_msg) == 3912, "gui.com_channel_last_var_size_msg");
/* 3920 + 80 = 4000. In update this function is at 5600. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, clear_link_encryption_allowed_public_keys) == 4000, "gui.clear_link_encryption_allowed_public_keys");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_to_relay_link) == 4008, "gui.set_link_to_relay_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_is_relay_link) == 4016, "gui.link_is_relay_link");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_send_to_relay) == 4024, "gui.set_link_send_to_relay");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_send_to_relay) == 4032, "gui.link_send_to_relay");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_link_drop_outgoing_packets) == 4040, "gui.set_link_drop_outgoing_packets");
/* 4048, directly behind set_link_drop_outgoing_packets; in draw project_path lies between the two. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_mouse_cursor) == 4048, "gui.set_mouse_cursor");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, add_link_p2p_excluded_subnet) == 4056, "gui.add_link_p2p_excluded_subnet");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, clear_link_p2p_excluded_subnets) == 4064, "gui.clear_link_p2p_excluded_subnets");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, dewarping_calibration) == 4072, "gui.dewarping_calibration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, set_dewarping_calibration) == 4080, "gui.set_dewarping_calibration");
/* The last slot; 4088 + 8 = 4096 is where the tail begins. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginGuiParams, link_time_since_last_received_packet_ns) == 4088, "gui.link_time_since_last_received_packet_ns");

/* The last record that an entity's callbacks receive, with few functions: the options, the project
   paths, the published values and the identity. Nothing of the camera, scene, link or drawing
   functions is offered any more, so work that needs them has to be finished in an earlier update. */
typedef struct MirnPluginShutdownParams {
    /* The host treats this as an opaque pointer that init wrote, so what it points to is the
       plug-in's to release here. It is null when init stored nothing, so test it before following
       it. */
    void* instance;
    MirnPluginHostFn get_option_int;
    MirnPluginHostFn get_option_float;
    MirnPluginHostFn get_option_string;
    MirnPluginHostFn set_option_int;
    MirnPluginHostFn set_option_float;
    MirnPluginHostFn set_option_string;
    MirnPluginHostFn project_directory;
    MirnPluginHostFn plugin_directory;
    MirnPluginHostFn get_application_type;
    MirnPluginHostFn set_has_crashed;
    MirnPluginHostFn lock_gui_hidden;
    MirnPluginHostFn get_scene_option_string;
    MirnPluginHostFn set_scene_option_string;
    MirnPluginHostFn exit_application;
    MirnPluginHostFn get_option_string_ex;
    MirnPluginHostFn project_path;
    /* At 136, where init, update and gui have get_mirn_version. The head is thus the common one up
       to project_path at 128 and ends there. */
    MirnPluginHostFn publish_data;
    MirnPluginHostFn query_data;
    /* At 152, behind the publish and query pair. This is its third place among the records: 136 in
       init, update and gui, and 96 in draw. */
    MirnPluginHostFn get_mirn_version;
    MirnPluginHostFn spare;
    /* At 168 here and at 152 in init, two slots earlier. */
    MirnPluginHostFn instance_uuid;
    /* 904 bytes, from 176 to 1079. */
    uint8_t reserved_176[904];
} MirnPluginShutdownParams;
/* 176 + 904 = 1080. The shutdown record of a video source has the same size but other contents, so
   equal sizes do not make the two interchangeable. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginShutdownParams) == 1080, "size of MirnPluginShutdownParams");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, instance) == 0, "shutdown.instance");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, get_option_int) == 8, "shutdown.get_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, get_option_float) == 16, "shutdown.get_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, get_option_string) == 24, "shutdown.get_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, set_option_int) == 32, "shutdown.set_option_int");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, set_option_float) == 40, "shutdown.set_option_float");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, set_option_string) == 48, "shutdown.set_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, project_directory) == 56, "shutdown.project_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, plugin_directory) == 64, "shutdown.plugin_directory");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, get_application_type) == 72, "shutdown.get_application_type");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, set_has_crashed) == 80, "shutdown.set_has_crashed");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, lock_gui_hidden) == 88, "shutdown.lock_gui_hidden");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, get_scene_option_string) == 96, "shutdown.get_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, set_scene_option_string) == 104, "shutdown.set_scene_option_string");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, exit_application) == 112, "shutdown.exit_application");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, get_option_string_ex) == 120, "shutdown.get_option_string_ex");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, project_path) == 128, "shutdown.project_path");
/* The first offset that differs from init: 136 belongs to publish_data here. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, publish_data) == 136, "shutdown.publish_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, query_data) == 144, "shutdown.query_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, get_mirn_version) == 152, "shutdown.get_mirn_version");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, spare) == 160, "shutdown.spare");
/* The last slot of the record; 168 + 8 = 176. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginShutdownParams, instance_uuid) == 168, "shutdown.instance_uuid");

/* -- Registration ------------------------------------------------------------------------------- */

/* One entity type or global entity type, written by the plug-in into zeroed memory and read by
 * the host during the registration call only. A callback the plug-in does not provide stays
 * null. uuid: lower-case 8-4-4-4-12 text; name: at most 34 characters; both NUL-terminated. */
typedef struct MirnPluginRegistration {
    /* 32 hexadecimal digits and 4 hyphens are 36 characters, plus the terminating zero 37.
       Upper-case digits would be a different text in a comparison byte by byte, so write the uuid
       in lower case. */
    char uuid[37];
    /* 34 characters and the terminating zero. Cut a longer name before copying; strncpy with the
       full size of 35 would leave a long name without its zero. The odd size also makes 37 + 35 =
       72, so the pointers follow without padding. */
    char name[35];
    /* The first callback of an entity and the one that stores its instance pointer. The record
       itself can be a local variable of the registering function, but the functions it names have
       to stay loaded as long as entities of the type exist. */
    void (*init)(MirnPluginInitParams* params);
    void (*shutdown)(MirnPluginShutdownParams* params);
    void (*update)(MirnPluginUpdateParams* params);
    void (*draw)(MirnPluginDrawParams* params);
    void (*gui)(MirnPluginGuiParams* params);
    /* Runs on the playback thread, unlike the five callbacks before it. */
    void (*playback_data)(MirnPluginPlaybackData* data);
    /* The two state callbacks receive the same record type, and state_size says how large its
       buffer is. Provide them together: a state that is saved but never loaded has no effect on
       the plug-in. */
    void (*save_state)(MirnPluginStateBuffer* state);
    void (*load_state)(MirnPluginStateBuffer* state);
    /* Raising this number after a new field was added to the saved state leads to a case to handle
       in load_state: the record's length is that of the last save and can be smaller than the
       present size. Check it before reading the new field. */
    uint32_t state_size; /* bytes of the state buffer of save_state and load_state; 0: none */
    /* 132 bytes, from 140 to 271. The record is to be filled in zeroed memory, so these stay zero
       without further work. */
    uint8_t reserved[132];
} MirnPluginRegistration;
/* 140 + 132 = 272, a multiple of 8. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginRegistration) == 272, "size of MirnPluginRegistration");
/* 37 is an odd offset, which is fine for an array of characters. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, name) == 37, "MirnPluginRegistration.name");
/* 37 + 35 = 72. Changing the capacity of either text would move the eight callbacks or open a gap
   before them. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, init) == 72, "MirnPluginRegistration.init");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, shutdown) == 80, "MirnPluginRegistration.shutdown");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, update) == 88, "MirnPluginRegistration.update");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, draw) == 96, "MirnPluginRegistration.draw");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, gui) == 104, "MirnPluginRegistration.gui");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, playback_data) == 112, "MirnPluginRegistration.playback_data");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, save_state) == 120, "MirnPluginRegistration.save_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, load_state) == 128, "MirnPluginRegistration.load_state");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, state_size) == 136, "MirnPluginRegistration.state_size");
/* Directly behind the 4-byte state_size: 136 + 4 = 140. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegistration, reserved) == 140, "MirnPluginRegistration.reserved");

/* One video-capture type. The callbacks receive the plug-in video source's own records. */
typedef struct MirnVideoCaptureRegistration {
    /* The same two texts with the same sizes as in MirnPluginRegistration, so the callbacks start
       at 72 here too. From there on the records differ: this one has no draw and no state
       callbacks, and it has no reserved tail. */
    char uuid[37];
    char name[35];
    /* The parameter is a void* and stands for MirnPluginVideoCaptureParams, declared further down.
       In C the pointer converts by assignment, in C++ it takes a static_cast. */
    void (*init)(void* params);
    /* Receives MirnPluginVideoCaptureShutdownParams. The four callbacks have the same type, so a
       function put into the wrong field compiles and then reads its record with the wrong layout. */
    void (*shutdown)(void* params);
    /* Gets the same record type as init, so formats and coded input can be set up or changed here
       as well as at the start. */
    void (*update)(void* params);
    /* Receives MirnPluginVideoCaptureGuiParams, whose widget table is at 328 and not at 184 as in
       the gui record of an entity. */
    void (*gui)(void* params);
} MirnVideoCaptureRegistration;
/* 72 bytes of text and four pointers: 72 + 32 = 104. With no spare bytes in it, a fifth callback
   would change the size. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnVideoCaptureRegistration) == 104, "size of MirnVideoCaptureRegistration");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnVideoCaptureRegistration, init) == 72, "MirnVideoCaptureRegistration.init");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnVideoCaptureRegistration, shutdown) == 80, "MirnVideoCaptureRegistration.shutdown");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnVideoCaptureRegistration, update) == 88, "MirnVideoCaptureRegistration.update");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnVideoCaptureRegistration, gui) == 96, "MirnVideoCaptureRegistration.gui");

/* -- Plug-in video sources ------------------------------------------------------------------- */

/* A buffer of a plug-in video source's transfer to fill: pixel_format is a MirnPluginFrame format
 * (255 when the transfer's format has none); all zero when no buffer is free. */
typedef struct MirnPluginVideoFrame {
    /* All zero is the answer when no buffer is free, so a width of 0 or a null first plane means
       that there is nothing to write to. Test this before the copy and drop the frame or try again
       later. */
    int32_t width;
    int32_t height;
    /* The record is returned by value, and submit_buffer takes just the capture pointer. A change
       to this field or any other therefore stays in the plug-in's own copy; what reaches the host
       are the bytes written through the plane pointers. */
    int64_t timestamp;
    /* One byte here, four in MirnPluginFrame. The missing format is 255 and not -1: an unsigned
       byte compared with -1 is never equal. */
    uint8_t pixel_format;
    /* Seven bytes, 17 to 23, bring the plane pointers to 24. With them the other fields have the
       same offsets as in MirnPluginFrame. */
    uint8_t reserved_17[7];
    uint8_t* planes[3];
    /* The limit for writing to each plane. Check rows times stride against it before a copy, since
       the source may have other dimensions than the ones given to set_frame_format. */
    uint32_t plane_sizes[3];
    /* The distance from one row to the next can be more than the visible bytes of a row. Row r
       starts at planes[i] + r * strides[i]; when the source has a different stride, copy row by
       row and not the whole plane at once. */
    uint32_t strides[3];
} MirnPluginVideoFrame;
/* 72 bytes like MirnPluginFrame, and too many for registers, so next_buffer returns the record
   through memory of the caller. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginVideoFrame) == 72, "size of MirnPluginVideoFrame");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginVideoFrame, pixel_format) == 16, "MirnPluginVideoFrame.pixel_format");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginVideoFrame, planes) == 24, "MirnPluginVideoFrame.planes");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginVideoFrame, plane_sizes) == 48, "MirnPluginVideoFrame.plane_sizes");
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginVideoFrame, strides) == 60, "MirnPluginVideoFrame.strides");

/* Returned by set_frame_format: the plug-in's threads write raw frames through it until the
 * source ends. next_buffer hands out a free buffer (all zero when none); submit_buffer publishes
 * the buffer last handed out. */
typedef struct MirnPluginVideoFrameWriter {
    /* An opaque handle that goes back unchanged as the first argument of both functions. The
       writer is handed over by value, so the plug-in stores its own copy of the whole record and
       its threads use that copy after the init or update call has ended. */
    void* capture;
    /* Hands out a buffer that stays unpublished until submit_buffer. Calling it again before that
       replaces the buffer that a submit would publish. */
    MirnPluginVideoFrame (*next_buffer)(void* capture);
    /* Has no parameter for the buffer and publishes the one handed out last. Two threads that both
       fetch, fill and submit could thus publish each other's half-written picture, so keep the
       three steps of one frame together under one lock or on one thread. */
    void (*submit_buffer)(void* capture);
    /* 256 bytes behind three pointers, 24 + 256 = 280. */
    uint8_t reserved_24[256];
} MirnPluginVideoFrameWriter;
/* The record is far over the register limit; set_frame_format fills it in memory that the caller
   provides. A plug-in built with another size would give too little room, which is why the
   reserved bytes count as part of the interface. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginVideoFrameWriter) == 280, "size of MirnPluginVideoFrameWriter");

/* Returned by start_coded_input: push_coded_frame hands one coded frame (H.264, H.265 or MJPEG
 * as started) to the source's decoder; false while coded input is not active. */
typedef struct MirnPluginVideoCodedWriter {
    /* Opaque like the handle of the raw frame writer, but meant for push_coded_frame of this
       record. Do not mix the handles of the two writers. */
    void* capture;
    /* One call for one whole coded frame, with no buffer to fetch first: the plug-in passes its
       own bytes. A result of false means that coded input is not active, for example after
       stop_coded_input, and the frame was not taken. */
    bool (*push_coded_frame)(void* capture, const uint8_t* data, int32_t size);
    /* 16 + 512 = 528. */
    uint8_t reserved_16[512];
} MirnPluginVideoCodedWriter;
/* Returned by value from start_coded_input, through memory of the caller, like the raw writer. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginVideoCodedWriter) == 528, "size of MirnPluginVideoCodedWriter");

/* The record of a plug-in video source's init and update callbacks. `state` is null on entry to
 * init, where the plug-in may store its own pointer; the host hands it back in every later call.
 * The functions act on the stream and source whose phase runs (render thread, inside the call). */
typedef struct MirnPluginVideoCaptureParams {
    /* Plays the part that instance has in the records of an entity, and is likewise the first
       field. Worker threads started in init usually hang on this pointer, so that shutdown can
       find and join them. */
    void* state;
    /* The option functions have full signatures here, so no cast is needed as in the phase records
       of an entity. Give the variable behind out its default first and look at the result, so that
       a missing key leaves a defined value. */
    bool (*get_option_int)(const char* key, int32_t* out);
    bool (*get_option_float)(const char* key, float* out);
    /* length is the capacity of buffer and belongs to the memory that the plug-in owns. Use sizeof
       on the array itself and not on a pointer to it. */
    bool (*get_option_string)(const char* key, char* buffer, int32_t length);
    void (*set_option_int)(const char* key, int32_t value);
    void (*set_option_float)(const char* key, float value);
    void (*set_option_string)(const char* key, const char* value);
    /* Takes the format codes of MirnPluginFrame as int32_t, not those of MirnPluginImageOptions:
       RGBA is 11 here and 0 there. The writer in the result replaces the plug-in's old copy, which
       described the format before. */
    MirnPluginVideoFrameWriter (*set_frame_format)(int32_t width, int32_t height, int32_t pixel_format);
    /* The codec numbers are a list of their own and have nothing to do with pixel formats; 0 is
       H.264 here and rgb there. Store the returned writer before the first frame is pushed. */
    MirnPluginVideoCodedWriter (*start_coded_input)(int32_t codec); /* 0 H.264, 1 H.265, 2 MJPEG */
    /* After this, push_coded_frame answers false. A thread that still pushes has to take that as
       an end and not as a reason to try again without a pause. */
    void (*stop_coded_input)(void);
    /* 1008 bytes, from 80 to 1087. */
    uint8_t reserved_80[1008];
} MirnPluginVideoCaptureParams;
/* 10 pointers and 1008 bytes: 80 + 1008 = 1088. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginVideoCaptureParams) == 1088, "size of MirnPluginVideoCaptureParams");
/* State and six option functions come first, 7 * 8 = 56. The gui and shutdown records of a video
   source have the same 56 bytes at the start, so a helper for options can serve all three. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginVideoCaptureParams, set_frame_format) == 56,
                      "MirnPluginVideoCaptureParams.set_frame_format");
/* The last function of the record; the reserved tail starts at 80. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginVideoCaptureParams, stop_coded_input) == 72,
                      "MirnPluginVideoCaptureParams.stop_coded_input");

/* The gui callback's record: the option functions and the host's widgets. */
typedef struct MirnPluginVideoCaptureGuiParams {
    /* The same pointer as in init and update, at the same place, so the panel can show what the
       source is doing. Worker threads may be writing there at the same moment, so values shown
       here need the same protection as elsewhere. */
    void* state;
    bool (*get_option_int)(const char* key, int32_t* out);
    bool (*get_option_float)(const char* key, float* out);
    bool (*get_option_string)(const char* key, char* buffer, int32_t length);
    void (*set_option_int)(const char* key, int32_t value);
    void (*set_option_float)(const char* key, float value);
    void (*set_option_string)(const char* key, const char* value);
    /* Where the init and update record has set_frame_format and the coded input functions, this
       one has reserved bytes. A format chosen in the panel has to be stored, in an option or
       behind state, and applied by the next update. The block covers 56 to 327. */
    uint8_t reserved_56[272];
    /* The same widget table as in the gui record of an entity, so drawing code written against
       MirnPluginGuiFunctions can be shared by both kinds of panel if it takes a pointer to the
       table. */
    MirnPluginGuiFunctions gui;
    /* 736 bytes, from 568 to 1303. */
    uint8_t reserved_568[736];
} MirnPluginVideoCaptureGuiParams;
/* 328 + 240 + 736 = 1304. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginVideoCaptureGuiParams) == 1304, "size of MirnPluginVideoCaptureGuiParams");
/* 56 + 272 = 328. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginVideoCaptureGuiParams, gui) == 328, "MirnPluginVideoCaptureGuiParams.gui");

/* The shutdown callback's record. */
typedef struct MirnPluginVideoCaptureShutdownParams {
    /* The last chance to reach the plug-in's own object. Stop and join the threads that use a
       frame writer before freeing it, because the writers are good only until the source ends. */
    void* state;
    bool (*get_option_int)(const char* key, int32_t* out);
    bool (*get_option_float)(const char* key, float* out);
    bool (*get_option_string)(const char* key, char* buffer, int32_t length);
    void (*set_option_int)(const char* key, int32_t value);
    void (*set_option_float)(const char* key, float value);
    void (*set_option_string)(const char* key, const char* value);
    /* 1024 bytes, from 56 to 1079. The option functions are all that is offered at this point;
       frames can no longer be set up from here. */
    uint8_t reserved_56[1024];
} MirnPluginVideoCaptureShutdownParams;
/* 56 + 1024 = 1080. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginVideoCaptureShutdownParams) == 1080,
                      "size of MirnPluginVideoCaptureShutdownParams");

/* The table handed to mirn_plugin_register, valid only during that call. */
typedef struct MirnPluginRegisterApi {
    /* Takes one record for one type, so a library with three entity types calls it three times. As
       the host reads the record during the call, one variable can be used again, provided it is
       zeroed in between; otherwise a callback of the type before would remain in it. */
    void (*register_plugin_entity)(const MirnPluginRegistration* registration);
    /* Takes the same record type as the slot before it, and the difference lies in the slot alone:
       this one is for a global entity type. Handing a record to the wrong one of the two compiles
       without a warning. */
    void (*instantiate_global_entity)(const MirnPluginRegistration* registration);
    /* For video sources, with the shorter record of 104 bytes. The pointer types differ, so here
       the compiler does notice a record of the wrong kind. */
    void (*register_video_capture)(const MirnVideoCaptureRegistration* registration);
    /* 13 slots, which with the three functions make 16. */
    MirnPluginHostFn reserved[13];
} MirnPluginRegisterApi;
/* 16 * 8 = 128. The table is passed by pointer and ends with the registration call, so a plug-in
   must not store it in order to register something later. */
MIRN_PLUGIN_ABI_CHECK(sizeof(MirnPluginRegisterApi) == 128, "size of MirnPluginRegisterApi");
/* The two entity functions have the same signature, so no type error would reveal a swap; this
   offset does. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegisterApi, instantiate_global_entity) == 8,
                      "MirnPluginRegisterApi.instantiate_global_entity");
/* The third slot, at 16. The reserved slots begin at 24. */
MIRN_PLUGIN_ABI_CHECK(offsetof(MirnPluginRegisterApi, register_video_capture) == 16,
                      "MirnPluginRegisterApi.register_video_capture");

/* The two exports of a plug-in library (C linkage, looked up by these names). The version must
 * be MIRN_PLUGIN_API_VERSION; the plug-in may keep the global table for the rest of its life. */
typedef int32_t (*MirnPluginVersionFn)(void);
/* Gets both tables, with different lifetimes: api is good for this call, while globals may be
   stored. The layout of both depends on the interface version, so the version has to be compared
   before this function is called. It returns nothing, so a plug-in that cannot start reports it
   through the log functions. */
typedef void (*MirnPluginRegisterFn)(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals);
/* The text has to equal the name of the exported function letter for letter, as the lookup is made
   by string. In a C++ plug-in the function needs extern "C", since a mangled name would not be
   found. */
#define MIRN_PLUGIN_VERSION_EXPORT "mirn_plugin_version"
/* The second name to look up. A library that exports the version alone still lacks the function
   that receives the tables, so both are required. */
#define MIRN_PLUGIN_REGISTER_EXPORT "mirn_plugin_register"

#ifdef __cplusplus
}
#endif

#endif /* MIRN_PLUGIN_API_H */
