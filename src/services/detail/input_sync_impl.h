#pragma once
// Frame pacing's implementation object, shared by the service and its panel.

#include "services/input_sync.h"

namespace Mirn {

struct InputSync::Impl {
    Engine* engine = nullptr;
    SourceLookup lookup;
};

}  // namespace Mirn
