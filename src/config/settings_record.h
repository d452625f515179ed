#pragma once
// What every generated settings header includes: the value types of settings fields, Mirn::Option,
// Mirn::Boxed (the members of boxed unions), the field descriptors and a forward declaration of
// libconfig's setting. libconfig itself stays in the generated sources (config/settings_engine.h).

#include <cstdint>
#include <string>
#include <vector>

#include "config/boxed.h"
#include "config/option.h"
#include "config/reflection.h"
#include "math/rotation.h"
#include "math/vec.h"
#include "utils/uuid.h"

// libconfig's setting (libconfig.h declares it as a typedef of this struct).
struct config_setting_t;
