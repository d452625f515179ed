#include "plugins/halvo/halvo_plugin/project/project_decoder.h"

#include <string_view>
#include <system_error>

namespace Mirn::halvo_plugin {

ProjectDecoder::~ProjectDecoder() {
    cancel();
    for (const std::unique_ptr<Job>& job : jobs_) {
        if (job->thread.joinable()) job->thread.join();
    }
}

void ProjectDecoder::start(std::vector<uint8_t> data) {
    cancel();
    reap();
    auto job = std::make_unique<Job>();
    Job* raw = job.get();
    try {
        job->thread = std::thread([raw, data = std::move(data)] {
            Result result;
            const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
            result.project = decode_project(bytes, &result.error, &raw->cancelled);
            {
                std::lock_guard lock(raw->mutex);
                raw->result = std::move(result);
            }
            raw->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& fault) {
        job->result = Result{std::nullopt, std::string("no thread to decode it on: ") + fault.what()};
        job->done.store(true);
    }
    jobs_.push_back(std::move(job));
}

void ProjectDecoder::cancel() {
    for (const std::unique_ptr<Job>& job : jobs_) job->cancelled.store(true, std::memory_order_relaxed);
}

void ProjectDecoder::reap() {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        Job& job = **it;
        // The newest job stays until its result is taken.
        const bool newest = std::next(it) == jobs_.end();
        if (job.done.load(std::memory_order_acquire) && (!newest || job.cancelled.load())) {
            if (job.thread.joinable()) job.thread.join();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<ProjectDecoder::Result> ProjectDecoder::take() {
    reap();
    if (jobs_.empty()) return std::nullopt;
    Job& newest = *jobs_.back();
    if (newest.cancelled.load() || !newest.done.load(std::memory_order_acquire)) return std::nullopt;
    std::optional<Result> result;
    {
        std::lock_guard lock(newest.mutex);
        result = std::move(newest.result);
    }
    if (newest.thread.joinable()) newest.thread.join();
    jobs_.pop_back();
    return result;
}

bool ProjectDecoder::running() const {
    for (const std::unique_ptr<Job>& job : jobs_) {
        if (!job->cancelled.load() && !job->done.load(std::memory_order_acquire)) return true;
    }
    return false;
}

}  // namespace Mirn::halvo_plugin
