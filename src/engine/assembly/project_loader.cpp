#include "engine/assembly/project_loader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

#include "config/settings_document.h"
#include "config/settings_read_cancel.h"
#include "utils/log.h"
#include "utils/thread.h"
#include "utils/wake_counter.h"

namespace Mirn {

// (A named namespace: the loader's Impl holds these, and unity builds join files.)
namespace project_loading {

// What the loader and the threads of its requests share; it lives as long as the last of them.
struct Shared {
    std::mutex mutex;  // "ProjectLoader::Shared::mutex": every member below and Job::finished/result
    std::condition_variable changed;
    bool loaderGone = false;
    int32_t parsing = 0;  // threads past their read that have not dropped their record yet
};

struct Job {
    ProjectLoader::Request request;
    std::atomic<bool> cancelled{false};
    bool finished = false;
    std::optional<ProjectLoader::Result> result;
};

// Parses that were told to stop end within milliseconds; a loaded machine gets its margin.
constexpr auto kParseStopWait = std::chrono::seconds(2);

// The record that the request's kind asks for, from its parsed file.
ProjectLoader::Result records_of(const Config::SettingsDocument& document, const ProjectLoader::Request& request) {
    ProjectLoader::Result result;
    switch (request.kind) {
        case ProjectLoader::Kind::Project:
            result.project = document.record<Config::ProjectSettings>();
            if (result.project) result.kept = Config::KeptSettings::ofProject(document);
            break;
        case ProjectLoader::Kind::SceneFile:
        case ProjectLoader::Kind::ImportScene: result.scene = document.record<Config::EntitySettings>(); break;
        case ProjectLoader::Kind::ImportTemplate:
            result.templateRecord = document.record<Config::TemplateProjectSettings>();
            break;
    }
    return result;
}

// The body of a request's thread.
void read_request(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Job>& job) {
    const Config::SettingsReadCancel withdrawn(job->cancelled);
    // The part that a file system can hold: the read. (A moot text is freed after the lock.)
    std::optional<Config::SettingsText> text = Config::SettingsDocument::read(job->request.path.c_str());
    {
        std::lock_guard lock(shared->mutex);
        // A refused file is settled here, under the same lock as the request's mootness: it is
        // handed over (empty: the reader said why) whether or not the request became moot while
        // it was read, so that whoever asked for it hears that it failed. Made moot, what was
        // read is dropped unparsed.
        if (!text || job->cancelled.load() || shared->loaderGone) {
            const bool refused = !text && !shared->loaderGone;
            if (refused) job->result = ProjectLoader::Result{job->request, {}, {}, {}, {}, {}};
            job->finished = true;
            shared->changed.notify_all();
            if (refused) render_wake().notify();  // an idle render loop reports it at once
            return;
        }
        shared->parsing += 1;
    }
    // The file's text, its document (or what a withdrawn parse had built) and a moot record are
    // freed only once this parse is counted out below: the loader's end waits for the parse,
    // which touches the settings code's own tables, not for the gigabyte of memory it may take
    // to free.
    const Config::SettingsDocument document = Config::SettingsDocument::parse(*text);
    std::optional<ProjectLoader::Result> result = records_of(document, job->request);
    result->request = job->request;
    result->content = content_of(text->bytes.get(), text->size);
    std::lock_guard lock(shared->mutex);
    const bool moot = job->cancelled.load() || shared->loaderGone;
    if (!moot) job->result = std::move(result);
    job->finished = true;
    shared->parsing -= 1;
    shared->changed.notify_all();
    if (!moot) render_wake().notify();  // an idle render loop takes it at once
    // Made moot meanwhile: the record is dropped after the lock, with the document and the text.
}

}  // namespace project_loading

using project_loading::Job;
using project_loading::Shared;

struct ProjectLoader::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::deque<std::shared_ptr<Job>> jobs;  // the requests that count, oldest first
    // Moot requests whose refusal is still to be handed over: refused already, or still being
    // read (a read is never stopped, so whether it refuses the file is known in the end). Under
    // the shared lock, like what it holds.
    std::deque<std::shared_ptr<Job>> moot;

    void cancelAll() {
        std::lock_guard lock(shared->mutex);
        for (const std::shared_ptr<Job>& job : jobs) {
            job->cancelled.store(true);
            if (!job->finished || refused(*job)) moot.push_back(job);
        }
        jobs.clear();
    }
    static bool refused(const Job& job) { return job.result && !job.result->loaded(); }
    // The first moot request whose refusal was found, taken out with the moot reads that ended
    // with nothing to report before it. Under the shared lock.
    std::optional<ProjectLoader::Result> takeRefusal() {
        for (auto it = moot.begin(); it != moot.end();) {
            Job& job = **it;
            if (!job.finished) {
                ++it;
            } else if (refused(job)) {
                std::optional<ProjectLoader::Result> out = std::move(job.result);
                moot.erase(it);
                return out;
            } else {
                it = moot.erase(it);
            }
        }
        return std::nullopt;
    }
    bool refusalWaits() const {
        return std::any_of(moot.begin(), moot.end(), [](const std::shared_ptr<Job>& job) { return job->finished && refused(*job); });
    }
};

