// The crash report upload against the tests' local HTTPS server, whose certificate comes from a
// certificate authority made here that nothing else trusts.

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "crash_handler_server/app.h"
#include "crash_handler_server/log_tail.h"
#include "crash_handler_server/upload.h"
#include "capture_server.h"
#include "server_process.h"
#include "support/canned_https_server.h"

namespace Mirn::CrashServer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using CrashServerTest::read_file;
using CrashServerTest::TempFolder;
using CrashServerTest::CaptureServer;
using CrashServerTest::Part;
using CrashServerTest::pki;
using CrashServerTest::split_form;

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The product folder with its settings file, a dump and the environment pointing at it.
struct Station {
    TempFolder home;
    fs::path base = fs::path(home.path()) / "mirn";
    fs::path dump = base / "crashes" / "MirnVR_abcdef0_2026-12-18_T_10_00_00.dmp";
    CrashInfo info;
    explicit Station(const std::string& url)
    {
        fs::create_directories(dump.parent_path());
        write_file(base / "mirn.conf", "window : { width : 800; };\n");
        std::string dumpBytes = "MDMP";
        dumpBytes += std::string("\0\x01\xff\r\n", 5);
        write_file(dump, dumpBytes);
        ::setenv("LOCALAPPDATA", home.path().c_str(), 1);
        ::setenv("MIRN_CRASH_SERVER_MINIDUMP_URL", url.c_str(), 1);
        ::setenv("MIRN_CRASH_SERVER_CA_FILE", pki().ca.c_str(), 1);
        info = {"MirnVR", "abcdef0123", "12:55:59, Apr 16 2026", "Mesa", "llvmpipe \"LLVM\"", "4.5",
                false, "unknown", "unknown"};
    }
    ~Station()
    {
        ::unsetenv("MIRN_CRASH_SERVER_MINIDUMP_URL");
        ::unsetenv("MIRN_CRASH_SERVER_CA_FILE");
    }
};

