// SwissKnife formulas compiled and evaluated in both number modes: the reference tables, the
// grouping rules, and the formulas a faulty description can hold.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/log_capture.h"
#include "modules/genicam/swiss_knife_formula.h"

namespace Mirn::genicam {
namespace {

constexpr double kTolerance = 2.220446049250313e-13;
// Evaluates to 1: the condition (0 ? 1 : 0) is 0, so the outer else branch (0 ? 0 : 1) is taken
// and yields its own else value. It works in both number modes, which is why both name sets
// register it as EXPR_COMPLEX_1.
const char* const kExprComplex = "((0 ? 1 : 0) ? (0 ? 1 : 0) : (0 ? 0 : 1))";

// The names and values that the reference tables use.
struct IntNames {
    std::vector<FormulaVariable> variables{{"VAR_0", {}}, {"VAR_1", {}}};
    std::vector<int64_t> values{0, 1};
    std::vector<FormulaConstantInt> constants{{"CONST_0", 0}, {"CONST_1", 1}};
    std::vector<FormulaExpression> expressions{{"EXPR_0", "0"}, {"EXPR_1", "1"}, {"EXPR_COMPLEX_1", kExprComplex}};

    // Setting int_constants and leaving real_constants alone is what makes the parser compile for
    // integer mode. The result points into this object, so it must not be used after the object is
    // gone.
    FormulaNames names() const {
        FormulaNames n;
        n.variables = variables;
        n.int_constants = &constants;
        n.expressions = expressions;
        n.node_name = "TestIntSwissKnife";
        return n;
    }
    CompiledFormula compile(const std::string& text) const { return parse_swiss_knife_formula(text, names()); }
    // Parses the text again on every call, so whatever the parser logs appears once per eval. The
    // log counts in the bracket test depend on that.
    Option<int64_t> eval(const std::string& text) const { return compile(text).evaluate_int(values); }
};

// Real-mode counterpart, with the same pairing by position between variables and values. INC is an
// expression over the variable INC0: with INC0 = 1260 the test (INC0 <> 0) holds and INC is 1260,
// while an INC0 of 0 would give 1 and keep divisions by INC defined.
struct RealNames {
    std::vector<FormulaVariable> variables{{"VAR_0", {}}, {"VAR_1", {}}, {"CLOCK_FREQUENCY", {}},
                                           {"INC0", {}},  {"MIN", {}},   {"FROM", {}}};
    std::vector<double> values{0.0, 1.0, 74000000.0, 1260.0, 3536.0, 24992.378378};
    std::vector<FormulaConstantReal> constants{{"CONST_0", 0.0}, {"CONST_1", 1.0}};
    std::vector<FormulaExpression> expressions{{"EXPR_0", "0.0"},
                                               {"EXPR_1", "1.0"},
                                               {"EXPR_COMPLEX_1", kExprComplex},
                                               {"INC", "(INC0 <> 0) ? INC0 : 1"}};

