/*
 * Reads and writes camera values by following links until a literal, a formula or a register is
 * reached. A read takes its bytes from the cached read requests; where no request covers the
 * register it adds one and gives no value, and a later call succeeds once the bytes have arrived.
 * Writes end in the list of write requests. ValueContext carries the model, both lists and the
 * link depth through the calls. Formula nodes call the same resolve functions for their variables.
 * Fixed registers take shorter paths that must give the general path's results.
 */
#include "modules/genicam/genicam_values.h"

#include <array>
#include <bit>
#include <cstring>

#include "modules/genicam/genicam_cast.h"
#include "modules/genicam/int_formula_program.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn::genicam {

namespace {

// An acknowledged value written again, or a register read back after a write, waits this long.
constexpr double kResendAfterS = 0.5;

// Counts one followed link for the current call; a description whose links form a cycle stops
// at kMaxLinkDepth instead of exhausting the stack.
class LinkStep {
public:
    // The depth goes up even when the limit is passed, because the destructor lowers it in both
    // cases. A caller must test the step before it uses the entry: recursion ends there, and the
    // chain unwinds to the depth it began with.
    LinkStep(ValueContext& ctx, const NodeLink& link) : ctx_(ctx) {
        ok_ = ++ctx_.depth <= kMaxLinkDepth;
        if (!ok_ && ctx_.depth == kMaxLinkDepth + 1) {
            MIRN_LOG_ERROR("Links deeper than %d at %s (a cycle in the camera xml?)", kMaxLinkDepth,
                           link.target.c_str());
        }
    }
    ~LinkStep() { --ctx_.depth; }
    explicit operator bool() const { return ok_; }

private:
    ValueContext& ctx_;
    bool ok_ = false;
};

// Variable values of one formula evaluation: on the stack for formulas of real descriptions.
template <typename T>
class ValueBuffer {
public:
    // Up to 32 values stay in the inline array; a 33rd sends all of them to the heap vector, and
    // data() picks the heap whenever it is not empty. span() covers n values, so the caller must
    // have written that many before it evaluates.
    explicit ValueBuffer(size_t n) : n_(n) {
        if (n > inline_.size()) heap_.resize(n);
    }
    T* data() { return heap_.empty() ? inline_.data() : heap_.data(); }
    std::span<const T> span() { return {data(), n_}; }

private:
    size_t n_;
    std::array<T, 32> inline_;  // not zeroed: every slot read is written first
    std::vector<T> heap_;
};

const char* kind_name(const IndexEntry& e) { return node_kind_name(e.kind); }

bool is_big_endian(Endianess e) { return e == Endianess::BigEndian; }

void set_access(AccessMode* access, AccessMode mode) {
    if (access) *access = mode;
}

// (c >> bit) & 1; bits beyond the value read 0.
int64_t single_bit(uint64_t c, int32_t bit) { return bit >= 0 && bit < 64 ? static_cast<int64_t>((c >> bit) & 1) : 0; }

// lsb and msb count from the top bit of a 32-bit word: the value is shifted left by msb, cut to
// 32 bits and shifted right by msb - lsb + 31. Shifts beyond the word read 0.
int64_t bit_range(uint64_t c, int32_t lsb, int32_t msb) {
    // For lsb 15 and msb 8 the right shift is 24: 0x00AB1234 becomes 0xAB123400 after the left
    // shift and 0xAB at the end, a field of lsb - msb + 1 = 8 bits. The sum is done in 64 bits so
    // that extreme positions from the description cannot overflow it.
    const int64_t right = int64_t{msb} - lsb + 31;
    // A shift of 64 or more on a 64-bit value is undefined, as is a negative one, so such
    // positions give 0 before any shift runs.
    if (msb < 0 || msb > 63 || right < 0 || right > 63) return 0;
    return static_cast<int64_t>(((c << msb) & 0xFFFFFFFFu) >> right);
}

int64_t extract_bits(uint64_t c, const BitField& bits) {
    return bits.bit_selection == BitSelection::SingleBit ? single_bit(c, bits.bit) : bit_range(c, bits.lsb, bits.msb);
}

// The value placed into its bits, all other bits 0 (the reverse of extract_bits).
int64_t place_bits(int64_t v, const BitField& bits) {
    const uint64_t u = static_cast<uint64_t>(v);
    if (bits.bit_selection == BitSelection::SingleBit) {
        // The lowest bit of the value is all that counts: 1 at bit 4 gives 16, and 2 gives 0.
        return bits.bit >= 0 && bits.bit < 64 ? static_cast<int64_t>((u & 1) << bits.bit) : 0;
    }
    // With lsb 15 and msb 8, 0xAB is moved up by 24 to 0xAB000000 and down by 8 to 0x00AB0000. The
    // 32-bit cut drops what does not fit the field, so 0x1AB gives the same result.
    const int64_t left = int64_t{bits.msb} - bits.lsb + 31;
    if (left < 0 || left > 63 || bits.msb < 0 || bits.msb > 63) return 0;
    return static_cast<int64_t>(((u << left) & 0xFFFFFFFFu) >> bits.msb);
}

// `end` is one past the last byte: a request at 0x100 with 8 bytes covers 0x104 to 0x108 but not
// 0x104 to 0x109.
bool covers(const ReadRequest& r, uint64_t address, uint64_t end) {
    return r.length >= 0 && r.address <= address && end <= r.address + static_cast<uint64_t>(r.length);
}

// The complete bytes at [address, address + length) in the first covering request from
// position `from` on that has them; null when none has. `covered` tells whether any request
// covers the range; `first` (may be null) receives the position of the first covering one.
inline const uint8_t* find_read_data(std::vector<ReadRequest>& read_requests, size_t from, uint64_t address,
                                     int32_t length, bool poll, bool* covered, uint32_t* first) {
    const uint64_t end = address + static_cast<uint64_t>(length);
    for (size_t i = from; i < read_requests.size(); ++i) {
        ReadRequest& r = read_requests[i];
        if (!covers(r, address, end)) continue;
        if (first && !*covered) *first = static_cast<uint32_t>(i);
        // A poll raises the wanted stamp just when it equals the stamp of the data held, so
        // repeated polls do not pile up requests. This applies to each covering request the walk
        // meets, not just to the one whose bytes are returned.
        if (poll && r.wanted_stamp == r.data_stamp) ++r.wanted_stamp;
        *covered = true;
        // The pointer looks into the request's own buffer, so the caller must decode before that
        // request's data changes. For a register at 0x108 in a request at 0x100 it points 8 bytes
        // in.
        if (r.data.size() == static_cast<uint64_t>(r.length)) return r.data.data() + (address - r.address);
    }
    return nullptr;
}

// find_read_data for a fixed register, starting at the first covering request remembered in
// ctx.read_slots (found by one walk, then kept: see ValueContext::read_slots).
const uint8_t* fixed_read_data(const RegisterBase& reg, ValueContext& ctx, bool poll, bool* covered) {
    const uint64_t address = static_cast<uint64_t>(reg.address.value);
    std::vector<ReadRequest>& list = ctx.read_requests;
    if (!ctx.read_slots) return find_read_data(list, 0, address, reg.length, poll, covered, nullptr);
    uint32_t& slot = ctx.read_slots[reg.read_slot];
    const uint64_t end = address + static_cast<uint64_t>(reg.length);
    // The remembered position is tested again on each use, because it may be unset or no longer
    // cover this register; a stale one costs a new walk, not a wrong value.
    if (slot < list.size() && covers(list[slot], address, end)) {
        ReadRequest& r = list[slot];
        if (poll && r.wanted_stamp == r.data_stamp) ++r.wanted_stamp;
        *covered = true;
        if (r.data.size() == static_cast<uint64_t>(r.length)) return r.data.data() + (address - r.address);
        return find_read_data(list, size_t{slot} + 1, address, reg.length, poll, covered, nullptr);
    }
    // Cleared first: the walk writes the slot just when it meets a covering request, and otherwise
    // the old position would remain.
    slot = kNoReadSlot;
    return find_read_data(list, 0, address, reg.length, poll, covered, &slot);
}

// Handles 4 and 8 bytes alone; another length would be read as 8, so callers must hold to the
// fixed-register rule. Four bytes are widened without sign: FF FF FF FF gives 4294967295. With
// swap, the bytes 00 00 01 00 give 256. memcpy is used because the position in the buffer need not
// be aligned.
int64_t decode_fixed(int32_t length, bool swap, const uint8_t* data) {
    if (length == 4) [[likely]] {
        uint32_t v = 0;
        std::memcpy(&v, data, 4);
        return static_cast<int64_t>(swap ? __builtin_bswap32(v) : v);
    }
    uint64_t v = 0;
    std::memcpy(&v, data, 8);
    return static_cast<int64_t>(swap ? __builtin_bswap64(v) : v);
}

// The value of a fixed register (not write-only: at `address`, 4 or 8 bytes, its covering
// request remembered at `read_slot` of `slots`) when that request holds its bytes (complete data
// also means a length that is not negative); false otherwise, leaving the walk to decide.
inline bool held_register_value(uint32_t read_slot, uint64_t address, int32_t length, bool swap,
                                const uint32_t* slots, const ReadRequest* list, size_t size, int64_t* out) {
    const uint32_t slot = slots[read_slot];
    if (slot >= size) return false;
    const ReadRequest& r = list[slot];
    const uint64_t held = r.data.size();
    // A fixed register's address is below 2^63, so the offset plus its length cannot wrap.
    const uint64_t offset = address - r.address;
    // The offset has wrapped to a huge number if the request starts above the address; the second
    // test rejects that case before the offset is used. Empty data fails the last test, since a
    // fixed register has at least 4 bytes.
    if (held != static_cast<uint64_t>(r.length) || r.address > address ||
        offset + static_cast<uint64_t>(length) > held) {
        return false;
    }
    *out = decode_fixed(length, swap, r.data.data() + offset);
    return true;
}

inline bool held_register_value(const FixedRegister& f, const uint32_t* slots, const ReadRequest* list, size_t size,
                                int64_t* out) {
    return held_register_value(f.read_slot, f.address, f.length, f.swap, slots, list, size, out);
}

// Below: the read of an IntSwissKnife over fixed registers through its variable list.
[[gnu::noinline]] Option<int64_t> swiss_knife_fixed(const SwissKnifeNode& n, ValueContext& ctx, AccessMode* access);

// The variables of SwissKnifeNode::register_program, whose steps carry their registers, read
// by the program itself from the cached register bytes; the run gives the read's result.
// Nothing here changes the request lists or logs: a register whose bytes are not held, or a
// power (which may need its message), ends the run, and the full read then does everything in
// its own order. kForm: the register form of every variable (SwissKnifeNode::register_form),
// known when compiling so that the reads skip the tests of length and byte order; 0 takes each
// step's own.
template <uint8_t kForm>
struct HeldRegisterOperands {
    using Result = Option<int64_t>;
    // Copies the list pointer and size once, which holds because no step of the run adds a
    // request. read_slots must not be null; resolve_nl_int_val checks that before it starts a run.
    HeldRegisterOperands(const SwissKnifeNode* n, ValueContext* c, AccessMode* a)
        : slots(c->read_slots), list(c->read_requests.data()), size(c->read_requests.size()), node(n), ctx(c),
          access(a) {}
    static constexpr int64_t* stack = nullptr;  // the runner's own
    const uint32_t* slots;
    const ReadRequest* list;
    size_t size;
    const SwissKnifeNode* node;
    ValueContext* ctx;
    AccessMode* access;

