/*
 * Compiles the text of a formula into a postfix list and evaluates it over a list of variable
 * values, in 64-bit integers or in doubles. parse_swiss_knife_formula runs the steps in order: the
 * Tokenizer resolves names and expands expressions, an operator stack turns infix into postfix,
 * check_stack_depth proves that one value results, and build_int_program derives the steps for
 * run_int_program. Integer evaluation runs that program, real evaluation walks the postfix list.
 * Neither tests the stack while running; both rely on the check made when compiling. Whether
 * integer or real constants were passed selects the mode of compiling.
 */
#include "modules/genicam/swiss_knife_formula.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "modules/genicam/genicam_cast.h"
#include "modules/genicam/genicam_text.h"
#include "modules/genicam/int_formula_program.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn::genicam {

namespace {

// The names of the kinds, in kind order.
constexpr std::array<const char*, kFormulaOpKindCount> kOpNames = {
    "PVariable", "Constant", "LeftBracket", "RightBracket", "Addition", "Subtraction", "Multiplication",
    "Division", "Power", "Remainder", "BitwiseAnd", "BitwiseOr", "BitwiseXor", "BitwiseNot", "LogicalAnd",
    "LogicalOr", "NotEqual", "Equals", "GreaterThan", "LessThan", "GreaterOrEqualThan", "LessOrEqualThan",
    "ShiftLeft", "ShiftRight", "ConditionalQuestionMark", "ConditionalColon", "SGN", "NEG", "ATAN", "COS", "SIN",
    "TAN", "ABS", "EXP", "LN", "LG", "SQRT", "TRUNC", "FLOOR", "CEIL", "ROUND", "ASIN", "ACOS"};

// Precedence of the binary kinds 4-25 (smaller binds tighter); 0 for the others.
constexpr std::array<int32_t, kFormulaOpKindCount> kPrecedence = {
    0, 0, 0, 0, 3, 3, 2, 2, 1, 2, 7, 9, 8, 0, 10, 11, 6, 6, 5, 5, 5, 5, 4, 4, 12, 12};

// One spelling of a prefix function and the kind it becomes.
struct FunctionName {
    std::string_view name;
    FormulaOpKind kind;
};
// Matched exactly, case included, and before the variables, so a variable with one of these names
// is not reached.
constexpr std::array<FunctionName, 17> kFunctions = {{{"SGN", FormulaOpKind::SGN},
                                                      {"NEG", FormulaOpKind::NEG},
                                                      {"ATAN", FormulaOpKind::ATAN},
                                                      {"COS", FormulaOpKind::COS},
                                                      {"SIN", FormulaOpKind::SIN},
                                                      {"TAN", FormulaOpKind::TAN},
                                                      {"ABS", FormulaOpKind::ABS},
                                                      {"EXP", FormulaOpKind::EXP},
                                                      {"LN", FormulaOpKind::LN},
                                                      {"LG", FormulaOpKind::LG},
                                                      {"SQRT", FormulaOpKind::SQRT},
                                                      {"TRUNC", FormulaOpKind::TRUNC},
                                                      {"FLOOR", FormulaOpKind::FLOOR},
                                                      {"CEIL", FormulaOpKind::CEIL},
                                                      {"ROUND", FormulaOpKind::ROUND},
                                                      {"ASIN", FormulaOpKind::ASIN},
                                                      {"ACOS", FormulaOpKind::ACOS}}};

// Two real values count as equal (and a value as true) at 1000 times the double epsilon.
constexpr double kRealTolerance = 2.220446049250313e-13;

// Expressions expand inside each other; a description whose expressions name themselves would
// expand without end. Deeper nesting than this, or a formula growing past kMaxOps, is refused.
constexpr int32_t kMaxExpressionDepth = 64;
// 65536 operations.
constexpr size_t kMaxOps = size_t{1} << 16;

// Letters are tested before digits in scan, so "FF" is a name, while "0xFF" is a number.
bool is_identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// The dot belongs to a name, so "Reg.Value" is looked up as a whole.
bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9') || c == '.'; }
// Takes the characters of decimal, fractional and hexadecimal numbers in any order; the parsing of
// the token decides what they are worth.
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == 'x' || c == '.';
}

// Sets the kind alone; the caller fills in the value or the variable index where the kind has one.
FormulaOp make_op(FormulaOpKind kind) {
    FormulaOp op;
    op.kind = static_cast<uint32_t>(kind);
    return op;
}

// Independent of the locale. The hex format of from_chars does not take a "0x" prefix, so it is
// skipped here: "0x1F" gives 31. Text that does not parse gives 0.0.
double parse_formula_real(std::string_view text) {
    double value = 0.0;
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        std::from_chars(text.data() + 2, text.data() + text.size(), value, std::chars_format::hex);
    } else {
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    }
    return value;
}