    FormulaNames names() const {
        FormulaNames n;
        n.variables = variables;
        n.real_constants = &constants;
        n.expressions = expressions;
        n.node_name = "TestSwissKnife";
        return n;
    }
    CompiledFormula compile(const std::string& text) const { return parse_swiss_knife_formula(text, names()); }
    Option<double> eval(const std::string& text) const { return compile(text).evaluate_real(values); }
};

// Checks results that are fixed in advance, one formula per row, with compiling and evaluating
// asserted separately so that a failure shows which of the two went wrong.
TEST(SwissKnifeFormula, IntegerModeReferenceTable) {
    struct Case {
        const char* text;
        int64_t result;
    };
    const IntNames names;
    // Some rows pin choices that are easy to miss. "~(0) = (1 - 2)" is 1 because ~0 is -1 in
    // signed 64-bit arithmetic. A negative shift count leaves the value unchanged, so "2 >> (0 -
    // 1)" stays 2. 0xffffffff is the positive 4294967295, not -1, because literals are 64 bits
    // wide.
    for (const Case& c : std::initializer_list<Case>{
             // arithmetic
             {"1 + 2", 3}, {"1 + 0xF", 16}, {"1 + 0x10", 17}, {"1 +\n\r 2", 3}, {"1 - 2", -1}, {"4 * 4", 16},
             {"15 / 3", 5}, {"17 / 3", 5}, {"4 ** 2", 16}, {"4 + 5 * 6", 34}, {"5 * 6 + 4", 34},
             {"5 * (6 + 4)", 50}, {"(4 + 6) * 5", 50}, {"11 % 5", 1}, {"1<<8", 256}, {"512 / (1<<8)", 2},
             {"512 / (1<<9)", 1},
             // bitwise
             {"0x01 & 0xFF", 1}, {"0x01 | 0x3F", 63}, {"0x01 ^ 0x03", 2}, {"~(0) = (1 - 2)", 1},
             {"~(0 - 1) = 0", 1}, {"1 << 1", 2}, {"2 >> 1", 1}, {"1 << (0 - 1)", 1}, {"2 >> (0 - 1)", 2},
             {"0xF543FFA << 3", 2057437136}, {"0xF543FFA >> 3", 32147455},
             // comparisons
             {"0 = 0", 1}, {"1 = 0", 0}, {"0 = 1", 0}, {"0 < 0", 0}, {"1 < 0", 0}, {"0 < 1", 1}, {"0 > 0", 0},
             {"1 > 0", 1}, {"0 > 1", 0}, {"0 <= 0", 1}, {"1 <= 0", 0}, {"0 <= 1", 1}, {"0 >= 0", 1},
             {"1 >= 0", 1}, {"0 >= 1", 0}, {"0 <> 0", 0}, {"1 <> 0", 1}, {"0 <> 1", 1},
             // logic
             {"0 && 0", 0}, {"1 && 0", 0}, {"0 && 1", 0}, {"1 && 1", 1}, {"0 || 0", 0}, {"1 || 0", 1},
             {"0 || 1", 1}, {"1 || 1", 1},
             // conditional
             {"1 ? 2 : 3", 2}, {"0 ? 2 : 3", 3}, {"(1 = 1) ? (2 + 3) : (4 + 5)", 5},
             {"(1 <> 1) ? (2 + 3) : (4 + 5)", 9}, {"(0 ? 1 : 0) ? 2 : 3", 3}, {"0 ? 2 : (0 ? 1 : 5)", 5},
             {"((0 ? 1 : 0) ? (0 ? 1 : 0) : (0 ? 0 : 1))", 1},
             {"( ( 0 <> 1 ) ? 255 : ( ( 12 > 12 ) && ( 1 = 1 ) ? ( 0xFFF << ( 12 - 12 ) ) : ( ( 16 > 16 ) && "
              "( 1 = 0 ) ? ( 0xFFFF << ( 16 - 16 ) ) : ( ( 1 << 8) -1 ) ) ) )",
              255},
             // functions
             {"SGN(1 - 3)", -1}, {"SGN(3)", 1}, {"NEG(1 - 3)", 2}, {"NEG(3)", -3},
             // names
             {"VAR_0 + 2", 2}, {"VAR_1 + 2", 3}, {"( VAR_0 = 0 ) ? 1 : 2", 1}, {"( VAR_1 = 0 ) ? 1 : 2", 2},
             {"CONST_0 + 2", 2}, {"CONST_1 + 2", 3}, {"( CONST_0 = 0 ) ? 1 : 2", 1},
             {"( CONST_1 = 0 ) ? 1 : 2", 2}, {"EXPR_0 + 2", 2}, {"EXPR_1 + 2", 3}, {"EXPR_COMPLEX_1 + 2", 3},
             {"( EXPR_0 = 0 ) ? 1 : 2", 1}, {"( EXPR_1 = 0 ) ? 1 : 2", 2}, {"( EXPR_COMPLEX_1 = 0 ) ? 1 : 2", 2},
             // negative literals
             {"((-1)=(-1))?(1?0:1):(-1)", 0}, {"(1=(-1))?(1?0:1):(1)", 1}, {"((-1)=(-1))?(0?0:1):(1)", 1},
             {"(-5123)", -5123}, {"(-1000)+(-5)", -1005}, {"(-1000)-(-5)", -995},
             // selector chains
             {"(((0=0)||(0=1))?((0=0)?10:10):((0=2)?10:0xffffffff))", 10},
             {"(((1=0)||(1=1))?((1=0)?10:10):((1=2)?10:0xffffffff))", 10},
             {"(((2=0)||(2=1))?((2=0)?10:10):((2=2)?10:0xffffffff))", 10},
             {"(((3=0)||(3=1))?((3=0)?10:10):((3=2)?10:0xffffffff))", 4294967295},
             {"(((0=0)||(0=1))?((0=0)?0x40124:0x40224):((0=2)?0x40324:0xffffffff))", 262436},
             {"(((1=0)||(1=1))?((1=0)?0x40124:0x40224):((1=2)?0x40324:0xffffffff))", 262692},
             {"(((2=0)||(2=1))?((2=0)?0x40124:0x40224):((2=2)?0x40324:0xffffffff))", 262948},
             // the built-in real constants are 0 in integer mode
             {"PI", 0}, {"E", 0}, {"PI + E + 1", 1}}) {
        SCOPED_TRACE(c.text);
        const CompiledFormula f = names.compile(c.text);
        EXPECT_TRUE(f.usable);
        const Option<int64_t> v = f.evaluate_int(names.values);
        // Option converts to true when a value is present, even if that value is 0, so rows that
        // expect 0 pass here as well. ASSERT ends the whole test, because v.value has no meaning
        // without a result.
        ASSERT_TRUE(v);
        EXPECT_EQ(v.value, c.result);
    }
}

TEST(SwissKnifeFormula, RealModeReferenceTable) {
    struct Case {
        const char* text;
        double result;
    };
    const RealNames names;
    // The last row rounds to a grid of INC steps starting at MIN. FROM * CLOCK_FREQUENCY / 1000000
    // is about 1849435.99997, adding 630 and truncating gives 1850065, and (1850065 - 3536) / 1260
    // truncates to 1465. The result is 3536 + 1465 * 1260 = 1849436.
    for (const Case& c : std::initializer_list<Case>{
             {"1.0 + 2.0", 3.0}, {"0x01 + 2", 3.0}, {"1.0 +\n\r 2.0", 3.0}, {"1.0 - 2.0", -1.0},
             {"4.0 * 4.0", 16.0}, {"15.0 / 3.0", 5.0}, {"17.0 / 3.0", 5.666666666666667}, {"4.0 ** 2.0", 16.0},
             {"4.0 + 5.0 * 6.0", 34.0}, {"5.0 * 6.0 + 4.0", 34.0}, {"5.0 * (6.0 + 4.0)", 50.0},
             {"(4.0 + 6.0) * 5.0", 50.0}, {"11.0 % 5.0", 1.0},
             {"0.0 = 0.0", 1.0}, {"1.0 = 0.0", 0.0}, {"0.0 = 1.0", 0.0}, {"0.0 < 0.0", 0.0}, {"1.0 < 0.0", 0.0},
             {"0.0 < 1.0", 1.0}, {"0.0 > 0.0", 0.0}, {"1.0 > 0.0", 1.0}, {"0.0 > 1.0", 0.0}, {"0.0 <= 0.0", 1.0},
             {"1.0 <= 0.0", 0.0}, {"0.0 <= 1.0", 1.0}, {"0.0 >= 0.0", 1.0}, {"1.0 >= 0.0", 1.0},
             {"0.0 >= 1.0", 0.0}, {"0.0 && 0.0", 0.0}, {"1.0 && 0.0", 0.0}, {"0.0 && 1.0", 0.0},
             {"1.0 && 1.0", 1.0}, {"0.0 || 0.0", 0.0}, {"1.0 || 0.0", 1.0}, {"0.0 || 1.0", 1.0},
             {"1.0 || 1.0", 1.0}, {"0.0 <> 0.0", 0.0}, {"1.0 <> 0.0", 1.0}, {"0.0 <> 1.0", 1.0},
             {"1.0 ? 2.0 : 3.0", 2.0}, {"SGN(1.0 - 3.0)", -1.0}, {"SGN(3.0)", 1.0}, {"NEG(1.0 - 3.0)", 2.0},
             {"NEG(3.0)", -3.0},
             {"VAR_0 + 2.0", 2.0}, {"VAR_1 + 2.0", 3.0}, {"( VAR_0 = 0.0 ) ? 1.0 : 2.0", 1.0},
             {"( VAR_1 = 0.0 ) ? 1.0 : 2.0", 2.0}, {"CONST_0 + 2.0", 2.0}, {"CONST_1 + 2.0", 3.0},
             {"( CONST_0 = 0.0 ) ? 1.0 : 2.0", 1.0}, {"( CONST_1 = 0.0 ) ? 1.0 : 2.0", 2.0},
             {"EXPR_0 + 2.0", 2.0}, {"EXPR_1 + 2.0", 3.0}, {"EXPR_COMPLEX_1 + 2.0", 3.0},
             {"( EXPR_0 = 0.0 ) ? 1.0 : 2.0", 1.0}, {"( EXPR_1 = 0.0 ) ? 1.0 : 2.0", 2.0},
             {"( EXPR_COMPLEX_1 = 0.0 ) ? 1.0 : 2.0", 2.0},
             {"ATAN(1234.5678)", std::atan(1234.5678)}, {"COS(1234.5678)", std::cos(1234.5678)},
             {"SIN(1234.5678)", std::sin(1234.5678)}, {"TAN(1234.5678)", std::tan(1234.5678)},
             {"ABS(1234.5678)", 1234.5678}, {"EXP(1.2345678)", std::exp(1.2345678)},
             {"LN(1234.5678)", std::log(1234.5678)}, {"LG(1234.5678)", std::log10(1234.5678)},
             {"SQRT(1234.5678)", std::sqrt(1234.5678)}, {"ASIN(0.12345678)", std::asin(0.12345678)},
             {"ACOS(0.12345678)", std::acos(0.12345678)}, {"TRUNC(1234.5678)", 1234.0},
             {"FLOOR(1234.5678)", 1234.0}, {"CEIL(1234.5678)", 1235.0}, {"ROUND(1234.5678)", 1235.0},
             {"E", 2.718281828459045}, {"PI", 3.141592653589793},
             {"((0.5 < 0.0333) ? 0.0333 : 0.5)", 0.5}, {"10 / (5 - 3)", 5.0},
             {"((0.5 < 0.0333) ? 0.0333 : 0.5) / 10.0", 0.05}, {"10.0 / ((0.5000 < 0.0333) ? 0.0333 : 0.5)", 20.0},
             {"1.0 > 0.5 ? 0.1 : 0.2", 0.1}, {"2**14", 16384.0},
             {"10*(2**14)/6.020599913", 10.0 * 16384.0 / 6.020599913}, {"(-1.1234)", -1.1234},
             {"(INC0)", 1260.0}, {"(INC0/1)", 1260.0}, {"(INC0/2)", 630.0}, {"(INC/1)", 1260.0},
             {"INC - 2000.0", -740.0}, {"(INC/2)", 630.0},
             {"TRUNC(((FROM*CLOCK_FREQUENCY)/1000000)+(INC/2))", 1850065.0},
             {"MIN+TRUNC((TRUNC(((FROM*CLOCK_FREQUENCY)/1000000)+(INC/2))-MIN)/INC)*INC", 1849436.0}}) {
        SCOPED_TRACE(c.text);
        const CompiledFormula f = names.compile(c.text);
        EXPECT_TRUE(f.usable);
        const Option<double> v = f.evaluate_real(names.values);
        ASSERT_TRUE(v);
        EXPECT_NEAR(v.value, c.result, kTolerance);
    }
}

// Pins parsing rules that differ from C or from usual mathematics. Formulas that rely on them
// would silently change value if the parser were made more conventional.
TEST(SwissKnifeFormula, GroupingAndNames) {
    const IntNames names;
    // Every binary operator groups to the left, powers and conditionals included.
    EXPECT_EQ(names.eval("2 ** 3 ** 2").value, 64);
    // Read as (1 ? 0 : 1) ? 7 : 9, the first conditional gives 0 and the second then picks 9.
    // Grouping to the right, as C does, would give 0.
    EXPECT_EQ(names.eval("1 ? 0 : 1 ? 7 : 9").value, 9);
    // A prefix op without brackets takes the next operand only.
    EXPECT_EQ(names.eval("NEG 3 + 1").value, -2);
    // "!" is skipped like any unknown character: "!=" is "=".
    EXPECT_EQ(names.eval("1 != 1").value, 1);
    // "(-)" with no digits is the constant 0; in real mode a negative zero.
    EXPECT_EQ(names.eval("(-)").value, 0);
    const RealNames real;
    const Option<double> zero = real.eval("(-)");
    ASSERT_TRUE(zero);
    // The sign bit has to be tested directly, because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(zero.value));

    // A variable named like a function or E can never be referenced; the first of two variables
    // of one name is used.
    std::vector<FormulaVariable> vars{{"SIN", {}}, {"E", {}}, {"X", {}}, {"X", {}}};
    // The list holds no constants, but its address is still needed to select real mode.
    std::vector<FormulaConstantReal> none;
    FormulaNames n;
    n.variables = vars;
    n.real_constants = &none;
    const std::vector<double> values{100.0, 200.0, 3.0, 4.0};
    // SIN(0) calls the function and gives 0, E is the built-in constant and X is 3, the first of
    // the two. Reading the variable E would add 200 instead, and the second X would make the sum
    // one larger.
    EXPECT_NEAR(parse_swiss_knife_formula("SIN(0) + E + X", n).evaluate_real(values).value, 2.718281828459045 + 3.0,
                kTolerance);

    // Postfix order: a prefix function below its bracket stays on the stack; the conditional
    // is cond, then, "?", else, ":".
    const CompiledFormula sgn = names.compile("SGN(1 - 3)");
    // The order is 1, 3, subtraction, SGN. The size is asserted first because the next checks
    // index up to element 3.
    ASSERT_EQ(sgn.ops.size(), 4u);
    EXPECT_EQ(sgn.ops[2].kind, uint32_t(FormulaOpKind::Subtraction));
    EXPECT_EQ(sgn.ops[3].kind, uint32_t(FormulaOpKind::SGN));
    const CompiledFormula cond = names.compile("1 ? 2 : 3");
    std::vector<uint32_t> kinds;
    for (const FormulaOp& op : cond.ops) kinds.push_back(op.kind);
    // The bare 1s are the op kind shared by the three literal operands, not their values, which
    // are 1, 2 and 3.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 1, uint32_t(FormulaOpKind::ConditionalQuestionMark), 1,
                                            uint32_t(FormulaOpKind::ConditionalColon)}));
    EXPECT_STREQ(formula_op_name(FormulaOpKind::ConditionalColon), "ConditionalColon");
    EXPECT_EQ(formula_op_precedence(FormulaOpKind::Power), 1);
}