    bool variable(const IntFormulaStep& step, int64_t* v) const {
        // A non-zero kForm is a constant of the template, so the compiler can drop the length and
        // byte-order tests in decode_fixed. For kBigEndianWordForm the length part is 4 and the
        // swap part is set.
        const uint8_t form = kForm != 0 ? kForm : step.register_form;
        return held_register_value(step.variable, static_cast<uint64_t>(step.constant), form & kRegisterFormLength,
                                   (form & kRegisterFormSwap) != 0, slots, list, size, v);
    }
    // Refusing a power sends the whole evaluation through failed(), where the full evaluator deals
    // with it.
    static bool power(double, double, int64_t*) { return false; }
    Result done(int64_t value) const {
        set_access(access, AccessMode::RO);
        return Result::some(value);
    }
    // Starts over instead of going on from the failed step: swiss_knife_fixed reads the variables
    // again in their order and can add the missing request.
    Result failed() const { return swiss_knife_fixed(*node, *ctx, access); }
};
// Registers of GigE Vision cameras: 4 bytes, big-endian.
constexpr uint8_t kBigEndianWordForm = 4 | kRegisterFormSwap;

// fixed_register_int when its remembered request does not hold the bytes.
[[gnu::noinline]] bool fixed_register_int_walk(const RegisterBase& reg, Endianess endianess, ValueContext& ctx,
                                               bool poll, int64_t* out) {
    if (reg.access_mode == AccessMode::WO) return false;
    bool covered = false;
    const uint8_t* data = fixed_read_data(reg, ctx, poll, &covered);
    // No bytes means one of two things: a request covers the register and its answer is awaited,
    // or none does and one has to be added. Both give false, and the next read tries again.
    if (!data) {
        // Adds the request.
        if (!covered) lookup_read_request(ctx.read_requests, static_cast<uint64_t>(reg.address.value), reg.length, poll);
        return false;
    }
    *out = decode_fixed(reg.length, endianess == Endianess::BigEndian, data);
    return true;
}

// The complete request remembered as the first covering a fixed register (not write-only), or
// null when there is none (the walk then decides).
inline ReadRequest* remembered_request(const FixedRegister& reg, const uint32_t* slots, ReadRequest* list,
                                       size_t size) {
    if (reg.write_only) return nullptr;
    const uint32_t slot = slots[reg.read_slot];
    if (slot >= size) return nullptr;
    ReadRequest& r = list[slot];
    // An incomplete request counts as not found, because a later one in the list may hold the
    // bytes and the walk is what looks there.
    if (!covers(r, reg.address, reg.address + static_cast<uint64_t>(reg.length)) ||
        r.data.size() != static_cast<uint64_t>(r.length)) {
        return nullptr;
    }
    return &r;
}

// The value of a register marked `fixed` at load (literal address and length 4 or 8, device
// port): the same result as the general path below, without its link and range checks. Most
// reads find the bytes in the first covering request remembered for the register.
inline bool fixed_register_int(const IntRegNode& n, ValueContext& ctx, bool poll, int64_t* out) {
    if (ctx.read_slots) {
        if (ReadRequest* r =
                remembered_request(n.fixed, ctx.read_slots, ctx.read_requests.data(), ctx.read_requests.size())) {
            // A poll orders fresh bytes for a later call; this call still returns the bytes held
            // now.
            if (poll && r->wanted_stamp == r->data_stamp) ++r->wanted_stamp;
            *out = decode_fixed(n.fixed.length, n.fixed.swap, r->data.data() + (n.fixed.address - r->address));
            return true;
        }
    }
    return fixed_register_int_walk(n.reg, n.endianess, ctx, poll, out);
}

// resolve_nl_int_val of an IntReg marked fixed (not address-only).
[[gnu::noinline]] Option<int64_t> fixed_int_reg_read(const IntRegNode& n, ValueContext& ctx, AccessMode* access,
                                                     bool poll) {
    // The mode is set before the read, so the caller learns it also while the bytes are missing or
    // the register is write-only.
    set_access(access, n.reg.access_mode);
    int64_t v = 0;
    return fixed_register_int(n, ctx, poll, &v) ? Option<int64_t>::some(v) : Option<int64_t>::none();
}

// A formula variable that is a fixed IntReg, read directly when the link depth allows the two
// steps a general read would take. 0: left to the general read; 1: read into *out; -1: no value.
inline int fixed_variable(const FormulaVariable& v, ValueContext& ctx, int64_t* out) {
    // 0 and -1 must stay apart: after 0 the caller goes through the link, which also reports a
    // chain that is too deep, while -1 is the final answer and a second read would just repeat the
    // failure.
    if (!v.fixed_int_reg || ctx.depth >= kMaxLinkDepth) return 0;  // the read the link would take
    return fixed_register_int(*v.fixed_int_reg, ctx, false, out) ? 1 : -1;
}

// Adds the literal and the linked address: 0x100 with a linked 0x20 gives 0x120. The result can
// exist without bytes, either because the register is write-only or because the read is still
// awaited; writers need just the address and length, and readers must test `data`.
Option<RegisterAccess> register_access(const Option<int64_t>& literal_address, const Option<NodeLink>& p_address,
                                       int32_t length, AccessMode mode, const NodeLink& p_port, ValueContext& ctx,
                                       bool poll) {
    if (!literal_address && !p_address) return Option<RegisterAccess>::none();
    int64_t address = literal_address ? literal_address.value : 0;
    if (p_address) {
        // A poll is not passed on to the address: it refreshes the register, not the registers its
        // address is computed from.
        const Option<int64_t> base = resolve_nl_int_val(p_address.value, ctx, nullptr, false, false);
        if (!base) return Option<RegisterAccess>::none();
        if (__builtin_add_overflow(address, base.value, &address)) {
            MIRN_LOG_ERROR("Register address beyond 64 bits at %s", p_address.value.target.c_str());
            return Option<RegisterAccess>::none();
        }
    }
    // Only the device's own port is reachable.
    if (!p_port.target.empty() && std::string_view(p_port.target) != std::string_view("Device")) return Option<RegisterAccess>::none();
    uint64_t unsigned_address = 0;
    if (!GENICAM_TRY_CAST(uint64_t, address, &unsigned_address)) return Option<RegisterAccess>::none();
    if (length < 0) {
        MIRN_LOG_ERROR("Unexpected register length (%d)", length);
        return Option<RegisterAccess>::none();
    }
    RegisterAccess ra;
    ra.address = address;
    ra.length = length;
    if (mode != AccessMode::WO) ra.data = lookup_read_request(ctx.read_requests, unsigned_address, length, poll);
    return Option<RegisterAccess>::some(ra);
}

Option<RegisterAccess> masked_register_access(const MaskedIntRegNode& n, ValueContext& ctx, bool poll) {
    return register_access(n.address, n.p_address, n.length, n.access_mode, n.p_port, ctx, poll);
}

// Fills out[0] to out[count - 1] in the order of `variables`, so a value's position is its
// variable's position. The first variable without a value ends the loop; the registers behind it
// are not requested yet, and a formula over several uncached registers can need several rounds
// before it gives a result.
template <typename T>
bool bind_variables(const std::vector<FormulaVariable>& variables, size_t count, ValueContext& ctx, T* out) {
    for (size_t i = 0; i < count; ++i) {
        int64_t fixed = 0;
        if (const int got = fixed_variable(variables[i], ctx, &fixed)) {
            if (got < 0) return false;
            out[i] = static_cast<T>(fixed);
            continue;
        }
        if constexpr (std::is_same_v<T, double>) {
            const Option<double> v = resolve_nl_float_val(variables[i].link, ctx, nullptr, false);
            if (!v) return false;
            out[i] = v.value;
        } else {
            const Option<int64_t> v = resolve_nl_int_val(variables[i].link, ctx, nullptr, false, false);
            if (!v) return false;
            out[i] = v.value;
        }
    }
    return true;
}

Option<double> swiss_knife_real(const SwissKnifeNode& n, ValueContext& ctx) {
    if (!n.formula_ops.usable) return Option<double>::none();
    ValueBuffer<double> values(n.variables.size());
    if (!bind_variables(n.variables, n.variables.size(), ctx, values.data())) return Option<double>::none();
    return n.formula_ops.evaluate_real(values.span());
}

bool swiss_knife_int(const SwissKnifeNode& n, ValueContext& ctx, int64_t* out) {
    if (!n.formula_ops.usable) return false;
    ValueBuffer<int64_t> values(n.variables.size());
    if (!bind_variables(n.variables, n.variables.size(), ctx, values.data())) return false;
    return n.formula_ops.evaluate_int_to(values.span(), out);
}

// The pVariables come first; "TO" and "FROM" (appended at load) are the last two.
size_t own_variables(const ConverterNode& n) { return n.variables.size() >= 2 ? n.variables.size() - 2 : 0; }

// FormulaFrom over the value of p_value (real mode).
Option<double> converter_read_real(const ConverterNode& n, ValueContext& ctx, AccessMode* access, bool poll) {
    // Fewer than two variables means that TO and FROM are not there, and the writes to slots count
    // and count + 1 below would go past the values.
    if (!n.formula_from_ops.usable || n.variables.size() < 2) return Option<double>::none();
    const size_t count = own_variables(n);
    ValueBuffer<double> values(n.variables.size());
    if (!bind_variables(n.variables, count, ctx, values.data())) return Option<double>::none();
    double x = 0.0;
    // The integer read comes first; a target without one, such as a FloatReg, is read as a real
    // number. With neither, as while bytes are awaited, the converter has no value.
    const Option<int64_t> as_int = resolve_nl_int_val(n.p_value, ctx, access, poll, false);
    if (as_int) {
        x = static_cast<double>(as_int.value);
    } else {
        const Option<double> as_real = resolve_nl_float_val(n.p_value, ctx, access, poll);
        if (!as_real) return Option<double>::none();
        x = as_real.value;
    }
    // Both slots get the input, so the formula can name either variable. With 5 variables count is
    // 3 and the input goes to slots 3 and 4.
    values.data()[count] = x;
    values.data()[count + 1] = x;
    return n.formula_from_ops.evaluate_real(values.span());
}

// FormulaFrom over the value of p_value (integer mode); with address_only the target gives its
// register address.
Option<int64_t> converter_read_int(const ConverterNode& n, ValueContext& ctx, AccessMode* access, bool poll,
                                   bool address_only) {
    if (!n.formula_from_ops.usable || n.variables.size() < 2) return Option<int64_t>::none();
    const size_t count = own_variables(n);
    ValueBuffer<int64_t> values(n.variables.size());
    if (!bind_variables(n.variables, count, ctx, values.data())) return Option<int64_t>::none();
    int64_t x = 0;
    bool have = false;
    // The real read has no way to ask for an address, so address_only goes straight to the integer
    // read.
    if (!address_only) {
        const Option<double> as_real = resolve_nl_float_val(n.p_value, ctx, access, poll);
        if (as_real) {
            if (!GENICAM_TRY_CAST(int64_t, as_real.value, &x)) return Option<int64_t>::none();
            have = true;
        }
    }
    if (!have) {
        // With address_only, x is the target's address and FormulaFrom runs over it: for a formula
        // FROM + 4 and a target at 0x200 the result is 0x204.
        const Option<int64_t> as_int = resolve_nl_int_val(n.p_value, ctx, access, poll, address_only);
        if (!as_int) return Option<int64_t>::none();
        x = as_int.value;
    }
    values.data()[count] = x;
    values.data()[count + 1] = x;
    return n.formula_from_ops.evaluate_int(values.span());
}

// FormulaTo of the value, then written through p_value.
bool converter_write_real(double value, const ConverterNode& n, ValueContext& ctx) {
    if (!n.formula_to_ops.usable || n.variables.size() < 2) return false;
    const size_t count = own_variables(n);
    ValueBuffer<double> values(n.variables.size());
    if (!bind_variables(n.variables, count, ctx, values.data())) return false;
    values.data()[count] = value;
    values.data()[count + 1] = value;
    const Option<double> r = n.formula_to_ops.evaluate_real(values.span());
    if (!r) return false;
    int64_t as_int = 0;
    // The integer write is tried first and the real one follows when the target refuses. This
    // works because a refusing write has queued nothing, so the register is not written twice.
    if (GENICAM_TRY_CAST(int64_t, r.value, &as_int) && write_nl_int_val(as_int, n.p_value, ctx)) return true;
    return write_nl_float_val(r.value, n.p_value, ctx);
}

bool converter_write_int(int64_t value, const ConverterNode& n, ValueContext& ctx) {
    if (!n.formula_to_ops.usable || n.variables.size() < 2) return false;
    const size_t count = own_variables(n);
    ValueBuffer<int64_t> values(n.variables.size());
    if (!bind_variables(n.variables, count, ctx, values.data())) return false;
    values.data()[count] = value;
    values.data()[count + 1] = value;
    const Option<int64_t> r = n.formula_to_ops.evaluate_int(values.span());
    if (!r) return false;
    // The order is the reverse of converter_write_real: a FloatReg takes the value here, while an
    // IntReg refuses a real number and gets the exact integer from the next line.
    if (write_nl_float_val(static_cast<double>(r.value), n.p_value, ctx)) return true;
    return write_nl_int_val(r.value, n.p_value, ctx);
}

}  // namespace

