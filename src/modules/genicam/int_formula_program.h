#pragma once
// The runner of integer formula programs (IntFormulaStep), shared by the formula evaluator and
// the value access. Private to modules/genicam.
//
// Where a step's variable comes from, and what a run gives back, are the caller's: `Operands`
// says. The evaluator takes the values gathered into a list; the value access reads the cached
// register bytes of the variable directly, so a read of an IntSwissKnife over registers copies
// nothing in between and returns straight from the run.
//
// Operands is made from the runner's trailing arguments and provides:
//   Result: what the run returns.
//   int64_t* stack: room for the formula's max_stack values, or null for the runner's own stack
//       (max_stack at most kIntProgramLocalStack); a constant null leaves the choice out.
//   bool variable(const IntFormulaStep& step, int64_t* v): the value of the variable that a
//       kFromVariable step names; false ends the run with failed().
//   bool power(double l, double r, int64_t* v): l to the power r truncated to 64 bits; false
//       ends the run with failed().
//   Result done(int64_t value), Result failed(): the run's end with its value, or without one.
// Pure computation; any thread.

#include <cmath>
#include <cstdint>
#include <iterator>

#include "modules/genicam/swiss_knife_formula.h"

namespace Mirn::genicam {

// Values a run keeps on its own stack; programs deeper than this need the caller's `stack`.
constexpr uint32_t kIntProgramLocalStack = 32;

// Runs the program (ending with a kIntStepEnd step). Each step jumps straight to the code of the next one (a table of label
// addresses indexed by the step code): one indirect jump per step, each with a history of its
// own, where a switch in a loop costs two to three jumps and shares one. A function with a label
// table is never inlined: each Operands type gets one runner, with its operand reads inlined.
template <typename Operands, typename... Args>
[[gnu::noinline]] typename Operands::Result run_int_program(const IntFormulaStep* step, Args... args) {
    using u64 = uint64_t;
    const Operands operands(args...);
    int64_t local_stack[kIntProgramLocalStack];  // not zeroed: every slot read is written first
    int64_t* s = operands.stack ? operands.stack : local_stack;  // the next free slot: values below it are held
// The four operand sources of a kind, in IntStepOperand order.
#define MIRN_FAIL4 &&fail, &&fail, &&fail, &&fail
#define MIRN_BINARY(K) &&K##_stack, &&K##_variable, &&K##_constant, &&fail
#define MIRN_UNARY(K) &&fail, &&fail, &&fail, &&K##_none
    static void* const kLabels[(kIntStepEnd + 1) * 4] = {
        MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4,  // operands and brackets: never steps
        MIRN_BINARY(Addition), MIRN_BINARY(Subtraction), MIRN_BINARY(Multiplication), MIRN_BINARY(Division),
        MIRN_BINARY(Power), MIRN_BINARY(Remainder), MIRN_BINARY(BitwiseAnd), MIRN_BINARY(BitwiseOr),
        MIRN_BINARY(BitwiseXor), MIRN_UNARY(BitwiseNot), MIRN_BINARY(LogicalAnd), MIRN_BINARY(LogicalOr),
        MIRN_BINARY(NotEqual), MIRN_BINARY(Equals), MIRN_BINARY(GreaterThan), MIRN_BINARY(LessThan),
        MIRN_BINARY(GreaterOrEqualThan), MIRN_BINARY(LessOrEqualThan), MIRN_BINARY(ShiftLeft),
        MIRN_BINARY(ShiftRight), MIRN_FAIL4 /* "?": left out */, MIRN_BINARY(ConditionalColon), MIRN_UNARY(SGN),
        MIRN_UNARY(NEG),
        // ATAN to ACOS: refused when compiling in integer mode.
        MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4,
        MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4, MIRN_FAIL4,
        &&fail, &&Load_variable, &&Load_constant, &&fail,              // kIntStepLoad
        &&fail, &&FirstLoad_variable, &&FirstLoad_constant, &&fail,    // kIntStepFirstLoad
        &&end, &&end, &&end, &&end};                                   // kIntStepEnd
#undef MIRN_FAIL4
#undef MIRN_BINARY
#undef MIRN_UNARY
    int64_t acc = 0;
#define MIRN_NEXT goto* kLabels[(++step)->code]
#define MIRN_VARIABLE(v) \
    if (!operands.variable(*step, &(v))) goto fail
// The three operand sources of a binary kind K whose result is E over l and r.
#define MIRN_INT_BINARY(K, E)               \
    K##_variable : {                        \
        const int64_t l = acc;              \
        int64_t r;                          \
        MIRN_VARIABLE(r);                   \
        acc = (E);                          \
        MIRN_NEXT;                          \
    }                                       \
    K##_constant : {                        \
        const int64_t l = acc;              \
        const int64_t r = step->constant;   \
        acc = (E);                          \
        MIRN_NEXT;                          \
    }                                       \
    K##_stack : {                           \
        const int64_t l = *--s;             \
        const int64_t r = acc;              \
        acc = (E);                          \
        MIRN_NEXT;                          \
    }
    goto* kLabels[step->code];
    MIRN_INT_BINARY(Addition, static_cast<int64_t>(static_cast<u64>(l) + static_cast<u64>(r)))
    MIRN_INT_BINARY(Subtraction, static_cast<int64_t>(static_cast<u64>(l) - static_cast<u64>(r)))
    MIRN_INT_BINARY(Multiplication, static_cast<int64_t>(static_cast<u64>(l) * static_cast<u64>(r)))
    // By 0 gives 0; the one quotient beyond the range wraps round.
    MIRN_INT_BINARY(Division, r == 0 ? int64_t{0} : (r == -1 ? static_cast<int64_t>(0 - static_cast<u64>(l)) : l / r))
    MIRN_INT_BINARY(Remainder, (r == 0 || r == -1) ? int64_t{0} : l % r)
    MIRN_INT_BINARY(BitwiseAnd, l & r)
    MIRN_INT_BINARY(BitwiseOr, l | r)
    MIRN_INT_BINARY(BitwiseXor, l ^ r)
    MIRN_INT_BINARY(LogicalAnd, int64_t{l != 0 && r != 0})
    MIRN_INT_BINARY(LogicalOr, int64_t{l != 0 || r != 0})
    MIRN_INT_BINARY(NotEqual, int64_t{l != r})
    MIRN_INT_BINARY(Equals, int64_t{l == r})
    MIRN_INT_BINARY(GreaterThan, int64_t{l > r})
    MIRN_INT_BINARY(LessThan, int64_t{l < r})
    MIRN_INT_BINARY(GreaterOrEqualThan, int64_t{l >= r})
    MIRN_INT_BINARY(LessOrEqualThan, int64_t{l <= r})
    MIRN_INT_BINARY(ShiftLeft, static_cast<int64_t>(static_cast<u64>(l) << ((r < 0 ? 0 : r) % 64)))
    MIRN_INT_BINARY(ShiftRight, l >> ((r < 0 ? 0 : r) % 64))
    // The condition lies below the then-value (l); r is the else-value.
    MIRN_INT_BINARY(ConditionalColon, *--s != 0 ? l : r)
