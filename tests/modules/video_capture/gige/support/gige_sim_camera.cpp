// A simulated GigE Vision camera for the GigE tests: answers discovery on UDP port 3956, serves
// register and memory access over a GenICam description file (plain or zipped) named by its
// first URL, grants control privilege with a heartbeat time-out and refuses other hosts with
// ACCESS_DENIED, refuses READMEM of more than 512 bytes as cameras do, and streams GVSP frames
// with a known pattern to SCDA0:SCP0 at SCPS0 once AcquisitionStart is written. It has its own packet code on purpose: it must not share the
// client's mistakes. Options inject faults (see usage()). It ignores packet resend requests.
//
// Frame k (counting from 0) of width x height mono8 holds byte (i + 7k) mod 251 at offset i.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Register map of the description the tests serve (tests/modules/video_capture/gige_fixture.h).
constexpr uint32_t kWidthReg = 0x30000;
constexpr uint32_t kHeightReg = 0x30004;
// Covers the words at 0x30008 and 0x3000C, so the next register cannot start before 0x30010.
constexpr uint32_t kExposureReg = 0x30008;  // 8 bytes
constexpr uint32_t kTemperatureReg = 0x30010;
constexpr uint32_t kAcqStartReg = 0x30020;
constexpr uint32_t kAcqStopReg = 0x30024;
constexpr uint32_t kGainReg = 0x30028;
// memory_byte() looks here before the big block, so a description longer than 1 MiB would hide the
// block at 0x200000.
constexpr uint32_t kXmlAddress = 0x100000;
constexpr uint32_t kBigBlockAddress = 0x200000;  // 2000 bytes of (i * 3) & 0xFF
// Not a multiple of the 512-byte READMEM limit: reading it all takes three full reads and one of
// 464 bytes.
constexpr uint32_t kBigBlockSize = 2000;

// Filled by main() before the first command is served. After that only busy changes, counted down
// by handle(), so the stream thread reads its fields without the lock.
struct Options {
    std::string bind = "0.0.0.0";
    std::string reportIp;  // the address in the discovery acknowledge (default: bind)
    std::string serial = "SIM0001";
    std::string mac = "02:00:00:00:00:01";
    std::string xmlFile;
    std::string url;  // overrides the generated first URL
    bool zipped = false;
    int width = 64, height = 48;
    int fps = 20;
    int frames = -1;  // frames per acquisition; -1 for no end
    int firstBlock = 1;
    int busy = 0;    // CCP writes answered with BUSY first
    int stale = 0;   // acks with a stale id sent before each real ack of the first N commands
    int heartbeatMs = 3000;
    bool deny = false;  // every CCP write gets ACCESS_DENIED
    bool extended = false;
    bool silent = false;  // no discovery answers
    // Holds one name, so a run has at most one of these faults; a name that matches none changes
    // nothing.
    std::string fault;  // short, oversize, wrongformat, oldblock, duplicate, reorder, foreign, shortleader, bigleader
    std::string foreignFrom = "127.0.0.2";
    // Data packets count from 1. The leader (0) and the trailer are not looked up here, so they
    // cannot be dropped this way.
    std::set<std::pair<int, int>> dropPackets;  // (frame, packet id)
    int dropPercent = 0;  // GVCP acks dropped at random
    std::string scda;     // a destination another host configured (a multicast group): fixed
    std::string framesFile;  // mono8 pictures of width x height, shown in turn instead of the pattern
    int quietStarts = 0;     // the first N acquisitions send nothing
    bool latch = false;      // the destination is taken when acquisition starts, not per frame
};