const uint8_t* lookup_read_request(std::vector<ReadRequest>& read_requests, uint64_t address, int32_t length,
                                   bool poll) {
    if (length <= 0) return nullptr;
    bool seen = false;
    if (const uint8_t* data = find_read_data(read_requests, 0, address, length, poll, &seen, nullptr)) return data;
    // A covering request is already in the list and its bytes are awaited, so another one would
    // ask for the same range twice.
    if (seen) return nullptr;
    ReadRequest r;
    // Requests start and end on 4-byte borders. For address 0x1006 and length 4 the start is
    // 0x1004 and the length is 4 + 2 + 3 cut to a multiple of 4, which is 8, so 0x1006 to 0x1009
    // lie inside.
    r.address = address & ~uint64_t{3};
    r.length = (int64_t{length} + static_cast<int64_t>(address % 4) + 3) & ~int64_t{3};
    // Growing the list can move its elements, so a pointer to a request taken before this call
    // must be taken again.
    read_requests.push_back(std::move(r));
    return nullptr;
}

Option<RegisterAccess> get_register_access(const RegisterBase& reg, ValueContext& ctx, bool poll) {
    int32_t length = reg.length;
    if (reg.length_source == ValueSource::Link) {
        const Option<int64_t> linked = resolve_nl_int_val(reg.p_length, ctx, nullptr, poll, false);
        if (!linked) return Option<RegisterAccess>::none();
        if (!GENICAM_TRY_CAST(int32_t, linked.value, &length)) return Option<RegisterAccess>::none();
    }
    return register_access(reg.address, reg.p_address, length, reg.access_mode, reg.p_port, ctx, poll);
}