TEST(CrashUpload, FormReachesTheServerWithDumpEventAndLogTail)
{
    ASSERT_TRUE(pki().ok);
    CaptureServer server("200");
    Station station(server.url());
    // A 5000-line log with CRLF endings and one bad line among the last 1000; an older log, and
    // files whose names do not match.
    std::string log, expected;
    for (int i = 1; i <= 5000; ++i) {
        std::string line = i == 4500 ? std::string("bad \xc3\x28 line") : "line " + std::to_string(i);
        log += line + "\r\n";
        if (i > 4000 && i != 4500) expected += line + "\n";
    }
    write_file(station.base / "log_MirnVR_2026-12-17.txt", "old log\n");
    fs::last_write_time(station.base / "log_MirnVR_2026-12-17.txt", fs::file_time_type::clock::now() - 1h);
    write_file(station.base / "log_mirnvr_2026-12-18.txt", log);
    write_file(station.base / "log_other_2026-12-19.txt", "other\n");

    std::string error;
    ASSERT_TRUE(upload_minidump(station.dump, station.info, error)) << error;
    ASSERT_EQ(server.requests(), 1);
    const std::string head = server.head(1);
    EXPECT_TRUE(head.starts_with("POST /api/7/minidump?sentry_key=test HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("\r\nTransfer-Encoding: chunked"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nConnection: close"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccept: */*"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Type: multipart/form-data; boundary="), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;

    std::vector<Part> parts = split_form(head, server.body(1));
    ASSERT_EQ(parts.size(), 3u) << server.body(1).substr(0, 2000);
    EXPECT_EQ(parts[0].headers, "Content-Disposition: form-data; name=\"sentry\"");
    EXPECT_EQ(parts[0].content,
              "{\"release\":\"MirnVR_" MIRN_VERSION "\",\"tags\":{\"application_name\":\"MirnVR\",\"git_hash\":"
              "\"abcdef0123\",\"build_time\":\"12:55:59, Apr 16 2026\",\"graphics_vendor\":\"Mesa\","
              "\"graphics_renderer\":\"llvmpipe \\\"LLVM\\\"\",\"graphics_version\":\"4.5\",\"crashed_outside_mirn\":"
              "false,\"crashed_in\":\"unknown\",\"hostname\":\"unknown\"}}");
    EXPECT_EQ(parts[1].headers, "Content-Disposition: form-data; name=\"upload_file_minidump\"; "
                                "filename=\"MirnVR_abcdef0_2026-12-18_T_10_00_00.dmp\"\r\n"
                                "Content-Type: application/octet-stream");
    EXPECT_EQ(parts[1].content, read_file(station.dump.string()));
    EXPECT_EQ(parts[2].headers, "Content-Disposition: form-data; name=\"latest_logs\"; "
                                "filename=\"log_mirnvr_2026-12-18.txt\"\r\nContent-Type: application/octet-stream");
    EXPECT_EQ(parts[2].content, expected);
}

TEST(CrashUpload, AnErrorStatusStillCountsAsDeliveredAndNoLogMeansTwoParts)
{
    ASSERT_TRUE(pki().ok);
    CaptureServer server("500");
    Station station(server.url());
    std::string error;
    ASSERT_TRUE(upload_minidump(station.dump, station.info, error)) << error;
    ASSERT_EQ(server.requests(), 1);
    EXPECT_EQ(split_form(server.head(1), server.body(1)).size(), 2u);
}

TEST(CrashUpload, AnEmptyLogIsStillSentAsAnEmptyPart)
{
    ASSERT_TRUE(pki().ok);
    CaptureServer server("200");
    Station station(server.url());
    write_file(station.base / "log_MirnVR_2026-12-18.txt", "");
    std::string error;
    ASSERT_TRUE(upload_minidump(station.dump, station.info, error)) << error;
    ASSERT_EQ(server.requests(), 1);
    std::vector<Part> parts = split_form(server.head(1), server.body(1));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_NE(parts[2].headers.find("filename=\"log_MirnVR_2026-12-18.txt\""), std::string::npos);
    EXPECT_EQ(parts[2].content, "");
}

TEST(CrashUpload, AServerTheSystemDoesNotTrustIsRefused)
{
    ASSERT_TRUE(pki().ok);
    CaptureServer server("200");
    Station station(server.url());
    ::unsetenv("MIRN_CRASH_SERVER_CA_FILE");
    std::string error;
    EXPECT_FALSE(upload_minidump(station.dump, station.info, error));
    EXPECT_TRUE(error.starts_with("Post to Sentry failed: ")) << error;
    EXPECT_EQ(server.requests(), 0);
}

TEST(CrashUpload, SettingsEndpointAndReleaseDecideWhetherAnythingIsSent)
{
    ASSERT_TRUE(pki().ok);
    CaptureServer server("200");
    std::string error;
    {
        Station station(server.url());
        fs::remove(station.base / "mirn.conf");
        EXPECT_FALSE(upload_minidump(station.dump, station.info, error));
        EXPECT_NE(error.find("mirn.conf"), std::string::npos) << error;
    }
    {
        Station station(server.url());
        write_file(station.base / "mirn.conf", "enable_crash_uploader : false;\n");
        EXPECT_TRUE(upload_minidump(station.dump, station.info, error)) << error;
    }
    {
        Station station("http://127.0.0.1:1/api/7/minidump");
        EXPECT_FALSE(upload_minidump(station.dump, station.info, error));
        EXPECT_NE(error.find("https"), std::string::npos) << error;
    }
    {
        Station station("");
        EXPECT_FALSE(upload_minidump(station.dump, station.info, error));
    }
    {
        Station station(server.url());
        ::unsetenv("MIRN_CRASH_SERVER_MINIDUMP_URL");
        if (default_upload_url().empty()) {
            EXPECT_TRUE(upload_minidump(station.dump, station.info, error)) << error;  // an information line
        }
    }
    EXPECT_EQ(server.requests(), 0);
    EXPECT_TRUE(release_tag().starts_with("MirnVR_"));
}

// What a refused endpoint's line may show: never the user part, never the query's key.
TEST(CrashUpload, AnEndpointIsLoggedWithoutItsUserPartOrQuery)
{
    struct Case {
        std::string url;
        std::string shown;
    };
    const Case cases[] = {
        {"https://o1.ingest.example/api/7/minidump/?sentry_key=k3y", "https://o1.ingest.example/api/7/minidump/?..."},
        {"http://reporter:s3cret@example.org:8080/api/7/minidump", "http://example.org:8080/api/7/minidump"},
        {"http://reporter:s3cret@example.org/m?sentry_key=k3y#f", "http://example.org/m?..."},
        {"http://reporter@example.org/m", "http://example.org/m"},
        {"http://reporter:s3/cr@et@example.org/m", "http://example.org/m"},
        {"reporter:s3cret@example.org/m", "example.org/m"},
        {"http://example.org/m#s3cret@x", "http://example.org/m?..."},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(endpoint_for_log(c.url), c.shown) << c.url;

    Station station("http://reporter:s3cret@127.0.0.1:1/api/7/minidump?sentry_key=k3y");
    std::string error;
    EXPECT_FALSE(upload_minidump(station.dump, station.info, error));
    EXPECT_EQ(error, "crash report endpoint is not an https URL: \"http://127.0.0.1:1/api/7/minidump?...\"");
}

TEST(CrashUpload, SwitchOffMarker)
{
    struct Case {
        std::string text;
        bool off;
    };
    const Case cases[] = {
        {"enable_crash_uploader : false;", true},
        {"a : 1;\nenable_crash_uploader   :  false  ;\n", true},
        {"# enable_crash_uploader : false;\n", true},
        {"enable_crash_uploader = false;", false},
        {"enable_crash_uploader : true;", false},
        {"enable_crash_uploader\t: false;", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(uploads_switched_off(c.text), c.off) << c.text;
}

TEST(CrashUpload, LogTail)
{
    TempFolder folder;
    fs::path path = fs::path(folder.path()) / "log.txt";
    struct Case {
        std::string file;
        size_t max;
        std::string excerpt;
    };
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "l" + std::to_string(i) + "\n";
    std::string longLine(20000, 'x');
    const Case cases[] = {
        {ten, 1000, ten},
        {"a\r\nb\r\nc", 1000, "a\nb\nc\n"},
        {"a\r\nb\r", 1000, "a\nb\r\n"},  // a carriage return without a line feed is text
        {"", 1000, ""},
        {"\n", 1000, "\n"},
        {"a\n\nb\n", 1000, "a\n\nb\n"},
        {"a\nb\nc\n", 2, "b\nc\n"},
        {"a\nb", 1, "b\n"},
        {"\nabc", 1000, "\nabc\n"},
        {"\n\n", 1, "\n"},
        {"ok\n\xff\xfe\nend\n", 2, "end\n"},  // the bad line is dropped but counted
        {longLine + "\n" + longLine + "\r\nz", 1000, longLine + "\n" + longLine + "\nz\n"},
    };
    for (const Case& c : cases) {
        write_file(path, c.file);
        std::string excerpt, error;
        ASSERT_TRUE(read_last_lines(path, c.max, excerpt, error)) << error;
        EXPECT_EQ(excerpt, c.excerpt) << c.file.substr(0, 40);
    }
    std::string excerpt, error;
    EXPECT_FALSE(read_last_lines(fs::path(folder.path()) / "missing.txt", 1000, excerpt, error));

    // Lines of many lengths across the 8192-byte reads, some with CRLF, with or without a last
    // terminator; the expectation split forward from the whole text.
    for (const bool lastTerminated : {true, false}) {
        std::vector<std::string> lines;
        std::string file;
        for (int i = 0; i < 3000; ++i) {
            lines.push_back(std::string(size_t(i * 37 % 301), char('a' + i % 26)));
            file += lines.back() + (i % 3 == 0 ? "\r\n" : "\n");
        }
        if (!lastTerminated) file.pop_back();
        if (!lastTerminated && file.back() == '\r') file.pop_back();
        write_file(path, file);
        for (const size_t max : {size_t(1), size_t(7), size_t(1000), size_t(2999), size_t(3000), size_t(5000)}) {
            std::string expected;
            for (size_t i = lines.size() - std::min(max, lines.size()); i < lines.size(); ++i) expected += lines[i] + "\n";
            ASSERT_TRUE(read_last_lines(path, max, excerpt, error)) << error;
            EXPECT_EQ(excerpt, expected) << max << (lastTerminated ? " terminated" : " open");
        }
    }
}

// The sequence after a written dump, in this process with a stand-in writer: the record's
// missing graphics texts become "unknown", the upload carries the dump, the clean-up keeps the
// ten newest entries (the new dump among them), and the acknowledgement comes after all that.
TEST(CrashDumpSequence, AWrittenDumpIsUploadedAndOldDumpsArePruned)
{
    ASSERT_TRUE(pki().ok);
    CaptureServer capture("200");
    Station station(capture.url());
    const fs::path crashes = station.dump.parent_path();
    fs::remove(station.dump);
    auto old = [&](int i) {
        char name[64];
        std::snprintf(name, sizeof name, "Old_Station_0123456_2020-01-01_T_00_00_%02d.dmp", i);
        return crashes / name;
    };
    for (int i = 0; i < 15; ++i) {
        write_file(old(i), "old");
        std::this_thread::sleep_for(15ms);
    }
    auto shared = std::make_shared<SharedCrashInfo>();
    shared->info = {"MirnVR", "0123456789", "t", "", "llvmpipe", "", false, "unknown", "unknown"};
    CrashServerHandler handler(shared, std::make_shared<LastMessageTime>(), DumpPeer{::getpid(), ::geteuid()});
    TempFolder sockets;
    const std::string socketPath = sockets.path() + "/s.sock";
    std::string error;
    std::optional<ChannelEndpoint> endpoint = ChannelEndpoint::create(socketPath, error);
    ASSERT_TRUE(endpoint) << error;
    ServeSettings settings;
    settings.writeDump = [](int fd, const DumpRequest& request, std::string&) {
        const std::string bytes = "MDMP for " + std::to_string(request.process_id);
        return ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    };
    std::atomic<bool> shutdown{false};
    bool served = false;
    std::string serveError;
    std::thread serving([&] { served = endpoint->serve(handler, shutdown, settings, serveError); });

    auto client = CrashServerTest::ChannelClient::connect(socketPath);
    ASSERT_TRUE(client);
    DumpRequest request;
    request.process_id = uint32_t(::getpid());
    request.thread_id = uint32_t(::gettid());
    ASSERT_TRUE(client->send(DUMP_REQUEST_KIND, encode_dump_request(request)));
    EXPECT_EQ(client->receive_kind(60s), DUMP_ACK_KIND);
    EXPECT_EQ(capture.requests(), 1);  // already there when the acknowledgement came
    serving.join();
    EXPECT_TRUE(served) << serveError;

    EXPECT_EQ(shared->info.graphics_vendor, "unknown");
    EXPECT_EQ(shared->info.graphics_renderer, "llvmpipe");
    EXPECT_EQ(shared->info.graphics_version, "unknown");
    ASSERT_EQ(capture.requests(), 1);
    std::vector<Part> parts = split_form(capture.head(1), capture.body(1));
    ASSERT_GE(parts.size(), 2u);
    EXPECT_NE(parts[0].content.find(R"("graphics_vendor":"unknown","graphics_renderer":"llvmpipe","graphics_version":"unknown")"),
              std::string::npos)
        << parts[0].content;
    EXPECT_EQ(parts[1].content, "MDMP for " + std::to_string(::getpid()));
    EXPECT_NE(parts[1].headers.find("filename=\"MirnVR_0123456_20"), std::string::npos) << parts[1].headers;

    // 16 entries: the 6 oldest go, the new dump stays.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(crashes)) {
        ++entries;
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.starts_with("MirnVR_0123456_20") || name.starts_with("Old_Station_")) << name;
    }
    EXPECT_EQ(entries, 10u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(fs::exists(old(i)), i >= 6) << i;
}

}  // namespace
}  // namespace Mirn::CrashServer