// Covers 64-bit operations that C++ leaves undefined or that can stop the process, such as
// division by zero. The formula must give a defined number for each of them.
TEST(SwissKnifeFormula, IntegerEdgesNeverTrap) {
    std::vector<FormulaVariable> vars{{"LOW", {}}, {"M1", {}}, {"ZERO", {}}};
    std::vector<FormulaConstantInt> constants;
    FormulaNames n;
    n.variables = vars;
    n.int_constants = &constants;
    // LOW is the smallest int64_t, whose negation does not fit in 64 bits. Dividing it by -1,
    // multiplying it by -1 and negating it are therefore all expected to wrap back to LOW.
    const std::vector<int64_t> values{std::numeric_limits<int64_t>::min(), -1, 0};
    struct Case {
        const char* text;
        int64_t result;
    };
    // Division and remainder by zero give 0. Shift counts wrap at 64, so 64 acts as 0 and 65 as 1,
    // unlike the negative counts in the integer table, which leave the value alone. Right shift
    // keeps the sign, and a remainder takes the sign of the dividend: -7 % 3 is -1.
    for (const Case& c : std::initializer_list<Case>{{"7 / 0", 0},
                                                     {"7 % 0", 0},
                                                     {"7 / ZERO", 0},
                                                     {"LOW / M1", std::numeric_limits<int64_t>::min()},
                                                     {"LOW % M1", 0},
                                                     {"LOW * M1", std::numeric_limits<int64_t>::min()},
                                                     {"NEG(LOW)", std::numeric_limits<int64_t>::min()},
                                                     {"1 << 64", 1},
                                                     {"1 << 65", 2},
                                                     {"(0 - 8) >> 1", -4},
                                                     {"(0 - 7) % 3", -1}}) {
        SCOPED_TRACE(c.text);
        const Option<int64_t> v = parse_swiss_knife_formula(c.text, n).evaluate_int(values);
        ASSERT_TRUE(v);
        EXPECT_EQ(v.value, c.result);
    }
    // A power beyond 64 bits logs the checked conversion and gives no value.
    TestUtil::LogCapture log;
    const CompiledFormula power = parse_swiss_knife_formula("2 ** 64", n);
    // The formula itself is well formed, so it stays usable; only evaluating it fails, since the
    // result 2^64 is above the int64_t maximum.
    EXPECT_TRUE(power.usable);
    EXPECT_FALSE(power.evaluate_int(values));
    EXPECT_TRUE(log.has("to i64")) << log.dump();
}

