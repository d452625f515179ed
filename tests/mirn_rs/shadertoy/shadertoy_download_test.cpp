// The shader download against a real HTTPS server (python3's http.server and ssl, canned replies)
// whose certificate authority is made for this test process and trusted only through the site's
// CA file: replies, statuses, framing, redirects, stalls, trust, what is requested and what is
// logged. Generous time-outs for waiting; the download's own limits are the product's, shortened
// only where a test waits for one to expire.

#include "mirn_rs/shadertoy/shadertoy_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/log_capture.h"
#include "support/canned_https_server.h"
#include "support/test_support.h"
#include "utils/log.h"
#include "utils/str.h"

namespace mirn_rs::shadertoy {
namespace {

using Mirn::TestUtil::CannedHttpsServer;
using Mirn::TestUtil::http_chunked_reply;
using Mirn::TestUtil::http_reply;
using Mirn::TestUtil::test_pki;
using Step = CannedHttpsServer::Step;

// The log test searches for this text, so it must not occur in ordinary log lines. The mask_key
// check near the end spells it out again, so both have to change together.
constexpr const char* kKey = "kq2mxv";

// A reply whose first pass has `code` (a JSON string literal, escapes as written) and `type`.
std::string reply_body(const std::string& codeLiteral, const std::string& type = "image") {
    // The literal is pasted in with its own quotes, so a case can choose the escapes. The second
    // pass has a code of its own, which would show up in the result if the wrong pass were taken.
    return R"({"Shader":{"ver":"0.1","info":{"id":"x","name":"n"},"renderpass":[{"inputs":[],"outputs":[{"id":37,"channel":0}],"code":)" +
           codeLiteral + R"(,"name":"Image","type":")" + type +
           R"("},{"inputs":[],"outputs":[],"code":"second pass","type":"image"}]}})";
}

// Built from pointer and length, so zero bytes inside the code and the one at its end are kept for
// comparison.
std::string bytes_of(const PodVec<uint8_t>& v) { return std::string(reinterpret_cast<const char*>(v.data), v.len); }

// One server is shared by the whole suite. Its served paths and its list of requests carry over
// from test to test, so each test uses ids of its own and compares request counts with a count
// taken beforehand.
class ShadertoyDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The server is started with these certificates, so they have to exist first.
        ASSERT_TRUE(test_pki("site").ok) << "openssl could not make the test's certificates";
        server_ = new CannedHttpsServer(test_pki("site"));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test body, so no download is tried against a
    // server that is not running.
    void SetUp() override { ASSERT_TRUE(server_->running()) << "the python3 HTTPS server did not start"; }
    void TearDown() override { code_.free(); }

    // The CA file is the one the server's certificate was issued under, so this site is the one
    // that should be trusted. Tests copy it and alter one member.
    Site site() const { return Site{server_->host(), kKey, test_pki("site").ca}; }
    // The download's result; its last error line's message in `logged` (empty when none).
    bool download(const std::string& id, const Site& site, const Timeouts& timeouts = {}) {
        // Start from an empty capture, so that logged_ can only come from this download.
        log_.clear();
        Mirn::log_mark_console_cleared();  // the same failure twice in a row still makes an entry
        const bool ok = download_shader(id.c_str(), &code_, site, timeouts);
        logged_.clear();
        // Later error entries overwrite earlier ones, which leaves the last. A test that needs the
        // full list reads log_ itself.
        for (const auto& e : log_.entries()) {
            if (e.kind != "error") continue;
            // The message starts after the first "() ", which is 3 characters long: "f() text"
            // gives "text". A line without that mark is kept whole.
            const size_t at = e.line.find("() ");
            logged_ = at == std::string::npos ? e.line : e.line.substr(at + 3);
        }
        return ok;
    }

    // Static because the suite's set-up and tear-down run without a fixture object.
    static CannedHttpsServer* server_;
    Mirn::TestUtil::LogCapture log_;
    PodVec<uint8_t> code_;
    std::string logged_;
};

CannedHttpsServer* ShadertoyDownload::server_ = nullptr;

