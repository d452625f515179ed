/*
 * Rebuilds a thread's callers from the registers saved in a minidump and the stack bytes it holds.
 * A Walker first turns the maps text into executable ranges, then grows a list of frames, each
 * step working from the registers of the last one. cfi_step is asked first and fallback_step
 * second, while walk decides whether the caller they give is acceptable. ModuleFiles is the state
 * shared between steps, and between walks given the same object: it keeps each opened module file,
 * matched by build-id, for both the unwind tables and the check for call instructions. Its indexes
 * are those of dump.modules, so it must be built from the dump being walked.
 */
#include "crash_handler_server/stack_walker.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwelf.h>
#include <fcntl.h>
#include <gelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

namespace Mirn::CrashServer {

namespace {

// return_address also refuses stack words below this, so zeros and small integers never count as
// candidates.
constexpr uint64_t kLowestCode = 4096;  // an instruction address below this ends the walk
// Counts operations executed, not their positions: DW_OP_skip and DW_OP_bra can jump backwards,
// and a loop in a damaged table would otherwise never end.
constexpr size_t kMaxExpressionSteps = 256;
constexpr size_t kMaxExpressionStack = 64;
// Registers a callee must give back unchanged (System V amd64): what a caller's frame still knows
// after a call. The others are the callee's to use.
constexpr size_t kCalleeSaved[] = {3 /* rbx */, 6 /* rbp */, 12, 13, 14, 15};

// Half-open: `start` belongs to the range, `end` does not.
struct Range {
    uint64_t start, end;
};

}  // namespace

// Owns the three handles of one module file. code() drops a half-filled object on its early
// returns, so each handle has an empty value that the destructor recognises.
struct ModuleFiles::Code {
    int fd = -1;
    Elf* elf = nullptr;
    Dwarf_CFI* cfi = nullptr;
    // Turns a run-time address into an ELF address: address - module base + vaddrAtBase. With base
    // 0x7f0000000000 and vaddrAtBase 0x400000, 0x7f0000001234 becomes 0x401234.
    uint64_t vaddrAtBase = 0;  // the ELF address of the file's first byte as loaded
    struct Load {
        uint64_t vaddr, fileSize, offset;
    };
    std::vector<Load> loads;

    // Reverse order of creation: the CFI handle reads through the Elf, and the Elf through the
    // descriptor.
    ~Code() {
        if (cfi) dwarf_cfi_end(cfi);
        if (elf) elf_end(elf);
        if (fd >= 0) ::close(fd);
    }

