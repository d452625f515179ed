/*
 * Turns a node kind into its XML element name, through a table whose order must match the numbers
 * of NodeKind.
 */
#include "modules/genicam/genicam_model.h"

#include <array>

namespace Mirn::genicam {

const char* node_kind_name(NodeKind kind) {
    // The enum value is the position, so 7 gives "Float".
    static constexpr std::array<const char*, kNodeKindCount> kNames = {
        "Category", "Integer",   "IntReg",    "MaskedIntReg", "Boolean",       "Command",   "Enumeration",
        "Float",    "FloatReg",  "String",    "StringReg",    "Register",      "Converter", "IntConverter",
        "SwissKnife", "IntSwissKnife", "Port", "StructReg",   "StructEntry"};
    const uint32_t k = static_cast<uint32_t>(kind);
    return k < kNames.size() ? kNames[k] : "Unknown";
}

}  // namespace Mirn::genicam
