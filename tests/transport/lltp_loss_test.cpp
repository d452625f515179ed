// Two processes on 127.0.0.1: lltp_send streams test frames through lltp_relay (reordering and
// duplicating) to lltp_receive, with datagrams dropped at random by nftables (`numgen random`) in
// a network namespace of their own. Where namespaces are not allowed the relay drops instead.
// Every completed frame must be byte-exact; the completion rates are printed for the record, with
// what the machine itself dropped: the namespace's UDP receive-buffer overflows, and the datagrams
// the receiver's queues refused when a busy machine starved its depayloader. A measurement of the
// repair against the injected loss in which the machine dropped datagrams of its own measured the
// machine, and is taken again (twice at most).
// The same runs with the receiver on a network manager's responder link, as the station receives,
// and a streamer that restarts (its frame numbers begin again) while the receiver keeps running.
// Every run takes free ports: a second suite on the same machine runs these same cases at once.
// A script starts its sender once the receiver and relay say they listen, and ends them once the
// sender is done (SIGTERM: they pass on what they hold first): on a busy machine a sender may
// stall for seconds, so no idle time stands for its end.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <map>
#include <regex>
#include <string>

#include "support/loopback_listener.h"
#include "support/test_support.h"

namespace {

// A UDP port of 127.0.0.1 that no socket holds now, as text; below the ephemeral range, where no
// other test's datagram socket takes it meanwhile (a relay once found its port taken at a load of
// 112 and ended before it listened), and never the one asked for before.
std::string free_port() {
    static uint16_t last = 0;
    uint16_t port = Mirn::TestUtil::free_loopback_port(true);
    while (port == last) port = Mirn::TestUtil::free_loopback_port(true);
    last = port;
    return std::to_string(port);
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

bool namespaces_work() {
    return run("unshare -n sh -c 'ip link set lo up && nft add table inet probe && echo ok' 2>/dev/null") == "ok\n";
}

struct Result {
    double rate = -1.0;
    long corrupt = -1;
    long complete = -1;
    long frames = -1;
    long resets = -1;
    long queueFull = -1;   // datagrams the receiver's queues refused (its depayloader fell behind)
    long kernelDrops = -1; // the namespace's UDP receive-buffer overflows; -1 outside a namespace
    long noPorts = -1;     // the namespace's datagrams that found no socket (a tool that had ended)
    std::string output;
    bool machineDropped() const { return queueFull > 0 || kernelDrops > 0; }
};

// Shell functions for the scripts: listening waits (30 s at most) until the tool writing
// the file has said "ready"; ending asks a tool to end (one that ended on its own is not
// signalled: its number may be another's) and waits for it.
const std::string kScriptFunctions =
    std::string(Mirn::TestUtil::kShellEndChild) +
    "listening() { i=0; until grep -q '^ready' \"$1\" 2>/dev/null; do i=$((i+1)); "
    "if [ $i -gt 600 ]; then echo \"not listening after 30 s: $1\"; return 1; fi; sleep 0.05; done; }; "
    "ending() { end_child TERM \"$1\"; wait \"$1\" || echo \"exit status $? of $1\"; }; ";

// Runs the script in a fresh temporary folder $T (and network namespace); its output, and the
// summary line of lltp_receive read from it.
Result run_script(const std::string& script, bool useNamespace) {
    std::string dir = run("mktemp -d");
    dir.erase(dir.find_last_not_of('\n') + 1);
    std::string quoted = "T=" + dir + "; " + kScriptFunctions + script;
    std::string escaped;
    for (char c : quoted) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = (useNamespace ? "unshare -n sh -c '" : "sh -c '") + escaped + "' 2>&1";
    Result r;
    r.output = run(command);
    std::smatch m;
    if (std::regex_search(r.output, m, std::regex("frames=(\\d+) complete=(\\d+) partial=\\d+ corrupt=(\\d+) "
                                                  "expected=\\d+ rate=([0-9.]+) rejected=\\d+ resets=(\\d+) queue_full=(\\d+)"))) {
        r.frames = std::stol(m[1]);
        r.complete = std::stol(m[2]);
        r.corrupt = std::stol(m[3]);
        r.rate = std::stod(m[4]);
        r.resets = std::stol(m[5]);
        r.queueFull = std::stol(m[6]);
    }
    // "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors ...", as the script's last line.
    if (std::regex_search(r.output, m, std::regex("Udp: \\d+ (\\d+) \\d+ \\d+ (\\d+)"))) {
        r.noPorts = std::stol(m[1]);
        r.kernelDrops = std::stol(m[2]);
    }
    run("rm -rf " + dir);
    return r;
}

Result run_case(int lossPercent, bool fec, bool useNamespace, int seed, bool viaManager = false) {
    const std::string bin = LLTP_TOOLS_DIR;
    const std::string relay = LLTP_RELAY;
    const int frames = 200;
    const std::string relayPort = free_port(), receivePort = free_port();
    const std::string send = bin + "/lltp_send --dest 127.0.0.1:" + relayPort + " --frames " + std::to_string(frames) +
                             " --size 20000 --fps 100 --seed " + std::to_string(seed) + (fec ? " --fec --repair 0.2" : "");
    const std::string receive = bin + "/lltp_receive --listen 127.0.0.1:" + receivePort + " --peer 127.0.0.1 --expect " +
                                std::to_string(frames) + " --seed " + std::to_string(seed) +
                                " --idle-ms 30000 --max-seconds 60 --reorder-frames 3" + (viaManager ? " --manager" : "");
    const std::string relayDrop = useNamespace ? "0" : std::to_string(lossPercent);
    const std::string relayCommand = relay + " --listen 127.0.0.1:" + relayPort + " --forward 127.0.0.1:" + receivePort +
                                     " --dup 1 --reorder 2 --seed " +
                                     std::to_string(seed) + " --drop " + relayDrop + " --idle-ms 30000";
    std::string script = "set -e; ";
    if (useNamespace) {
        script += "ip link set lo up; nft add table inet lltp; "
                  "nft add chain inet lltp input '{ type filter hook input priority 0; }'; "
                  "nft add rule inet lltp input udp dport " + receivePort + " numgen random mod 100 '<' " +
                  std::to_string(lossPercent) + " drop; ";
    }
    script += receive + " > $T/rx.txt & RX=$!; " + relayCommand + " > $T/relay.txt & RELAY=$!; listening $T/rx.txt; "
              "listening $T/relay.txt; " + send + " > $T/tx.txt; ending $RELAY; ending $RX; cat $T/rx.txt $T/relay.txt $T/tx.txt";
    if (useNamespace) script += "; grep '^Udp:' /proc/net/snmp | tail -n 1";
    return run_script(script, useNamespace);
}

// run_case until a run in which the machine itself dropped nothing (three runs at most), each
// printed with what it lost where.
Result measure(int lossPercent, bool fec, bool useNamespace, int seed, bool viaManager = false) {
    Result r;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        r = run_case(lossPercent, fec, useNamespace, seed, viaManager);
        std::printf("%sloss %2d%% FEC %-3s: completion %.3f (%ld of 200); dropped by this machine: %ld in the kernel's "
                    "receive buffers, %ld in the receiver's queues\n",
                    viaManager ? "network manager, " : "", lossPercent, fec ? "on" : "off", r.rate, r.complete, r.kernelDrops,
                    r.queueFull);
        if (r.rate < 0.0 || r.corrupt != 0 || !r.machineDropped()) break;
    }
    return r;
}

TEST(LltpLoss, FramesAcrossLossyUdpAreByteExact) {
    const bool ns = namespaces_work();
    std::printf("loss injection: %s\n", ns ? "nftables numgen random in a network namespace"
                                            : "the relay (network namespaces not allowed here)");
    std::map<std::pair<int, bool>, double> rates;
    std::map<std::pair<int, bool>, std::string> outputs;
    for (int loss : {1, 5, 20}) {
        for (bool fec : {false, true}) {
            SCOPED_TRACE(testing::Message() << loss << "% loss, FEC " << (fec ? "on" : "off"));
            const Result r = measure(loss, fec, ns, 11 + loss);
            ASSERT_GE(r.rate, 0.0) << r.output;
            EXPECT_EQ(r.corrupt, 0) << r.output;
            // Every datagram finds its tool: none ends before its sender is done.
            EXPECT_LE(r.noPorts, 0) << r.output;
            rates[{loss, fec}] = r.rate;
            outputs[{loss, fec}] = r.output;
        }
    }
    // Repair of 20 % turns light loss into (nearly) no loss, and never does worse than none.
    EXPECT_GE((rates[{1, true}]), 0.95) << outputs[{1, true}];
    EXPECT_GE((rates[{5, true}]), 0.85) << outputs[{5, true}];
    for (int loss : {1, 5, 20}) {
        EXPECT_GE((rates[{loss, true}] + 0.02), (rates[{loss, false}])) << loss << "\n" << outputs[{loss, true}];
    }
}

TEST(LltpLoss, ThroughANetworkManagerLink) {
    const bool ns = namespaces_work();
    if (!ns) std::printf("network namespaces not allowed here: the relay drops instead of nftables\n");
    struct Case {
        int loss;
        bool fec;
        double atLeast;
    };
    // Duplicates and reordering alone lose nothing; 5 % loss is repaired by 20 % FEC.
    for (const Case& c : {Case{0, false, 0.97}, Case{5, true, 0.85}}) {
        SCOPED_TRACE(testing::Message() << c.loss << "% loss, FEC " << (c.fec ? "on" : "off"));
        const Result r = measure(c.loss, c.fec, ns && c.loss > 0, 31 + c.loss, true);
        ASSERT_GE(r.rate, 0.0) << r.output;
        EXPECT_EQ(r.corrupt, 0) << r.output;
        EXPECT_GE(r.rate, c.atLeast) << r.output;
    }
}

TEST(LltpLoss, ARestartedStreamerIsPickedUpAfterAReset) {
    const std::string bin = LLTP_TOOLS_DIR;
    const std::string port = free_port();
    const std::string send = bin + "/lltp_send --dest 127.0.0.1:" + port + " --frames 100 --size 6000 --fps 100 --seed 5";
    const std::string receive = bin + "/lltp_receive --listen 127.0.0.1:" + port + " --peer 127.0.0.1 --seed 5 --manager "
                                      "--idle-ms 30000 --max-seconds 60";
    // The pause between the two runs is the streamer's restart.
    const Result r = run_script(receive + " > $T/rx.txt & RX=$!; listening $T/rx.txt; " + send + " > /dev/null; sleep 0.2; " +
                                    send + " > /dev/null; ending $RX; cat $T/rx.txt",
                                false);
    ASSERT_GE(r.frames, 0) << r.output;
    // The second run's first packets look stale until the depayloader resets; then its frames
    // come through like the first run's.
    EXPECT_GE(r.resets, 1) << r.output;
    EXPECT_GE(r.frames, 180) << r.output;
    EXPECT_EQ(r.corrupt, 0) << r.output;
}

TEST(LltpLoss, AManagerReceiverNeedsNoPeerOnlyAPlainOneDoes) {
    const std::string bin = LLTP_TOOLS_DIR;
    // Through a network manager's responder link the peer comes from the link: no --peer.
    const std::string port = free_port();
    const std::string send = bin + "/lltp_send --dest 127.0.0.1:" + port + " --frames 50 --size 6000 --fps 100 --seed 9";
    const std::string receive = bin + "/lltp_receive --listen 127.0.0.1:" + port + " --manager --expect 50 --seed 9 "
                                      "--idle-ms 30000 --max-seconds 60";
    const Result r = run_script(receive + " > $T/rx.txt & RX=$!; listening $T/rx.txt; " + send + " > /dev/null; ending $RX; "
                                "cat $T/rx.txt",
                                false);
    ASSERT_GE(r.rate, 0.0) << r.output;
    EXPECT_EQ(r.complete, 50) << r.output;
    EXPECT_EQ(r.corrupt, 0) << r.output;
    // A plain link takes only the senders named: without one it refuses to start (usage, 2).
    const int status =
        std::system((bin + "/lltp_receive --listen 127.0.0.1:" + free_port() + " --expect 1 > /dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
