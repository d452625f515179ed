/*
 * Runs the fake service as a child process, writing script lines to its standard input and
 * learning what happened from its log file. Each query reads the whole log again, so results are
 * snapshots and waiting means polling. The constructor waits for the line that names the port, and
 * command() waits for a mark of its own before it returns.
 */
#include "plugins/halvo/support/halvo_peer.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "plugins/halvo/peer_codec.h"
#include "support/test_support.h"

namespace Mirn::halvo_test {

// The condition is tried again after each sleep before the time is compared, so one that comes
// true during the last sleep still counts.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

FakeHalvoPeer::FakeHalvoPeer(const std::string& certificate, std::vector<std::string> options) {
    const TestPki& pki = test_pki();
    log_ = TestUtil::make_temp_dir("halvo_peer") + "/peer.log";
    std::vector<std::string> args = {pki.pem(certificate), pki.key(certificate), pki.authority(), log_};
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<Mirn::Test::ChildProcess>(MIRN_FAKE_HALVO_PEER, args);
    wait_until(
        [&] {
            // The prefix is 10 characters long, so "listening 40123" gives port 40123. If no such
            // line comes in time, port_ stays 0 and ok() is false.
            for (const std::string& line : lines())
                if (line.rfind("listening ", 0) == 0) port_ = std::stoi(line.substr(10));
            return port_ > 0;
        },
        std::chrono::seconds(20));
}

FakeHalvoPeer::~FakeHalvoPeer() {
    process_->writeLine("quit");
    process_->finish();
}

void FakeHalvoPeer::command(const std::string& line) {
    process_->writeLine(line);
    // The number sets this mark apart from those of earlier commands: the third call waits for a
    // line that is exactly "mark 3".
    const std::string mark = "mark " + std::to_string(++marks_);
    process_->writeLine(mark);
    wait_until(
        [&] {
            const std::vector<std::string> all = lines();
            return std::find(all.begin(), all.end(), mark) != all.end();
        },
        std::chrono::seconds(20));
}

std::vector<std::string> FakeHalvoPeer::lines() const {
    std::vector<std::string> out;
    std::istringstream in(TestUtil::read_text(log_));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<PeerFrame> FakeHalvoPeer::frames() const {
    std::vector<PeerFrame> out;
    for (const std::string& line : lines()) {
        if (line.rfind("frame ", 0) != 0) continue;
        std::istringstream words(line.substr(6));
        PeerFrame f;
        std::string hex;
        words >> f.connection >> f.length >> hex;
        // "-" stands for a body that was not logged: "frame 1 70000 -" gives connection 1, length
        // 70000 and an empty body.
        if (hex != "-") f.body = hex_bytes(hex);
        out.push_back(std::move(f));
    }
    return out;
}

size_t FakeHalvoPeer::count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& line : lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

bool FakeHalvoPeer::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) const {
    return wait_until(condition, limit);
}

}  // namespace Mirn::halvo_test
