#pragma once
// Project files read and parsed away from the render thread. An open request of the render loop
// starts a load here; the loader's thread ("Project Loader") reads the file and turns it into a
// settings record (a project, or the entity tree of a scene file), and the render loop takes the
// record in a later frame and swaps it in, drawing what it showed until then. How long that takes
// is up to whoever wrote the file (a project downloaded from a service, a plug-in's path), so
// none of it may run on the render thread.
//
// Only the newest request counts: starting a load, or cancelling, makes every earlier one moot.
// A parse under way cannot be stopped half-way; it runs to its end on the loader's thread and its
// record is thrown away there, so an older file never replaces a newer one. A moot request that
// had not started yet is never read.
//
// Threads: one owner thread (the render thread) calls every member; the loader's thread touches
// only the request in hand and the hand-over slot. Trap: destruction joins that thread, which
// first finishes a parse under way (seconds for the largest projects).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/option.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"

namespace Mirn {

class ProjectLoader {
public:
    enum class Kind { Project, SceneFile };
    struct Request {
        std::string path;
        std::string source;  // who asked, for the log ("the command line", a plug-in's name)
        Kind kind = Kind::Project;
    };
    struct Result {
        Request request;
        Option<Config::ProjectSettings> project;  // Kind::Project: empty when the file was refused
        Option<Config::EntitySettings> scene;     // Kind::SceneFile: the same
        bool loaded() const { return request.kind == Kind::Project ? project.hasValue() : scene.hasValue(); }
    };

    ProjectLoader();
    ~ProjectLoader();
    ProjectLoader(const ProjectLoader&) = delete;
    ProjectLoader& operator=(const ProjectLoader&) = delete;

    // Starts loading; every earlier request becomes moot. The thread is made on the first call.
    void start(Request request);
    // The newest request's result once its file was read, handed over once; nothing before (or
    // when it was cancelled).
    std::optional<Result> take();
    // Blocks until the newest request's file was read (start-up, tools and tests open at once).
    void wait();
    // Every request so far becomes moot.
    void cancel();
    // A request is being read or waits to be taken.
    bool busy() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