// Integer formulas run as a program in which an operand is folded into the operation that
// takes it and "?" is left out. Over small whole numbers the real-mode evaluator, which walks
// the postfix list itself, must give the same results for every operand source and nesting.
TEST(SwissKnifeFormula, IntegerProgramAgreesWithPostfixWalk) {
    const std::vector<FormulaVariable> vars{{"A", {}}, {"B", {}}, {"C", {}}};
    const std::vector<FormulaConstantInt> int_constants;
    const std::vector<FormulaConstantReal> real_constants;
    FormulaNames int_names;
    int_names.variables = vars;
    int_names.int_constants = &int_constants;
    FormulaNames real_names = int_names;
    // The copy still carries the integer constants, so that pointer is cleared before the real one
    // is set; otherwise both modes would be named at once.
    real_names.int_constants = nullptr;
    real_names.real_constants = &real_constants;
    // C is 0 so that the generated formulas also exercise zero operands and conditions that fail.
    const std::vector<int64_t> int_values{6, 3, 0};
    const std::vector<double> real_values{6.0, 3.0, 0.0};
    std::vector<std::string> formulas;
    // Plain division is left out because the modes rightly disagree on it: 5 / 2 is 2 for integers
    // and 2.5 for reals.
    for (const char* op : {"+", "-", "*", "**", "&", "|", "^", "&&", "||", "=", "<>", "<", ">", "<=", ">=", "<<"}) {
        // The operands are a variable, a literal and a bracketed subexpression, so every pairing
        // of sources meets every operator. The fourth right operand, C, adds zero.
        for (const char* l : {"A", "5", "(A + C)"}) {
            for (const char* r : {"B", "2", "(B * 1)", "C"}) {
                const std::string e = std::string(l) + " " + op + " " + r;
                formulas.push_back(e);
                // The templates put e on the right of an operator, on its left, in a condition, in
                // an else branch and under prefix functions. With e as "A + B", which is 9, they
                // give 9, 3, 6, 9 and -8.
                formulas.push_back("C + (" + e + ")");
                formulas.push_back("(" + e + ") - " + l);
                formulas.push_back("(" + e + ") ? " + l + " : " + r);
                // C is 0, so the bracketed else branch is the one selected. The std::string
                // conversion is needed because two character pointers cannot be joined with +.
                formulas.push_back("C ? " + std::string(r) + " : (" + e + ")");
                formulas.push_back("NEG(" + e + ") + SGN(" + e + " - 1)");
            }
        }
    }
    // Deeper than the evaluator keeps inline: 40 nested additions hold 41 values at once.
    std::string deep = "C";
    for (int i = 0; i < 40; ++i) deep = "1 + (" + deep + ")";
    formulas.push_back(deep);
    // One conditional sits inside the then branch of another without brackets. Only agreement
    // between the two evaluators is checked for it, not a particular value.
    formulas.push_back("A ? B ? 1 : 2 : 3");
    for (const std::string& text : formulas) {
        SCOPED_TRACE(text);
        const CompiledFormula f = parse_swiss_knife_formula(text, int_names);
        const CompiledFormula g = parse_swiss_knife_formula(text, real_names);
        ASSERT_TRUE(f.usable && g.usable);
        const Option<int64_t> i = f.evaluate_int(int_values);
        const Option<double> d = g.evaluate_real(real_values);
        ASSERT_TRUE(i && d);
        // Exact comparison is sound here because the results are small whole numbers, which a
        // double holds without rounding.
        EXPECT_EQ(double(i.value), d.value);
    }
    // Agreement alone would not notice both evaluators being wrong in the same way, so the deep
    // sum is also checked outright: forty ones plus C, which is 0.
    EXPECT_EQ(parse_swiss_knife_formula(deep, int_names).evaluate_int(int_values).value, 40);
}