// Splits formula text into operations in infix order, appended to the caller's list. An expression
// name makes it call itself on the text of that expression, so the nested levels append to the
// same list and share the usable flag. The operations hold indexes and values, no views of the
// text, so the text of an expression may go once it is scanned.
class Tokenizer {
public:
    Tokenizer(const FormulaNames& names, std::string_view formula, std::vector<FormulaOp>* out, bool* usable)
        : names_(names), formula_(formula), out_(out), usable_(usable) {}

    // False once the text gave a message that leaves the formula usable (a name that is nothing,
    // a decimal number that may lie beyond 32 bits).
    bool quiet = true;

    // Takes one token per turn from left to right. The loop also tests *usable_, so an error
    // inside a nested expression ends every level above it too.
    void scan(std::string_view text, int32_t depth) {
        size_t i = 0;
        while (i < text.size() && *usable_) {
            // Tested before each token, and a token appends at most one operation at its own
            // level, so the list stops at kMaxOps + 1 entries however the expressions multiply.
            if (out_->size() > kMaxOps) {
                MIRN_LOG_ERROR("Invalid camera xml (formula expands to more than %zu operations: %s)", kMaxOps,
                               std::string(formula_).c_str());
                *usable_ = false;
                return;
            }
            const char c = text[i];
            if (is_identifier_start(c)) {
                size_t end = i + 1;
                while (end < text.size() && is_identifier_char(text[end])) ++end;
                identifier(text.substr(i, end - i), depth);
                i = end;
            } else if (c >= '0' && c <= '9') {
                size_t end = i + 1;
                while (end < text.size() && is_number_char(text[end])) ++end;
                number(text.substr(i, end - i), false);
                i = end;
            } else if (c == '(' && i + 1 < text.size() && text[i + 1] == '-') {
                // "-" is a binary operator in the table below, so a negative number has to be
                // recognised together with its brackets: "(-5)+3" becomes the constant -5,
                // Addition, the constant 3. Anything else after "(-" ends the formula as unusable;
                // a variable is negated with NEG(A).
                size_t end = i + 2;
                while (end < text.size() && is_number_char(text[end])) ++end;
                if (end < text.size() && text[end] == ')') {
                    // Leaves out the "(-" in front; the closing bracket is stepped over on the
                    // next line, so neither bracket becomes an operation.
                    number(text.substr(i + 2, end - i - 2), true);
                    i = end + 1;
                } else {
                    MIRN_LOG_ERROR("No matching right parenthesis for negative number (in formula: %s)",
                                   std::string(formula_).c_str());
                    *usable_ = false;
                    return;
                }
            } else {
                i += operator_at(text.substr(i));
            }
        }
    }

private:
    // The order of the lookups is the rule for equal names: functions, E and PI, variables,
    // constants, expressions, and within a list the first entry wins. An unknown name is logged
    // and appends nothing; the formula may then still fail in check_stack_depth for want of an
    // operand.
    void identifier(std::string_view id, int32_t depth) {
        for (const FunctionName& f : kFunctions) {
            if (id == f.name) {
                out_->push_back(make_op(f.kind));
                return;
            }
        }
        if (id == "E" || id == "PI") {
            FormulaOp op = make_op(FormulaOpKind::Constant);
            op.real_value = id == "E" ? 2.718281828459045 : 3.141592653589793;
            out_->push_back(op);
            return;
        }
        for (size_t v = 0; v < names_.variables.size(); ++v) {
            if (names_.variables[v].name == id) {
                FormulaOp op = make_op(FormulaOpKind::PVariable);
                // The position in names_.variables is all that is kept, so the values given to an
                // evaluation must stand in that same order.
                op.variable_index = v;
                out_->push_back(op);
                return;
            }
        }
        // Exactly one of the two constant lists is set, which tokenize enforces.
        if (names_.int_constants) {
            for (const FormulaConstantInt& k : *names_.int_constants) {
                if (k.name == id) {
                    FormulaOp op = make_op(FormulaOpKind::Constant);
                    op.int_value = k.value;
                    out_->push_back(op);
                    return;
                }
            }
        }
        if (names_.real_constants) {
            for (const FormulaConstantReal& k : *names_.real_constants) {
                if (k.name == id) {
                    FormulaOp op = make_op(FormulaOpKind::Constant);
                    op.real_value = k.value;
                    out_->push_back(op);
                    return;
                }
            }
        }
        for (const FormulaExpression& e : names_.expressions) {
            if (e.name == id) {
                // The formula itself is scanned at depth 0, so expressions may nest 64 levels; a
                // name met at level 64 is refused.
                if (depth >= kMaxExpressionDepth) {
                    MIRN_LOG_ERROR("Invalid camera xml (expressions nested deeper than %d, do they name themselves? "
                                   "in formula: %s)",
                                   kMaxExpressionDepth, std::string(formula_).c_str());
                    *usable_ = false;
                    return;
                }
                // Behaves as the bracketed expression written in place of its name.
                std::string inserted;
                inserted.reserve(e.formula.size() + 2);
                // The brackets keep the expression together: with S standing for "A+B", "S*2"
                // becomes (A+B)*2. They also let an expression that is just "-5" be read as the
                // negative number "(-5)".
                inserted.append("(").append(e.formula).append(")");
                scan(inserted, depth + 1);
                return;
            }
        }
        quiet = false;
        std::string name(id);
        MIRN_LOG_ERROR("Unhandled token: \"%s\" (in formula: %s)", name.c_str(), std::string(formula_).c_str());
    }

