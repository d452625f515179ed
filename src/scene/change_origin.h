#pragma once
// Who made a change to the scenes that the undo history is told about (scene/outside_changes.h).

#include <cstdint>

namespace Mirn {

enum class ChangeOrigin : uint8_t {
    // The operator's edit, or what comes of it in that frame: the history takes it as it finds it.
    edit,
    // An outside writer (a plug-in): kept in every state the history keeps, never undone.
    outside,
    // What an entity fills in of its own part after the edit that made it so (the entities of the
    // file an External Scene names, read once its path changed): kept in the state it fills in
    // only, so that it goes with the step that led there, whatever the operator pressed meanwhile.
    fillIn,
};

}  // namespace Mirn