Option<int64_t> get_int_val_from_reg(const RegisterAccess& reg, bool swap) {
    // Missing bytes are the normal state before the camera answers and for write-only registers,
    // so they give no value without a message, unlike a length other than 4 or 8.
    if (!reg.data) return Option<int64_t>::none();
    if (reg.length == 4) {
        uint32_t v = 0;
        std::memcpy(&v, reg.data, 4);
        if (swap) v = __builtin_bswap32(v);
        return Option<int64_t>::some(static_cast<int64_t>(v));
    }
    if (reg.length == 8) {
        uint64_t v = 0;
        std::memcpy(&v, reg.data, 8);
        if (swap) v = __builtin_bswap64(v);
        return Option<int64_t>::some(static_cast<int64_t>(v));
    }
    MIRN_LOG_ERROR("Unexpected register length (%d)", reg.length);
    return Option<int64_t>::none();
}

Option<bool> get_bool_val(const BooleanNode& node, ValueContext& ctx, AccessMode* access, bool poll) {
    if (node.value_source == ValueSource::Literal) {
        set_access(access, AccessMode::RO);
        return Option<bool>::some(node.value);
    }
    const Option<int64_t> v = resolve_nl_int_val(node.p_value, ctx, access, poll, false);
    if (!v) return Option<bool>::none();
    // on_value is tested before off_value, so it wins if both are the same. A value that matches
    // neither counts by being non-zero: with on_value 5 and off_value 2, a read of 1 gives true.
    if (node.on_value && v.value == node.on_value.value) return Option<bool>::some(true);
    if (node.off_value && v.value == node.off_value.value) return Option<bool>::some(false);
    return Option<bool>::some(v.value != 0);
}