TEST_F(ShadertoyDownload, RepliesTheirCodeOrTheirFailure) {
    // One byte over the reply limit. The 12 characters put in replace 12 spaces, so the size stays
    // the same, and they open a valid object, so the reader goes on through the spaces until the
    // limit stops it and not a syntax error.
    std::string big(kMaxReplyBytes + 1, ' ');
    big.replace(0, 12, R"({"pad":"x", )");
    struct Case {
        const char* id;
        std::vector<Step> steps;
        bool ok;
        std::string result;  // the vector's bytes, or the logged message (a prefix when it ends in ": ")
    };
    const std::string code = "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0, 0.0, 1.0, 1.0); }";
    // Kept on one line that ends with the closing brace, so the column of the missing field equals
    // the text's length.
    const std::string missingShader = R"({"shader":{"renderpass":[]},"info":{}})";
    // One character over the code limit, in a reply well below the reply limit, so only the check
    // on the code can refuse it.
    std::string hugeCode(kMaxCodeBytes + 1, 'a');
    // The status does not decide: 404 and 500 with a valid body succeed, and the HTML page fails
    // because it is not JSON. Results containing a zero are given with an explicit length, since a
    // plain literal would stop at the first zero. In "zero" the bytes are a, 0, b, newline, two
    // for the accented letter and the final zero, 7 in all. A body that breaks off or has a bad
    // chunk size surfaces as a parse failure, because the reply is parsed while it is being read.
    const std::vector<Case> cases = {
        {"plain", {{http_reply(200, reply_body("\"" + code + "\""))}}, true, code + std::string(1, '\0')},
        {"empty", {{http_reply(200, reply_body("\"\""))}}, true, std::string(1, '\0')},
        {"zero", {{http_reply(200, reply_body(R"("a\u0000b\n\u00e9")"))}}, true, std::string("a\0b\n\xc3\xa9\0", 7)},
        {"first_pass_of_any_type", {{http_reply(200, reply_body("\"buffer code\"", "buffer"))}}, true,
         std::string("buffer code\0", 12)},
        {"status_404_valid", {{http_reply(404, reply_body("\"found anyway\""))}}, true, std::string("found anyway\0", 13)},
        {"status_500_valid", {{http_reply(500, reply_body("\"x\""))}}, true, std::string("x\0", 2)},
        {"chunked", {{http_chunked_reply(200, reply_body("\"" + code + "\""), 7)}}, true, code + std::string(1, '\0')},
        {"html", {{http_reply(404, "<html><body>Not here</body></html>")}}, false,
         "Failed to parse Shadertoy shader: Json Error: expected value at line 1 column 1"},
        {"no_shader_key", {{http_reply(200, missingShader)}}, false,
         "Failed to parse Shadertoy shader: Json Error: missing field `Shader` at line 1 column " +
             std::to_string(missingShader.size())},
        {"no_pass", {{http_reply(200, R"({"Shader":{"renderpass":[]}})")}}, false, "Shader contains no renderpass"},
        {"broken_chunks",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"Sha\r\nzz\r\n"}}, false,
         "Failed to parse Shadertoy shader: Json Error: Io Error: "},
        {"cut_body", {{"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"Shader\":{\"renderpass\":["}}, false,
         "Failed to parse Shadertoy shader: Json Error: Io Error: "},
        {"too_large", {{http_reply(200, big)}}, false,
         "Failed to parse Shadertoy shader: Json Error: Io Error: the reply is larger than 4194304 bytes"},
        {"code_too_long", {{http_reply(200, reply_body("\"" + hugeCode + "\""))}}, false,
         "Failed to download Shadertoy shader: the code is 262145 bytes, more than 262144"},
        {"bad_status_line", {{"HTCPCP/1.0 418 teapot\r\n\r\n{}"}}, false,
         "Failed to download Shadertoy shader: InvalidResponse: invalid status line"},
        {"to_http", {{http_reply(302, "", "Location: http://127.0.0.1:1/plain\r\n")}}, false,
         "Failed to download Shadertoy shader: InvalidResponse: invalid redirection url"},
        {"closed", {}, false, "Failed to download Shadertoy shader: Io Error: "},
    };
    for (const Case& c : cases) server_->serve(std::string("/api/v1/shaders/") + c.id, c.steps);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const bool ok = download(c.id, site());
        EXPECT_EQ(ok, c.ok) << logged_;
        if (c.ok) {
            EXPECT_EQ(bytes_of(code_), c.result);
            EXPECT_EQ(code_.len, static_cast<int32_t>(c.result.size())) << "the length counts the zero byte";
            EXPECT_EQ(logged_, "");
        } else if (c.result.ends_with(": ")) {
            // Searching backwards from position 0 can only match at the start, so this is a test
            // for the prefix.
            EXPECT_EQ(logged_.rfind(c.result, 0), 0u) << logged_;
            EXPECT_GT(logged_.size(), c.result.size()) << "the client's own description follows";
        } else {
            EXPECT_EQ(logged_, c.result);
        }
    }
    // Every line under the module's target, at error level.
    EXPECT_GE(log_.count("mirn_rs::shadertoy", "error"), 1) << log_.dump();
}

