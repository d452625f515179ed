#pragma once
// A hand-written field of the test schema: stored as the text "n=<value>" instead of an integer.

#include "config/settings_engine.h"

namespace Mirn::Config::Test {

extern const reflection::FieldHooks test_hooked_field;

}  // namespace Mirn::Config::Test