#undef MIRN_INT_BINARY
// In reals, truncated back (by the operands, which say what a result beyond 64 bits does).
Power_variable : {
    int64_t r;
    MIRN_VARIABLE(r);
    if (!operands.power(static_cast<double>(acc), static_cast<double>(r), &acc)) goto fail;
    MIRN_NEXT;
}
Power_constant:
    if (!operands.power(static_cast<double>(acc), static_cast<double>(step->constant), &acc)) goto fail;
    MIRN_NEXT;
Power_stack : {
    const double l = static_cast<double>(*--s);
    if (!operands.power(l, static_cast<double>(acc), &acc)) goto fail;
    MIRN_NEXT;
}
FirstLoad_variable:
    MIRN_VARIABLE(acc);
    MIRN_NEXT;
FirstLoad_constant:
    acc = step->constant;
    MIRN_NEXT;
Load_variable:
    *s++ = acc;
    MIRN_VARIABLE(acc);
    MIRN_NEXT;
Load_constant:
    *s++ = acc;
    acc = step->constant;
    MIRN_NEXT;
BitwiseNot_none:
    acc = ~acc;
    MIRN_NEXT;
SGN_none:
    acc = acc < 0 ? -1 : 1;
    MIRN_NEXT;
NEG_none:
    acc = static_cast<int64_t>(0 - static_cast<u64>(acc));
    MIRN_NEXT;
#undef MIRN_NEXT
#undef MIRN_VARIABLE
end:
    return operands.done(acc);
fail:
    return operands.failed();
}

}  // namespace Mirn::genicam