namespace {

// resolve_nl_int_val for every kind, counting the link it follows.
[[gnu::noinline]] Option<int64_t> resolve_int_linked(const NodeLink& link, ValueContext& ctx, AccessMode* access,
                                                     bool poll, bool address_only) {
    using Result = Option<int64_t>;
    LinkStep step(ctx, link);
    const IndexEntry* e = ctx.model.follow(link);
    if (!step || !e) return Result::none();
    switch (e->kind) {
        case NodeKind::Integer: {
            const IntegerNode& n = *e->as<IntegerNode>();
            if (n.value_source == ValueSource::Literal) {
                set_access(access, AccessMode::RO);
                return Result::some(n.value);
            }
            // address_only is dropped here. IntReg, MaskedIntReg and IntConverter alone answer
            // with an address; the other kinds give their value.
            return resolve_nl_int_val(n.p_value, ctx, access, poll, false);
        }
        case NodeKind::IntReg: {
            const IntRegNode& n = *e->as<IntRegNode>();
            if (n.reg.fixed && !address_only) return fixed_int_reg_read(n, ctx, access, poll);
            const Option<RegisterAccess> ra = get_register_access(n.reg, ctx, poll);
            if (!ra) return Result::none();
            set_access(access, n.reg.access_mode);
            if (address_only) return Result::some(ra.value.address);
            return get_int_val_from_reg(ra.value, is_big_endian(n.endianess));
        }
        case NodeKind::MaskedIntReg: {
            const MaskedIntRegNode& n = *e->as<MaskedIntRegNode>();
            const Option<RegisterAccess> ra = masked_register_access(n, ctx, poll);
            if (!ra) return Result::none();
            set_access(access, n.access_mode);
            if (address_only) return Result::some(ra.value.address);
            const Result c = get_int_val_from_reg(ra.value, is_big_endian(n.endianess));
            if (!c) return Result::none();
            return Result::some(extract_bits(static_cast<uint64_t>(c.value), n.bits));
        }
        case NodeKind::Boolean: {
            const Option<bool> b = get_bool_val(*e->as<BooleanNode>(), ctx, access, poll);
            return b ? Result::some(b.value ? 1 : 0) : Result::none();
        }
        case NodeKind::Enumeration: {
            const EnumerationNode& n = *e->as<EnumerationNode>();
            if (n.value_source == ValueSource::Literal) {
                set_access(access, AccessMode::RO);
                return Result::some(n.value);
            }
            return resolve_nl_int_val(n.p_value, ctx, access, poll, false);
        }
        case NodeKind::IntConverter:
            return converter_read_int(*e->as<ConverterNode>(), ctx, access, poll, address_only);
        case NodeKind::IntSwissKnife: {
            set_access(access, AccessMode::RO);
            int64_t v = 0;
            return swiss_knife_int(*e->as<SwissKnifeNode>(), ctx, &v) ? Result::some(v) : Result::none();
        }
        case NodeKind::StructEntry: {
            const StructEntryNode& n = *e->as<StructEntryNode>();
            if (!n.owner) return Result::none();
            // The entry has no address of its own: bytes, mode and byte order are those of the
            // owning StructReg, from whose value its bits are cut.
            const Option<RegisterAccess> ra = get_register_access(n.owner->reg, ctx, false);
            if (!ra) return Result::none();
            set_access(access, n.owner->reg.access_mode);
            const Result c = get_int_val_from_reg(ra.value, is_big_endian(n.owner->endianess));
            if (!c) return Result::none();
            return Result::some(extract_bits(static_cast<uint64_t>(c.value), n.bits));
        }
        default:
            MIRN_LOG_ERROR("Unhandled type to fetch integer value from: %s (%s)", kind_name(*e), std::string(e->name).c_str());
            return Result::none();
    }
}

}  // namespace

