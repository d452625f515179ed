#pragma once
// What a plug-in may change of two entity kinds that live above the plug-in host: a virtual
// camera's placement and optics, and a model's file. The host finds them with a dynamic cast
// from an entity pointer (as with the interfaces of entity_mixins.h), so it needs neither kind's
// header. Render thread only.

#include <cstdint>
#include <string>

#include "math/vec.h"

namespace Mirn {

namespace Config {
struct EntitySettings;
}

// A virtual camera. Each setter writes `record`: the camera's own settings, or a copy of them (a
// state the undo history keeps, which a plug-in's change reaches as well); a record of another
// kind is left alone. The field of view written into the camera's own record also rebuilds the
// camera's projection at once.
class SteerableCamera {
public:
    virtual ~SteerableCamera() = default;
    virtual void setPosition(Config::EntitySettings& record, Vec3 position) = 0;
    virtual void setRotation(Config::EntitySettings& record, Vec3 eulerRadians) = 0;
    virtual void setFieldOfView(Config::EntitySettings& record, float degrees) = 0;
    virtual void setResolution(Config::EntitySettings& record, int32_t width, int32_t height) = 0;
    virtual void setCircularCrop(Config::EntitySettings& record, float crop) = 0;
};

// A model that loads its file again from another path (resolved against the project folder):
// false, and nothing changes, when no regular file is there. The path goes into `record`, the
// model's own settings or a copy of them (as for the camera above); only the model's own record
// loads the file (and answers false when it held nothing).
class ReloadableModel {
public:
    virtual ~ReloadableModel() = default;
    virtual bool loadFile(Config::EntitySettings& record, const std::string& path) = 0;
};

}  // namespace Mirn