TEST_F(ShadertoyDownload, EarlierContentIsReplacedAndAFailureLeavesItUntouched) {
    server_->serve("/api/v1/shaders/short", http_reply(200, reply_body("\"ab\"")));
    server_->serve("/api/v1/shaders/gone", http_reply(404, "<html></html>"));
    // The new result is 3 bytes long, so these lengths cover an empty vector, a shorter one, an
    // equal one and a much longer one.
    for (const int32_t earlier : {0, 1, 3, 1000}) {
        SCOPED_TRACE(earlier);
        code_.free();
        for (int32_t i = 0; i < earlier; ++i) code_.push('z');
        ASSERT_TRUE(download("short", site())) << logged_;
        EXPECT_EQ(bytes_of(code_), std::string("ab\0", 3));
        const std::string before = bytes_of(code_);
        // An unchanged capacity shows that the failed download did not grow or replace the buffer,
        // which the bytes alone would not tell.
        const int32_t capacity = code_.capacity;
        EXPECT_FALSE(download("gone", site()));
        EXPECT_EQ(bytes_of(code_), before);
        EXPECT_EQ(code_.capacity, capacity);
    }
}

TEST_F(ShadertoyDownload, FiveRedirectsAreFollowedAndASixthFails) {
    // Serves a chain in which stop i sends the client to stop i + 1, and the stop numbered `hops`
    // holds the shader. With 5 hops the path runs from the API address through /hop/five/1 to
    // /hop/five/5. The status list has six entries, so `hops` must not exceed 6.
    const auto chain = [](const std::string& name, int hops) {
        for (int i = 0; i < hops; ++i) {
            const std::string from = i == 0 ? "/api/v1/shaders/" + name : "/hop/" + name + "/" + std::to_string(i);
            static constexpr int kStatuses[] = {301, 302, 303, 307, 308, 302};
            const int status = kStatuses[i];
            server_->serve(from, http_reply(status, "moved", "Location: /hop/" + name + "/" + std::to_string(i + 1) + "\r\n"));
        }
        server_->serve("/hop/" + name + "/" + std::to_string(hops), http_reply(200, reply_body("\"end of " + name + "\"")));
    };
    chain("five", 5);
    chain("six", 6);
    // The server counts requests for the whole suite, so only the difference matters. Five
    // redirects and the final page make 6 requests. The chain of six also makes 6: the first one
    // and the five that are followed.
    const size_t before = server_->requests().size();
    ASSERT_TRUE(download("five", site())) << logged_;
    EXPECT_EQ(bytes_of(code_), std::string("end of five\0", 12));
    EXPECT_EQ(server_->requests().size(), before + 6);
    EXPECT_FALSE(download("six", site()));
    EXPECT_EQ(logged_, "Failed to download Shadertoy shader: Too many redirections");
    EXPECT_EQ(server_->requests().size(), before + 6 + 6) << "the sixth redirect is read, not followed";
}

TEST_F(ShadertoyDownload, StallsTimeOutBeforeAndAfterTheHead) {
    // A step with empty text is a pause of that many seconds. Here it falls in the middle of the
    // body, and in the next path before the status line.
    server_->serve("/api/v1/shaders/stall_body",
                   {{"HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"Shader\":"}, Step{"", 20.0}});
    server_->serve("/api/v1/shaders/stall_head", {Step{"", 20.0}, {http_reply(200, reply_body("\"late\""))}});
    Timeouts quick;
    quick.idle = 1.0;
    // The prefix tells where the wait ended: after the head the parser is already reading the
    // body, so the fault is a JSON one; before the head it is a plain download fault.
    for (const auto& [id, prefix] : {std::pair{"stall_body", "Failed to parse Shadertoy shader: Json Error: Io Error: "},
                                     std::pair{"stall_head", "Failed to download Shadertoy shader: Io Error: "}}) {
        SCOPED_TRACE(id);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(download(id, site(), quick));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(logged_.rfind(prefix, 0), 0u) << logged_;
        // Slightly under the idle limit of 1 second to allow for timer rounding. The upper bound
        // stays below the server's pause of 20 seconds.
        EXPECT_GE(seconds, 0.9);
        EXPECT_LT(seconds, 15.0) << "the idle limit ends it, not the server";
    }
    // The whole exchange is bounded too, however the bytes trickle in.
    std::vector<Step> trickle = {{"HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n"}};
    // 40 pauses of 0.2 seconds take 8 seconds, with a byte arriving between them, so no gap comes
    // near the shortened idle limit used above. Ending in under 6 seconds therefore shows that the
    // 2 second limit on the whole exchange was applied. The spaces are valid JSON white space, so
    // the parser has nothing to object to meanwhile.
    for (int i = 0; i < 40; ++i) trickle.push_back({" "}), trickle.push_back(Step{"", 0.2});
    server_->serve("/api/v1/shaders/trickle", trickle);
    Timeouts bounded;
    bounded.exchange = 2.0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(download("trickle", site(), bounded));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 6.0);
    EXPECT_EQ(logged_.rfind("Failed to parse Shadertoy shader: Json Error: Io Error: ", 0), 0u) << logged_;
}

