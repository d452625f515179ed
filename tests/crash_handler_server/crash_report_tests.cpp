// The stack-trace report and the crash message against texts written out by hand, the
// crashing-module check and the message box's refusals.

#include <functional>

#include <gtest/gtest.h>

#include "crash_handler_server/crashing_module.h"
#include "crash_handler_server/message_box.h"
#include "crash_handler_server/stack_report.h"
#include "crash_handler_server/stack_trace.h"
#include "crash_handler_server/upload.h"

namespace Mirn::CrashServer {
namespace {

// Load address of the program's module. Reports print an instruction as its distance from this
// base, while registers keep the absolute value: kBase + 0xabd appears as rip =
// 0x0000555555554abd.
constexpr uint64_t kBase = 0x555555554000;

// Each register holds 0x1000 plus its own index, so a value printed under the wrong name shows at
// once. rax, index 0, is 0x1000 and rip, index 16, is 0x1010. Writing to `values` directly
// bypasses set, so allValid has to be switched on by hand.
RegisterSet all_registers()
{
    RegisterSet r;
    for (size_t i = 0; i < RegisterSet::kCount; ++i) r.values[i] = 0x1000 + i;
    r.allValid = true;
    return r;
}

// rip, rsp and rbp only, as the frame pointer method recovers them.
RegisterSet frame_pointer_registers(uint64_t rip)
{
    RegisterSet r;
    r.set(RegisterSet::kRip, rip);
    r.set(RegisterSet::kRsp, 0x7ffc00001000);
    r.set(RegisterSet::kRbp, 0x7ffc00001100);
    return r;
}

// The offset should stay below the module size of 0x100000 for the address to lie inside the
// module. The module path has directories in front, and the reports are expected to show the last
// part alone.
StackFrame frame_in_program(uint64_t offset, FrameTrust trust, RegisterSet registers)
{
    StackFrame f;
    f.instruction = kBase + offset;
    f.module = ModuleRef{"/opt/mirn/bin/mirn_ui", kBase, 0x100000};
    f.trust = trust;
    f.registers = registers;
    return f;
}

// A crash of thread 1 ("render") with a context frame and one frame-pointer frame, 42 s after
// the process began, on an 8-processor Linux machine.
AnalysedDump base_dump()
{
    // The tests change single fields of this dump and compare whole texts, so a new value here
    // also has to go into the expected constants below.
    AnalysedDump d;
    CrashDetails crash;
    crash.reason = "SIGSEGV /SEGV_MAPERR";
    crash.address = 0x10;
    crash.finding = AddressFinding::NullPointer;
    crash.findingValue = 0x10;
    d.crash = crash;
    // Has no frames and must not appear in a report: only the requesting thread is printed.
    ThreadStack main;
    main.id = 100;
    main.name = "mirn_ui";
    ThreadStack render;
    render.id = 101;
    render.name = "render";
    render.frames.push_back(frame_in_program(0x1234, FrameTrust::Context, all_registers()));
    // The instruction is one byte below the recovered rip, 0xabc against 0xabd. The frame's
    // heading shows the first and its register line the second.
    render.frames.push_back(frame_in_program(0xabc, FrameTrust::FramePointer, frame_pointer_registers(kBase + 0xabd)));
    d.threads = {main, render};
    // An index into `threads`, not a thread id. The reports print this same number, so the thread
    // with id 101 appears as `Thread 1`.
    d.requestingThread = 1;
    // Uptime is the dump time less the creation time: 1000 - 958 = 42 seconds. One case below
    // moves the creation to 2000 and expects 0 seconds, not a negative or wrapped number.
    d.dumpTime = 1000;
    d.processCreateTime = 958;
    d.system.os = OsKind::Linux;
    d.system.osVersion = "6.1.0-18-amd64";
    d.system.osBuild = "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)";
    d.system.cpu = CpuKind::Amd64;
    d.system.cpuInfo = "GenuineIntel family 6 model 85 stepping 7";
    d.system.cpuCount = 8;
    return d;
}

// Seventeen registers at two to a line make nine lines, with rip alone on the last. Names are
// padded on the left to three characters, so r8 and r9 line up with the others.
const std::string kContextFrame =
    " 0  mirn_ui + 0x1234\n"
    "     rax = 0x0000000000001000    rdx = 0x0000000000001001\n"
    "     rcx = 0x0000000000001002    rbx = 0x0000000000001003\n"
    "     rsi = 0x0000000000001004    rdi = 0x0000000000001005\n"
    "     rbp = 0x0000000000001006    rsp = 0x0000000000001007\n"
    "      r8 = 0x0000000000001008     r9 = 0x0000000000001009\n"
    "     r10 = 0x000000000000100a    r11 = 0x000000000000100b\n"
    "     r12 = 0x000000000000100c    r13 = 0x000000000000100d\n"
    "     r14 = 0x000000000000100e    r15 = 0x000000000000100f\n"
    "     rip = 0x0000000000001010\n"
    "    Found by: given as instruction pointer in context\n";
// rbp comes before rsp although the helper sets rsp first: the order of output is that of the
// register indexes, not of the calls to set.
const std::string kFramePointerFrame =
    " 1  mirn_ui + 0xabc\n"
    "     rbp = 0x00007ffc00001100    rsp = 0x00007ffc00001000\n"
    "     rip = 0x0000555555554abd\n"
    "    Found by: previous frame's frame pointer\n";
// The `**` after the address belongs to the finding on the next line. Both go away when the
// finding is None.
const std::string kNullCrash =
    "Crash reason:  SIGSEGV /SEGV_MAPERR\n"
    "Crash address: 0x0000000000000010 **\n"
    "    ** Null pointer detected with offset: 0x0000000000000010\n";
// Includes the blank line that separates the uptime from the system section, so the cases that
// expect another uptime have to write that blank line themselves.
const std::string kUptime = "Process uptime: 42 seconds\n\n";
const std::string kSystem =
    "Operating system: Linux\n"
    "                  6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)\n"
    "CPU: amd64\n"
    "     GenuineIntel family 6 model 85 stepping 7\n"
    "     8 CPUs\n";

TEST(StackReport, GoldenReports)
{
    // `change` edits a fresh base_dump in place, and `report` is the complete text expected
    // afterwards.
    struct Case {
        const char* what;
        std::function<void(AnalysedDump&)> change;
        std::string report;
    };
    // Expected texts are put together from the constants above, with only the differing parts
    // spelled out. Missing data is treated in different ways: an unnamed thread leaves two spaces
    // before `(crashed)`, an empty stack prints `<no frames>`, and a dump without a requesting
    // thread drops the thread section altogether.
    const Case cases[] = {
        {"a crash", [](AnalysedDump&) {},
         kNullCrash + "Thread 1 render (crashed)\n" + kContextFrame + kFramePointerFrame + "\n" + kUptime + kSystem},
        {"requested without a crash", [](AnalysedDump& d) { d.crash.reset(); },
         "No crash\nThread 1 render (requested dump, did not crash)\n" + kContextFrame + kFramePointerFrame + "\n" +
             kUptime + kSystem},
        {"an unnamed thread", [](AnalysedDump& d) { d.threads[1].name.reset(); },
         kNullCrash + "Thread 1  (crashed)\n" + kContextFrame + kFramePointerFrame + "\n" + kUptime + kSystem},
        {"no frames", [](AnalysedDump& d) { d.threads[1].frames.clear(); },
         kNullCrash + "Thread 1 render (crashed)\n<no frames>\n\n" + kUptime + kSystem},
        {"no requesting thread", [](AnalysedDump& d) { d.requestingThread.reset(); }, kNullCrash + kUptime + kSystem},
        {"ten frames cut to six",
         [](AnalysedDump& d) {
             std::vector<StackFrame>& frames = d.threads[1].frames;
             // Keeps the context frame. The loop then adds nine scanned frames, ten in all, of
             // which the report shows numbers 0 to 5 and leaves out the rest without a note.
             frames.resize(1);
             for (uint64_t i = 1; i < 10; ++i) {
                 RegisterSet r;
                 r.set(RegisterSet::kRip, kBase + 0x100 * i + 1);
                 frames.push_back(frame_in_program(0x100 * i, FrameTrust::Scan, r));
             }
         },
         kNullCrash + "Thread 1 render (crashed)\n" + kContextFrame +
             " 1  mirn_ui + 0x100\n     rip = 0x0000555555554101\n    Found by: stack scanning\n"
             " 2  mirn_ui + 0x200\n     rip = 0x0000555555554201\n    Found by: stack scanning\n"
             " 3  mirn_ui + 0x300\n     rip = 0x0000555555554301\n    Found by: stack scanning\n"
             " 4  mirn_ui + 0x400\n     rip = 0x0000555555554401\n    Found by: stack scanning\n"
             " 5  mirn_ui + 0x500\n     rip = 0x0000555555554501\n    Found by: stack scanning\n"
             "\n" + kUptime + kSystem},
        {"an address in unloaded modules only",
         [](AnalysedDump& d) {
             // This frame has no module, so its absolute address is printed, followed by the
             // unloaded modules that once covered it. Names and offsets are entered out of order
             // here, and the expected line has them ascending: liba.so before libz.so, 0x1234
             // before 0x2234. No register is set, so no register line appears.
             StackFrame f;
             f.instruction = 0x7f0000001234;
             f.trust = FrameTrust::CallFrameInfo;
             f.unloaded = {{"libz.so", {0x2234, 0x1234}}, {"liba.so", {0x234}}};
             d.threads[1].frames[1] = f;
         },
         kNullCrash + "Thread 1 render (crashed)\n" + kContextFrame +
             " 1  0x7f0000001234 (unloaded liba.so@0x234) (unloaded libz.so@0x1234|0x2234)\n"
             "    Found by: call frame info\n\n" + kUptime + kSystem},
        {"a module path with backslashes and one with neither",
         [](AnalysedDump& d) {
             // Both kinds of separator must be understood whatever system the dump comes from. A
             // path without any separator is used whole.
             d.threads[1].frames[0].module->path = "C:\\Mirn\\mirn_ui.exe";
             d.threads[1].frames[1].module->path = "mirn_ui";
             // Without valid registers even the context frame goes straight from its heading to
             // the `Found by` line.
             d.threads[1].frames[0].registers = RegisterSet{};
         },
         kNullCrash + "Thread 1 render (crashed)\n 0  mirn_ui.exe + 0x1234\n"
             "    Found by: given as instruction pointer in context\n" + kFramePointerFrame + "\n" + kUptime + kSystem},
        {"uptime missing", [](AnalysedDump& d) { d.processCreateTime.reset(); },
         kNullCrash + "Thread 1 render (crashed)\n" + kContextFrame + kFramePointerFrame +
             "\nProcess uptime: not available\n\n" + kSystem},
        {"a process begun after its dump", [](AnalysedDump& d) { d.processCreateTime = 2000; },
         kNullCrash + "Thread 1 render (crashed)\n" + kContextFrame + kFramePointerFrame +
             "\nProcess uptime: 0 seconds\n\n" + kSystem},
        {"one CPU, no description, no version",
         [](AnalysedDump& d) {
             // A count of one takes the singular, `1 CPU`. The absent description, version and
             // build drop their lines entirely and leave no blank ones.
             d.system.cpuCount = 1;
             d.system.cpuInfo.reset();
             d.system.osVersion.reset();
             d.system.osBuild.reset();
             d.threads[1].frames.clear();
         },
         kNullCrash + "Thread 1 render (crashed)\n<no frames>\n\n" + kUptime +
             "Operating system: Linux\nCPU: amd64\n     1 CPU\n"},
        {"a build text without a version",
         [](AnalysedDump& d) {
             // The build text alone still gets the indented line, without a stray space where the
             // version would have stood.
             d.system.osVersion.reset();
             d.threads[1].frames.clear();
         },
         kNullCrash + "Thread 1 render (crashed)\n<no frames>\n\n" + kUptime +
             "Operating system: Linux\n                  #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)\n"
             "CPU: amd64\n     GenuineIntel family 6 model 85 stepping 7\n     8 CPUs\n"},
        {"a crash at address 0 with everything the walker may find",
         [](AnalysedDump& d) {
             CrashDetails& c = *d.crash;
             c.reason = "EXCEPTION_ACCESS_VIOLATION_READ";
             // Address 0 is a real value and must not be taken for a missing one: both the address
             // and the finding are still printed, as sixteen zeros.
             c.address = 0;
             c.findingValue = 0;
             c.instruction = "mov eax, dword ptr [rcx]";
             // Each access is an address, an optional size and a guard page mark. The second one
             // has no size, which prints as `Unknown`, and has the mark, which adds the line about
             // a guard page.
             c.accesses = std::vector<MemoryAccess>{{0x0, 4, false}, {0x7ffc00000ff8, std::nullopt, true}};
             // The report ranks these by confidence, highest first: 0.75, then the two at 0.25,
             // then the one without a confidence, shown as 0.000. In the tie 0x800 comes before
             // 0x2000 although it is entered later. A register name is printed in front of the
             // address only where there is one.
             c.bitFlips = {{0x2000, std::string("rcx"), 0.25}, {0x1000, std::nullopt, std::nullopt},
                           {0x4000, std::string("rax"), 0.75}, {0x0800, std::nullopt, 0.25}};
             // The assertion is printed after all the crash details and right before the thread's
             // heading.
             d.assertion = "index < size";
             d.threads[1].frames.clear();
         },
         "Crash reason:  EXCEPTION_ACCESS_VIOLATION_READ\n"
         "Crash address: 0x0000000000000000 **\n"
         "    ** Null pointer detected with offset: 0x0000000000000000\n"
         "Crashing instruction: `mov eax, dword ptr [rcx]`\n"
         "Memory accessed by instruction:\n"
         "  0. Address: 0x0000000000000000\n"
         "     Size: 4\n"
         "  1. Address: 0x00007ffc00000ff8\n"
         "     Size: Unknown\n"
         "     This address falls in a likely guard page.\n"
         "Crashing address may be the result of a flipped bit:\n"
         "  0. Valid address: rax=0x0000000000004000 (0.750)\n"
         "  1. Valid address: 0x0000000000000800 (0.250)\n"
         "  2. Valid address: rcx=0x0000000000002000 (0.250)\n"
         "  3. Valid address: 0x0000000000001000 (0.000)\n"
         "Assertion: index < size\n"
         "Thread 1 render (crashed)\n<no frames>\n\n" + kUptime + kSystem},
        {"a non-canonical address, an instruction touching nothing",
         [](AnalysedDump& d) {
             CrashDetails& c = *d.crash;
             // The lowest address above the lower half of the 48-bit amd64 address space, whose
             // last address is 0x00007fffffffffff.
             c.address = 0x0000800000000000;
             c.finding = AddressFinding::NonCanonical;
             c.findingValue = 0x0000800000000000;
             // An empty list is not the same as no list: it says the instruction was examined and
             // touches no memory, which gets a line of its own. In base_dump the member is unset
             // and the report says nothing about accesses.
             c.accesses = std::vector<MemoryAccess>{};
             d.threads[1].frames.clear();
         },
         "Crash reason:  SIGSEGV /SEGV_MAPERR\n"
         "Crash address: 0x0000800000000000 **\n"
         "    ** Non-canonical address detected: 0x0000800000000000\n"
         "No memory accessed by instruction\n"
         "Thread 1 render (crashed)\n<no frames>\n\n" + kUptime + kSystem},
        {"no address finding",
         [](AnalysedDump& d) {
             d.crash->reason = "SIGABRT /SI_TKILL";
             d.crash->address = 0x00007f1234567890;
             d.crash->finding = AddressFinding::None;
             d.threads[1].frames.clear();
         },
         "Crash reason:  SIGABRT /SI_TKILL\nCrash address: 0x00007f1234567890\n"
         "Thread 1 render (crashed)\n<no frames>\n\n" + kUptime + kSystem},
    };
    // The dump is built anew for each case, because `change` may remove frames, names or the whole
    // crash, and the next case needs them back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnalysedDump d = base_dump();
        c.change(d);
        std::string report;
        write_report(report, d);
        EXPECT_EQ(report, c.report);
    }
}

TEST(StackReport, RegisterLinesHoldTwoAmd64RegistersEach)
{
    struct Case {
        RegisterSet registers;
        size_t lines;
    };
    RegisterSet none;
    RegisterSet three = frame_pointer_registers(0x1);
    RegisterSet odd;
    // Registers rax, rbx, r8, r9 and rip, each holding its own index. The gaps between them are
    // passed over before pairing, so rax shares a line with rbx, and five registers take three
    // lines.
    for (size_t i : {size_t(0), size_t(3), size_t(8), size_t(9), size_t(16)}) odd.set(i, i);
    // The number of lines is half the number of valid registers, rounded up: 17 give 9, 3 give 2,
    // 5 give 3 and none give no output at all.
    for (const Case& c : {Case{all_registers(), 9}, Case{three, 2}, Case{none, 0}, Case{odd, 3}}) {
        std::string out;
        write_registers(out, c.registers);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), ptrdiff_t(c.lines)) << out;
        // Walks the output line by line and measures each without its newline. A full line of two
        // registers is 57 characters long.
        for (size_t at = 0; at < out.size();) {
            const size_t end = out.find('\n', at);
            EXPECT_LE(end - at, 1 + REGISTER_LINE_LIMIT) << out;
            at = end + 1;
        }
    }
    std::string out;
    write_registers(out, odd);
    // The exact text also fixes the pairing and the padding, which the line counts above cannot
    // show.
    EXPECT_EQ(out,
              "     rax = 0x0000000000000000    rbx = 0x0000000000000003\n"
              "      r8 = 0x0000000000000008     r9 = 0x0000000000000009\n"
              "     rip = 0x0000000000000010\n");
}

