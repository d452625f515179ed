#pragma once
// The small records that GenICam nodes refer to each other and to their formulas with: a link
// by name, resolved at load to a position in the model's name index, and the variables,
// constants and expressions of a formula node. Plain values; no thread rules of their own.

#include <cstdint>
#include <string>

namespace Mirn::genicam {

// A reference to another node: its name as written, and its position in the model's name index
// once resolved (-1 until then, and for the links the load leaves alone; 0 in an absent optional
// link).
struct NodeLink {
    std::string target;
    int64_t index = -1;

    bool operator==(const NodeLink&) const = default;
};

struct IntRegNode;

// Where the bytes of a fixed register (RegisterBase::fixed) are, gathered at load into one small
// record, so that a read of them looks at nothing else.
struct FixedRegister {
    uint64_t address = 0;
    uint32_t read_slot = 0;  // RegisterBase::read_slot
    int32_t length = 0;      // 4 or 8
    bool swap = false;       // big-endian
    bool write_only = false;
};

struct FormulaVariable {
    std::string name;  // as used in the formula
    NodeLink link;     // the node that supplies the value
    // Set at load when the link leads to an IntReg whose bytes are found without following
    // further links (RegisterBase::fixed); the reads then skip the name index.
    const IntRegNode* fixed_int_reg = nullptr;
    FixedRegister fixed{};  // that register's, when fixed_int_reg is set
};

// IntSwissKnife and IntConverter constants.
struct FormulaConstantInt {
    std::string name;
    int64_t value = 0;
};

// SwissKnife and Converter constants.
struct FormulaConstantReal {
    std::string name;
    double value = 0.0;
};

struct FormulaExpression {
    std::string name;
    std::string formula;
};

}  // namespace Mirn::genicam
