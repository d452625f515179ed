/*
 * Gives each entity kind its display name and builds from it the name a placeholder shows in the
 * tree.
 */
#include "entity/placeholder_entity.h"

#include <iterator>

namespace Mirn {

// The table is indexed by the number of the enumeration value, so its order must follow the
// enumeration's: 0 gives "Entity", 6 gives "Text". A kind inserted in the middle needs its name at
// the same place, or the later names shift.
const char* entity_kind_display_name(Config::EntityType kind) {
    static const char* const kNames[] = {"Entity",
                                         "Panorama Video",
                                         "OBJ Model",
                                         "Model",
                                         "Model Light Source",
                                         "2D Image",
                                         "Text",
                                         "Equirectangular Image",
                                         "ImDraw Test",
                                         "Encoder Test",
                                         "Calibration Sphere",
                                         "Scene Mirror",
                                         "Virtual Camera",
                                         "Video Composition",
                                         "Output Alignment",
                                         "Plug-in Entity",
                                         "Remote Streamer",
                                         "Streamer Configurator",
                                         "Virtual Cubemap Camera",
                                         "Realtime Audio Receiver",
                                         "Particle System",
                                         "Follow HMD",
                                         "Remote Stitched Video",
                                         "Flexbox",
                                         "Flexbox Group",
                                         "External Scene",
                                         "Persistence Map",
                                         "Texture Export"};
    const auto i = static_cast<int32_t>(kind);
    // The kind is compared as a signed number at both ends: with 28 names, 27 is "Texture Export",
    // while 28 and -1 give "Unknown" instead of a read outside the table.
    if (i < 0 || i >= static_cast<int32_t>(std::size(kNames))) return "Unknown";
    return kNames[i];
}

// The text is put together once and kept in the entity, because getTypeName hands out a bare
// pointer into it. Kind 6 becomes "Text (not available)".
PlaceholderEntity::PlaceholderEntity(Engine* engine, Config::EntitySettings* settings, Config::EntityType kind)
    : Entity(engine, settings), kind_(kind), typeName_(std::string(entity_kind_display_name(kind)) + " (not available)") {}

const char* PlaceholderEntity::getTypeName() const { return typeName_.c_str(); }

}  // namespace Mirn