TEST(StackReport, TheCrashMessageFramesTheReport)
{
    CrashInfo info{"MirnVR", "0123456789abcdef0123456789abcdef01234567", "12:55:59, Dec 18 2026", "unknown",
                   "unknown", "unknown", false, "mirn_ui", "unknown"};
    AnalysedDump d = base_dump();
    // An empty stack keeps the embedded report short; its frames are covered by the golden
    // reports.
    d.threads[1].frames.clear();
    std::string error;
    const std::optional<std::string> text = crash_message_text(info, d, error);
    ASSERT_TRUE(text) << error;
    // The report sits unchanged between the opening sentence and the graphics, version and build
    // lines. MIRN_VERSION is joined in as a string literal, so the expected text follows the
    // version being built.
    EXPECT_EQ(*text, "MirnVR has crashed due to an unrecoverable error.\n\n" + kNullCrash +
                         "Thread 1 render (crashed)\n<no frames>\n\n" + kUptime + kSystem +
                         "\n\nGraphics: unknown, unknown, unknown\n\nVersion: MirnVR_" MIRN_VERSION
                         "\nGit hash: 0123456789abcdef0123456789abcdef01234567\nBuild time: 12:55:59, Dec 18 2026\n");
    // The version stands before the renderer; empty fields end their lines.
    info.graphics_vendor = "Mesa";
    info.graphics_renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    info.graphics_version = "4.5 (Core Profile) Mesa 22.3.6";
    info.git_hash = "";
    info.build_time = "";
    // Only the end is compared this time, since the changed fields all come after the report. With
    // empty values `Git hash: ` and `Build time: ` keep their trailing space.
    const std::optional<std::string> second = crash_message_text(info, d, error);
    ASSERT_TRUE(second) << error;
    EXPECT_TRUE(second->ends_with("\n\nGraphics: Mesa, 4.5 (Core Profile) Mesa 22.3.6, llvmpipe (LLVM 15.0.6, 256 "
                                  "bits)\n\nVersion: MirnVR_" MIRN_VERSION "\nGit hash: \nBuild time: \n"))
        << *second;

    // A thread name that is not UTF-8 (a damaged dump the reader let through) gives no message.
    d.threads[1].name = std::string("bad \xff name");
    // The byte 0xff cannot occur in UTF-8, so the whole message is refused, not just the name. The
    // test asks for some reason in `error` but does not fix its wording.
    EXPECT_FALSE(crash_message_text(info, d, error));
    EXPECT_FALSE(error.empty());
}