    // In integer mode a text that parse_int_text refuses makes the whole formula unusable; in real
    // mode parse_formula_real always yields a value.
    void number(std::string_view text, bool negate) {
        FormulaOp op = make_op(FormulaOpKind::Constant);
        if (names_.int_constants) {
            constexpr size_t kQuietDigits = 9;  // below 10^9: never beyond 32 bits
            if (text.size() > kQuietDigits) quiet = false;
            int64_t value = 0;
            if (!parse_int_text(text, names_.node_name, &value)) {
                *usable_ = false;
                return;
            }
            // Negated as unsigned, because negating the lowest int64_t directly would be
            // undefined; here it wraps round to itself.
            op.int_value = negate ? static_cast<int64_t>(0 - static_cast<uint64_t>(value)) : value;
        } else {
            double value = parse_formula_real(text);
            op.real_value = negate ? -value : value;
        }
        out_->push_back(op);
    }

    // Appends the operator at the start of text (longest match first); returns the characters used.
    size_t operator_at(std::string_view text) {
        struct Spelling {
            std::string_view text;
            FormulaOpKind kind;
        };
        // The first match wins, so the order of the table makes it the longest: a spelling must
        // stand before any other that is its beginning. With "<" ahead of "<=", the text "<="
        // would give LessThan and then Equals.
        static constexpr std::array<Spelling, 24> kOperators = {{{"**", FormulaOpKind::Power},
                                                                 {"*", FormulaOpKind::Multiplication},
                                                                 {"&&", FormulaOpKind::LogicalAnd},
                                                                 {"&", FormulaOpKind::BitwiseAnd},
                                                                 {"||", FormulaOpKind::LogicalOr},
                                                                 {"|", FormulaOpKind::BitwiseOr},
                                                                 {"<<", FormulaOpKind::ShiftLeft},
                                                                 {"<>", FormulaOpKind::NotEqual},
                                                                 {"<=", FormulaOpKind::LessOrEqualThan},
                                                                 {"<", FormulaOpKind::LessThan},
                                                                 {">>", FormulaOpKind::ShiftRight},
                                                                 {">=", FormulaOpKind::GreaterOrEqualThan},
                                                                 {">", FormulaOpKind::GreaterThan},
                                                                 {"(", FormulaOpKind::LeftBracket},
                                                                 {")", FormulaOpKind::RightBracket},
                                                                 {"+", FormulaOpKind::Addition},
                                                                 {"-", FormulaOpKind::Subtraction},
                                                                 {"/", FormulaOpKind::Division},
                                                                 {"%", FormulaOpKind::Remainder},
                                                                 {"^", FormulaOpKind::BitwiseXor},
                                                                 {"~", FormulaOpKind::BitwiseNot},
                                                                 {"=", FormulaOpKind::Equals},
                                                                 {"?", FormulaOpKind::ConditionalQuestionMark},
                                                                 {":", FormulaOpKind::ConditionalColon}}};
        // scan calls with at least one character left, so text[0] exists.
        if (text[0] == ' ') return 1;
        for (const Spelling& s : kOperators) {
            if (text[0] == s.text[0] && text.starts_with(s.text)) {
                out_->push_back(make_op(s.kind));
                return s.text.size();
            }
        }
        return 1;  // blanks and unknown characters are skipped
    }

    const FormulaNames& names_;
    std::string_view formula_;  // for messages; outlives the tokenizer
    std::vector<FormulaOp>* out_;
    // Set to true by tokenize; cleared here on an error that ends the formula.
    bool* usable_;
};

FormulaOpKind kind_of(const FormulaOp& op) { return static_cast<FormulaOpKind>(op.kind); }

// is_binary_formula_op for the kinds of a compiled formula (checked when compiling).
bool binary_kind(FormulaOpKind kind) {
    const uint32_t k = static_cast<uint32_t>(kind);
    // Kind 13 is BitwiseNot, the one prefix operation between the binary kinds.
    return k >= 4 && k <= 25 && k != 13;
}