namespace {

// resolve_nl_int_val of an IntSwissKnife whose variables are the fixed registers kept in the node
// (SwissKnifeNode::fixed_inline_count of them), with room for the link to each. A function of its
// own, so that the register reads beside it keep a small frame.
[[gnu::noinline]] Option<int64_t> swiss_knife_fixed(const SwissKnifeNode& n, ValueContext& ctx, AccessMode* access) {
    using Result = Option<int64_t>;
    const uint32_t count = n.fixed_inline_count;
    set_access(access, AccessMode::RO);
    if (!n.formula_ops.usable) return Result::none();
    int64_t values[SwissKnifeNode::kInlineFixed];
    // Kept in locals: only the walk (which may add a request) changes them.
    const ReadRequest* list = ctx.read_requests.data();
    size_t size = ctx.read_requests.size();
    for (uint32_t i = 0; i < count; ++i) {
        if (held_register_value(n.fixed_inline[i], ctx.read_slots, list, size, &values[i])) continue;
        const IntRegNode& reg = *n.variables[i].fixed_int_reg;
        // The walk asks for missing bytes before it gives up, and the read ends at the first
        // register without a value.
        if (!fixed_register_int_walk(reg.reg, reg.endianess, ctx, false, &values[i])) return Result::none();
        list = ctx.read_requests.data();
        size = ctx.read_requests.size();
    }
    int64_t v = 0;
    return n.formula_ops.evaluate_int_to({values, count}, &v) ? Result::some(v) : Result::none();
}

}  // namespace

// A negative link index, as in an unresolved link, becomes a huge unsigned number and fails the
// bound, so it gives no entry. The null then falls through to resolve_int_linked, which returns no
// value.
Option<int64_t> resolve_nl_int_val(const NodeLink& link, ValueContext& ctx, AccessMode* access, bool poll,
                                   bool address_only) {
    // The reads that run most (a fixed register, an IntSwissKnife) are taken here, with the
    // same results as the general path, which handles everything else (and the too-deep links).
    const IndexEntry* e = ctx.index ? (static_cast<uint64_t>(link.index) < ctx.index_size ? ctx.index + link.index
                                                                                         : nullptr)
                                    : ctx.model.follow(link);
    // At the limit the general path takes over, because its LinkStep is what stops and reports the
    // chain. The shortcuts below do not raise the depth themselves: a fixed register follows no
    // further link.
    if (e && ctx.depth < kMaxLinkDepth) {
        if (e->kind == NodeKind::IntReg && !address_only) {
            const IntRegNode& n = *e->as<IntRegNode>();
            if (n.reg.fixed) return fixed_int_reg_read(n, ctx, access, poll);
        } else if (e->kind == NodeKind::IntSwissKnife) {
            const SwissKnifeNode& n = *e->as<SwissKnifeNode>();
            // Over fixed registers kept in the node, with room for the link to each (a node with a
            // register program has them).
            if (n.formula_reads_registers && ctx.depth + 1 < kMaxLinkDepth && ctx.read_slots) {
                // This form gets its own instance of the program runner, with length 4 and
                // swapping known to the compiler; other forms, mixed ones among them, are read
                // from each step at run time.
                if (n.register_form == kBigEndianWordForm) {
                    return run_int_program<HeldRegisterOperands<kBigEndianWordForm>>(n.register_program.data(), &n,
                                                                                     &ctx, access);
                }
                return run_int_program<HeldRegisterOperands<0>>(n.register_program.data(), &n, &ctx, access);
            }
            // The + 1 leaves room for the links to the variables. At depth kMaxLinkDepth - 1 the
            // swiss knife itself still fits but its variables do not, so the general path has to
            // refuse and report them.
            if (n.fixed_inline_count > 0 && ctx.depth + 1 < kMaxLinkDepth && ctx.read_slots) {
                return swiss_knife_fixed(n, ctx, access);
            }
        }
    }
    return resolve_int_linked(link, ctx, access, poll, address_only);
}

Option<double> resolve_nl_float_val(const NodeLink& link, ValueContext& ctx, AccessMode* access, bool poll) {
    using Result = Option<double>;
    LinkStep step(ctx, link);
    const IndexEntry* e = ctx.model.follow(link);
    if (!step || !e) return Result::none();
    switch (e->kind) {
        case NodeKind::Float: {
            const FloatNode& n = *e->as<FloatNode>();
            if (n.value_source == ValueSource::Literal) {
                set_access(access, AccessMode::RO);
                return Result::some(n.value);
            }
            return resolve_nl_float_val(n.p_value, ctx, access, poll);
        }
        case NodeKind::FloatReg: {
            const FloatRegNode& n = *e->as<FloatRegNode>();
            const Option<RegisterAccess> ra = get_register_access(n.reg, ctx, poll);
            if (!ra) return Result::none();
            set_access(access, n.reg.access_mode);
            // The register's bytes are taken as an integer first, so the length check and byte
            // swap are shared with the integer reads; the bit pattern then becomes the number,
            // 0x3F800000 giving 1.0.
            const Option<int64_t> bits = get_int_val_from_reg(ra.value, is_big_endian(n.endianess));
            if (!bits) return Result::none();
            if (ra.value.length == 4) {
                return Result::some(std::bit_cast<float>(static_cast<uint32_t>(bits.value)));
            }
            if (ra.value.length == 8) return Result::some(std::bit_cast<double>(bits.value));
            MIRN_LOG_ERROR("Unexpected length of float register (%d)", ra.value.length);
            return Result::none();
        }
        case NodeKind::Converter: return converter_read_real(*e->as<ConverterNode>(), ctx, access, poll);
        case NodeKind::SwissKnife:
            set_access(access, AccessMode::RO);
            return swiss_knife_real(*e->as<SwissKnifeNode>(), ctx);
        case NodeKind::Integer:
        case NodeKind::IntReg:
        case NodeKind::MaskedIntReg:
        case NodeKind::Boolean:
        case NodeKind::Enumeration:
        case NodeKind::IntConverter:
        case NodeKind::IntSwissKnife:
        case NodeKind::StructEntry: {
            // The same link is followed a second time by the integer read, so an integer node read
            // as a real one can take two steps of the link depth.
            const Option<int64_t> v = resolve_nl_int_val(link, ctx, access, poll, false);
            return v ? Result::some(static_cast<double>(v.value)) : Result::none();
        }
        default:
            MIRN_LOG_ERROR("Unhandled type to fetch float value from: %s (%s)", kind_name(*e), std::string(e->name).c_str());
            return Result::none();
    }
}

