/*
 * Runs a DepayCore on its own thread, feeding it datagrams from a bounded channel until the
 * running flag falls, the channel closes or a stop marker arrives. The thread then announces its
 * end on the statistics channel.
 */
#include "transport/lltp_depay.h"

#include "mirn_rs_utils/time.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::Transport {

std::unique_ptr<LltpDepay> LltpDepay::New::start(std::shared_ptr<std::atomic<bool>> running, Config config) {
    if (!config.acceptSender) {
        MIRN_LOG_ERROR("LLTP depayloader needs a sender filter (the link's known peers)");
        return nullptr;
    }
    std::unique_ptr<LltpDepay> depay(new LltpDepay());
    depay->running_ = std::move(running);
    depay->config_ = std::move(config);
    depay->input_ = std::make_shared<BoundedChannel<DepayInput>>(kInputCapacity);
    depay->core_ = std::make_unique<DepayCore>(depay->config_.settings, depay->config_.onFrame,
                                               depay->config_.acceptSender, depay->config_.stats.get());
    // The thread holds a plain pointer to the object, so it starts after every member is set and
    // the destructor joins it.
    depay->thread_ = std::thread([raw = depay.get()] {
        Mirn::set_thread_name("LLTP Depay");
        raw->loop();
    });
    return depay;
}

LltpDepay::~LltpDepay() {
    running_->store(false);
    // Closing wakes a thread that is waiting in receive and would not look at the flag.
    input_->close();
    if (thread_.joinable()) thread_.join();
}

void LltpDepay::loop() {
    while (running_->load()) {
        std::optional<DepayInput> item = input_->receive();
        if (!item) break;  // closed
        if (item->stop) {
            running_->store(false);
            break;
        }
        core_->handle(std::move(item->datagram), mirn_rs_utils::time::now_ns());
    }
    if (config_.stats) {
        StatsMessage stop;
        stop.kind = StatsMessage::Kind::Stop;
        config_.stats->send(std::move(stop));
    }
    // Releases any producer still waiting for room, since nobody reads the input now.
    input_->close();
}

}  // namespace Mirn::Transport