// Rests on the order of the enum. SGN and NEG come before ATAN and stay allowed in integer mode.
bool is_function(FormulaOpKind kind) { return kind >= FormulaOpKind::ATAN && kind <= FormulaOpKind::ACOS; }

// Operands each kind takes from the value stack and whether it leaves one; -1: never in a
// compiled formula.
int32_t operand_count(FormulaOpKind kind) {
    if (kind == FormulaOpKind::PVariable || kind == FormulaOpKind::Constant) return 0;
    if (kind == FormulaOpKind::LeftBracket || kind == FormulaOpKind::RightBracket) return -1;
    // Condition, then-value and else-value.
    if (kind == FormulaOpKind::ConditionalColon) return 3;
    // "?" counts among the binary kinds: where it stands in the postfix list, the condition and
    // the then-value must both be there already.
    if (is_binary_formula_op(kind)) return 2;
    return 1;
}

// Checks that the postfix list evaluates to exactly one value, recording the deepest stack.
void check_stack_depth(CompiledFormula* f, bool int_mode, std::string_view text) {
    // Replays the list with a count in place of values. "A B + C *" goes through the depths 1, 2,
    // 1, 2, 1, so deepest is 2. The evaluators index their stacks without any test of their own,
    // so a formula that fails here must not be run.
    int64_t depth = 0;
    int64_t deepest = 0;
    for (const FormulaOp& op : f->ops) {
        const FormulaOpKind kind = kind_of(op);
        const int32_t n = operand_count(kind);
        // A "(" that was never closed ends up in the postfix list and is caught here.
        if (n < 0) {
            MIRN_LOG_ERROR("Invalid camera xml (parenthesis should have been stripped during parsing) (in formula: %s)",
                           std::string(text).c_str());
            f->usable = false;
            return;
        }
        if (int_mode && is_function(kind)) {
            MIRN_LOG_ERROR("Invalid camera xml (only valid for real-valued swiss knives) (in formula: %s)",
                           std::string(text).c_str());
            f->usable = false;
            return;
        }
        if (depth < n) {
            MIRN_LOG_ERROR("Invalid camera xml (%s lacks operands in formula: %s)", formula_op_name(kind),
                           std::string(text).c_str());
            f->usable = false;
            return;
        }
        if (n == 0) {
            ++depth;
        } else if (kind != FormulaOpKind::ConditionalQuestionMark) {
            // An operation takes n values and leaves one. "?" changes nothing: its two values stay
            // for the ":" that follows, which takes them as part of its three.
            depth -= n - 1;
        }
        if (depth > deepest) deepest = depth;
    }
    // "A B" leaves two values and an empty formula none; both are refused.
    if (depth != 1) {
        MIRN_LOG_ERROR("Invalid camera xml (formula gives %lld values, not one: %s)", static_cast<long long>(depth),
                       std::string(text).c_str());
        f->usable = false;
        return;
    }
    f->max_stack = static_cast<uint32_t>(deepest);
}

// Used by the logical operators on reals, so a result that is off 0 by mere rounding counts as
// false.
bool real_true(double v) { return std::fabs(v) >= kRealTolerance; }

bool real_to_int(double v, int64_t* out) { return GENICAM_TRY_CAST(int64_t, v, out); }