Option<std::string> resolve_nl_string_val(const NodeLink& link, ValueContext& ctx) {
    using Result = Option<std::string>;
    LinkStep step(ctx, link);
    const IndexEntry* e = ctx.model.follow(link);
    if (!step || !e) return Result::none();
    if (e->kind == NodeKind::String) {
        const StringNode& n = *e->as<StringNode>();
        if (n.value_source == ValueSource::Literal) return Result::some(n.value);
        return resolve_nl_string_val(n.p_value, ctx);
    }
    if (e->kind == NodeKind::StringReg) {
        const Option<RegisterAccess> ra = get_register_access(e->as<RegisterNode>()->reg, ctx, false);
        if (!ra || !ra.value.data || ra.value.length <= 0) return Result::none();
        const char* text = reinterpret_cast<const char*>(ra.value.data);
        // The last byte is kept for the terminator: a 16-byte register gives at most 15
        // characters, even when the camera fills all 16. The text is copied out of the request, so
        // it outlasts the next answer.
        const size_t most = static_cast<size_t>(ra.value.length - 1);
        return Result::some(std::string(text, strnlen(text, most)));
    }
    MIRN_LOG_ERROR("Unhandled type to fetch string value from: %s (%s)", kind_name(*e), std::string(e->name).c_str());
    return Result::none();
}

Option<RegisterAccess> resolve_nl_register(const NodeLink& link, ValueContext& ctx, AccessMode* access, bool poll) {
    using Result = Option<RegisterAccess>;
    LinkStep step(ctx, link);
    const IndexEntry* e = ctx.model.follow(link);
    if (!step || !e) return Result::none();
    switch (e->kind) {
        case NodeKind::IntReg: {
            const IntRegNode& n = *e->as<IntRegNode>();
            set_access(access, n.reg.access_mode);
            return get_register_access(n.reg, ctx, poll);
        }
        case NodeKind::MaskedIntReg: {
            const MaskedIntRegNode& n = *e->as<MaskedIntRegNode>();
            set_access(access, n.access_mode);
            return masked_register_access(n, ctx, poll);
        }
        case NodeKind::IntConverter: {
            const ConverterNode& n = *e->as<ConverterNode>();
            const Option<int64_t> address = converter_read_int(n, ctx, nullptr, poll, true);
            Result ra = Result::none();
            // The converter supplies the address, its target the length and bytes; the access
            // returned is the target's with the address replaced.
            if (address) ra = resolve_nl_register(n.p_value, ctx, access, poll);
            if (!address || !ra) {
                MIRN_LOG_ERROR("Failed to resolve int converter from reg: %s (%s)", kind_name(*e), std::string(e->name).c_str());
                return Result::none();
            }
            ra.value.address = address.value;
            return ra;
        }
        default:
            MIRN_LOG_ERROR("Unhandled type to fetch register value from: %s (%s)", kind_name(*e), std::string(e->name).c_str());
            return Result::none();
    }
}

bool write_int_val(int64_t value, const IntegerNode& node, ValueContext& ctx) {
    if (node.value_source == ValueSource::Literal) {
        MIRN_LOG_ERROR("Error: Attempt to write to read only integer (%s)", node.base.name.c_str());
        return false;
    }
    return write_nl_int_val(value, node.p_value, ctx);
}

bool write_float_val(double value, const FloatNode& node, ValueContext& ctx) {
    if (node.value_source == ValueSource::Literal) {
        MIRN_LOG_ERROR("Attempt to write float to fixed value");
        return false;
    }
    return write_nl_float_val(value, node.p_value, ctx);
}

bool write_nl_int_val(int64_t value, const NodeLink& link, ValueContext& ctx) {
    LinkStep step(ctx, link);
    const IndexEntry* e = ctx.model.follow(link);
    if (!step || !e) return false;
    switch (e->kind) {
        case NodeKind::Integer: return write_int_val(value, *e->as<IntegerNode>(), ctx);
        case NodeKind::IntReg: {
            const IntRegNode& n = *e->as<IntRegNode>();
            // Refused before the address is worked out, so no request is added for it.
            if (n.reg.access_mode == AccessMode::RO) {
                MIRN_LOG_ERROR("Error: Attempt to write to read only register (%s)", n.base.name.c_str());
                return false;
            }
            // Also adds a read request when the register can be read and none covers it, so the
            // written value can be read back later. Missing bytes do not stop the write.
            const Option<RegisterAccess> ra = get_register_access(n.reg, ctx, false);
            if (!ra) return false;
            return write_int_val_to_reg(value, ra.value, is_big_endian(n.endianess), &ctx.read_requests,
                                        ctx.write_requests);
        }
        case NodeKind::IntConverter: return converter_write_int(value, *e->as<ConverterNode>(), ctx);
        case NodeKind::StructEntry: {
            const StructEntryNode& n = *e->as<StructEntryNode>();
            if (!n.owner) return false;
            const Option<RegisterAccess> ra = get_register_access(n.owner->reg, ctx, false);
            if (!ra) return false;
            return write_int_val_to_reg(place_bits(value, n.bits), ra.value, is_big_endian(n.owner->endianess),
                                        &ctx.read_requests, ctx.write_requests);
        }
        // The false returned here also steers converter_write_real, which then tries the
        // real-number write.
        default:
            MIRN_LOG_ERROR("Unhandled type to write int value to: %s (%s)", kind_name(*e), std::string(e->name).c_str());
            return false;
    }
}

