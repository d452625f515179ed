/*
 * Renders an analysed dump as the plain text of a crash message. crash_message_text is the outer
 * step: it has write_report build the report in a fresh string, turns that down if it is not valid
 * UTF-8, and otherwise sets it between the introduction and the graphics and build lines.
 * write_report hands the crash to write_crash and each printed frame to write_frame_line and then
 * write_registers. The writers append to the caller's string and keep nothing between calls, so
 * the order of the calls is the order of the text.
 */
#include "crash_handler_server/stack_report.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "crash_handler_server/upload.h"
#include "utils/str.h"

namespace Mirn::CrashServer {
namespace {

std::string address_text(uint64_t value)
{
    // "0x", 16 digits and the closing zero take 19 characters, so no 64-bit value is cut short.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

std::string short_hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// The part of a path after its last '\' or '/'.
std::string file_name(const std::string& path)
{
    // Both separators count whatever system the dump names: "C:\a\b.dll" gives "b.dll" and
    // "/a/b.so" gives "b.so". A path that ends in a separator gives an empty name.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// IEEE 754 totalOrder as a signed integer: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
int64_t total_order_key(double value)
{
    int64_t bits = std::bit_cast<int64_t>(value);
    // For a negative value bits >> 63 is all ones, and the unsigned shift by one turns that into a
    // mask of the lower 63 bits; otherwise the mask is 0. Flipping those bits reverses the order
    // of the negatives: -0.0 goes from 0x8000000000000000 to -1, just below +0.0 at 0.
    bits ^= int64_t(uint64_t(bits >> 63) >> 1);
    return bits;
}

void write_crash(std::string& out, const CrashDetails& crash)
{
    out += "Crash reason:  " + crash.reason + "\n";
    // The line stays open here; each case below ends it, either at once or with " **" and a second
    // line for the finding.
    out += "Crash address: " + address_text(crash.address);
    switch (crash.finding) {
    case AddressFinding::None: out += "\n"; break;
    case AddressFinding::NonCanonical:
        out += " **\n    ** Non-canonical address detected: " + address_text(crash.findingValue) + "\n";
        break;
    case AddressFinding::NullPointer:
        out += " **\n    ** Null pointer detected with offset: " + address_text(crash.findingValue) + "\n";
        break;
    }
    if (crash.instruction) out += "Crashing instruction: `" + *crash.instruction + "`\n";
    if (crash.accesses) {
        // Absent and empty differ: without a list the section is left out, while an empty list
        // states that no memory was accessed.
        if (crash.accesses->empty()) {
            out += "No memory accessed by instruction\n";
        } else {
            out += "Memory accessed by instruction:\n";
            for (size_t i = 0; i < crash.accesses->size(); ++i) {
                const MemoryAccess& a = (*crash.accesses)[i];
                out += "  " + std::to_string(i) + ". Address: " + address_text(a.address) + "\n";
                out += a.size ? "     Size: " + std::to_string(unsigned(*a.size)) + "\n" : "     Size: Unknown\n";
                if (a.guardPage) out += "     This address falls in a likely guard page.\n";
            }
        }
    }
    if (!crash.bitFlips.empty()) {
        std::vector<BitFlip> flips = crash.bitFlips;
        // Highest confidence first, then lowest address; a missing confidence counts as 0. The
        // integer keys keep this a valid ordering even for NaN, which a plain comparison of
        // doubles would not. For example 0.5 at 0x20, 0.9 at 0x30 and 0.5 at 0x10 print as 0x30,
        // 0x10, 0x20.
        std::stable_sort(flips.begin(), flips.end(), [](const BitFlip& a, const BitFlip& b) {
            const int64_t ka = total_order_key(a.confidence.value_or(0.0)), kb = total_order_key(b.confidence.value_or(0.0));
            return ka != kb ? ka > kb : a.address < b.address;
        });
        out += "Crashing address may be the result of a flipped bit:\n";
        for (size_t i = 0; i < flips.size(); ++i) {
            char confidence[32];
            std::snprintf(confidence, sizeof confidence, "%.3f", flips[i].confidence.value_or(0.0));
            out += "  " + std::to_string(i) + ". Valid address: " +
                   (flips[i].registerName ? *flips[i].registerName + "=" : std::string()) +
                   address_text(flips[i].address) + " (" + confidence + ")\n";
        }
    }
}

void write_frame_line(std::string& out, size_t number, const StackFrame& frame)
{
    char index[8];
    std::snprintf(index, sizeof index, "%2zu", number);
    out += index;
    out += "  ";
    if (frame.module) {
        // With base 0x7f0000000000 and instruction 0x7f0000012345, frame 0 of "/usr/lib/libc.so.6"
        // reads " 0  libc.so.6 + 0x12345".
        out += file_name(frame.module->path) + " + " + short_hex(frame.instruction - frame.module->base);
    } else {
        out += short_hex(frame.instruction);
        std::vector<UnloadedModuleRef> unloaded = frame.unloaded;
        // Names and offsets are sorted on a copy, the frame being const, so the text does not
        // depend on the order in which they were collected. Offsets 0x20 and 0x10 in "a.so" give "
        // (unloaded a.so@0x10|0x20)".
        std::sort(unloaded.begin(), unloaded.end(),
                  [](const UnloadedModuleRef& a, const UnloadedModuleRef& b) { return a.name < b.name; });
        for (UnloadedModuleRef& u : unloaded) {
            std::sort(u.offsets.begin(), u.offsets.end());
            out += " (unloaded " + u.name + "@";
            for (size_t i = 0; i < u.offsets.size(); ++i) out += (i ? "|" : "") + short_hex(u.offsets[i]);
            out += ")";
        }
    }
    out += "\n";
}

}  // namespace

void write_registers(std::string& out, const RegisterSet& registers)
{
    if (registers.cpu != CpuKind::Amd64) return;
    std::string pending;
    // Does nothing while no item is pending, so a frame without valid registers adds no blank
    // line.
    auto flush = [&] {
        if (pending.empty()) return;
        out += " " + pending + "\n";
        pending.clear();
    };
    for (size_t i = 0; i < RegisterSet::kCount; ++i) {
        if (!registers.valid(i)) continue;
        char item[48];
        std::snprintf(item, sizeof item, " %6s = 0x%016" PRIx64, std::string(amd64_register_name(i)).c_str(),
                      registers.values[i]);
        // A name of up to six characters makes an item of 28 characters. Two items are 56, and a
        // third would make 84, above the limit of 80, so a line holds two. The blank that flush
        // puts in front is not counted.
        if (pending.size() + std::char_traits<char>::length(item) > REGISTER_LINE_LIMIT) flush();
        pending += item;
    }
    flush();
}

void write_report(std::string& out, const AnalysedDump& dump)
{
    if (dump.crash) write_crash(out, *dump.crash);
    else out += "No crash\n";

    if (dump.assertion) out += "Assertion: " + *dump.assertion + "\n";

    // requestingThread is an index into threads, not a thread id. If it is unset or out of range
    // the whole section is left out.
    if (dump.requestingThread && *dump.requestingThread < dump.threads.size()) {
        const ThreadStack& thread = dump.threads[*dump.requestingThread];
        out += "Thread " + std::to_string(*dump.requestingThread) + " " + thread.name.value_or("") + " (" +
               (dump.crash ? "crashed" : "requested dump, did not crash") + ")\n";
        if (thread.frames.empty()) out += "<no frames>\n";
        for (size_t i = 0; i < thread.frames.size() && i < REPORT_FRAME_LIMIT; ++i) {
            const StackFrame& frame = thread.frames[i];
            write_frame_line(out, i, frame);
            write_registers(out, frame.registers);
            out += "    Found by: " + std::string(frame_trust_text(frame.trust)) + "\n";
        }
        out += "\n";
    }

    if (dump.processCreateTime) {
        // The times are unsigned, so a creation time later than the dump must not be subtracted:
        // 1000 - 1005 would wrap to 4294967291 and is shown as 0 instead.
        const uint32_t seconds = dump.dumpTime > *dump.processCreateTime ? dump.dumpTime - *dump.processCreateTime : 0;
        out += "Process uptime: " + std::to_string(seconds) + " seconds\n";
    } else {
        out += "Process uptime: not available\n";
    }
    out += "\n";

    const SystemDescription& s = dump.system;
    out += "Operating system: " + std::string(os_kind_name(s.os)) + "\n";
    if (s.osVersion || s.osBuild) {
        // 18 blanks are the width of "Operating system: ", so the version lines up under the name.
        out += std::string(18, ' ');
        if (s.osVersion) out += *s.osVersion;
        if (s.osVersion && s.osBuild) out += " ";
        if (s.osBuild) out += *s.osBuild;
        out += "\n";
    }
    out += "CPU: " + std::string(cpu_kind_name(s.cpu)) + "\n";
    if (s.cpuInfo) out += "     " + *s.cpuInfo + "\n";
    out += "     " + std::to_string(s.cpuCount) + " CPU" + (s.cpuCount > 1 ? "s" : "") + "\n";
}

std::optional<std::string> crash_message_text(const CrashInfo& info, const AnalysedDump& dump, std::string& error)
{
    std::string report;
    write_report(report, dump);
    if (!is_valid_utf8(report)) {
        error = "the stack trace report is not valid UTF-8";
        return std::nullopt;
    }
    std::string text = info.application_name + " has crashed due to an unrecoverable error.\n\n";
    text += report;
    text += "\n\n";
    text += "Graphics: " + info.graphics_vendor + ", " + info.graphics_version + ", " + info.graphics_renderer + "\n";
    text += "\n";
    text += "Version: " + release_tag() + "\n";
    text += "Git hash: " + info.git_hash + "\n";
    text += "Build time: " + info.build_time + "\n";
    return text;
}

}  // namespace Mirn::CrashServer