TEST_F(ShadertoyDownload, TheIdIsOnePathSegmentAndTheRequestCarriesTheClientsHeaders) {
    // Each reserved character of the id has to arrive escaped. A raw '/' would add a path segment,
    // '?' would start the query, '#' would cut the target short and '%' would be taken for an
    // escape.
    server_->serve("/api/v1/shaders/a%2Fb%3Fc%23d%25", http_reply(200, reply_body("\"encoded\"")));
    server_->serve("/api/v1/shaders/", http_reply(200, reply_body("\"empty id\"")));
    ASSERT_TRUE(download("a/b?c#d%", site())) << logged_;
    EXPECT_EQ(bytes_of(code_), std::string("encoded\0", 8));
    ASSERT_TRUE(download("", site())) << logged_;
    EXPECT_EQ(bytes_of(code_), std::string("empty id\0", 9));
    const std::vector<CannedHttpsServer::Request> requests = server_->requests();
    ASSERT_GE(requests.size(), 2u);
    // Each of the two downloads makes one request, so the one before the last belongs to the id
    // with reserved characters.
    const CannedHttpsServer::Request& encoded = requests[requests.size() - 2];
    EXPECT_EQ(encoded.target, std::string("/api/v1/shaders/a%2Fb%3Fc%23d%25?key=") + kKey);
    EXPECT_EQ(requests.back().target, std::string("/api/v1/shaders/?key=") + kKey);
    // Header names are case-insensitive, so the head is compared in lower case.
    const std::string head = Mirn::to_lower(encoded.head.c_str());
    EXPECT_EQ(head.rfind("get /api/v1/shaders/", 0), 0u) << encoded.head;
    EXPECT_NE(head.find("host: " + server_->host()), std::string::npos) << encoded.head;
    EXPECT_NE(head.find("accept: */*"), std::string::npos) << encoded.head;
    EXPECT_NE(head.find("connection: close"), std::string::npos) << encoded.head;
    EXPECT_NE(head.find("user-agent: "), std::string::npos) << encoded.head;
    EXPECT_EQ(head.find("accept-encoding"), std::string::npos) << "no content encoding is asked for";
    // The accented letter is escaped as its two UTF-8 bytes, C3 and A9. The key is escaped in the
    // same way as the id.
    EXPECT_EQ(request_target("x y/é", "k y"), "/api/v1/shaders/x%20y%2F%C3%A9?key=k%20y");
}

TEST_F(ShadertoyDownload, TrustIsAlwaysChecked) {
    server_->serve("/api/v1/shaders/trusted", http_reply(200, reply_body("\"ok\"")));
    ASSERT_TRUE(test_pki("elsewhere").ok);
    Site other = site();
    other.caFile = test_pki("elsewhere").ca;  // another authority than the server's
    Site system = site();
    system.caFile.clear();  // the system's roots, which never include the test's authority
    Site byName = site();
    byName.host = "localhost:" + std::to_string(server_->port());  // the certificate names it too
    for (const auto& [what, s] : {std::pair{"another CA", other}, std::pair{"the system's roots", system}}) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(download("trusted", s));
        EXPECT_EQ(logged_.rfind("Failed to download Shadertoy shader: Tls Error: ", 0), 0u) << logged_;
    }
    // The same path now downloads, which shows that the two failures above came from trust and not
    // from the page.
    EXPECT_TRUE(download("trusted", byName)) << logged_;
}