// Rewrites the (usable) postfix list for the accumulator machine of IntFormulaStep. "?" does
// nothing to the stack and is left out; an operand directly followed by a binary operation (or
// by ":", whose else-value it is) becomes that operation's right operand.
void build_int_program(CompiledFormula* f) {
    // "A+B*C" arrives as A B C * +. A is a first load and B a load that saves A on the stack; C is
    // directly followed by "*" and becomes its right operand, leaving B*C in the accumulator; "+"
    // then takes A from the stack. "(A+B)*C" needs no stack slot at all: load A, add B, multiply
    // by C.
    const std::vector<FormulaOp>& ops = f->ops;
    // Working memory kept from one formula to the next; the finished steps are copied into *f
    // below.
    thread_local std::vector<IntFormulaStep> program;
    program.clear();
    size_t depth = 0;  // values on the stack, the accumulator included
    for (size_t i = 0; i < ops.size(); ++i) {
        const FormulaOpKind kind = kind_of(ops[i]);
        if (kind == FormulaOpKind::ConditionalQuestionMark) continue;
        IntFormulaStep step;
        if (kind == FormulaOpKind::PVariable || kind == FormulaOpKind::Constant) {
            IntStepOperand operand = kFromConstant;
            if (kind == FormulaOpKind::PVariable) {
                operand = kFromVariable;
                // A step holds a 32-bit index. A larger one becomes UINT32_MAX, which ListOperands
                // reads as 0 like any index past the end of the list.
                step.variable = ops[i].variable_index < UINT32_MAX ? static_cast<uint32_t>(ops[i].variable_index)
                                                                   : UINT32_MAX;
            } else {
                step.constant = ops[i].int_value;
            }
            // "?" makes no step, so the operation that really follows the operand is looked for
            // behind it.
            size_t next = i + 1;
            while (next < ops.size() && kind_of(ops[next]) == FormulaOpKind::ConditionalQuestionMark) ++next;
            // With depth 0 the accumulator holds no left operand yet, so the operand has to be
            // loaded first.
            if (next < ops.size() && binary_kind(kind_of(ops[next])) && depth > 0) {
                step.code = int_step_code(ops[next].kind, operand);
                // The operand was never counted, so a merged operation leaves depth as it is; ":"
                // also takes the condition from the stack, one value less.
                if (kind_of(ops[next]) == FormulaOpKind::ConditionalColon) --depth;
                // The operation is part of this step now, so the loop goes on after it.
                i = next;
            } else {
                step.code = int_step_code(depth > 0 ? kIntStepLoad : kIntStepFirstLoad, operand);
                ++depth;
            }
        } else if (binary_kind(kind)) {
            step.code = int_step_code(ops[i].kind, kFromStack);
            // Both operands are already counted here: two values become one, or three become one
            // for ":".
            depth -= kind == FormulaOpKind::ConditionalColon ? 2 : 1;
        } else {
            // Works on the accumulator in place. A real function such as COS gets a code that the
            // runner answers with a failed run, so a real formula with one gives false from
            // evaluate_int_to.
            step.code = int_step_code(ops[i].kind, kNoOperand);
        }
        program.push_back(step);
    }
    // The runner knows no length and stops at this step alone. Its operand source does not matter,
    // as the four end entries of the label table are the same.
    IntFormulaStep end;
    end.code = int_step_code(kIntStepEnd, kFromStack);
    program.push_back(end);
    f->int_program_size = static_cast<uint32_t>(program.size());
    // Short programs lie inside the formula object, longer ones in its vector.
    if (program.size() <= f->int_program_inline.size()) {
        std::copy(program.begin(), program.end(), f->int_program_inline.begin());
    } else {
        f->int_program_long.assign(program.begin(), program.end());
    }
    // Returns the memory after an unusually long program instead of keeping it for the life of the
    // thread.
    if (program.capacity() > 4096) program = {};
}

// The variables of an evaluation given as a list of values (beyond it a variable reads 0); a
// power beyond 64 bits fails with the checked-conversion message.
struct ListOperands {
    using Result = bool;
    // The parameters are in the order in which evaluate_int_to passes the trailing arguments to
    // run_int_program. A null heap_stack selects the runner's own stack.
    ListOperands(int64_t* heap_stack, std::span<const int64_t> v, int64_t* o) : stack(heap_stack), values(v), out(o) {}
    int64_t* stack;
    std::span<const int64_t> values;
    int64_t* out;

    bool variable(const IntFormulaStep& step, int64_t* v) const {
        *v = step.variable < values.size() ? values[step.variable] : int64_t{0};
        return true;
    }
    // Computed in doubles: 2**10 gives 1024 exactly, while results above 2^53 may carry the
    // rounding of a double.
    static bool power(double l, double r, int64_t* v) { return real_to_int(std::pow(l, r), v); }
    bool done(int64_t value) const {
        *out = value;
        return true;
    }
    // *out stays as it was after a failed run.
    static bool failed() { return false; }
};

}  // namespace

bool CompiledFormula::evaluate_int_to(std::span<const int64_t> values, int64_t* out) const {
    // A program of size 0 has no end step, so it must not reach the runner.
    if (!usable || int_program_size == 0) return false;
    // Formulas of real descriptions fit the runner's own stack.
    std::unique_ptr<int64_t[]> heap_stack;
    // max_stack counts the accumulator as well, so this many slots always suffice. Up to 32
    // nothing is allocated and the pointer stays null.
    if (max_stack > kIntProgramLocalStack) heap_stack = std::make_unique<int64_t[]>(max_stack);
    return run_int_program<ListOperands>(intProgram(), heap_stack.get(), values, out);
}

