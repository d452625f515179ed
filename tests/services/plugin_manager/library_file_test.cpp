// Library files checked before they are loaded: a real plug-in library cut short at each of its
// parts, or with a header field of another machine, is refused with its reason (the system
// loader would fault with SIGBUS on the truncated ones and end this test program), through the
// platform check, a plain load and a hot-reload load alike; the intact file loads. The exported
// names are read from the file, C++-mangled ones included.

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/library_file.h"
#include "services/plugin_manager/plugin_fixture.h"
#include "services/plugin_manager/truncated_library.h"
#include "utils/dynamic_library.h"
#include "utils/file.h"

namespace Mirn {
namespace {

using Bytes = std::vector<unsigned char>;

// Copies the header out instead of casting the pointer, so the alignment of the byte buffer
// doesn't matter. Nothing here checks the length: the caller must pass at least sizeof header
// bytes (64 for a 64-bit ELF file), which is why it is used on the intact library and not on a
// damaged one.
ElfW(Ehdr) header_of(const Bytes& bytes) {
    ElfW(Ehdr) header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

// One way to spoil a library. `apply` edits a private copy in place and may shorten it; `reason`
// is looked up as a substring, so byte counts that depend on how the plug-in was built can stay
// out of the table.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    const char* reason;  // a part of the reason given
};

TEST(LibraryFile, ADamagedOrForeignLibraryIsRefusedWithItsReasonAndNeverReachesTheLoader) {
    const Bytes intact = read_entire_file(TestUtil::built_plugin("test_full"));
    // Read before the table is built, because the program header cut captures it by reference: it
    // keeps e_phoff plus half an entry, so the file ends inside the first program header.
    const ElfW(Ehdr) header = header_of(intact);
    // The cuts below are computed from this end. Above 1024, half of it is at least 512 bytes,
    // well past the ELF header, and subtracting 1 cannot wrap around zero.
    ASSERT_GT(TestUtil::end_of_loadable_segments(intact), 1024u);
    const std::vector<Damage> damages = {
        {"empty", [](Bytes& b) { b.clear(); }, "not an ELF file"},
        {"text", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, "not an ELF file"},
        {"cut in the header", [](Bytes& b) { b.resize(40); }, "ends inside the ELF header"},
        {"cut in the program headers", [&](Bytes& b) { b.resize(header.e_phoff + sizeof(ElfW(Phdr)) / 2); },
         "the program headers end at byte"},
        {"cut in the code", [](Bytes& b) { b.resize(TestUtil::end_of_loadable_segments(b) / 2); }, "past the end of the file"},
        {"cut just before the last segment's end", [](Bytes& b) { b.resize(TestUtil::end_of_loadable_segments(b) - 1); },
         "past the end of the file"},
        {"cut in the section headers", [](Bytes& b) { b.resize(b.size() - 8); }, "the section headers end at byte"},
        {"32-bit", [](Bytes& b) { b[EI_CLASS] = ELFCLASS32; }, "ELF class 1, this program loads only 64-bit"},
        {"other machine",
         [](Bytes& b) {
             // EM_S390 is 22, the number the reason must show. Only this two-byte field changes
             // and the file keeps its full length, so no truncation check can be what refuses it.
             const uint16_t machine = EM_S390;
             std::memcpy(b.data() + offsetof(ElfW(Ehdr), e_machine), &machine, sizeof machine);
         },
         "built for ELF machine 22"},
        {"an executable",
         [](Bytes& b) {
             // ET_EXEC is 2, where a shared library carries ET_DYN, which is 3.
             const uint16_t type = ET_EXEC;
             std::memcpy(b.data() + offsetof(ElfW(Ehdr), e_type), &type, sizeof type);
         },
         "ELF type 2 is not a shared library"},
    };
    const std::string dir = TestUtil::make_temp_dir("library_file") + "/";
    int32_t index = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // A fresh copy for each case, so that one damage is never added to another.
        Bytes bytes = intact;
        damage.apply(bytes);
        // The ten cases get paths of their own, libdamaged0.so to libdamaged9.so, so no load can
        // meet a file from an earlier case.
        const std::string path = dir + "libdamaged" + std::to_string(index++) + ".so";
        // Fatal on failure: without the file, the checks below would be testing a missing library
        // instead of a damaged one.
        ASSERT_TRUE(write_entire_file(path, bytes));
        std::string reason;
        EXPECT_FALSE(Platform::library_file_loadable(path, &reason));
        EXPECT_NE(reason.find(damage.reason), std::string::npos) << reason;

        // Made anew in each round, after the platform check, so it holds the lines of this case's
        // loads.
        TestUtil::LogCapture log;
        EXPECT_FALSE(DynamicLibrary::load(path, false, true));
        // The log line has to carry the very text the platform check gave, after the path.
        EXPECT_TRUE(log.has(path + " load failure: " + reason, "warn")) << log.dump();
        std::string failure;
        EXPECT_FALSE(DynamicLibrary::load(path, true, false, &failure));
        // Through the output parameter the reason comes bare, without the path and the "load
        // failure" words of the log line.
        EXPECT_EQ(failure, reason);
    }
    // The counterpart to the refusals: the same bytes, written the same way into the same folder,
    // load in both modes. What was refused above was therefore refused for its damage.
    const std::string whole = dir + "libwhole.so";
    ASSERT_TRUE(write_entire_file(whole, intact));
    std::string reason;
    EXPECT_TRUE(Platform::library_file_loadable(whole, &reason)) << reason;
    EXPECT_TRUE(DynamicLibrary::load(whole, false, true));
    EXPECT_TRUE(DynamicLibrary::load(whole, true, true));
}

TEST(LibraryFile, AFolderOrAMissingFileIsRefusedAndABareNameIsLeftToTheSystemSearch) {
    std::string reason;
    // This path exists but is a folder, so existence alone must not pass the check; it gives the
    // same reason as a path with nothing behind it.
    EXPECT_FALSE(Platform::library_file_loadable(TestUtil::make_temp_dir("library_folder"), &reason));
    EXPECT_NE(reason.find("cannot be read"), std::string::npos) << reason;
    EXPECT_FALSE(Platform::library_file_loadable("/nonexistent/libnone.so", &reason));
    EXPECT_NE(reason.find("cannot be read"), std::string::npos) << reason;
    // A system library by its bare name: searched and loaded by the system loader.
    EXPECT_TRUE(DynamicLibrary::load("libm.so.6", false, true));
}

TEST(LibraryFile, TheExportedNamesAreReadFromTheFileWithMangledOnesAsTheyAre) {
    const std::vector<std::string> plain = Platform::library_exported_names(TestUtil::built_plugin("test_minimal"));
    EXPECT_NE(std::find(plain.begin(), plain.end(), "mirn_plugin_version"), plain.end());
    EXPECT_NE(std::find(plain.begin(), plain.end(), "mirn_plugin_register"), plain.end());
    const std::vector<std::string> full = Platform::library_exported_names(TestUtil::built_plugin("test_full"));
    EXPECT_NE(std::find(full.begin(), full.end(), "test_plugin_counters"), full.end());
    // A library's dynamic symbol table also lists the functions it imports, so the reader has to
    // leave out undefined entries.
    EXPECT_EQ(std::find(full.begin(), full.end(), "calloc"), full.end());  // used, not defined

    const std::vector<std::string> mangled = Platform::library_exported_names(TestUtil::built_plugin("test_mangled"));
    // In the mangled form 19 is the length of mirn_plugin_version and the final v stands for no
    // parameters. Names are compared whole, so the plain name does not match this entry.
    EXPECT_NE(std::find(mangled.begin(), mangled.end(), "_Z19mirn_plugin_versionv"), mangled.end());
    EXPECT_EQ(std::find(mangled.begin(), mangled.end(), "mirn_plugin_version"), mangled.end());
    // An unreadable file gives an empty list, which a caller cannot tell from a library without
    // exports.
    EXPECT_TRUE(Platform::library_exported_names("/nonexistent/libnone.so").empty());
}

}  // namespace
}  // namespace Mirn