TEST_F(ShadertoyDownload, RefusedBeforeAnyRequest) {
    struct Case {
        const char* what;
        std::string id;
        Site site;
        std::string logged;  // a prefix when it ends in ": "
    };
    Site noKey = site();
    noKey.key.clear();
    Site unresolvable = site();
    // The top-level name "invalid" is reserved and never resolves, so the lookup fails on any
    // network.
    unresolvable.host = "shaders.nonexistent.invalid";
    // The host is checked as a bare name with an optional port, so it cannot bring along a path, a
    // query or a user name. Port 70000 is above 65535, the highest there is.
    const std::vector<Case> cases = {
        {"no key", "abc", noKey, "Failed to download Shadertoy shader: no API key configured"},
        {"an id that is not UTF-8", "ab\xff", site(), "Failed to download Shadertoy shader: the shader id is not UTF-8 text"},
        {"a host with a path", "abc", Site{"evil.example/x?y=", kKey, ""},
         "Failed to download Shadertoy shader: Invalid DNS name: evil.example/x?y="},
        {"a host with a user", "abc", Site{"me@evil.example", kKey, ""},
         "Failed to download Shadertoy shader: Invalid DNS name: me@evil.example"},
        {"a port out of range", "abc", Site{"example.org:70000", kKey, ""},
         "Failed to download Shadertoy shader: Invalid DNS name: example.org:70000"},
        {"a host that does not resolve", "abc", unresolvable, "Failed to download Shadertoy shader: Io Error: "},
    };
    const size_t before = server_->requests().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(download(c.id, c.site));
        if (c.logged.ends_with(": ")) EXPECT_EQ(logged_.rfind(c.logged, 0), 0u) << logged_;
        else EXPECT_EQ(logged_, c.logged);
    }
    // This count speaks for the cases that name the test server, those with no key and with a bad
    // id. The others name different hosts and are judged by their message.
    EXPECT_EQ(server_->requests().size(), before);
}

TEST_F(ShadertoyDownload, TheKeyIsNeverLogged) {
    // Failures whose texts could carry the URL: redirects that name the key, a bad redirect, a
    // certificate refused, a parse fault after a redirect.
    server_->serve("/api/v1/shaders/k1", http_reply(302, "", std::string("Location: http://127.0.0.1:9/x?key=") + kKey + "\r\n"));
    // The key appears in the redirect's address and again as a member name in the body it leads
    // to.
    server_->serve("/api/v1/shaders/k2", http_reply(302, "", std::string("Location: /k2b?key=") + kKey + "\r\n"));
    server_->serve("/k2b", http_reply(200, std::string("{\"") + kKey + "\": 1}"));
    // The key is a string where a record is expected, and that kind of error quotes the value, so
    // the masking has to work on the parser's text too. The column is 11 because the string opens
    // after the 10 characters of {"Shader":.
    server_->serve("/api/v1/shaders/k3", http_reply(200, std::string("{\"Shader\":\"") + kKey + "\"}"));
    Site other = site();
    other.caFile = test_pki("elsewhere").ca;
    // Flushing first brings the file up to date, so the later growth in size comes from the
    // downloads below. Without that growth, not finding the key would prove nothing.
    Mirn::flush_log();
    const std::string fileBefore = Mirn::TestUtil::read_text(Mirn::current_log_file());
    EXPECT_FALSE(download("k1", site()));
    EXPECT_FALSE(download("k2", site()));
    EXPECT_FALSE(download("k3", site()));
    EXPECT_EQ(logged_, "Failed to parse Shadertoy shader: Json Error: invalid type: string \"***\", expected struct "
                       "ShadertoyShader at line 1 column 11");
    EXPECT_FALSE(download("k1", other));
    EXPECT_FALSE(download(kKey, site()));  // a 404 page, for an id that happens to be the key
    // The capture holds the last download's entries only. The log file, read next, covers all
    // five.
    for (const auto& e : log_.entries()) EXPECT_EQ(e.line.find(kKey), std::string::npos) << e.line;
    Mirn::flush_log();
    const std::string file = Mirn::TestUtil::read_text(Mirn::current_log_file());
    ASSERT_GT(file.size(), fileBefore.size());
    EXPECT_EQ(file.find(kKey), std::string::npos);
    EXPECT_EQ(mask_key(std::string("a kq2mxv b kq2mxv"), kKey), "a *** b ***");
    // A key with a space can appear plain or percent-encoded, and both forms have to be masked.
    EXPECT_EQ(mask_key(std::string("k%20y and k y"), "k y"), "*** and ***");
}

TEST(ShadertoyDownloadDeath, NullPointersEndTheProcess) {
    // This style runs the test program again for the child instead of continuing from a bare fork,
    // which is unreliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PodVec<uint8_t> code;
    EXPECT_DEATH(download_shader(nullptr, &code, Site{}), "assertion failed: !shader_id.is_null\\(\\)");
    EXPECT_DEATH(download_shader("abc", nullptr, Site{}), "assertion failed: !code.is_null\\(\\)");
}

}  // namespace
}  // namespace mirn_rs::shadertoy