namespace {

// Applies one postfix operation to the stack s, whose n lowest slots are held. It does not test n:
// check_stack_depth has proved that the operands are there. False when a value cannot be converted
// to a 64-bit integer for a bitwise operation, or for a kind that has no place in a postfix list.
template <typename Stack>
bool step_real(const FormulaOp& op, std::span<const double> values, Stack& s, size_t& n) {
    const FormulaOpKind kind = kind_of(op);
    switch (kind) {
        case FormulaOpKind::PVariable: s[n++] = op.variable_index < values.size() ? values[op.variable_index] : 0.0; return true;
        case FormulaOpKind::Constant: s[n++] = op.real_value; return true;
        default: break;
    }
    if (binary_kind(kind)) {
        // Leaves the condition and the then-value where they are; the choice is made by ":".
        if (kind == FormulaOpKind::ConditionalQuestionMark) return true;
        if (kind == FormulaOpKind::ConditionalColon) {
            // The values come off in reverse order of writing, else-value first. The slot of the
            // condition then receives the result.
            const double else_value = s[--n];
            const double then_value = s[--n];
            const double cond = s[n - 1];
            s[n - 1] = cond != 0.0 ? then_value : else_value;
            return true;
        }
        // The right operand lies on top, and the result replaces the left one: for "7-2" the slot
        // holding 7 becomes 5.
        const double r = s[--n];
        const double l = s[n - 1];
        double v = 0.0;
        int64_t li = 0;
        int64_t ri = 0;
        switch (kind) {
            case FormulaOpKind::Addition: v = l + r; break;
            case FormulaOpKind::Subtraction: v = l - r; break;
            case FormulaOpKind::Multiplication: v = l * r; break;
            // Division by 0 gives an infinity or NaN here, whereas the integer runner gives 0.
            case FormulaOpKind::Division: v = l / r; break;
            case FormulaOpKind::Power: v = std::pow(l, r); break;
            // The quotient is cut towards zero, so the result has the sign of l as with integers:
            // -7 % 3 is -7 - 3 * -2 = -1.
            case FormulaOpKind::Remainder: v = l - r * std::trunc(l / r); break;
            case FormulaOpKind::BitwiseAnd:
            case FormulaOpKind::BitwiseOr:
            case FormulaOpKind::BitwiseXor:
                // Bits exist only in integers, so both operands are converted first; one that does
                // not convert ends the evaluation.
                if (!real_to_int(l, &li) || !real_to_int(r, &ri)) return false;
                v = static_cast<double>(kind == FormulaOpKind::BitwiseAnd  ? (li & ri)
                                        : kind == FormulaOpKind::BitwiseOr ? (li | ri)
                                                                           : (li ^ ri));
                break;
            case FormulaOpKind::LogicalAnd: v = (real_true(l) && real_true(r)) ? 1.0 : 0.0; break;
            case FormulaOpKind::LogicalOr: v = (real_true(l) || real_true(r)) ? 1.0 : 0.0; break;
            // The tolerance is absolute, not relative. From 1024 upwards neighbouring doubles lie
            // further apart than it, so there only identical values count as equal.
            case FormulaOpKind::NotEqual: v = std::fabs(l - r) >= kRealTolerance ? 1.0 : 0.0; break;
            case FormulaOpKind::Equals: v = std::fabs(l - r) < kRealTolerance ? 1.0 : 0.0; break;
            // The four order comparisons are exact and do not use the tolerance.
            case FormulaOpKind::GreaterThan: v = l > r ? 1.0 : 0.0; break;
            case FormulaOpKind::LessThan: v = l < r ? 1.0 : 0.0; break;
            case FormulaOpKind::GreaterOrEqualThan: v = l >= r ? 1.0 : 0.0; break;
            case FormulaOpKind::LessOrEqualThan: v = l <= r ? 1.0 : 0.0; break;
            // Shifts scale by a power of two and keep the fraction: 5 >> 1 is 2.5 here but 2 in
            // the integer runner. A negative count leaves l unchanged in both.
            case FormulaOpKind::ShiftLeft: v = r >= 0.0 ? l * std::pow(2.0, r) : l; break;
            case FormulaOpKind::ShiftRight: v = r >= 0.0 ? l / std::pow(2.0, r) : l; break;
            default: break;
        }
        s[n - 1] = v;
        return true;
    }
    // The remaining kinds are prefix operations, which change the top value in place.
    double& x = s[n - 1];
    switch (kind) {
        case FormulaOpKind::BitwiseNot: {
            int64_t xi = 0;
            if (!real_to_int(x, &xi)) return false;
            x = static_cast<double>(~xi);
            break;
        }
        // 0 gives 1, as in the integer runner; there is no result 0.
        case FormulaOpKind::SGN: x = x >= 0.0 ? 1.0 : -1.0; break;  // NaN gives -1
        case FormulaOpKind::NEG: x = -x; break;
        case FormulaOpKind::ATAN: x = std::atan(x); break;
        case FormulaOpKind::COS: x = std::cos(x); break;
        case FormulaOpKind::SIN: x = std::sin(x); break;
        case FormulaOpKind::TAN: x = std::tan(x); break;
        case FormulaOpKind::ABS: x = std::fabs(x); break;
        case FormulaOpKind::EXP: x = std::exp(x); break;
        // LN is the natural logarithm, LG the one to base 10. Outside its domain a function gives
        // NaN or an infinity and the evaluation goes on.
        case FormulaOpKind::LN: x = std::log(x); break;
        case FormulaOpKind::LG: x = std::log10(x); break;
        case FormulaOpKind::SQRT: x = std::sqrt(x); break;
        case FormulaOpKind::TRUNC: x = std::trunc(x); break;
        case FormulaOpKind::FLOOR: x = std::floor(x); break;
        case FormulaOpKind::CEIL: x = std::ceil(x); break;
        // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
        case FormulaOpKind::ROUND: x = std::round(x); break;
        case FormulaOpKind::ASIN: x = std::asin(x); break;
        case FormulaOpKind::ACOS: x = std::acos(x); break;
        default: return false;
    }
    return true;
}

// Formulas of real descriptions need a handful of stack slots; deeper ones use the heap.
constexpr size_t kInlineStack = 64;

// Walks the postfix list once, with step doing the work on the stack and n carrying its height. At
// the end exactly one value is left, in s[0]. A step that returns false ends the walk with *out
// untouched.
template <typename T, typename Step>
bool evaluate(const CompiledFormula& f, std::span<const T> values, Step step, T* out) {
    if (!f.usable || f.ops.empty()) return false;
    // Not initialised: a slot is written by a push before anything reads it.
    std::array<T, kInlineStack> inline_stack;
    std::vector<T> heap_stack;
    T* s = inline_stack.data();
    // max_stack is the deepest level that check_stack_depth saw, so neither stack can overflow.
    if (f.max_stack > kInlineStack) {
        heap_stack.resize(f.max_stack);
        s = heap_stack.data();
    }
    size_t n = 0;
    for (const FormulaOp& op : f.ops) {
        if (!step(op, values, s, n)) return false;
    }
    *out = s[0];
    return true;
}

}  // namespace

