#pragma once
// The minidump file format (MDMP) as the published MINIDUMP_* record layouts define it, for the
// records the server writes (minidump_writer.h) and reads (minidump_reader.h): the header and
// its stream directory, the thread, module, memory, exception, system and miscellaneous
// information streams, thread names, unloaded modules, the amd64 thread context, and the Linux
// streams of such dumps (the maps text, the dump's requesting thread).
//
// Every record is little-endian and packed to 4 bytes as in the published layouts: 64-bit
// fields may sit at offsets that are not multiples of 8, so records are copied in and out with
// memcpy, never read in place. A location is a 32-bit size and a 32-bit offset (RVA) from the
// start of the file, so a dump stays below 4 GiB.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Mirn::CrashServer::Minidump {

static_assert(std::endian::native == std::endian::little, "records are copied as they lie in memory");

inline constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
inline constexpr uint32_t kVersion = 0xa793;        // the low 16 bits of Header::version

enum class StreamType : uint32_t {
    ThreadList = 3,
    ModuleList = 4,
    MemoryList = 5,
    Exception = 6,
    SystemInfo = 7,
    UnloadedModuleList = 14,
    MiscInfo = 15,
    ThreadNames = 24,
    // Linux dumps: which thread wrote the dump and which one asked for it.
    RequestingThread = 0x47670001,
    // Linux dumps: the text of /proc/<pid>/maps.
    LinuxMaps = 0x47670009,
};

inline constexpr uint16_t kProcessorAmd64 = 9;
inline constexpr uint16_t kProcessorX86 = 0;
inline constexpr uint16_t kProcessorArm = 5;
inline constexpr uint16_t kProcessorArm64 = 12;
inline constexpr uint16_t kProcessorPpc = 3;
inline constexpr uint16_t kProcessorPpc64 = 0x8002;
inline constexpr uint16_t kProcessorSparc = 0x8001;
inline constexpr uint16_t kProcessorMips = 1;
inline constexpr uint16_t kProcessorMips64 = 0x8003;

inline constexpr uint32_t kPlatformWindowsNt = 2;
inline constexpr uint32_t kPlatformMacOsX = 0x8101;
inline constexpr uint32_t kPlatformIos = 0x8102;
inline constexpr uint32_t kPlatformLinux = 0x8201;
inline constexpr uint32_t kPlatformSolaris = 0x8202;
inline constexpr uint32_t kPlatformAndroid = 0x8203;
inline constexpr uint32_t kPlatformPs3 = 0x8204;
inline constexpr uint32_t kPlatformNaCl = 0x8205;

// ContextAmd64::contextFlags: the architecture bit and what the context holds.
inline constexpr uint32_t kContextAmd64 = 0x00100000;
inline constexpr uint32_t kContextControl = 0x1;   // rip, rsp, eflags, cs, ss
inline constexpr uint32_t kContextInteger = 0x2;   // the general registers
inline constexpr uint32_t kContextSegments = 0x4;  // ds, es, fs, gs
inline constexpr uint32_t kContextFloatingPoint = 0x8;

// MiscInfo::flags1
inline constexpr uint32_t kMiscProcessId = 0x1;
inline constexpr uint32_t kMiscProcessTimes = 0x2;

// RequestingThreadInfo::validity
inline constexpr uint32_t kDumpThreadValid = 0x1;
inline constexpr uint32_t kRequestingThreadValid = 0x2;

// The CodeView record of an ELF module: this signature, then the module's build-id bytes.
inline constexpr uint32_t kCvSignatureElfBuildId = 0x4270454c;

#pragma pack(push, 4)

struct LocationDescriptor {
    uint32_t dataSize;
    uint32_t rva;
};
static_assert(sizeof(LocationDescriptor) == 8);

struct MemoryDescriptor {
    uint64_t startOfMemoryRange;
    LocationDescriptor memory;
};
static_assert(sizeof(MemoryDescriptor) == 16);

struct Header {
    uint32_t signature;
    uint32_t version;
    uint32_t numberOfStreams;
    uint32_t streamDirectoryRva;
    uint32_t checkSum;
    uint32_t timeDateStamp;  // seconds since 1970, UTC
    uint64_t flags;
};
static_assert(sizeof(Header) == 32);

struct Directory {
    uint32_t streamType;
    LocationDescriptor location;
};
static_assert(sizeof(Directory) == 12);

// Streams of lists: a 32-bit count, then the entries.
struct Thread {
    uint32_t threadId;
    uint32_t suspendCount;
    uint32_t priorityClass;
    uint32_t priority;
    uint64_t teb;  // here the thread's fs base (its thread pointer)
    MemoryDescriptor stack;
    LocationDescriptor threadContext;
};
static_assert(sizeof(Thread) == 48);
static_assert(offsetof(Thread, stack) == 24);