bool write_nl_float_val(double value, const NodeLink& link, ValueContext& ctx) {
    LinkStep step(ctx, link);
    const IndexEntry* e = ctx.model.follow(link);
    if (!step || !e) return false;
    switch (e->kind) {
        case NodeKind::Float: return write_float_val(value, *e->as<FloatNode>(), ctx);
        case NodeKind::FloatReg: {
            const FloatRegNode& n = *e->as<FloatRegNode>();
            if (n.reg.access_mode == AccessMode::RO) {
                MIRN_LOG_ERROR("Error: Attempt to write to read only register (%s)", n.base.name.c_str());
                return false;
            }
            const Option<RegisterAccess> ra = get_register_access(n.reg, ctx, false);
            if (!ra) return false;
            return write_float_val_to_reg(value, ra.value, is_big_endian(n.endianess), &ctx.read_requests,
                                          ctx.write_requests);
        }
        case NodeKind::Converter: return converter_write_real(value, *e->as<ConverterNode>(), ctx);
        // IntReg ends here as well: converter_write_int gets false and writes the integer instead.
        default:
            MIRN_LOG_ERROR("Unhandled type to write float value to: %s (%s)", kind_name(*e), std::string(e->name).c_str());
            return false;
    }
}

namespace {

// The low `length` bytes (4 or 8) of the value in host (little-endian) order, swapped for a
// big-endian register.
std::vector<uint8_t> register_bytes(uint64_t v, int32_t length, bool swap) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (length == 4) {
        // Keeps the low 32 bits: 4294967297 is written as 1 and -1 as FF FF FF FF. With swap, 256
        // becomes the bytes 00 00 01 00.
        uint32_t v32 = static_cast<uint32_t>(v);
        if (swap) v32 = __builtin_bswap32(v32);
        std::memcpy(bytes.data(), &v32, 4);
    } else {
        // Any length but 4 takes this 8-byte branch, so callers must check for 4 or 8 first; with
        // a shorter buffer the copy would run over its end.
        if (swap) v = __builtin_bswap64(v);
        std::memcpy(bytes.data(), &v, 8);
    }
    return bytes;
}

}  // namespace

bool write_int_val_to_reg(int64_t value, const RegisterAccess& reg, bool swap, std::vector<ReadRequest>* read_requests,
                          std::vector<WriteRequest>& write_requests) {
    if (reg.length != 4 && reg.length != 8) {
        MIRN_LOG_ERROR("Unexpected integer length (%d)", reg.length);
        return false;
    }
    return queue_register_write(register_bytes(static_cast<uint64_t>(value), reg.length, swap), reg, false,
                                read_requests, write_requests);
}

bool write_float_val_to_reg(double value, const RegisterAccess& reg, bool swap,
                            std::vector<ReadRequest>* read_requests, std::vector<WriteRequest>& write_requests) {
    uint64_t bits = 0;
    if (reg.length == 4) {
        float single = 0.0f;
        // A number beyond the single range is refused; nothing is queued in its place.
        if (!GENICAM_TRY_CAST(float, value, &single)) return false;
        bits = std::bit_cast<uint32_t>(single);
    } else if (reg.length == 8) {
        bits = std::bit_cast<uint64_t>(value);
    } else {
        MIRN_LOG_ERROR("Unexpected float length (%d)", reg.length);
        return false;
    }
    return queue_register_write(register_bytes(bits, reg.length, swap), reg, false, read_requests, write_requests);
}

bool queue_register_write(std::vector<uint8_t> bytes, const RegisterAccess& reg, bool force,
                          std::vector<ReadRequest>* read_requests, std::vector<WriteRequest>& write_requests) {
    return queue_register_write_at(time_now_s(), std::move(bytes), reg, force, read_requests, write_requests);
}

bool queue_register_write_at(double now_s, std::vector<uint8_t> bytes, const RegisterAccess& reg, bool force,
                             std::vector<ReadRequest>* read_requests, std::vector<WriteRequest>& write_requests) {
    if (bytes.empty()) {
        MIRN_LOG_ERROR("Nothing to write to register 0x%llx", static_cast<unsigned long long>(reg.address));
        return false;
    }
    uint64_t address = 0;
    if (!GENICAM_TRY_CAST(uint64_t, reg.address, &address)) return false;
    bool found = false;
    // A new value replaces the earlier one in the request for its address, so the list does not
    // grow with repeated writes. The match is on the start address alone; a request that overlaps
    // from another address is left as it is.
    for (WriteRequest& w : write_requests) {
        if (w.address != address) continue;
        found = true;
        if (w.data != bytes) {
            w.data = bytes;
            // A stamp ahead of acked_stamp marks a value that still has to be acknowledged.
            ++w.stamp;
        } else if (force) {
            ++w.stamp;
        }
        // Orders an unchanged value again once its acknowledgement is older than half a second:
        // acknowledged at 10.0, a call at 10.4 changes nothing and one at 10.6 raises the stamp.
        // The equality keeps a value still awaiting its acknowledgement from being raised again.
        if (now_s - w.ack_time > kResendAfterS && w.stamp == w.acked_stamp) ++w.stamp;
    }
    // Asks for the register to be read back, so that the cached bytes follow the write. A request
    // already waiting for data, or with data no older than half a second, is left alone; a later
    // write call can catch it. A null list skips this.
    if (read_requests) {
        const uint64_t end = address + static_cast<uint64_t>(reg.length < 0 ? 0 : reg.length);
        for (ReadRequest& r : *read_requests) {
            if (r.length < 0 || r.address > address || end > r.address + static_cast<uint64_t>(r.length)) continue;
            if (now_s - r.data_time > kResendAfterS && r.wanted_stamp == r.data_stamp) ++r.wanted_stamp;
        }
    }
    if (!found) {
        // The bytes are moved here and not earlier, because the loop above still compares them
        // with the requests it meets.
        WriteRequest w;
        w.address = address;
        w.data = std::move(bytes);
        write_requests.push_back(std::move(w));
    }
    // True means that the list holds the value, not that the camera has accepted it.
    return true;
}

}  // namespace Mirn::genicam