// Aborts the program for a value outside the enum, as do the tests of kinds below; the result is a
// literal and needs no freeing.
const char* formula_op_name(FormulaOpKind kind) {
    const uint32_t k = static_cast<uint32_t>(kind);
    if (k >= kFormulaOpKindCount) dump_core_and_abort("Invalid enum value");
    return kOpNames[k];
}

// Kinds 4 to 25 without BitwiseNot (13). "?" and ":" count as binary, which gives them a
// precedence.
bool is_binary_formula_op(FormulaOpKind kind) {
    const uint32_t k = static_cast<uint32_t>(kind);
    if (k >= kFormulaOpKindCount) dump_core_and_abort("Invalid enum value");
    return (k >= 4 && k <= 12) || (k >= 14 && k <= 25);
}

// BitwiseNot, and everything from SGN on: the kinds written before their operand.
bool is_prefix_formula_op(FormulaOpKind kind) {
    const uint32_t k = static_cast<uint32_t>(kind);
    if (k >= kFormulaOpKindCount) dump_core_and_abort("Invalid enum value");
    return k == 13 || k >= 26;
}

// Smaller binds tighter: Multiplication has 2 and Addition 3, so "A+B*C" multiplies first. Other
// kinds abort, since their table entry of 0 would pass for the tightest.
int32_t formula_op_precedence(FormulaOpKind kind) {
    if (!is_binary_formula_op(kind)) dump_core_and_abort("Illegal enum value");
    return kPrecedence[static_cast<uint32_t>(kind)];
}

namespace {

// parse_formula_to_op_list into *ops (cleared first); false when it gave a message (see
// Tokenizer::quiet).
bool tokenize(std::string_view text, const FormulaNames& names, std::vector<FormulaOp>* ops, bool* usable) {
    // True when both lists are null or both are set. Exactly one must be given, because it decides
    // between integer and real mode.
    if ((names.int_constants == nullptr) == (names.real_constants == nullptr)) {
        dump_core_and_abort("Error parsing constants in GigE XML");
    }
    ops->clear();
    ops->reserve(text.size());  // every token takes at least one character (expressions aside)
    *usable = true;
    Tokenizer tokenizer(names, text, ops, usable);
    tokenizer.scan(text, 0);
    return tokenizer.quiet;
}

}  // namespace

// Gives the operations in the order written, brackets included. *usable must be looked at before
// the list is used: after an error it holds just the part read so far.
std::vector<FormulaOp> parse_formula_to_op_list(std::string_view text, const FormulaNames& names, bool* usable) {
    std::vector<FormulaOp> ops;
    tokenize(text, names, &ops, usable);
    return ops;
}

