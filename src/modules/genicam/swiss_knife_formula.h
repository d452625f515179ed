#pragma once
// SwissKnife formulas of GenICam descriptions: the text of a SwissKnife, IntSwissKnife,
// Converter or IntConverter node compiled once at load into operations in postfix order, and
// evaluated on demand over the current values of the node's variables. Integer mode (the Int*
// kinds) computes in wrapping signed 64 bits, real mode in IEEE doubles.
//
// Pure computation, no shared state: any thread. The trap: the formulas come from the camera.
// A formula that could not be evaluated (an unmatched "(", a "(-" that is no negative number, a
// function in integer mode, an operator short of operands, not exactly one result, expressions
// that expand themselves) is found while compiling, logged once and marked unusable; its node
// then reads nothing. Evaluation itself never crashes: integer "/" and "%" by 0 give 0, and a
// real too large for the 64-bit integer an operation needs logs the checked-conversion message
// and gives no value.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/option.h"
#include "modules/genicam/genicam_links.h"

namespace Mirn::genicam {

enum class FormulaOpKind : uint32_t {
    PVariable = 0,
    Constant = 1,
    LeftBracket = 2,
    RightBracket = 3,
    Addition = 4,
    Subtraction = 5,
    Multiplication = 6,
    Division = 7,
    Power = 8,
    Remainder = 9,
    BitwiseAnd = 10,
    BitwiseOr = 11,
    BitwiseXor = 12,
    BitwiseNot = 13,
    LogicalAnd = 14,
    LogicalOr = 15,
    NotEqual = 16,
    Equals = 17,
    GreaterThan = 18,
    LessThan = 19,
    GreaterOrEqualThan = 20,
    LessOrEqualThan = 21,
    ShiftLeft = 22,
    ShiftRight = 23,
    ConditionalQuestionMark = 24,
    ConditionalColon = 25,
    SGN = 26,
    NEG = 27,
    ATAN = 28,
    COS = 29,
    SIN = 30,
    TAN = 31,
    ABS = 32,
    EXP = 33,
    LN = 34,
    LG = 35,
    SQRT = 36,
    TRUNC = 37,
    FLOOR = 38,
    CEIL = 39,
    ROUND = 40,
    ASIN = 41,
    ACOS = 42,
};
constexpr uint32_t kFormulaOpKindCount = 43;

// "PVariable", "Constant", ... "ACOS". A kind above 42 is a programming error (fatal).
const char* formula_op_name(FormulaOpKind kind);
// Smaller binds tighter. Asking it of a kind that is not binary is a programming error (fatal).
int32_t formula_op_precedence(FormulaOpKind kind);
// Kinds 4-12 and 14-25.
bool is_binary_formula_op(FormulaOpKind kind);
// BitwiseNot and the named functions 26-42.
bool is_prefix_formula_op(FormulaOpKind kind);

struct FormulaOp {
    uint32_t kind = 0;            // FormulaOpKind
    uint64_t variable_index = 0;  // PVariable: position in the node's variables
    int64_t int_value = 0;        // Constant in integer mode
    double real_value = 0.0;      // Constant in real mode; also "E" and "PI"

    bool operator==(const FormulaOp&) const = default;
};

// One step of the integer-mode program: the postfix operations rewritten for a machine whose
// stack top lives in a register (the accumulator), with an operand that directly precedes its
// operation folded into it. Built from `ops` when compiling; run by int_formula_program.h's
// runner, for the evaluator and for the value access's register programs.
struct IntFormulaStep {
    // int_step_code(kind, operand): the runner's jump-table entry for the operation and where
    // its operand comes from.
    uint8_t code = 0;
    // A variable read by the value access straight from its register (SwissKnifeNode::
    // register_program): the register's length in bytes (4 or 8), with kRegisterFormSwap for
    // big-endian bytes.
    uint8_t register_form = 0;
    uint32_t variable = 0;  // kFromVariable: position in the values (beyond them reads 0)
    int64_t constant = 0;   // kFromConstant
};
constexpr uint8_t kRegisterFormLength = 0x0F;
constexpr uint8_t kRegisterFormSwap = 0x80;
// Where a step's right operand (or the value a load pushes) comes from.
enum IntStepOperand : uint8_t { kFromStack = 0, kFromVariable = 1, kFromConstant = 2, kNoOperand = 3 };
// A load has kind 43 (pushing the accumulator first) or 44 (the stack being empty); 45 ends.
constexpr uint32_t kIntStepLoad = kFormulaOpKindCount;
constexpr uint32_t kIntStepFirstLoad = kFormulaOpKindCount + 1;
constexpr uint32_t kIntStepEnd = kFormulaOpKindCount + 2;  // the last step of every program
constexpr uint8_t int_step_code(uint32_t kind, IntStepOperand operand) { return static_cast<uint8_t>(kind * 4 + operand); }
constexpr IntStepOperand int_step_operand(uint8_t code) { return static_cast<IntStepOperand>(code % 4); }

// One formula in postfix order. Built once at load, never changed; evaluation keeps no state.
class CompiledFormula {
public:
    std::vector<FormulaOp> ops;
    // `ops` for integer evaluation (see IntFormulaStep), ending with a kIntStepEnd step; no steps
    // when the formula is unusable. Formulas as cameras write them fit the inline steps, so
    // loading a description does not allocate a second list per formula.
    std::array<IntFormulaStep, 8> int_program_inline{};
    std::vector<IntFormulaStep> int_program_long;  // a longer program
    uint32_t int_program_size = 0;
    const IntFormulaStep* intProgram() const {
        return int_program_size <= int_program_inline.size() ? int_program_inline.data() : int_program_long.data();
    }
    // False when compiling found the formula cannot be evaluated (reason logged then); the
    // evaluators then give no value.
    bool usable = true;
    // Deepest value stack that evaluating reaches (checked when compiling).
    uint32_t max_stack = 0;

    // values: one per variable of the node, in its order. None when the formula is unusable
    // or an operation needs an integer that the real value cannot be (logged).
    Option<double> evaluate_real(std::span<const double> values) const;
    Option<int64_t> evaluate_int(std::span<const int64_t> values) const;
    // The same with the result in *out (false: none); what the value reads use, as a result
    // that never passes through an Option keeps the read path in registers.
    bool evaluate_real_to(std::span<const double> values, double* out) const;
    bool evaluate_int_to(std::span<const int64_t> values, int64_t* out) const;
};

// Which number mode: exactly one of the two constant lists is given (integer constants for
// IntSwissKnife and IntConverter, real constants for SwissKnife and Converter).
struct FormulaNames {
    std::span<const FormulaVariable> variables;
    const std::vector<FormulaConstantInt>* int_constants = nullptr;
    const std::vector<FormulaConstantReal>* real_constants = nullptr;
    std::span<const FormulaExpression> expressions;
    // Names the node in warnings (a decimal number beyond 32 bits).
    std::string_view node_name;
};

// The ops in text order, expressions expanded. `usable` false (reason logged) when the text
// cannot be compiled to something evaluable.
std::vector<FormulaOp> parse_formula_to_op_list(std::string_view text, const FormulaNames& names, bool* usable);
// The compiled (postfix) formula, its usability checked by a stack-depth pass. `quiet` (may be
// null) tells whether compiling gave no message at all (the formula is then usable).
CompiledFormula parse_swiss_knife_formula(std::string_view text, const FormulaNames& names, bool* quiet = nullptr);

}  // namespace Mirn::genicam
