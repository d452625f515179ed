#pragma once
// What the auto packer reads of its owner, the output alignment entity: the owner's identity and
// the alignment entries it rebuilds every frame, one per flat video child. Render thread.

#include <cstdint>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

class OutputAlignment {
public:
    struct AlignmentEntry {
        int32_t id = 0;           // video id, 0 ... 255
        bool focusClone = false;  // the child shows a focus region of the video with this id
        Uuid entity;              // the flat panorama video entity
    };
    virtual ~OutputAlignment() = default;
    virtual Uuid getOwnerUuid() const = 0;
    virtual const std::vector<AlignmentEntry>& getAlignmentState() const = 0;
};

}  // namespace Mirn