// Operands go straight to the postfix list, while operators wait on a stack until one that binds
// no tighter, a closing bracket or the end releases them. "A+B*C" thus gives A B C * +. *quiet,
// when asked for, becomes true if the formula is usable and gave no message on the way.
CompiledFormula parse_swiss_knife_formula(std::string_view text, const FormulaNames& names, bool* quiet) {
    CompiledFormula f;
    bool usable = true;
    bool said_nothing = true;
    // A description holds thousands of formulas, compiled one after the other on the loading
    // thread: the working lists keep their memory from one formula to the next.
    thread_local std::vector<FormulaOp> infix;
    thread_local std::vector<FormulaOp> stack;
    thread_local std::vector<FormulaOp> postfix;
    said_nothing = tokenize(text, names, &infix, &usable);
    f.usable = usable;
    // These lists still hold the entries of the formula compiled before; infix is cleared by
    // tokenize.
    stack.clear();
    postfix.clear();
    for (const FormulaOp& op : infix) {
        const FormulaOpKind kind = kind_of(op);
        if (kind == FormulaOpKind::PVariable || kind == FormulaOpKind::Constant) {
            postfix.push_back(op);
        } else if (kind == FormulaOpKind::LeftBracket || is_prefix_formula_op(kind)) {
            // Both wait for what follows them: the bracket for its partner, the prefix operation
            // for its operand.
            stack.push_back(op);
        } else if (kind == FormulaOpKind::RightBracket) {
            if (stack.empty()) {
                MIRN_LOG_ERROR("Bad formula - mismatched parenthesis? (%s)", std::string(text).c_str());
                said_nothing = false;
                // A ")" with nothing waiting is dropped, and the formula may still turn out
                // usable.
                continue;
            }
            while (!stack.empty() && kind_of(stack.back()) != FormulaOpKind::LeftBracket) {
                postfix.push_back(stack.back());
                stack.pop_back();
            }
            if (stack.empty()) {
                // A ")" without its "(": everything before it forms the group it closes.
                MIRN_LOG_ERROR("Bad formula - mismatched parenthesis? (%s)", std::string(text).c_str());
                said_nothing = false;
            } else {
                // The matching "(" disappears, so brackets leave no trace in the postfix list. A
                // function in front of it stays on the stack until the next binary operator, an
                // enclosing ")" or the end.
                stack.pop_back();
            }
        } else {
            const int32_t precedence = formula_op_precedence(kind);
            while (!stack.empty()) {
                const FormulaOpKind top = kind_of(stack.back());
                if (top == FormulaOpKind::LeftBracket) break;
                // A waiting prefix operation is released by any binary operator, so it binds
                // tighter than all of them: "~A+B" is (~A)+B. Equal precedence releases too, which
                // groups from the left: 8-3-2 is (8-3)-2 = 3.
                if (!is_prefix_formula_op(top) && formula_op_precedence(top) > precedence) break;
                postfix.push_back(stack.back());
                stack.pop_back();
            }
            stack.push_back(op);
        }
    }
    // A "(" still waiting moves over as well, and check_stack_depth then refuses the formula.
    while (!stack.empty()) {
        postfix.push_back(stack.back());
        stack.pop_back();
    }
    // Copied, not moved, so that the working list keeps its memory.
    f.ops.assign(postfix.begin(), postfix.end());
    // A formula that expanded far (the expressions of a hostile description) gives its memory back.
    constexpr size_t kKeptOps = 4096;
    // Testing infix is enough: each of its entries is pushed at most once on either of the other
    // lists.
    if (infix.capacity() > kKeptOps) {
        infix = {};
        stack = {};
        postfix = {};
    }
    // Has to come before build_int_program, whose unsigned depth would wrap round on a list that
    // lacks operands.
    if (f.usable) check_stack_depth(&f, names.int_constants != nullptr, text);
    if (f.usable) build_int_program(&f);
    // An unusable formula said why.
    if (quiet) *quiet = said_nothing && f.usable;
    return f;
}

// *out is written on success only. Variables past the end of values read as 0.0.
bool CompiledFormula::evaluate_real_to(std::span<const double> values, double* out) const {
    return evaluate<double>(
        *this, values,
        [](const FormulaOp& op, std::span<const double> v, double* s, size_t& n) { return step_real(op, v, s, n); },
        out);
}


// The same evaluation with the failure expressed as an empty Option.
Option<double> CompiledFormula::evaluate_real(std::span<const double> values) const {
    double v = 0.0;
    return evaluate_real_to(values, &v) ? Option<double>::some(v) : Option<double>::none();
}

Option<int64_t> CompiledFormula::evaluate_int(std::span<const int64_t> values) const {
    int64_t v = 0;
    return evaluate_int_to(values, &v) ? Option<int64_t>::some(v) : Option<int64_t>::none();
}

}  // namespace Mirn::genicam