TEST(CrashingModule, TheInnermostFrameOfTheRequestingThreadNamesIt)
{
    struct Case {
        const char* what;
        std::function<void(AnalysedDump&)> change;
        std::optional<std::string> module;
    };
    // Only frame 0 counts. When its module is removed the answer is nullopt, although frame 1
    // still lies in mirn_ui. An index of 7 with two threads must also give nullopt and not read
    // past the list. A dump that was requested without a crash still names its module.
    const Case cases[] = {
        {"the program", [](AnalysedDump&) {}, "mirn_ui"},
        {"a Windows path",
         [](AnalysedDump& d) { d.threads[1].frames[0].module->path = "C:\\Program Files\\Mirn\\halvo_plugin.dll"; },
         "halvo_plugin.dll"},
        {"a bare name", [](AnalysedDump& d) { d.threads[1].frames[0].module->path = "libc.so.6"; }, "libc.so.6"},
        {"outside every module", [](AnalysedDump& d) { d.threads[1].frames[0].module.reset(); }, std::nullopt},
        {"no frames", [](AnalysedDump& d) { d.threads[1].frames.clear(); }, std::nullopt},
        {"no requesting thread", [](AnalysedDump& d) { d.requestingThread.reset(); }, std::nullopt},
        {"a requesting thread past the list", [](AnalysedDump& d) { d.requestingThread = 7; }, std::nullopt},
        {"a requested dump", [](AnalysedDump& d) { d.crash.reset(); }, "mirn_ui"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnalysedDump d = base_dump();
        c.change(d);
        EXPECT_EQ(crashing_module(d), c.module);
    }
}

// An abort, a failed assertion or a bad pointer handed to the C library crashes inside it: the
// report names the code that called it as well, the first frame outside the C library.
TEST(CrashingModule, ACrashInsideTheCLibraryNamesTheModuleThatCalledIt)
{
    // All these frames share one offset and one set of registers, so only the module path tells
    // them apart.
    const auto in = [](const char* path) {
        StackFrame f = frame_in_program(0x10, FrameTrust::CallFrameInfo, frame_pointer_registers(kBase + 0x11));
        f.module->path = path;
        return f;
    };
    struct Case {
        const char* what;
        std::vector<StackFrame> frames;
        std::optional<std::string> caller;
    };
    // The search begins only if the innermost frame is in the C library. It then passes over
    // further C library frames, three in the first case, and names the next module it meets. A
    // frame without a module ends the search with nullopt, so the plug-in behind it is not blamed
    // on a guess.
    const Case cases[] = {
        {"an assertion in a plug-in",
         {in("/usr/lib/x86_64-linux-gnu/libc.so.6"), in("/usr/lib/x86_64-linux-gnu/libc.so.6"),
          in("/usr/lib/x86_64-linux-gnu/libc.so.6"), in("/home/op/plugins/libfault_later.so"),
          in("/usr/lib/x86_64-linux-gnu/libc.so.6")},
         "libfault_later.so"},
        {"an abort of the program", {in("libc.so.6"), in("/opt/mirn/bin/mirn_ui")}, "mirn_ui"},
        {"a crash outside the C library", {in("/home/op/plugins/libfault_later.so"), in("libc.so.6")}, std::nullopt},
        {"only the C library's frames", {in("libc.so.6"), in("libc.so.6")}, std::nullopt},
        {"a frame in no module on the way",
         {in("libc.so.6"), StackFrame{}, in("/home/op/plugins/libfault_later.so")},
         std::nullopt},
        {"a library named like it", {in("/opt/libc.so.x/libcamera.so"), in("libc.so.6")}, std::nullopt},
        {"no frames", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnalysedDump d = base_dump();
        d.threads[1].frames = c.frames;
        EXPECT_EQ(calling_module(d), c.caller);
    }
    // Without a requesting thread there is no stack to search, even though the crash and its
    // frames are still in the dump.
    AnalysedDump d = base_dump();
    d.requestingThread.reset();
    EXPECT_EQ(calling_module(d), std::nullopt);
}

TEST(CrashingModule, LoadedLibrariesAreThoseWithSoOrDllInTheirName)
{
    struct Case {
        const char* name;
        bool library;
    };
    // The test is for `.so` or `.dll` anywhere in the name, so that versioned names such as
    // libc.so.6 count; a.sox counts for the same reason. Case matters: PLUGIN.DLL and LIBX.SO are
    // not recognised.
    for (const Case& c : {Case{"ntdll.dll", true}, Case{"halvo_plugin.dll", true}, Case{"libc.so.6", true},
                          Case{"libGLX_mesa.so.0", true}, Case{"a.sox", true}, Case{"mirn_ui.exe", false},
                          Case{"mirn_ui", false}, Case{"PLUGIN.DLL", false}, Case{"LIBX.SO", false}, Case{"", false}}) {
        EXPECT_EQ(is_loaded_library(c.name), c.library) << c.name;
    }
}

TEST(CrashMessageBox, ATextWithANulByteIsRefusedWithItsPlace)
{
    std::string error;
    // The length of 8 is given explicitly, because a std::string made from the bare literal would
    // end at the NUL. The reported position counts from 0: six letters come first, so the NUL is
    // at 6.
    EXPECT_FALSE(show_message_box(std::string("MirnVR\0x", 8), error));
    EXPECT_EQ(error, "nul byte found in provided data at position: 6");
    // These tests run without a desktop (no_desktop.cpp): refused before anything is shown.
    EXPECT_FALSE(show_message_box("text", error));
    EXPECT_EQ(error, "no desktop session to show it on (DISPLAY and WAYLAND_DISPLAY are not set)");
}

TEST(CrashReason, SignalsAndTheirCodes)
{
    struct Case {
        uint32_t platform, code, flags;
        const char* text;
    };
    const uint32_t kLinux = 0x8201;
    // Flags are read according to the signal: 1 is SEGV_MAPERR under signal 11 but FPE_INTDIV
    // under 8. Negative codes arrive as unsigned numbers, hence uint32_t(-6) for SI_TKILL. An
    // unknown flag keeps the signal's name and is shown in hex, 99 as 0x00000063, while an unknown
    // signal is shown as its number alone, 77 as 0x0000004d. The last case, with another platform
    // value, gives the bare code in hex.
    for (const Case& c : {Case{kLinux, 11, 1, "SIGSEGV /SEGV_MAPERR"}, Case{kLinux, 11, 2, "SIGSEGV /SEGV_ACCERR"},
                          Case{kLinux, 11, 0x80, "SIGSEGV /SI_KERNEL"}, Case{kLinux, 6, uint32_t(-6), "SIGABRT /SI_TKILL"},
                          Case{kLinux, 6, 0, "SIGABRT /SI_USER"}, Case{kLinux, 4, 2, "SIGILL /ILL_ILLOPN"},
                          Case{kLinux, 8, 1, "SIGFPE /FPE_INTDIV"}, Case{kLinux, 5, 1, "SIGTRAP /TRAP_BRKPT"},
                          Case{kLinux, 7, 2, "SIGBUS /BUS_ADRERR"}, Case{kLinux, 31, 1, "SIGSYS /SYS_SECCOMP"},
                          Case{kLinux, 11, 99, "SIGSEGV /0x00000063"}, Case{kLinux, 77, 0, "0x0000004d"},
                          Case{2, 0xc0000005, 0, "0xc0000005"}}) {
        EXPECT_EQ(crash_reason_text(c.platform, c.code, c.flags), c.text) << c.text;
    }
}

}  // namespace
}  // namespace Mirn::CrashServer
