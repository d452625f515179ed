#include "engine/assembly/project_loader.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "utils/log.h"
#include "utils/thread.h"
#include "utils/wake_counter.h"

namespace Mirn {

struct ProjectLoader::Impl {
    struct Numbered {
        uint64_t id = 0;
        Request request;
    };
    struct Finished {
        uint64_t id = 0;
        Result result;
    };

    // ProjectLoader::Impl::mutex guards everything up to the thread; `changed` tells both sides
    // (a request queued, a request read, a stop).
    mutable std::mutex mutex;
    std::condition_variable changed;
    uint64_t newest = 0;  // the id of the newest request or cancellation
    std::optional<Numbered> queued;
    uint64_t inHand = 0;  // the id the thread is reading (0: none)
    std::optional<Finished> done;
    bool stop = false;
    NamedThread thread;

    // (The queued request, when there is one, is always the newest.)
    bool readingNewest() const { return inHand != 0 && inHand == newest; }

    static void run(void* self) { static_cast<Impl*>(self)->loop(); }

    void loop() {
        for (;;) {
            Numbered job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return stop || queued.has_value(); });
                if (stop) return;
                job = std::move(*queued);
                queued.reset();
                inHand = job.id;
            }
            Result result;
            if (job.request.kind == Kind::Project) {
                result.project = Config::ProjectSettings::New::load(job.request.path.c_str());
            } else {
                result.scene = Config::EntitySettings::New::load(job.request.path.c_str());
            }
            result.request = std::move(job.request);
            {
                std::lock_guard lock(mutex);
                inHand = 0;
                // A request made moot meanwhile is dropped here, never handed over.
                if (job.id == newest) done = Finished{job.id, std::move(result)};
            }
            changed.notify_all();
            render_wake().notify();  // an idle render loop takes the record at once
        }
    }
};

ProjectLoader::ProjectLoader() : impl_(std::make_unique<Impl>()) {}

ProjectLoader::~ProjectLoader() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stop = true;
        impl_->queued.reset();
    }
    impl_->changed.notify_all();
    impl_->thread.join();
}

void ProjectLoader::start(Request request) {
    Impl& m = *impl_;
    bool threadMissing = false;
    if (!m.thread.running()) {
        try {
            m.thread.start(&Impl::run, &m, "Project Loader");
        } catch (const std::system_error& fault) {
            MIRN_LOG_ERROR("No thread to read project files on: %s", fault.what());
            threadMissing = true;
        }
    }
    {
        std::lock_guard lock(m.mutex);
        m.newest += 1;
        m.done.reset();
        if (threadMissing) {
            // Handed over as a file that could not be read: the caller says so with its source.
            m.queued.reset();
            m.done = Impl::Finished{m.newest, Result{std::move(request), {}, {}}};
        } else {
            m.queued = Impl::Numbered{m.newest, std::move(request)};
        }
    }
    m.changed.notify_all();
}

std::optional<ProjectLoader::Result> ProjectLoader::take() {
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    if (!m.done || m.done->id != m.newest) return std::nullopt;
    std::optional<Result> out = std::move(m.done->result);
    m.done.reset();
    return out;
}

void ProjectLoader::wait() {
    Impl& m = *impl_;
    std::unique_lock lock(m.mutex);
    m.changed.wait(lock, [&m] { return m.stop || (!m.queued && !m.readingNewest()); });
}

void ProjectLoader::cancel() {
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    m.newest += 1;
    m.queued.reset();
    m.done.reset();
}

bool ProjectLoader::busy() const {
    const Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    return m.queued.has_value() || m.readingNewest() || m.done.has_value();
}

}  // namespace Mirn
