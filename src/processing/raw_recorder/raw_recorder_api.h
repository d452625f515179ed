#pragma once
// Mirn::RawRecorderThreadedApi: the producer face of an entity's raw recorder, through which
// capture threads (by way of the entity's frame cache) hand it raw frames, coded frames and
// other timed records. The recorder decides itself whether it records, which frames it keeps
// and which formats it accepts. Any thread; pushes copy their data and never block on the disk.

#include <cstdint>

#include "types/frame/frame.h"
#include "types/frame/frame_metadata.h"

namespace Mirn {

// A coded frame as a receiver has it: the bytes stay the caller's.
struct RawCodedFrame {
    const uint8_t* data = nullptr;
    int32_t length = 0;
};

// A record of another kind (statistics, audio, plug-in data).
struct RawRecorderRecord {
    int64_t timestamp = 0;             // ns on the recording's axis; 0: stamped on arrival
    double recordingStartSeconds = 0;  // the recording it belongs to (checked when timestamp is set)
    int32_t kind = 0;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    bool repeat = false;  // the same sample as the previous record of its kind (kRawRecordRepeat)
};

class RawRecorderThreadedApi {
public:
    virtual ~RawRecorderThreadedApi() = default;
    virtual bool isRecording() const = 0;
    // The metadata's payload bytes, when present, are moved into the record.
    virtual void pushFrame(const Frame& frame, int32_t streamId, FrameMetadataOption&& metadata) = 0;
    // codec: 0 H.264, 1 H.265, 2 MJPEG.
    virtual void pushCodedFrame(RawCodedFrame coded, int32_t codec, int32_t streamId) = 0;
    virtual void pushRecord(const RawRecorderRecord& record, int32_t streamId) = 0;
};

}  // namespace Mirn