struct FixedFileInfo {
    uint32_t signature;
    uint32_t structVersion;
    uint32_t fileVersionHi;
    uint32_t fileVersionLo;
    uint32_t productVersionHi;
    uint32_t productVersionLo;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOs;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateHi;
    uint32_t fileDateLo;
};
static_assert(sizeof(FixedFileInfo) == 52);

struct Module {
    uint64_t baseOfImage;
    uint32_t sizeOfImage;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;  // a String
    FixedFileInfo versionInfo;
    LocationDescriptor cvRecord;
    LocationDescriptor miscRecord;
    uint64_t reserved0;
    uint64_t reserved1;
};
static_assert(sizeof(Module) == 108);
static_assert(offsetof(Module, cvRecord) == 76);

struct UnloadedModuleListHeader {
    uint32_t sizeOfHeader;
    uint32_t sizeOfEntry;
    uint32_t numberOfEntries;
};
static_assert(sizeof(UnloadedModuleListHeader) == 12);

struct UnloadedModule {
    uint64_t baseOfImage;
    uint32_t sizeOfImage;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;
};
static_assert(sizeof(UnloadedModule) == 24);

// On Linux: the signal number, its si_code and the faulting address.
struct ExceptionRecord {
    uint32_t exceptionCode;
    uint32_t exceptionFlags;
    uint64_t exceptionRecord;
    uint64_t exceptionAddress;
    uint32_t numberParameters;
    uint32_t unusedAlignment;
    uint64_t exceptionInformation[15];
};
static_assert(sizeof(ExceptionRecord) == 152);

struct ExceptionStream {
    uint32_t threadId;
    uint32_t alignment;
    ExceptionRecord exceptionRecord;
    LocationDescriptor threadContext;
};
static_assert(sizeof(ExceptionStream) == 168);

struct SystemInfo {
    uint16_t processorArchitecture;
    uint16_t processorLevel;     // x86: the family
    uint16_t processorRevision;  // x86: model << 8 | stepping
    uint8_t numberOfProcessors;
    uint8_t productType;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    uint32_t csdVersionRva;  // a String; here the kernel's release and version, blank-separated
    uint16_t suiteMask;
    uint16_t reserved2;
    uint32_t vendorId[3];  // x86: CPUID leaf 0
    uint32_t versionInformation;
    uint32_t featureInformation;
    uint32_t amdExtendedCpuFeatures;
};
static_assert(sizeof(SystemInfo) == 56);
static_assert(offsetof(SystemInfo, vendorId) == 32);

struct MiscInfo {
    uint32_t sizeOfInfo;
    uint32_t flags1;
    uint32_t processId;
    uint32_t processCreateTime;  // seconds since 1970, UTC
    uint32_t processUserTime;    // seconds
    uint32_t processKernelTime;  // seconds
};
static_assert(sizeof(MiscInfo) == 24);

struct ThreadName {
    uint32_t threadId;
    uint64_t rvaOfThreadName;  // a String
};
static_assert(sizeof(ThreadName) == 12);

struct RequestingThreadInfo {
    uint32_t validity;
    uint32_t dumpThreadId;
    uint32_t requestingThreadId;
};
static_assert(sizeof(RequestingThreadInfo) == 12);

// A String is a 32-bit length in bytes, then that many bytes of UTF-16LE and a 16-bit zero.
struct StringHeader {
    uint32_t length;
};

struct M128 {
    uint64_t low;
    uint64_t high;
};

// The amd64 thread context. fltSave is the 512-byte FXSAVE area (x87, MXCSR, XMM0-15).
struct ContextAmd64 {
    uint64_t p1Home, p2Home, p3Home, p4Home, p5Home, p6Home;
    uint32_t contextFlags;
    uint32_t mxCsr;
    uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
    uint32_t eFlags;
    uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint8_t fltSave[512];
    M128 vectorRegister[26];
    uint64_t vectorControl;
    uint64_t debugControl;
    uint64_t lastBranchToRip;
    uint64_t lastBranchFromRip;
    uint64_t lastExceptionToRip;
    uint64_t lastExceptionFromRip;
};
static_assert(sizeof(ContextAmd64) == 1232);
static_assert(offsetof(ContextAmd64, contextFlags) == 48);
static_assert(offsetof(ContextAmd64, eFlags) == 68);
static_assert(offsetof(ContextAmd64, rax) == 120);
static_assert(offsetof(ContextAmd64, rip) == 248);
static_assert(offsetof(ContextAmd64, fltSave) == 256);
static_assert(offsetof(ContextAmd64, vectorRegister) == 768);

#pragma pack(pop)

}  // namespace Mirn::CrashServer::Minidump