// Real mode follows floating-point rules where integer mode substitutes a number: dividing by zero
// gives infinity and the remainder gives NaN, and both count as values.
TEST(SwissKnifeFormula, RealEdges) {
    const RealNames names;
    EXPECT_TRUE(std::isnan(names.eval("1.0 % 0.0").value));
    EXPECT_TRUE(std::isinf(names.eval("1.0 / 0.0").value));
    // 0.0 / 0.0 is NaN, which is neither above, below nor equal to zero. SGN still has to answer,
    // and -1 is the pinned result.
    EXPECT_EQ(names.eval("SGN(0.0 / 0.0)").value, -1.0);
    // NaN counts as true in a condition, so the then branch is taken.
    EXPECT_EQ(names.eval("(0.0 / 0.0) ? 2.0 : 3.0").value, 2.0);
    // A real shift multiplies by a power of two and keeps the fraction of the count: 3 * 2^1.5 is
    // about 8.485, where a count cut to 1 would give 6.
    EXPECT_EQ(names.eval("3.0 << 1.5").value, 3.0 * std::pow(2.0, 1.5));
    EXPECT_EQ(names.eval("3.0 >> (0.0 - 1.0)").value, 3.0);
    // Operands lose their fraction before a bitwise operation: 6 & 3 is 2. Rounding 6.9 to 7 would
    // give 3.
    EXPECT_EQ(names.eval("6.9 & 3.2").value, 2.0);
    // The e belongs to the number here and is not taken for the constant E.
    EXPECT_EQ(names.eval("1e3 + 1").value, 1001.0);
    TestUtil::LogCapture log;
    // Bitwise operations need integer operands, and 1e30 is far above the int64_t maximum of about
    // 9.2e18, so evaluation gives no value instead of a wrong one.
    EXPECT_FALSE(names.eval("1e30 | 1"));
    EXPECT_TRUE(log.has("Unable to cast")) << log.dump();
}