Options g;
// handle() holds this from the control check until the answer is sent; the stream thread takes it
// to read the destination registers.
std::mutex g_lock;
// Keyed by word-aligned address, values in host byte order. An address never written reads as 0.
std::map<uint32_t, uint32_t> g_regs;
std::vector<uint8_t> g_xml;
std::string g_firstUrl;
std::vector<uint8_t> g_pictures;  // from --frames-file
// Address and port of the controlling client, meaningful only while g_controlled is true.
sockaddr_in g_controller{};
bool g_controlled = false;
std::chrono::steady_clock::time_point g_lastControl;
// Set by AcquisitionStart, cleared by AcquisitionStop or by the stream thread when it ends. The
// thread polls it once per frame.
std::atomic<bool> g_streaming{false};
std::atomic<int> g_acquisition{0};
std::atomic<int> g_starts{0};
int g_sock = -1;
// The fixed seed makes the same sequence of commands lose the same acknowledges in every run.
std::mt19937 g_random(12345);

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
// Writes big-endian without growing the buffer, so the caller must have sized it: 0x0A00 becomes
// 00 00 0A 00.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Bootstrap texts: manufacturer, model, version, serial number (fixed offsets of the standard).
uint8_t bootstrap_text(uint32_t address, bool* found) {
    struct Text {
        uint32_t at, size;
        std::string text;
    };
    // Each text owns its whole field, for instance 0x0068 to 0x0087 for the model, where address
    // 0x006B gives index 3, the 'C' of SimCam.
    const Text texts[] = {{0x0048, 32, "Mirn Test Cameras"}, {0x0068, 32, "SimCam"}, {0x0088, 32, "1.0"},
                          {0x00D8, 16, g.serial}};
    for (const Text& t : texts) {
        if (address >= t.at && address < t.at + t.size) {
            *found = true;
            const uint32_t i = address - t.at;
            // Zeros fill the rest of the field. They still count as found, so the caller does not
            // go on to the registers.
            return i < t.text.size() ? uint8_t(t.text[i]) : 0;
        }
    }
    *found = false;
    return 0;
}

// Answers both READREG and READMEM one byte at a time, so the two views of an address cannot
// differ. The fixed areas are tried first, then the register map; an address in none of them reads
// as 0.
uint8_t memory_byte(uint32_t address) {
    bool text = false;
    const uint8_t b = bootstrap_text(address, &text);
    if (text) return b;
    // The first URL has a window of 512 bytes; a longer one given with --url is cut off there.
    if (address >= 0x200 && address < 0x400) {
        const uint32_t i = address - 0x200;
        return i < g_firstUrl.size() ? uint8_t(g_firstUrl[i]) : 0;
    }
    if (address >= kXmlAddress && address < kXmlAddress + g_xml.size()) return g_xml[address - kXmlAddress];
    if (address >= kBigBlockAddress && address < kBigBlockAddress + kBigBlockSize)
        return uint8_t(((address - kBigBlockAddress) * 3) & 0xFF);
    // Picks one byte of a big-endian word. With width 64, address 0x30003 has base 0x30000 and
    // shift 0 and gives 64; 0x30000 to 0x30002 give 0.
    const uint32_t base = address & ~3u;
    auto it = g_regs.find(base);
    const uint32_t v = it == g_regs.end() ? 0 : it->second;
    return uint8_t(v >> (24 - 8 * (address - base)));
}