    // Bytes of the file at ELF address `vaddr - size` .. `vaddr`; false when no segment holds them.
    bool bytes_before(uint64_t vaddr, uint8_t* out, size_t size) const {
        // `vaddr` may equal the end of a segment, since the wanted bytes lie before it. For a
        // segment at vaddr 0x2000 and file offset 0x1000, 7 bytes before 0x2010 start at offset
        // 0x1000 + 0x9 = 0x1009. Bytes that straddle two segments are not found.
        for (const Load& l : loads) {
            if (vaddr < l.vaddr + size || vaddr > l.vaddr + l.fileSize) continue;
            const uint64_t offset = l.offset + (vaddr - size - l.vaddr);
            return ::pread(fd, out, size, off_t(offset)) == ssize_t(size);
        }
        return false;
    }
};

// Keeps a reference, so the dump must outlive this object. Both vectors get their final size here
// and are never resized.
ModuleFiles::ModuleFiles(const ParsedMinidump& dump) : dump_(dump), codes_(dump.modules.size()), tried_(dump.modules.size())
{
    // libelf wants elf_version called before its other functions; the static flag makes that
    // happen once per process, however many dumps are analysed.
    static std::once_flag elfVersion;
    std::call_once(elfVersion, [] { elf_version(EV_CURRENT); });
}

// Defined here because destroying the unique_ptr<Code> elements needs the complete type, which the
// header only declares.
ModuleFiles::~ModuleFiles() = default;

// The result stays owned by this object and valid until it is destroyed. A null result is normal;
// the walk then does without the file.
ModuleFiles::Code* ModuleFiles::code(size_t index)
{
    if (index >= codes_.size()) return nullptr;
    if (tried_[index]) return codes_[index].get();
    // Set before the checks, so a failure is remembered too: a later call for the same module
    // returns null without touching the disk again.
    tried_[index] = true;
    const DumpModule& module = dump_.modules[index];
    // Without a recorded build-id the file could not be matched to the dump, and a relative name
    // would be looked up in this process's working directory.
    if (module.buildId.empty() || module.name.empty() || module.name[0] != '/') return nullptr;
    auto code = std::make_unique<Code>();
    // Non-blocking: a name in a damaged dump may point at a FIFO.
    code->fd = ::open(module.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st{};
    // fstat asks about the descriptor already open, not the name, so the answer holds for the file
    // that is read below.
    if (code->fd < 0 || ::fstat(code->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    code->elf = elf_begin(code->fd, ELF_C_READ_MMAP, nullptr);
    // Archives and 32-bit objects stop here; the address arithmetic and register numbers that
    // follow are those of amd64.
    if (code->elf == nullptr || elf_kind(code->elf) != ELF_K_ELF || gelf_getclass(code->elf) != ELFCLASS64) return nullptr;
    const void* id = nullptr;
    const ssize_t idSize = dwelf_elf_gnu_build_id(code->elf, &id);
    // The sizes are compared first, so that memcmp never reads past the shorter id.
    if (idSize <= 0 || size_t(idSize) != module.buildId.size() ||
        std::memcmp(id, module.buildId.data(), module.buildId.size()) != 0) {
        return nullptr;  // another build than the one that ran: its tables would mislead
    }
    size_t phnum = 0;
    if (elf_getphdrnum(code->elf, &phnum) != 0) return nullptr;
    bool first = true;
    for (size_t i = 0; i < phnum; ++i) {
        GElf_Phdr ph{};
        if (gelf_getphdr(code->elf, int(i), &ph) == nullptr || ph.p_type != PT_LOAD) continue;
        // Taken from the first PT_LOAD even when the size check below drops that segment. A first
        // segment at vaddr 0x400000 and offset 0 gives 0x400000; a position-independent file
        // usually gives 0.
        if (first) code->vaddrAtBase = ph.p_vaddr - ph.p_offset;
        first = false;
        // Uses the size in the file, not in memory: zero-filled data has no bytes to read. A
        // segment reaching past the end of a truncated file is left out, so bytes_before finds
        // nothing there.
        if (ph.p_offset + ph.p_filesz <= uint64_t(st.st_size)) code->loads.push_back({ph.p_vaddr, ph.p_filesz, ph.p_offset});
    }
    // May be null when the file has no usable tables. The Code is kept all the same, because
    // bytes_before needs only the segments.
    code->cfi = dwarf_getcfi_elf(code->elf);
    codes_[index] = std::move(code);
    return codes_[index].get();
}

std::optional<size_t> module_at(const ParsedMinidump& dump, uint64_t address)
{
    // The first match wins. Comparing the distance from the base, rather than base + size, cannot
    // overflow, and a module of size 0 never matches.
    for (size_t i = 0; i < dump.modules.size(); ++i) {
        const DumpModule& m = dump.modules[i];
        if (address >= m.base && address - m.base < m.size) return i;
    }
    return std::nullopt;
}

namespace {

// Lives for one walk and keeps references to its arguments. The step methods are const, yet they
// can open files through files_.
class Walker {
public:
    Walker(const ParsedMinidump& dump, ModuleFiles& files, const WalkLimits& limits)
        : dump_(dump), files_(files), limits_(limits)
    {
        collect_executable_ranges();
    }

    std::vector<StackFrame> walk(const Minidump::ContextAmd64& c)
    {
        std::vector<StackFrame> frames;
        StackFrame first;
        RegisterSet& r = first.registers;
        // In the order of the DWARF register numbers for amd64 (rdx is 1, rcx is 2, rbx is 3, rbp
        // is 6, rsp is 7), so a number from libdw indexes `values` directly. Sorting them
        // otherwise would make each rule read the wrong register.
        r.values = {c.rax, c.rdx, c.rcx, c.rbx, c.rsi, c.rdi, c.rbp, c.rsp, c.r8,
                    c.r9, c.r10, c.r11, c.r12, c.r13, c.r14, c.r15, c.rip};
        r.allValid = true;
        r.validMask = (1u << RegisterSet::kCount) - 1;
        first.trust = FrameTrust::Context;
        // Must be set before describe, which finds the module by it.
        first.instruction = c.rip;
        frames.push_back(describe(std::move(first)));
        bool exact = true;  // the context's instruction is where the thread stood, not a return address
        // The context frame is already in the list, so even a limit of 0 returns one frame. The
        // deadline is looked at only between steps; a step under way is finished.
        while (frames.size() < limits_.maxFrames && std::chrono::steady_clock::now() < limits_.deadline) {
            StackFrame caller;
            bool callerExact = false;
            // Points into `frames`, so it must not be used after the push_back below, which may
            // move the elements.
            const StackFrame& callee = frames.back();
            const Step cfi = cfi_step(callee, exact, caller, callerExact);
            // The tables are believed when they name the outermost frame: trying the other methods
            // here could add stale frames beyond the thread's start.
            if (cfi == Step::End) break;
            // A return address outside the code is a misreading (a register the tables trusted
            // held something else): the other methods get their turn.
            if (cfi == Step::Found && !executable(caller.registers.values[RegisterSet::kRip])) {
                // Starts afresh because the rejected step has filled in registers such as rbx,
                // which the fallback would not overwrite.
                caller = StackFrame{};
                callerExact = false;
                if (!fallback_step(callee, frames.size() == 1, caller)) break;
            } else if (cfi == Step::None && !fallback_step(callee, frames.size() == 1, caller)) {
                break;
            }
            const uint64_t rip = caller.registers.values[RegisterSet::kRip];
            if (rip < kLowestCode) break;
            // Up the stack, always: a caller below its callee is a misreading, and an unchanged
            // stack pointer would go round for ever. The interrupted state under a signal frame is
            // the one exception: it may lie anywhere.
            const uint64_t rsp = caller.registers.values[RegisterSet::kRsp];
            const uint64_t calleeRsp = callee.registers.values[RegisterSet::kRsp];
            // With the callee's rsp at 0x7ffe1000, a caller at 0x7ffe1000 or lower ends the walk
            // and one at 0x7ffe1008 is accepted. This also bounds the walk, since rsp can only
            // grow between ordinary frames.
            if (!callerExact && rsp <= calleeRsp) break;
            // A handler may run on an alternate stack, so the interrupted rsp can be lower. Only a
            // state with the same rsp and rip is refused, as it would repeat the step.
            if (callerExact && rsp == calleeRsp && rip == callee.registers.values[RegisterSet::kRip]) break;
            // A return address is one past the call, and may already belong to the next function
            // when the call is the last instruction. A 5-byte call at 0x1000 returns to 0x1005;
            // 0x1004 still lies inside it. The registers keep the unchanged rip.
            caller.instruction = callerExact ? rip : rip - 1;
            frames.push_back(describe(std::move(caller)));
            exact = callerExact;
        }
        return frames;
    }

private:
    // None lets the other methods try, Found means that `caller` is filled in, and End stops the
    // walk without a fallback.
    enum class Step { None, Found, End };

    // In "00400000-00452000 r-xp ..." the dash is at 8 and the blank at 17, so the x flag is at 17
    // + 3 = 20. Lines of another shape are skipped.
    void collect_executable_ranges()
    {
        std::string_view text = dump_.mapsText;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            const size_t dash = line.find('-');
            const size_t blank = line.find(' ');
            if (dash == std::string_view::npos || blank == std::string_view::npos || dash > blank ||
                blank + 3 >= line.size()) {
                continue;
            }
            if (line[blank + 3] != 'x') continue;
            // Copied into strings because strtoull needs a terminating zero, which a string_view
            // into the larger text lacks.
            const std::string start(line.substr(0, dash)), stop(line.substr(dash + 1, blank - dash - 1));
            char* e1 = nullptr;
            char* e2 = nullptr;
            const uint64_t a = std::strtoull(start.c_str(), &e1, 16), b = std::strtoull(stop.c_str(), &e2, 16);
            // Both numbers must be used up to their last character, so a half-readable address is
            // dropped, as is an empty or reversed range.
            if (*e1 == 0 && *e2 == 0 && b > a) exec_.push_back({a, b});
        }
        // Also reached when there is maps text but no line of it gave an executable range. Whole
        // modules then count, data included, so the check is coarser.
        if (exec_.empty()) {
            // Without the maps: the modules stand for the code.
            for (const DumpModule& m : dump_.modules)
                if (m.size != 0 && m.base + m.size > m.base) exec_.push_back({m.base, m.base + m.size});
        }
    }

    bool executable(uint64_t address) const
    {
        for (const Range& r : exec_)
            if (address >= r.start && address < r.end) return true;
        return false;
    }

    // Nothing when the dump does not hold the eight bytes. memcpy is used because the bytes need
    // not be aligned in the buffer.
    std::optional<uint64_t> read_word(uint64_t address) const
    {
        const std::span<const uint8_t> bytes = dump_.memory_at(address, 8);
        if (bytes.empty()) return std::nullopt;
        uint64_t value = 0;
        std::memcpy(&value, bytes.data(), 8);
        return value;
    }

    // Looks up `instruction`, not rip, so a call at the very end of a module is still placed in
    // it. Unloaded modules are considered only when no loaded one matches.
    StackFrame describe(StackFrame frame) const
    {
        if (const std::optional<size_t> m = module_at(dump_, frame.instruction)) {
            const DumpModule& module = dump_.modules[*m];
            frame.module = ModuleRef{module.name, module.base, module.size};
            return frame;
        }
        // Grouped by name, as one library may have been loaded at several addresses. Bases 0x1000
        // and 0x1800 with instruction 0x1900 give offsets 0x900 and 0x100, stored as 0x100, 0x900.
        std::map<std::string, std::vector<uint64_t>> unloaded;
        for (const DumpModule& u : dump_.unloadedModules) {
            if (frame.instruction >= u.base && frame.instruction - u.base < u.size)
                unloaded[u.name].push_back(frame.instruction - u.base);
        }
        for (auto& [name, offsets] : unloaded) {
            // Sorted first because std::unique removes only neighbouring duplicates.
            std::sort(offsets.begin(), offsets.end());
            offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
            frame.unloaded.push_back({name, std::move(offsets)});
        }
        return frame;
    }

    // One DWARF expression of the call-frame information on the callee's registers (and, when
    // known, the CFA). False when it uses what is not known or reaches outside the dump.
    bool evaluate(const Dwarf_Op* ops, size_t count, const RegisterSet& regs, std::optional<uint64_t> cfa,
                  uint64_t& result, bool& isValue) const
    {
        // When `isValue` stays false, the result is an address: for a register rule the place
        // where the value was saved, for the CFA the CFA itself.
        std::vector<uint64_t> stack;
        isValue = false;
        // Frames past the first know only part of their registers. Refusing an unknown one makes
        // the whole expression fail instead of computing with a leftover value.
        auto reg = [&](uint64_t n, uint64_t& out) {
            if (n >= RegisterSet::kCount || !regs.valid(size_t(n))) return false;
            out = regs.values[size_t(n)];
            return true;
        };
        auto pop = [&](uint64_t& out) {
            if (stack.empty()) return false;
            out = stack.back();
            stack.pop_back();
            return true;
        };
        size_t steps = 0;
        for (size_t i = 0; i < count; ++i) {
            if (++steps > kMaxExpressionSteps || stack.size() > kMaxExpressionStack) return false;
            const Dwarf_Op& op = ops[i];
            const uint8_t atom = op.atom;
            uint64_t a = 0, b = 0;
            if (atom >= DW_OP_lit0 && atom <= DW_OP_lit31) {
                stack.push_back(atom - DW_OP_lit0);
            } else if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31) {
                if (!reg(atom - DW_OP_breg0, a)) return false;
                // A negative offset comes sign-extended to 64 bits, so the unsigned sum wraps to
                // the right address: rbp + 0xfffffffffffffff0 is rbp - 16.
                stack.push_back(a + op.number);
            } else if (atom >= DW_OP_reg0 && atom <= DW_OP_reg31) {
                // The value is in that register (only as the whole expression).
                if (count != 1 || !reg(atom - DW_OP_reg0, result)) return false;
                isValue = true;
                return true;
            } else {
                switch (atom) {
                case DW_OP_regx:
                    if (count != 1 || !reg(op.number, result)) return false;
                    isValue = true;
                    return true;
                case DW_OP_bregx:
                    if (!reg(op.number, a)) return false;
                    stack.push_back(a + op.number2);
                    break;
                case DW_OP_call_frame_cfa:
                    // Not set while the CFA itself is being computed, so its expression cannot
                    // refer to its own result.
                    if (!cfa) return false;
                    stack.push_back(*cfa);
                    break;
                case DW_OP_addr:
                case DW_OP_const1u:
                case DW_OP_const1s:
                case DW_OP_const2u:
                case DW_OP_const2s:
                case DW_OP_const4u:
                case DW_OP_const4s:
                case DW_OP_const8u:
                case DW_OP_const8s:
                case DW_OP_constu:
                case DW_OP_consts:
                    // One case serves all widths, because libdw has already widened the operand,
                    // with its sign for the signed forms.
                    stack.push_back(op.number);
                    break;
                case DW_OP_plus_uconst:
                    if (!pop(a)) return false;
                    stack.push_back(a + op.number);
                    break;
                case DW_OP_dup:
                    if (stack.empty()) return false;
                    stack.push_back(stack.back());
                    break;
                case DW_OP_drop:
                    if (!pop(a)) return false;
                    break;
                case DW_OP_over:
                    if (stack.size() < 2) return false;
                    stack.push_back(stack[stack.size() - 2]);
                    break;
                case DW_OP_pick:
                    if (op.number >= stack.size()) return false;
                    // Counts from the top: on 7 8 9, with 9 on top, pick 0 gives 9 and pick 2
                    // gives 7.
                    stack.push_back(stack[stack.size() - 1 - size_t(op.number)]);
                    break;
                case DW_OP_swap:
                    if (stack.size() < 2) return false;
                    std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
                    break;
                case DW_OP_rot:
                    if (stack.size() < 3) return false;
                    // Moves the top entry below the next two: 1 2 3, with 3 on top, becomes 3 1 2.
                    std::rotate(stack.end() - 3, stack.end() - 1, stack.end());
                    break;
                case DW_OP_deref: {
                    if (!pop(a)) return false;
                    const std::optional<uint64_t> word = read_word(a);
                    if (!word) return false;
                    stack.push_back(*word);
                    break;
                }
                case DW_OP_deref_size: {
                    // More than 8 bytes would overrun `value`. Shorter reads are zero-extended:
                    // the bytes 34 12 give 0x1234.
                    if (!pop(a) || op.number == 0 || op.number > 8) return false;
                    const std::span<const uint8_t> bytes = dump_.memory_at(a, size_t(op.number));
                    if (bytes.empty()) return false;
                    uint64_t value = 0;
                    std::memcpy(&value, bytes.data(), bytes.size());
                    stack.push_back(value);
                    break;
                }
                case DW_OP_abs:
                case DW_OP_neg:
                case DW_OP_not:
                    if (!pop(a)) return false;
                    stack.push_back(atom == DW_OP_neg   ? uint64_t(-int64_t(a))
                                    : atom == DW_OP_not ? ~a
                                                        : uint64_t(int64_t(a) < 0 ? -int64_t(a) : int64_t(a)));
                    break;
                case DW_OP_plus:
                case DW_OP_minus:
                case DW_OP_mul:
                case DW_OP_and:
                case DW_OP_or:
                case DW_OP_xor:
                case DW_OP_shl:
                case DW_OP_shr:
                case DW_OP_shra:
                case DW_OP_lt:
                case DW_OP_gt:
                case DW_OP_le:
                case DW_OP_ge:
                case DW_OP_eq:
                case DW_OP_ne: {
                    // The right operand is on top and comes off first: pushing 10, then 3, then
                    // DW_OP_minus gives 7.
                    if (!pop(b) || !pop(a)) return false;
                    // DWARF compares as signed numbers, so a word of all ones is less than 0.
                    const int64_t sa = int64_t(a), sb = int64_t(b);
                    uint64_t v = 0;
                    switch (atom) {
                    case DW_OP_plus: v = a + b; break;
                    case DW_OP_minus: v = a - b; break;
                    case DW_OP_mul: v = a * b; break;
                    case DW_OP_and: v = a & b; break;
                    case DW_OP_or: v = a | b; break;
                    case DW_OP_xor: v = a ^ b; break;
                    // C++ leaves a shift by 64 or more undefined, hence the explicit results: 0
                    // here, and copies of the sign bit for DW_OP_shra.
                    case DW_OP_shl: v = b >= 64 ? 0 : a << b; break;
                    case DW_OP_shr: v = b >= 64 ? 0 : a >> b; break;
                    case DW_OP_shra: v = uint64_t(b >= 64 ? (sa < 0 ? -1 : 0) : sa >> b); break;
                    case DW_OP_lt: v = sa < sb; break;
                    case DW_OP_gt: v = sa > sb; break;
                    case DW_OP_le: v = sa <= sb; break;
                    case DW_OP_ge: v = sa >= sb; break;
                    case DW_OP_eq: v = sa == sb; break;
                    default: v = sa != sb; break;
                    }
                    stack.push_back(v);
                    break;
                }
                case DW_OP_skip:
                case DW_OP_bra: {
                    if (atom == DW_OP_bra) {
                        if (!pop(a)) return false;
                        // Leaves only the switch: the branch is not taken and the loop goes on
                        // with the next operation.
                        if (a == 0) break;
                    }
                    // The operand counts bytes from the end of this 3-byte operation.
                    const uint64_t target = op.offset + 3 + uint64_t(int64_t(int16_t(op.number)));
                    // libdw delivers the operand as an unsigned 16-bit number, hence the cast
                    // above: 0xfffb at offset 10 means -5, so the target is 10 + 3 - 5 = 8. It
                    // must be the start of an operation; a jump into the middle of one matches
                    // none.
                    size_t next = count;
                    for (size_t j = 0; j < count; ++j)
                        if (ops[j].offset == target) next = j;
                    if (next == count) {
                        if (target != ops[count - 1].offset + 1) return false;  // only a jump to the end
                    }
                    // For a jump to operation 0 the unsigned index wraps round and ++i brings it
                    // back to 0.
                    i = next - 1;  // the loop's ++i lands on it
                    break;
                }
                case DW_OP_nop:
                    break;
                case DW_OP_stack_value:
                    if (i + 1 != count) return false;
                    isValue = true;
                    break;
                default:
                    return false;
                }
            }
        }
        // Fails on an empty stack, so an expression that leaves nothing behind gives no result.
        return pop(result);
    }

    // Finds the table row for the callee's pc, computes the CFA from the callee's registers, and
    // then recovers the caller's registers relative to it. `caller` is written only once the
    // return address is known, so None leaves it untouched for the fallback.
    Step cfi_step(const StackFrame& callee, bool exact, StackFrame& caller, bool& callerExact) const
    {
        const RegisterSet& regs = callee.registers;
        const uint64_t pc = regs.values[RegisterSet::kRip];
        // For a return address the row wanted is that of the call, one byte back. For an exact pc,
        // going back from the first instruction of a function would pick the function before it.
        const uint64_t lookup = exact ? pc : pc - 1;
        const std::optional<size_t> m = module_at(dump_, lookup);
        if (!m) return Step::None;
        ModuleFiles::Code* code = files_.code(*m);
        if (code == nullptr || code->cfi == nullptr) return Step::None;
        Dwarf_Frame* raw = nullptr;
        if (dwarf_cfi_addrframe(code->cfi, lookup - dump_.modules[*m].base + code->vaddrAtBase, &raw) != 0 || !raw)
            return Step::None;
        // libdw hands over an allocated frame that the caller must free. The operations fetched
        // below may point into it, so it has to live until the last recover call.
        std::unique_ptr<Dwarf_Frame, void (*)(void*)> frame(raw, &std::free);
        bool signal = false;
        const int ra = dwarf_frame_info(frame.get(), nullptr, nullptr, &signal);
        // `ra` is the number of the column holding the return address; it is used as a register
        // number below and must fit the set.
        if (ra < 0 || size_t(ra) >= RegisterSet::kCount) return Step::None;
        Dwarf_Op* cfaOps = nullptr;
        size_t cfaCount = 0;
        if (dwarf_frame_cfa(frame.get(), &cfaOps, &cfaCount) != 0 || cfaCount == 0) return Step::None;
        uint64_t cfa = 0;
        bool cfaIsValue = false;
        if (!evaluate(cfaOps, cfaCount, regs, std::nullopt, cfa, cfaIsValue)) return Step::None;

        // Where the caller's register `n` is, by the rules of this frame.
        enum class Rule { Known, SameValue, Undefined, Unreadable };
        // Reads only the callee's registers and the dump, so the order of recovery does not matter
        // and a value already recovered never feeds into another rule.
        auto recover = [&](size_t n, uint64_t& value) {
            Dwarf_Op mem[3];
            Dwarf_Op* ops = nullptr;
            size_t count = 0;
            if (dwarf_frame_register(frame.get(), int(n), mem, &ops, &count) != 0) return Rule::Unreadable;
            // libdw reports both cases with no operations: a null `ops` means that the register
            // still holds the caller's value, a non-null one that the value is lost.
            if (count == 0) return ops == nullptr ? Rule::SameValue : Rule::Undefined;
            uint64_t result = 0;
            bool isValue = false;
            if (!evaluate(ops, count, regs, cfa, result, isValue)) return Rule::Unreadable;
            if (isValue) {
                value = result;
                return Rule::Known;
            }
            // The usual case: a register saved at CFA - 16 yields that address, and the word there
            // is the caller's value.
            const std::optional<uint64_t> word = read_word(result);
            if (!word) return Rule::Unreadable;
            value = *word;
            return Rule::Known;
        };

        uint64_t rip = 0;
        const Rule ripRule = recover(size_t(ra), rip);
        if (ripRule == Rule::Undefined) return Step::End;  // the outermost frame
        // A return address that cannot be read says nothing about the end of the stack, so the
        // other methods may still find the caller.
        if (ripRule != Rule::Known) return Step::None;
        RegisterSet& out = caller.registers;
        out.cpu = CpuKind::Amd64;
        out.set(RegisterSet::kRip, rip);
        // On amd64 the CFA is the stack pointer before the call pushed the return address. On
        // entry with rsp 0x7ffe0ff8 it is 0x7ffe1000, the caller's rsp after the return.
        out.set(RegisterSet::kRsp, cfa);
        for (size_t n : kCalleeSaved) {
            uint64_t value = 0;
            const Rule rule = recover(n, value);
            // A register that cannot be recovered stays unset, and a later rule that needs it
            // fails rather than using the callee's value.
            if (rule == Rule::Known) out.set(n, value);
            else if (rule == Rule::SameValue && regs.valid(n)) out.set(n, regs.values[n]);
        }
        if (signal) {
            // The frame of a signal handler's return: its caller is the interrupted state,
            // every register of which the frame's rules restore.
            for (size_t n = 0; n < RegisterSet::kCount; ++n) {
                // Includes rsp, which replaces the CFA set above: the interrupted stack pointer is
                // one of the saved registers. rip was recovered already.
                uint64_t value = 0;
                if (n != RegisterSet::kRip && recover(n, value) == Rule::Known) out.set(n, value);
            }
        }
        caller.trust = FrameTrust::CallFrameInfo;
        // The interrupted rip is the instruction where the thread stood, so the next lookup must
        // not subtract 1.
        callerExact = signal;
        return Step::Found;
    }

    // Relies on the layout left by push rbp; mov rbp, rsp: the saved rbp at rbp, the return
    // address at rbp + 8, the caller's rsp at rbp + 16. With rbp 0x7ffe1000 these are 0x7ffe1000,
    // 0x7ffe1008 and 0x7ffe1010. `caller` is written only after all checks pass.
    bool frame_pointer_step(const StackFrame& callee, StackFrame& caller) const
    {
        const RegisterSet& regs = callee.registers;
        if (!regs.valid(RegisterSet::kRbp) || !regs.valid(RegisterSet::kRsp)) return false;
        const uint64_t rbp = regs.values[RegisterSet::kRbp];
        // Code built without frame pointers uses rbp for other values; a misaligned one, one below
        // the live stack or one that would wrap is refused.
        if (rbp % 8 != 0 || rbp < regs.values[RegisterSet::kRsp] || rbp + 16 < rbp) return false;
        const std::optional<uint64_t> savedRbp = read_word(rbp), returnAddress = read_word(rbp + 8);
        if (!savedRbp || !returnAddress || !executable(*returnAddress)) return false;
        caller.registers.cpu = CpuKind::Amd64;
        caller.registers.set(RegisterSet::kRip, *returnAddress);
        caller.registers.set(RegisterSet::kRsp, rbp + 16);
        caller.registers.set(RegisterSet::kRbp, *savedRbp);
        caller.trust = FrameTrust::FramePointer;
        return true;
    }

    // The caller without call-frame information: by the frame pointer, else by the scan. For the
    // context frame both are tried: it may be a leaf that set up no frame (a wait in the C
    // library), whose rbp is still its caller's; the frame pointer then names the caller's
    // caller, and the return address into the caller lies below the one it names. A scan that
    // finds a return address there wins, and the caller keeps rbp, so that the frame pointer
    // chain goes on from it. (Where frame 0 did set up a frame, a stale address in its locals may
    // add one frame; the frame pointer chain then finds the true caller next, and none is lost.)
    bool fallback_step(const StackFrame& callee, bool contextFrame, StackFrame& caller) const
    {
        // For later frames the pointer chain goes first, as it skips stale return addresses among
        // the locals that a scan would pick up.
        if (!contextFrame) return frame_pointer_step(callee, caller) || scan_step(callee, caller);
        StackFrame byScan, byPointer;
        const bool scanned = scan_step(callee, byScan);
        const bool pointed = frame_pointer_step(callee, byPointer);
        const uint64_t scanRsp = byScan.registers.values[RegisterSet::kRsp];
        // With rsp 0x1000 and rbp 0x1040 the frame pointer gives the caller rsp 0x1050. A return
        // address at 0x1018 gives scanRsp 0x1020, which is nearer and wins. If the scan first hits
        // the one at rbp + 8, both give 0x1050, and the pointer result is taken because it also
        // restores the saved rbp.
        if (scanned && (!pointed || scanRsp < byPointer.registers.values[RegisterSet::kRsp])) {
            const RegisterSet& regs = callee.registers;
            // An rbp below the new stack pointer would belong to a frame already left, so it is
            // not passed on.
            if (regs.valid(RegisterSet::kRbp) && regs.values[RegisterSet::kRbp] >= scanRsp)
                byScan.registers.set(RegisterSet::kRbp, regs.values[RegisterSet::kRbp]);
            caller = std::move(byScan);
            return true;
        }
        if (!pointed) return false;
        caller = std::move(byPointer);
        return true;
    }

    // A word that may be a return address: into executable memory, and (where the module's file
    // is at hand) just after a call instruction.
    bool return_address(uint64_t value) const
    {
        if (value < kLowestCode || !executable(value)) return false;
        const std::optional<size_t> m = module_at(dump_, value);
        // Executable memory outside any module, such as generated code, has no file to check
        // against and is accepted as it is.
        if (!m) return true;
        ModuleFiles::Code* code = files_.code(*m);
        if (code == nullptr) return true;
        // Seven bytes is the longest form tested below: opcode, ModRM, SIB and a 32-bit
        // displacement.
        uint8_t b[7];
        // Unlike a file that is not available, a file without these bytes rejects the word.
        if (!code->bytes_before(value - dump_.modules[*m].base + code->vaddrAtBase, b, sizeof b)) return false;
        // b[6] is the byte just before the return address.
        auto callModrm = [](uint8_t modrm, int mod) { return (modrm >> 3 & 7) == 2 && (modrm >> 6) == mod; };
        // Each form is tested at the place its length puts the opcode: e8 and four bytes make
        // five, hence b[2]. Other bytes can match by chance, so this thins out candidates but
        // proves nothing.
        if (b[2] == 0xe8) return true;                                 // call rel32
        // In the ff group the middle field of ModRM must be 2 for a near call: ff d0 is call rax,
        // as 0xd0 is 11 010 000 in binary.
        if (b[5] == 0xff && callModrm(b[6], 3)) return true;           // call reg
        // With mod 0, a low field of 4 announces a SIB byte and 5 a rip-relative displacement;
        // both are longer and are tested further down.
        if (b[5] == 0xff && callModrm(b[6], 0) && (b[6] & 7) != 4 && (b[6] & 7) != 5) return true;  // call [reg]
        if (b[4] == 0xff && (callModrm(b[5], 1) && (b[5] & 7) != 4)) return true;                     // [reg+d8]
        if (b[4] == 0xff && callModrm(b[5], 0) && (b[5] & 7) == 4) return true;                       // [sib]
        if (b[3] == 0xff && callModrm(b[4], 1) && (b[4] & 7) == 4) return true;                       // [sib+d8]
        if (b[1] == 0xff && (b[2] == 0x15 || (callModrm(b[2], 2) && (b[2] & 7) != 4))) return true;  // [rip+d32], [reg+d32]
        if (b[0] == 0xff && callModrm(b[1], 2) && (b[1] & 7) == 4) return true;                       // [sib+d32]
        return false;
    }

    // Takes the first acceptable word going up from rsp. Only rip and rsp become known for the
    // caller, so tables that need another register fail for it.
    bool scan_step(const StackFrame& callee, StackFrame& caller) const
    {
        const RegisterSet& regs = callee.registers;
        if (!regs.valid(RegisterSet::kRsp)) return false;
        // The context frame's own return address may sit right at the stack pointer; a caller's
        // stack pointer already lies past the return address that led to it.
        const uint64_t start = regs.values[RegisterSet::kRsp];
        for (size_t i = 0; i < limits_.scanWords; ++i) {
            const uint64_t at = start + 8 * i;
            const std::optional<uint64_t> word = read_word(at);
            // A gap in the dumped memory ends the scan: words beyond it are not tried.
            if (!word) return false;
            if (!return_address(*word)) continue;
            caller.registers.cpu = CpuKind::Amd64;
            caller.registers.set(RegisterSet::kRip, *word);
            // Just past the return address, as the return leaves it: found at 0x1018, the caller's
            // rsp is 0x1020.
            caller.registers.set(RegisterSet::kRsp, at + 8);
            caller.trust = FrameTrust::Scan;
            return true;
        }
        return false;
    }

    const ParsedMinidump& dump_;
    ModuleFiles& files_;
    const WalkLimits& limits_;
    // Filled once by the constructor, in no required order; executable() tests the ranges one by
    // one.
    std::vector<Range> exec_;
};

}  // namespace

std::vector<StackFrame> walk_stack(const ParsedMinidump& dump, const Minidump::ContextAmd64& context, ModuleFiles& files,
                                   const WalkLimits& limits)
{
    // The Walker is a temporary, so the references it holds need to last only for this call.
    // Passing the same `files` for the next thread reuses the modules already opened.
    return Walker(dump, files, limits).walk(context);
}

}  // namespace Mirn::CrashServer
