#pragma once
// Gives every field of a settings record a value other than its default, walking the record's
// field descriptors: numbers grow, booleans flip, strings and identifiers change, enumerations
// take their next value, options gain or change their value, vectors get two changed elements,
// nested records and the union member that the (changed) tag selects are changed field by
// field. A record changed this way and written with only non-default fields must read back
// equal: no field may be lost on the way.

#include "config/reflection.h"

namespace Mirn::TestUtil {

void change_every_field(void* record, const reflection::RecordInfo& info);

template <typename T>
T with_every_field_changed() {
    T record;
    change_every_field(&record, T::kInfo);
    return record;
}

}  // namespace Mirn::TestUtil