// A negative sock means the command socket. The result of sendto is ignored, so a failed send
// looks like a lost datagram.
void send_to(const sockaddr_in& to, const std::vector<uint8_t>& d, int sock = -1) {
    sendto(sock < 0 ? g_sock : sock, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// length counts the payload without the eight header bytes: 4 gives a 12-byte datagram. The
// payload starts as zeros for the caller to fill.
std::vector<uint8_t> ack(uint16_t status, uint16_t code, uint16_t length, uint16_t id) {
    std::vector<uint8_t> d(8 + length, 0);
    put16(d, 0, status);
    put16(d, 2, code);
    put16(d, 4, length);
    put16(d, 6, id);
    return d;
}

std::vector<uint8_t> discovery_ack(uint16_t id) {
    std::vector<uint8_t> d = ack(0, 0x0003, 248, id);
    put16(d, 8, 2);  // version 2.0
    put16(d, 10, 0);
    unsigned m[6] = {};
    std::sscanf(g.mac.c_str(), "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
    // Offsets here count from the start of the datagram, header included.
    for (int i = 0; i < 6; ++i) d[18 + i] = uint8_t(m[i]);
    in_addr ip{};
    // inet_pton leaves the address in network order, ready to copy. With neither --bind nor
    // --report-ip given, the camera reports 0.0.0.0.
    inet_pton(AF_INET, (g.reportIp.empty() ? g.bind : g.reportIp).c_str(), &ip);
    std::memcpy(&d[44], &ip, 4);
    auto text = [&](size_t at, size_t size, const std::string& s) {
        // The smaller size keeps a long serial out of the next field; a text that fills its field
        // has no closing zero.
        std::memcpy(&d[at], s.data(), std::min(size, s.size()));
    };
    text(80, 32, "Mirn Test Cameras");
    text(112, 32, "SimCam");
    text(144, 32, "1.0");
    text(176, 48, "simulated");
    text(224, 16, g.serial);
    text(240, 16, "sim");
    return d;
}

void stream_frames();

// A command from `from`; the answer goes back to it.
void handle(const uint8_t* p, ssize_t n, const sockaddr_in& from) {
    if (n < 8 || p[0] != 0x42) return;
    const uint16_t cmd = get16(p + 2), len = get16(p + 4), id = get16(p + 6);
    // Discovery is answered before the lock is taken. It neither renews the heartbeat nor counts
    // as a command, and --stale and --drop-gvcp do not touch it.
    if (cmd == 0x0002) {
        if (!g.silent) send_to(from, discovery_ack(id));
        return;
    }
    if (n < 8 + len) return;
    std::lock_guard lock(g_lock);
    const auto now = std::chrono::steady_clock::now();
    // No timer runs: the time-out is noticed when the next command arrives. With 3000 ms, a
    // controller silent for longer finds itself without control; its reads still work, but its
    // writes are refused until it writes CCP again.
    if (g_controlled && now - g_lastControl > std::chrono::milliseconds(g.heartbeatMs)) g_controlled = false;
    const bool fromController = g_controlled && from.sin_addr.s_addr == g_controller.sin_addr.s_addr &&
                                from.sin_port == g_controller.sin_port;
    // Any command from the controller renews the heartbeat, even one that is refused below.
    if (fromController) g_lastControl = now;
    std::vector<uint8_t> answer;
    static int commands = 0;
    ++commands;
    if (cmd == 0x0080) {  // READREG
        answer = ack(0, 0x0081, len, id);
        // One request may list several addresses, and their values go back in the same order.
        // Bytes left over after the last whole address are ignored.
        for (uint16_t i = 0; i + 4 <= len; i += 4) {
            const uint32_t a = get32(p + 8 + i);
            uint32_t v = 0;
            for (int b = 0; b < 4; ++b) v = v << 8 | memory_byte(a + b);
            put32(answer, 8 + i, v);
        }
    } else if (cmd == 0x0084) {  // READMEM
        const uint32_t a = get32(p + 8);
        const uint16_t count = get16(p + 14);
        // This answer returns early, so it is neither dropped at random nor preceded by a stale
        // one.
        if (count > 512) {  // as cameras do: a READMEM answer must fit one datagram
            answer = ack(0x8002, 0x0085, 0, id);
            send_to(from, answer);
            return;
        }
        // The answer repeats the address before the data, hence the extra 4: a read of 512 bytes
        // makes a datagram of 8 + 4 + 512 = 524.
        answer = ack(0, 0x0085, uint16_t(4 + count), id);
        put32(answer, 8, a);
        for (uint16_t i = 0; i < count; ++i) answer[12 + i] = memory_byte(a + i);
    } else if (cmd == 0x0082 || cmd == 0x0086) {  // WRITEREG / WRITEMEM
        const bool mem = cmd == 0x0086;
        answer = ack(0, mem ? 0x0087 : 0x0083, 4, id);
        // Both commands become a list of word writes, so the rules below are written once. An
        // eight-byte WRITEMEM to 0x30008 turns into writes to 0x30008 and 0x3000C.
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        if (mem) {
            const uint32_t a = get32(p + 8);
            for (uint16_t i = 0; i + 4 <= len - 4; i += 4) writes.push_back({a + i, get32(p + 12 + i)});
        } else {
            for (uint16_t i = 0; i + 8 <= len; i += 8) writes.push_back({get32(p + 8 + i), get32(p + 12 + i)});
        }
        // Writes are applied in order and stop at the first refusal. Earlier ones stay in effect
        // although the answer reports failure.
        for (auto [a, v] : writes) {
            if (a == 0x0A00) {
                // Tested before busy, so a refused client does not use up one of the BUSY answers.
                if (g.deny || (g_controlled && !fromController)) {
                    answer = ack(0x8006, 0x0083, 4, id);
                    break;
                }
                if (g.busy > 0) {
                    --g.busy;
                    answer = ack(0x8007, 0x0083, 4, id);
                    break;
                }
                // Either of the two low bits takes control, and writing 0 gives it up. A
                // controller may write again to renew.
                g_controlled = (v & 3) != 0;
                g_controller = from;
                g_lastControl = now;
                g_regs[a] = v;
                continue;
            }
            if (!fromController) {
                // The acknowledge code is taken from the answer prepared above, so a refused
                // WRITEMEM still gets 0x0087.
                answer = ack(0x8006, answer[3] == 0x87 ? 0x0087 : 0x0083, 4, id);
                break;
            }
            // The client is told the write succeeded, but reading the register back still shows
            // the configured group.
            if (a == 0x0D18 && !g.scda.empty()) continue;  // fixed by the other host
            g_regs[a] = v;
            // exchange() returns the previous state, so a second start during an acquisition does
            // not launch a second stream thread.
            if (a == kAcqStartReg && v == 1 && !g_streaming.exchange(true)) {
                // With quietStarts 1 the first start compares 0 < 1 and stays quiet, the second
                // compares 1 < 1 and streams. g_streaming stays true meanwhile, so a stop is
                // needed before the next start counts.
                if (g_starts++ < g.quietStarts) continue;  // acquiring, but nothing leaves
                // The new thread first waits for g_lock, which is held until this command has been
                // answered, so no frame leaves ahead of the acknowledge.
                std::thread(stream_frames).detach();
            }
            if (a == kAcqStopReg && v == 1) g_streaming = false;
        }
    } else {
        // An acknowledge code is the command code plus one, here as in the branches above.
        answer = ack(0x8001, uint16_t(cmd + 1), 0, id);
    }
    // The command has already taken effect at this point; only its answer is lost, so a client
    // that retries runs it twice.
    if (g.dropPercent > 0 && int(g_random() % 100) < g.dropPercent) return;
    // commands starts at 1, so stale 2 affects the first two commands.
    if (g.stale > 0 && commands <= g.stale) {
        std::vector<uint8_t> old = answer;
        put16(old, 6, uint16_t(id - 1));
        old[3] ^= 0;  // same code, older id: must change nothing
        // Alters a payload byte, so a client that accepts the stale answer to a read ends up with
        // a wrong value.
        if (old.size() >= 12) old[11] ^= 0x5A;
        send_to(from, old);
    }
    send_to(from, answer);
}

// Must agree with sim_pattern() in the tests. Offset 251 of frame 0 is 0 again, and frame 1 starts
// at 7. As 7 and 251 share no factor, the first byte tells 251 successive frames apart.
uint8_t pattern(int64_t i, int frame) { return uint8_t((i + 7 * int64_t(frame)) % 251); }

std::vector<uint8_t> gvsp_header(int format, uint32_t block, uint32_t packet, size_t body) {
    // The standard header has a 16-bit block id and a 24-bit packet id. The extended one has
    // 32-bit fields at 12 and 16, and the bit 0x80 beside the format marks it.
    const size_t h = g.extended ? 20 : 8;
    std::vector<uint8_t> d(h + body, 0);
    if (g.extended) {
        d[4] = uint8_t(0x80 | format);
        put32(d, 12, block);
        put32(d, 16, packet);
    } else {
        put16(d, 2, uint16_t(block));
        d[4] = uint8_t(format);
        d[5] = uint8_t(packet >> 16);
        d[6] = uint8_t(packet >> 8);
        d[7] = uint8_t(packet);
    }
    return d;
}

void stream_frames() {
    sockaddr_in to{};
    {
        // With --latch-destination this is the only time the destination is read, so it holds for
        // the whole acquisition.
        std::lock_guard lock(g_lock);
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(g_regs[0x0D00]));
        const uint32_t a = g_regs[0x0D18];
        to.sin_addr.s_addr = htonl(a);
    }
    // The stream leaves from a port of its own, as a camera's stream channel does.
    const int stream = socket(AF_INET, SOCK_DGRAM, 0);
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, g.bind.c_str(), &local.sin_addr);
        // The port is left at 0, so the system picks a free one.
        bind(stream, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    int foreign = -1;
    if (g.fault == "foreign") {
        foreign = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, g.foreignFrom.c_str(), &local.sin_addr);
        bind(foreign, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    // Read once per acquisition: a packet size written later applies from the next start.
    const int packetSize = int(g_regs[0x0D04]);
    const int h = g.extended ? 20 : 8;
    // The packet size includes 28 bytes of IP and UDP headers. 1400 leaves 1400 - 28 - 8 = 1364
    // bytes of picture; the lower bound keeps the divisor below positive.
    const int payload = std::max(16, packetSize - 28 - h);
    const int64_t frameBytes = int64_t(g.width) * g.height;
    // Rounds up: 64 x 48 = 3072 bytes need 3 packets of 1364, 1364 and 344.
    const uint32_t packets = uint32_t((frameBytes + payload - 1) / payload);
    uint32_t block = uint32_t(g.firstBlock);
    // The flag is tested only here, so a stop lets the current frame go out whole.
    for (int frame = 0; g_streaming && (g.frames < 0 || frame < g.frames); ++frame) {
        const auto start = std::chrono::steady_clock::now();
        if (!g.latch) {
            // The destination as the stream channel registers hold it now (a new controller may
            // have pointed it elsewhere while acquisition went on).
            std::lock_guard lock(g_lock);
            to.sin_port = htons(uint16_t(g_regs[0x0D00]));
            to.sin_addr.s_addr = htonl(g_regs[0x0D18]);
        }
        const uint32_t wire = g.extended ? block : (block & 0xFFFF);
        auto leader = gvsp_header(1, wire, 0, 36);
        put16(leader, h + 2, 1);
        put32(leader, h + 12, 0x01080001);  // Mono8
        put32(leader, h + 16, uint32_t(g.width));
        put32(leader, h + 20, uint32_t(g.height));
        // Cuts the 36-byte body to 20 bytes, which ends it right before the height.
        if (frame == 1 && g.fault == "shortleader") leader.resize(size_t(h + 20));
        if (frame >= 10 && frame < 13 && g.fault == "bigleader") {
            // A leader of 16000 x 16000 mono8 (256,000,000 bytes) ahead of the real one.
            auto big = leader;
            put32(big, h + 16, 16000);
            put32(big, h + 20, 16000);
            send_to(to, big, stream);
        }
        send_to(to, leader, stream);
        std::vector<std::vector<uint8_t>> datagrams;
        for (uint32_t id = 1; id <= packets; ++id) {
            // Packet 3 of the 3072-byte frame starts at 2 * 1364 = 2728 and carries the remaining
            // 344 bytes.
            const int64_t offset = int64_t(id - 1) * payload;
            const int64_t n = std::min<int64_t>(payload, frameBytes - offset);
            auto d = gvsp_header(3, wire, id, size_t(n));
            if (!g_pictures.empty()) {
                // Bytes after the last whole picture are never shown. main() has made sure that at
                // least one picture is there, so the remainder below has a divisor.
                const size_t count = g_pictures.size() / size_t(frameBytes);
                const uint8_t* picture = &g_pictures[size_t(frame) % count * size_t(frameBytes)];
                std::copy(picture + offset, picture + offset + n, d.begin() + h);
            } else {
                for (int64_t i = 0; i < n; ++i) d[size_t(h + i)] = pattern(offset + i, frame);
            }
            // A dropped packet leaves a gap in the ids, and the faults below work on the packets
            // that remain.
            if (g.dropPackets.count({frame, int(id)})) continue;
            datagrams.push_back(std::move(d));
        }
        // These faults strike the second frame, so a receiver has already been sent frame 0
        // without them.
        if (frame == 1) {
            // Only data packets are reversed; the leader still goes first and the trailer last.
            if (g.fault == "reorder") std::reverse(datagrams.begin(), datagrams.end());
            if (g.fault == "short") {
                // Five bytes are less than the standard header. The next datagram is marked
                // extended by 0x83 but has only 12 of the 20 header bytes.
                send_to(to, std::vector<uint8_t>(5, 0), stream);
                auto ext = std::vector<uint8_t>(12, 0);
                ext[4] = 0x83;
                send_to(to, ext, stream);
            }
            if (g.fault == "oversize") send_to(to, gvsp_header(3, wire, 1, 12000), stream);
            if (g.fault == "wrongformat") send_to(to, gvsp_header(5, wire, 1, 16), stream);
        }
        for (size_t i = 0; i < datagrams.size(); ++i) {
            send_to(to, datagrams[i], stream);
            if (frame == 1 && i == 0 && g.fault == "oldblock") {
                // Sent after the first data packet, while the frame is being put together, and
                // numbered 2 so that it arrives ahead of the real packet 2.
                auto old = gvsp_header(3, g.extended ? block - 1 : ((block - 1) & 0xFFFF), 2, size_t(payload));
                send_to(to, old, stream);  // zeros: must not land in this frame
            }
            if (frame == 1 && i == 0 && foreign >= 0) {
                // Block, format and packet id all fit the current frame; only the sender differs.
                auto bogus = gvsp_header(3, wire, 2, size_t(payload));
                send_to(to, bogus, foreign);  // zeros from another address: must be dropped
            }
            // A short pause after every 32 packets keeps a large frame from arriving in one burst.
            if ((i & 31) == 31) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (frame == 1 && g.fault == "duplicate" && !datagrams.empty()) send_to(to, datagrams.back(), stream);
        // The trailer's id counts dropped packets too: a frame of 3 packets ends with id 4 even if
        // one was left out.
        auto trailer = gvsp_header(2, wire, packets + 1, 8);
        put16(trailer, h + 2, 1);
        put32(trailer, h + 4, uint32_t(g.height));
        send_to(to, trailer, stream);
        block = g.extended ? block + 1 : ((block + 1) & 0xFFFF);
        // Block 65535 is therefore followed by 1.
        if (!g.extended && block == 0) block = 1;  // block id 0 is reserved in standard mode
        // Measured from the start of the frame, so sending time is part of the interval: 20 fps
        // gives 50000 microseconds. A late frame is followed at once by the next.
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 / std::max(1, g.fps)));
    }
    if (foreign >= 0) close(foreign);
    close(stream);
    // Needed when the frame limit ends the run: without it the next AcquisitionStart would be
    // taken for a repeated one.
    g_streaming = false;
}

// A file that cannot be opened gives an empty string instead of an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void usage() {
    std::fprintf(stderr,
                 "gige_sim_camera [--bind A] [--report-ip A] [--serial S] [--mac M] --xml FILE [--zip] [--url U]\n"
                 "  [--width W] [--height H] [--fps F] [--frames N] [--first-block B] [--extended]\n"
                 "  [--busy N] [--stale N] [--deny] [--heartbeat-ms T] [--silent] [--drop-gvcp P]\n"
                 "  [--fault short|oversize|wrongformat|oldblock|duplicate|reorder|foreign|shortleader|bigleader]\n"
                 "  [--foreign-from A] [--drop frame:packet]... [--scda GROUP] [--frames-file F]\n"
                 "  [--quiet-starts N] [--latch-destination]\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and moves it on, so the loop does not take the value for an
        // option. A missing value ends the program with code 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--bind") g.bind = next();
        else if (a == "--report-ip") g.reportIp = next();
        else if (a == "--serial") g.serial = next();
        else if (a == "--mac") g.mac = next();
        else if (a == "--xml") g.xmlFile = next();
        else if (a == "--zip") g.zipped = true;
        else if (a == "--url") g.url = next();
        else if (a == "--width") g.width = std::atoi(next().c_str());
        else if (a == "--height") g.height = std::atoi(next().c_str());
        else if (a == "--fps") g.fps = std::atoi(next().c_str());
        else if (a == "--frames") g.frames = std::atoi(next().c_str());
        else if (a == "--first-block") g.firstBlock = std::atoi(next().c_str());
        else if (a == "--extended") g.extended = true;
        else if (a == "--busy") g.busy = std::atoi(next().c_str());
        else if (a == "--stale") g.stale = std::atoi(next().c_str());
        else if (a == "--deny") g.deny = true;
        else if (a == "--heartbeat-ms") g.heartbeatMs = std::atoi(next().c_str());
        else if (a == "--silent") g.silent = true;
        else if (a == "--drop-gvcp") g.dropPercent = std::atoi(next().c_str());
        else if (a == "--scda") g.scda = next();
        else if (a == "--frames-file") g.framesFile = next();
        else if (a == "--fault") g.fault = next();
        else if (a == "--foreign-from") g.foreignFrom = next();
        else if (a == "--quiet-starts") g.quietStarts = std::atoi(next().c_str());
        else if (a == "--latch-destination") g.latch = true;
        else if (a == "--drop") {
            // "1:2" drops packet 2 of the second frame. Without the colon the packet stays 0,
            // which matches no data packet.
            int f = 0, p = 0;
            std::sscanf(next().c_str(), "%d:%d", &f, &p);
            g.dropPackets.insert({f, p});
        } else {
            usage();
            return 2;
        }
    }
    // Done after all options are read, because the check needs the final width and height in
    // whatever order they were given.
    if (!g.framesFile.empty()) {
        const std::string pictures = read_file(g.framesFile);
        if (pictures.size() < size_t(g.width) * size_t(g.height)) {
            std::fprintf(stderr, "frames file holds no whole picture\n");
            return 2;
        }
        g_pictures.assign(pictures.begin(), pictures.end());
    }
    const std::string xml = read_file(g.xmlFile);
    g_xml.assign(xml.begin(), xml.end());
    char url[128];
    // The numbers are hexadecimal without 0x: 3072 bytes give "Local:sim_camera.xml;100000;C00".
    // --zip changes only the name, so --xml must then point to a file that is already zipped.
    std::snprintf(url, sizeof url, "Local:sim_camera.%s;%X;%zX", g.zipped ? "zip" : "xml", kXmlAddress, g_xml.size());
    g_firstUrl = g.url.empty() ? url : g.url;
    // Clients may write new sizes here and read them back, but the frames keep the size from the
    // options.
    g_regs[kWidthReg] = uint32_t(g.width);
    g_regs[kHeightReg] = uint32_t(g.height);
    // A 64-bit value has its high word at the lower address, so 10000 belongs in the second word.
    g_regs[kExposureReg] = 0;
    g_regs[kExposureReg + 4] = 10000;
    g_regs[kTemperatureReg] = 0x42280000;  // 42.0f
    g_regs[kGainReg] = 3;
    g_regs[0x3002C] = uint32_t(g.width * g.height);  // PayloadSize
    g_regs[0x30030] = 0x01080001;                     // PixelFormat Mono8
    g_regs[0x0D04] = 1400;
    if (!g.scda.empty()) {
        in_addr group{};
        inet_pton(AF_INET, g.scda.c_str(), &group);
        // The map holds host byte order; stream_frames() converts back when it fills in the
        // destination.
        g_regs[0x0D18] = ntohl(group.s_addr);
    }
    g_regs[0x0904] = 1;           // number of stream channels
    g_regs[0x0000] = 0x00020000;  // version 2.0

    g_sock = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(g_sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(g_sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(3956);
    inet_pton(AF_INET, g.bind.c_str(), &local.sin_addr);
    // Ending without the ready line closes the pipe, so a parent waiting for that line sees end of
    // file and does not hang.
    if (bind(g_sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind");
        return 1;
    }
    // Printed only after the bind, so a test may send its first command as soon as it reads this.
    // Output to a pipe is buffered and the loop below never returns, hence the flush.
    std::printf("ready\n");
    std::fflush(stdout);
    uint8_t buffer[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // A datagram over 2048 bytes is cut to the buffer; handle() then drops it if its header
        // claims more than arrived.
        const ssize_t n = recvfrom(g_sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Commands are handled one after another on this thread, and a failed receive is skipped.
        // The loop ends only with the process.
        if (n > 0) handle(buffer, n, from);
    }
}