// Formulas a faulty description can hold: each is found while compiling, logged with its
// message and marked unusable, so its node reads nothing instead of the process ending.
TEST(SwissKnifeFormula, UnusableFormulasAreFoundWhenCompiling) {
    struct Case {
        const char* text;
        bool int_mode;
        const char* message;
    };
    // "- 1" fails because a minus outside the "(-digits)" form is a subtraction with one operand.
    // "1 2" leaves two values, the empty text leaves none and "1 ? 2" never gets its ":", so all
    // three miss the single result a formula must leave. The last literal has 17 hexadecimal
    // digits.
    for (const Case& c : std::initializer_list<Case>{
             {"(1 + 2", true, "parenthesis should have been stripped during parsing"},
             {"(-VAR_1)", true, "No matching right parenthesis for negative number"},
             {"(- 5)", false, "No matching right parenthesis for negative number"},
             {"SIN(1)", true, "only valid for real-valued swiss knives"},
             {"- 1", true, "lacks operands"},
             {"1 +", false, "lacks operands"},
             {"1 2", true, "not one"},
             {"", true, "not one"},
             {"1 ? 2", true, "not one"},
             {"SELF + 1", true, "nested deeper"},
             {"LOOP_A", false, "nested deeper"},
             {"WIDE_0", true, "more than"},
             {"0x10000000000000000", true, "more than 16 hexadecimal digits"}}) {
        SCOPED_TRACE(c.text);
        // SELF refers to itself directly, while LOOP_A and LOOP_B refer to each other, so a check
        // for direct self-reference alone would miss the second pair.
        std::vector<FormulaExpression> expressions{{"SELF", "SELF + 1"}, {"LOOP_A", "LOOP_B * 2"},
                                                   {"LOOP_B", "LOOP_A"}};
        // 2^20 operations if expanded: refused by its size, not its depth.
        for (int i = 0; i < 20; ++i) {
            // Each name uses the next one twice, so the size doubles per level although the chain
            // is only about twenty names deep and ends at WIDE_20.
            expressions.push_back({"WIDE_" + std::to_string(i),
                                   "WIDE_" + std::to_string(i + 1) + " + WIDE_" + std::to_string(i + 1)});
        }
        expressions.push_back({"WIDE_20", "1"});
        // VAR_1 is a known variable, so "(-VAR_1)" is refused for its form and not for an unknown
        // name.
        std::vector<FormulaVariable> vars{{"VAR_1", {}}};
        std::vector<FormulaConstantInt> ints;
        std::vector<FormulaConstantReal> reals;
        FormulaNames n;
        n.variables = vars;
        n.expressions = expressions;
        if (c.int_mode) n.int_constants = &ints;
        else n.real_constants = &reals;
        TestUtil::LogCapture log;
        const CompiledFormula f = parse_swiss_knife_formula(c.text, n);
        EXPECT_FALSE(f.usable);
        // Exactly one message is expected, so a recursive formula must not report again from each
        // level as the parser unwinds.
        EXPECT_EQ(log.count(c.message), 1) << log.dump();
        const std::vector<int64_t> iv{1};
        const std::vector<double> rv{1.0};
        // Evaluating an unusable formula must give no value. The bool conversions are needed
        // because the two branches return different Option types.
        EXPECT_FALSE(c.int_mode ? bool(f.evaluate_int(iv)) : bool(f.evaluate_real(rv)));
    }
}

TEST(SwissKnifeFormula, StrayClosingBracketIsReportedAndSkipped) {
    const IntNames names;
    TestUtil::LogCapture log;
    EXPECT_EQ(names.eval("1) * 3").value, 3);
    // The stray bracket still ends the operations before it, so 1 + 2 is completed first and the
    // result is 9. Dropping the bracket without that effect would give 1 + 2 * 3 = 7.
    EXPECT_EQ(names.eval("1 + 2) * 3").value, 9);
    // One message from each of the two formulas above; the count must be taken over both.
    EXPECT_EQ(log.count("Bad formula - mismatched parenthesis?"), 2) << log.dump();
    EXPECT_EQ(names.eval("1 NOPE").value, 1);  // the unknown name is left out
    EXPECT_TRUE(log.has("Unhandled token: \"NOPE\" (in formula: 1 NOPE)")) << log.dump();
}

}  // namespace
}  // namespace Mirn::genicam
