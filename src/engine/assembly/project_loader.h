#pragma once
// Project, scene and template files read and parsed away from the render thread. An open request
// of the render loop, or an import that the interface asks for, starts a read here; a thread of
// its own ("Project Loader") reads the file and turns it into a settings record (a project, the
// entity tree of a scene file, a template), and the render loop takes the record in a later frame
// and applies it at its fixed point, drawing what it showed until then. How long that takes is up
// to whoever wrote the file (a project downloaded from a service, a plug-in's path, a share), so
// none of it may run on the render thread, nor in anything that the quit waits for.
//
// Only regular files are opened, and the open cannot wait (utils/file.h): a FIFO or a device is
// refused at once. A read that a hung share holds anyway is left behind once its request is moot:
// later requests go ahead on threads of their own, and the stalled thread ends whenever its read
// returns, dropping what it read. A parse made moot stops within milliseconds
// (config/settings_read_cancel.h).
//
// Order: an open (a project, or a scene file opened as a project) makes every earlier request
// moot; an import waits behind the requests before it and is handed over after them. cancel() (a
// close, the shutdown) makes every request so far moot. Results are handed over in request order.
// A moot request is never applied, but one whose file was refused is still handed over, refused:
// whoever asked for it hears that it failed, whatever was asked after it and however close
// behind. That holds for a refusal found before the request became moot and for one that its
// read finds later (a read is never stopped, so its end is always known); a moot parse is
// stopped, so a file that it would have found wanting is dropped unreported, like a record read
// for a moot request. Refusals of moot requests come before the results of the requests that
// count (they were asked earlier), and a moot read that a file system holds holds nothing.
//
// Threads: one owner thread (the render thread) calls every member. A request's thread touches
// only its request and the state it shares with the loader, which lives as long as the last of
// them does (a shared pointer), the loader and the engine gone or not. Trap: such a thread wakes
// the render loop only under the shared lock while the loader is there (the wake is a static
// object that the process's end destroys). Destruction waits a bounded while for parses that were
// told to stop (they touch the settings code's own tables), never for a read, nor for the freeing
// of what a parse read and built; the log says how long it waited.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/kept_settings.h"
#include "config/option.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/template_settings.h"
#include "utils/file.h"

namespace Mirn {

class ProjectLoader {
public:
    enum class Kind { Project, SceneFile, ImportScene, ImportTemplate };
    struct Request {
        std::string path;
        std::string source;  // who asked, for the log ("the command line", a plug-in's name)
        Kind kind = Kind::Project;
    };
    struct Result {
        Request request;
        Option<Config::ProjectSettings> project;                 // Kind::Project: empty when refused
        Option<Config::EntitySettings> scene;                    // Kind::SceneFile, Kind::ImportScene
        Option<Config::TemplateProjectSettings> templateRecord;  // Kind::ImportTemplate
        FileContent content;                                     // of the file as it was read
        Config::KeptSettings kept;  // Kind::Project: what this build does not know, kept for its save
        bool loaded() const;
    };

    ProjectLoader();
    ~ProjectLoader();
    ProjectLoader(const ProjectLoader&) = delete;
    ProjectLoader& operator=(const ProjectLoader&) = delete;

    // Starts reading on a thread of its own; an open makes every earlier request moot.
    void start(Request request);
    // The next result, handed over once: a moot request's refusal, else the oldest request's
    // result once its file was read; nothing before.
    std::optional<Result> take();
    // Blocks until every request was read, at most `limit`; whether they all were.
    bool wait(std::chrono::milliseconds limit = std::chrono::milliseconds::max());
    // Every request so far becomes moot.
    void cancel();
    // A request is being read or waits to be taken, or a moot request's refusal waits to be
    // taken (a moot read still running does not count).
    bool busy() const;
    // The first request whose file is still being read (for the status line); nothing when none.
    std::optional<Request> reading() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
