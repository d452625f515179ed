/*
 * Checks whole-file reads and writes, the stream-owning handle, copying, deletion and content
 * comparison against real files on disk. Every test works in a folder from make_temp_dir and joins
 * file names to it directly, so that path has to end in a slash. The TestUtil helpers and
 * std::filesystem set up and inspect the files, which keeps a fault in one function from being
 * masked by its counterpart. LogCapture holds only the lines that arrive while it lives, so it is
 * made before the calls whose logging matters. Cases that change or kill the process run in the
 * child that EXPECT_EXIT starts and report through stderr.
 */
#include "utils/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/test_support.h"
#include "utils/log_capture.h"
#include "utils/path.h"
#include "utils/str.h"

namespace fs = std::filesystem;

namespace Mirn {
namespace {

// Copies by iterator range, so zero bytes inside the string are kept; the binary pattern in
// WholeFile relies on that.
std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// directory_iterator promises no order, hence the sort. Everything in the folder is listed, so
// comparing with an exact list also exposes a leftover temporary file.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a file holds is its bytes: the same bytes in another file (a new inode, a new time) are the
// same content, another byte of the same length is not; no file, a folder or a FIFO without a
// writer (which a plain open would wait on) has no content, at once.
TEST(FileContent, IsTheBytesAndNothingElse) {
    const std::string dir = TestUtil::make_temp_dir("content");
    TestUtil::write_text(dir + "a", "fog_start : 5.0;");
    TestUtil::write_text(dir + "b", "fog_start : 5.0;");
    TestUtil::write_text(dir + "c", "fog_start : 6.0;");
    TestUtil::write_text(dir + "empty", "");
    ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
    const FileContent a = file_content(dir + "a");
    EXPECT_TRUE(a.known());
    // Nine bytes of name, three for " : " and four for "5.0;" make 16, with no terminator counted.
    EXPECT_EQ(a.size, 16);
    EXPECT_EQ(a, file_content(dir + "b"));
    EXPECT_EQ(a, content_of("fog_start : 5.0;", 16));
    EXPECT_NE(a, file_content(dir + "c"));
    // An empty file has known content, so a size of zero must not be taken as the sign of a
    // missing file.
    EXPECT_TRUE(file_content(dir + "empty").known());
    EXPECT_NE(file_content(dir + "empty"), a);
    // The empty name joins to the folder path itself, which is the folder case.
    for (const char* none : {"missing", "", "fifo"}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(file_content(dir + none).known());
    }
}

TEST(FileRead, WholeFile) {
    const std::string dir = TestUtil::make_temp_dir("read");
    std::string binary;
    // 100000 bytes are 390 rounds of all 256 values and 160 more, so zero, CR, LF and 0xFF bytes
    // all have to come through a binary read unchanged.
    for (int i = 0; i < 100000; ++i) binary.push_back(static_cast<char>(i % 256));
    TestUtil::write_text(dir + "bin", binary);
    TestUtil::write_text(dir + "empty", "");

    TestUtil::LogCapture log;
    EXPECT_EQ(read_entire_file(dir + "bin"), bytes_of(binary));
    EXPECT_TRUE(read_entire_file(dir + "missing").empty());
    EXPECT_TRUE(read_entire_file(dir + "empty").empty());
    EXPECT_TRUE(log.lines.empty()) << log.all();  // missing and empty files are silent

    EXPECT_TRUE(read_entire_file(dir).empty());  // a folder opens here but does not read
    // The log was still empty two lines up, so whatever is in it now came from reading the folder.
    EXPECT_FALSE(log.lines.empty());
}

TEST(FileRead, WholeFileIntoPodVec) {
    const std::string dir = TestUtil::make_temp_dir("read_pod");
    // The length has to be given: the literal begins with a zero byte, and without the 6 the
    // string would end there and be empty.
    TestUtil::write_text(dir + "bin", std::string("\x00\x01\xFFxyz", 6));
    TestUtil::write_text(dir + "empty", "");
    TestUtil::LogCapture log;
    PodVec<unsigned char> bytes = read_entire_file_pod(dir + "bin");
    ASSERT_EQ(bytes.len, 6);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\x00\x01\xFFxyz", 6));
    bytes.free();
    for (const char* name : {"missing", "empty"}) {
        SCOPED_TRACE(name);
        PodVec<unsigned char> none = read_entire_file_pod(dir + name);
        EXPECT_EQ(none.len, 0);
        // free() is called on the results of length 0 too, so it has to accept a vector that holds
        // nothing.
        none.free();
    }
    EXPECT_TRUE(log.lines.empty()) << log.all();
}

TEST(FileHandleTest, ReadsExactlyTheVectorLength) {
    const std::string dir = TestUtil::make_temp_dir("handle_read");
    TestUtil::write_text(dir + "f", "abcdef");
    FileHandle handle(open_file(dir + "f", "rb"));
    ASSERT_TRUE(handle.file);
    PodVec<unsigned char> bytes;
    EXPECT_FALSE(handle.read(bytes));  // length 0 reads nothing
    // The vector's length is the request. The first read takes "abcd" and leaves the stream at
    // offset 4; the second asks for 4 bytes again with 2 left and must fail instead of returning a
    // short result.
    bytes.resize(4);
    ASSERT_TRUE(handle.read(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcd");
    EXPECT_FALSE(handle.read(bytes));  // only "ef" is left
    bytes.free();
}

TEST(FileRead, TextFile) {
    const std::string dir = TestUtil::make_temp_dir("read_text");
    TestUtil::write_text(dir + "crlf", "one\r\ntwo\r\nthree\r\n");
    TestUtil::write_text(dir + "mixed", "a\rb\n\r\nc");
    TestUtil::write_text(dir + "empty", "");
    TestUtil::LogCapture log;
    const std::string text = read_entire_text_file(dir + "crlf");
    EXPECT_EQ(text, "one\ntwo\nthree\n");
    // Each of the three CR LF pairs loses one byte: 17 bytes on disk become 14 in memory.
    EXPECT_EQ(text.size(), fs::file_size(dir + "crlf") - 3);
    EXPECT_EQ(read_entire_text_file(dir + "mixed"), "a\rb\n\nc");  // only CR LF pairs change
    EXPECT_EQ(read_entire_text_file(dir + "missing"), "");
    // This check has to come before the empty file is read: a missing file is silent here, but an
    // empty one is logged, unlike in the binary read.
    EXPECT_TRUE(log.lines.empty()) << log.all();
    EXPECT_EQ(read_entire_text_file(dir + "empty"), "");
    EXPECT_TRUE(log.contains("Failed to read form: " + dir + "empty")) << log.all();
}

// Root reads every file whatever its mode, so the reads run in a child that becomes "nobody".
[[noreturn]] void read_unreadable(const std::string& path) {
    // The group goes first, because a process that has given up the root user may no longer change
    // its group. Without root both calls are skipped, and the file's mode alone blocks the read.
    // Exit code 1 makes the expectation of 0 fail.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        std::fprintf(stderr, "could not drop root\n");
        std::_Exit(1);
    }
    const bool empty = read_entire_file(path).empty() && read_entire_text_file(path).empty();
    std::string out = "kept";
    // The string is filled beforehand to show that a failed read leaves the caller's text alone.
    const bool refused = !read_file_to_string(path.c_str(), out) && out == "kept";
    std::fprintf(stderr, "empty=%d refused=%d\n", empty, refused);
    // _Exit skips the exit handlers and static destructors that the child shares with the test
    // program. The result line still gets out, as stderr is not buffered.
    std::_Exit(0);
}

TEST(FileReadDeathTest, UnreadableFile) {
    const std::string dir = TestUtil::make_temp_dir("unreadable");
    TestUtil::write_text(dir + "secret", "x");
    chmod((dir + "secret").c_str(), 0);
    EXPECT_EXIT(read_unreadable(dir + "secret"), testing::ExitedWithCode(0), "empty=1 refused=1");
}

TEST(FileRead, FromOpenStream) {
    const std::string dir = TestUtil::make_temp_dir("stream");
    TestUtil::write_text(dir + "f", "0123456789");
    FileHandle handle(open_file(dir + "f", "rb"));
    ASSERT_TRUE(handle.file);
    // Moving off the start first proves that the reader rewinds by itself; otherwise it would
    // return only "456789".
    ASSERT_EQ(handle.seek(4, SEEK_SET), 0);
    EXPECT_EQ(read_entire_file_from_file_handle(handle.file), bytes_of("0123456789"));  // from the start
    EXPECT_EQ(std::ftell(handle.file), 10);                                           // left at the end
    EXPECT_TRUE(read_entire_file_from_file_handle(nullptr).empty());
}

TEST(FileHandleTest, OwnsAndMovesTheStream) {
    const std::string dir = TestUtil::make_temp_dir("handle");
    TestUtil::write_text(dir + "f", "abc");
    FileHandle a(open_file(dir + "f", "rb"));
    ASSERT_TRUE(a.file);
    FileHandle b(std::move(a));
    // The source must give up its pointer, or both destructors would close the same stream.
    EXPECT_EQ(a.file, nullptr);
    ASSERT_TRUE(b.file);
    FileHandle c(open_file(dir + "f", "rb"));
    c = std::move(b);  // c's own stream is closed first
    EXPECT_EQ(b.file, nullptr);
    // One byte before the end of "abc" is 'c', so the stream is still usable after passing through
    // two moves.
    EXPECT_EQ(c.seek(-1, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(c.file), 'c');
    EXPECT_EQ(c.close(), 0);
    EXPECT_EQ(c.file, nullptr);
    // Closing an empty handle reports success and must not reach fclose, for which a null stream
    // is undefined.
    EXPECT_EQ(c.close(), 0);
    EXPECT_EQ(open_file(dir + "missing", "rb"), nullptr);
}

TEST(FileWrite, ReplacesWholeFile) {
    const std::string dir = TestUtil::make_temp_dir("write");
    // The first content is 21 bytes and the second 6, so a write that did not shorten the file
    // would leave a visible tail.
    ASSERT_TRUE(write_entire_file(dir + "a.bin", bytes_of("first version, longer")));
    ASSERT_TRUE(write_entire_file(dir + "a.bin", bytes_of("second")));
    EXPECT_EQ(TestUtil::read_text(dir + "a.bin"), "second");
    ASSERT_TRUE(write_entire_file(dir + "empty.bin", std::vector<unsigned char>{}));
    EXPECT_TRUE(fs::exists(dir + "empty.bin"));
    EXPECT_EQ(fs::file_size(dir + "empty.bin"), 0u);
    ASSERT_TRUE(write_entire_file((dir + "t.txt").c_str(), std::string("text\n")));
    unsigned char view_bytes[] = {'v', 'i', 'e', 'w'};
    // The view covers 3 of the 4 bytes, so the length must come from the slice and not from the
    // array.
    ASSERT_TRUE(write_entire_file(dir + "view.bin", Slice<unsigned char>(view_bytes, 3)));
    EXPECT_EQ(TestUtil::read_text(dir + "view.bin"), "vie");
    EXPECT_EQ(TestUtil::read_text(dir + "t.txt"), "text\n");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.bin", "empty.bin", "t.txt", "view.bin"}));  // no temp files left
}

TEST(FileWrite, KeepsModeAndWritesThroughLinks) {
    const std::string dir = TestUtil::make_temp_dir("write_mode");
    TestUtil::write_text(dir + "conf", "old");
    // Mode 0600 is narrower than what a new file gets under the usual umask, so a replacement made
    // with default permissions would show.
    fs::permissions(dir + "conf", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    ASSERT_TRUE(write_text_file((dir + "conf").c_str(), "new"));
    EXPECT_EQ(fs::status(dir + "conf").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    fs::create_symlink(dir + "conf", dir + "link");
    // The text must land in the target while the link stays a link; renaming a new file onto the
    // link's own path would turn it into a regular file.
    ASSERT_TRUE(write_text_file((dir + "link").c_str(), "through the link"));
    EXPECT_TRUE(fs::is_symlink(dir + "link"));
    EXPECT_EQ(TestUtil::read_text(dir + "conf"), "through the link");
}

TEST(FileWrite, FailureKeepsThePreviousFile) {
    const std::string dir = TestUtil::make_temp_dir("write_fail");
    TestUtil::LogCapture log;
    // The parent folders do not exist, and writing does not create them.
    EXPECT_FALSE(write_text_file((dir + "no/such/dir/f.txt").c_str(), "x"));
    EXPECT_TRUE(log.contains("Failed to open file for writing at " + dir +
                             "no/such/dir/f.txt. Check write permissions and path."))
        << log.all();
    EXPECT_FALSE(write_entire_file(dir + "no/such/f.bin", bytes_of("x")));
    EXPECT_FALSE(write_entire_file(dir, bytes_of("x")));  // a folder is never replaced
    EXPECT_TRUE(fs::is_directory(dir));

}

// A write that fails half-way (here the file-size limit stands in for a full disk) leaves the
// previous file as it was and no temporary file behind. Runs in a child process: the limit
// would hit the log file too.
[[noreturn]] void write_beyond_size_limit(const std::string& dir, const std::string& target) {
    // By default this signal kills the process. Ignored, it lets the write past the limit fail
    // with an error that the function can return.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    // 4096 is above the 8 bytes of "previous" and below the 100000 of each write, so the writes
    // start and then fail part of the way.
    limit.rlim_cur = limit.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool written = write_entire_file(target, std::vector<unsigned char>(100000, 'x'));
    const bool text_written = write_text_file(target.c_str(), std::string(100000, 'y'));
    const bool intact = TestUtil::read_text(target) == "previous";
    const bool clean = names_in(dir) == std::vector<std::string>{"settings.conf"};
    std::fprintf(stderr, "written=%d text_written=%d intact=%d clean=%d\n", written, text_written, intact, clean);
    std::_Exit(0);
}

TEST(FileWriteDeathTest, FailedWriteKeepsThePreviousFile) {
    const std::string dir = TestUtil::make_temp_dir("write_full");
    const std::string target = dir + "settings.conf";
    TestUtil::write_text(target, "previous");
    // The limit cannot be raised again without privilege, but it ends with the child and does not
    // touch later tests.
    EXPECT_EXIT(write_beyond_size_limit(dir, target), testing::ExitedWithCode(0),
                "written=0 text_written=0 intact=1 clean=1");
}

TEST(FileWriteDeathTest, NegativeViewLengthIsFatal) {
    const std::string path = TestUtil::make_temp_dir("write_neg") + "f";
    unsigned char byte = 0;
    // A negative length does not return false: it ends the process with SIGTRAP, after the message
    // matched here has gone to stderr.
    EXPECT_EXIT(write_entire_file(path, Slice<unsigned char>(&byte, -1)), testing::KilledBySignal(SIGTRAP),
                "Unable to cast -1");
}

TEST(FileText, WriteAndReadBack) {
    const std::string dir = TestUtil::make_temp_dir("text");
    const std::string path = dir + "shader.glsl";
    ASSERT_TRUE(write_text_file(path.c_str(), "line 1\nline 2\n"));
    std::string out = "prefix:";
    ASSERT_TRUE(read_file_to_string(path.c_str(), out));
    EXPECT_EQ(out, "prefix:line 1\nline 2\n");  // appended, not replaced
    std::string untouched = "x";
    EXPECT_FALSE(read_file_to_string((dir + "missing").c_str(), untouched));
    EXPECT_EQ(untouched, "x");

    // CR LF is folded even when the pair straddles the read blocks.
    std::string big(65535, 'a');
    // The CR is at index 65535, the last byte of the first 64 KiB, and its LF at 65536. The final
    // CR has no LF after it and must be kept, not dropped while waiting for one.
    big += "\r\nend\r";
    TestUtil::write_text(dir + "big", big);
    std::string read;
    ASSERT_TRUE(read_file_to_string((dir + "big").c_str(), read));
    EXPECT_EQ(read, std::string(65535, 'a') + "\nend\r");
}

TEST(FileCopyDelete, LongPathFormsAndDeletion) {
    const std::string dir = TestUtil::make_temp_dir("copy_long");
    TestUtil::write_text(dir + "src", "payload");
    TestUtil::write_text(dir + "dst", "old");
    ASSERT_TRUE(copy_file_long_path(dir + "src", dir + "dst"));
    EXPECT_EQ(TestUtil::read_text(dir + "dst"), "payload");
    ASSERT_TRUE(copy_file_long_path("//?/" + dir + "src", "//?/" + dir + "dst2"));  // no second prefix
    EXPECT_EQ(TestUtil::read_text(dir + "dst2"), "payload");

    // Doubled separators name the same file, so deletion has to work on a path that was not tidied
    // first.
    const std::string doubled = replace_all(dir, "/", "//");
    delete_file(doubled + "dst2");
    EXPECT_FALSE(fs::exists(dir + "dst2"));
    ASSERT_TRUE(create_directory(dir + "folder"));
    delete_file(dir + "folder");  // only files are deleted
    EXPECT_TRUE(fs::is_directory(dir + "folder"));
    delete_file(dir + "missing");  // ignored
}

TEST(FileBrowser, FilesAreNeverOpened) {
    const std::string dir = TestUtil::make_temp_dir("browser");
    TestUtil::write_text(dir + "run.sh", "#!/bin/sh\ntouch " + dir + "ran\n");
    // The script is made executable so that its mode cannot be what stops it; if it were run, it
    // would create "ran".
    fs::permissions(dir + "run.sh", fs::perms::owner_all, fs::perm_options::replace);
    TestUtil::LogCapture log;
    open_in_file_browser(dir + "run.sh");
    EXPECT_TRUE(log.contains("Could not open " + dir + "run.sh in the file browser")) << log.all();
    EXPECT_FALSE(fs::exists(dir + "ran"));
}

}  // namespace
}  // namespace Mirn