bool ProjectLoader::Result::loaded() const {
    switch (request.kind) {
        case Kind::Project: return project.hasValue();
        case Kind::SceneFile:
        case Kind::ImportScene: return scene.hasValue();
        case Kind::ImportTemplate: return templateRecord.hasValue();
    }
    return false;
}

ProjectLoader::ProjectLoader() : impl_(std::make_unique<Impl>()) {}

ProjectLoader::~ProjectLoader() {
    Shared& shared = *impl_->shared;
    std::unique_lock lock(shared.mutex);
    shared.loaderGone = true;
    for (const std::shared_ptr<Job>& job : impl_->jobs) job->cancelled.store(true);
    if (shared.parsing == 0) return;
    // Reads are not waited for: a hung share may hold one for ever.
    const int32_t told = shared.parsing;
    const auto start = std::chrono::steady_clock::now();
    const bool stopped =
        shared.changed.wait_for(lock, project_loading::kParseStopWait, [&shared] { return shared.parsing == 0; });
    const int32_t running = shared.parsing;
    lock.unlock();
    // What a quit waited for, or did not: a parse that outlives the wait is a fault of its own.
    if (stopped) {
        MIRN_LOG_INFO("The project loader waited %.1f ms for %d parse%s told to stop",
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), told,
                      told == 1 ? "" : "s");
    } else {
        MIRN_LOG_WARN("%d parse%s told to stop still ran after %lld ms; the project loader ended without them",
                      running, running == 1 ? "" : "s",
                      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 project_loading::kParseStopWait)
                                                 .count()));
    }
}

void ProjectLoader::start(Request request) {
    Impl& m = *impl_;
    if (request.kind == Kind::Project || request.kind == Kind::SceneFile) m.cancelAll();
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    m.jobs.push_back(job);
    using Handed = std::pair<std::shared_ptr<Shared>, std::shared_ptr<Job>>;
    auto handed = std::make_unique<Handed>(m.shared, job);
    NamedThread thread;
    try {
        thread.start(
            [](void* data) {
                const std::unique_ptr<Handed> owned(static_cast<Handed*>(data));
                project_loading::read_request(owned->first, owned->second);
            },
            handed.get(), "Project Loader");
        static_cast<void>(handed.release());  // the thread owns it now
        thread.detach();
    } catch (const std::system_error& fault) {
        MIRN_LOG_ERROR("No thread to read project files on: %s", fault.what());
        // Handed over as a file that could not be read: the caller says so with its source.
        std::lock_guard lock(m.shared->mutex);
        job->result = Result{job->request, {}, {}, {}, {}, {}};
        job->finished = true;
    }
}

std::optional<ProjectLoader::Result> ProjectLoader::take() {
    Impl& m = *impl_;
    std::lock_guard lock(m.shared->mutex);
    std::optional<Result> out = m.takeRefusal();
    if (!out) {
        if (m.jobs.empty() || !m.jobs.front()->finished) return std::nullopt;
        out = std::move(m.jobs.front()->result);
        m.jobs.pop_front();
    }
    // One is taken per frame: a loop that idles comes back at once for the next one read.
    if ((!m.jobs.empty() && m.jobs.front()->finished) || m.refusalWaits()) render_wake().notify();
    return out;
}

bool ProjectLoader::wait(std::chrono::milliseconds limit) {
    Impl& m = *impl_;
    std::unique_lock lock(m.shared->mutex);
    const auto allRead = [&m] {
        for (const std::shared_ptr<Job>& job : m.jobs) {
            if (!job->finished) return false;
        }
        return true;
    };
    if (limit == std::chrono::milliseconds::max()) {
        m.shared->changed.wait(lock, allRead);
        return true;
    }
    return m.shared->changed.wait_for(lock, limit, allRead);
}

void ProjectLoader::cancel() { impl_->cancelAll(); }

bool ProjectLoader::busy() const {
    const Impl& m = *impl_;
    if (!m.jobs.empty()) return true;
    std::lock_guard lock(m.shared->mutex);
    return m.refusalWaits();
}

std::optional<ProjectLoader::Request> ProjectLoader::reading() const {
    const Impl& m = *impl_;
    std::lock_guard lock(m.shared->mutex);
    for (const std::shared_ptr<Job>& job : m.jobs) {
        if (!job->finished) return job->request;
    }
    return std::nullopt;
}

}  // namespace Mirn
