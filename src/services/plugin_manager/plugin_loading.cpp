// Finding and loading plug-in libraries: the folders, the candidates in them, the probes with their
// version check (side by side, plugin_opening.h), the real load in order, and a plug-in's reload
// when its file changed (probed and opened on a worker, swapped in at the start of a frame).

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "config/project_paths.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "platform/library_file.h"
#include "services/file_watcher.h"
#include "services/plugin_manager/plugin_manager_impl.h"
#include "services/plugin_manager/plugin_opening.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// Libraries that ship beside the program and are not plug-ins.
constexpr const char* kDeniedNames[] = {
    "avcodec-58.dll", "avdevice-58.dll", "avfilter-7.dll", "avformat-58.dll", "avutil-56.dll", "bz2.dll",
    "chrome_elf.dll", "d3dcompiler_43.dll", "d3dcompiler_47.dll", "dbgcore.dll", "dbghelp.dll", "dxcompiler.dll",
    "dxil.dll", "ffi-7.dll", "gio-2.0-0.dll", "glib-2.0-0.dll", "gmodule-2.0-0.dll", "gobject-2.0-0.dll",
    "gstapp-1.0-0.dll", "gstapp.dll", "gstaudio-1.0-0.dll", "gstaudioconvert.dll", "gstaudioparsers.dll",
    "gstaudiorate.dll", "gstaudioresample.dll", "gstaudiotestsrc.dll", "gstautodetect.dll", "gstbase-1.0-0.dll",
    "gstcodecparsers-1.0-0.dll", "gstcoreelements.dll", "gstflv.dll", "gstgdp.dll", "gstimagefreeze.dll",
    "gstisomp4.dll", "gstjpeg.dll", "gstjpegformat.dll", "gstlibav.dll", "gstmatroska.dll", "gstmpegts-1.0-0.dll",
    "gstmpegtsmux.dll", "gstmulaw.dll", "gstnet-1.0-0.dll", "gstopus.dll", "gstopusparse.dll",
    "gstpbutils-1.0-0.dll", "gstpng.dll", "gstreamer-1.0-0.dll", "gstriff-1.0-0.dll", "gstrtmp2.dll",
    "gstrtp-1.0-0.dll", "gstrtp.dll", "gstrtpmanager.dll", "gstrtsp-1.0-0.dll", "gstrtsp.dll", "gstsdp-1.0-0.dll",
    "gstsrtp.dll", "gsttag-1.0-0.dll", "gsttcp.dll", "gstudp.dll", "gstvideo-1.0-0.dll", "gstvideoconvert.dll",
    "gstvideoparsersbad.dll", "gstvideorate.dll", "gstvideoscale.dll", "gstvideotestsrc.dll", "gstwasapi.dll",
    "gstwinscreencap.dll", "intl-8.dll", "libcef.dll", "libconfig.dll", "libcurl.dll", "libEGL.dll",
    "libGLESv2.dll", "libgmp-10.dll", "libgnutls-30.dll", "libhogweed-4.dll", "libjpeg-8.dll", "libnettle-6.dll",
    "libopus-0.dll", "libpng16-16.dll", "libsrtp.dll", "libtasn1-6.dll", "libtracy.so", "libusb-1.0.dll",
    "libwinpthread-1.dll", "LPP_x64.dll", "msdia140.dll", "msvcr100.dll", "mirn_rs.dll",
    "mirn_spinnaker_wrapper.dll", "openvr_api.dll", "orc-0.4-0.dll", "PIEHid64.dll", "postproc-55.dll",
    "Processing.NDI.Lib.x64.dll", "rad_tm_win64.dll", "SpoutLibrary.dll", "swresample-3.dll", "swscale-5.dll",
    "symsrv.dll", "TracyProfiler.dll", "vcomp140.dll", "vcruntime140_1.dll", "vcruntime140.dll",
    "vk_swiftshader.dll", "vulkan-1.dll", "webrtc_audio_processing_wrapper.dll", "z-1.dll",
    "libmirn_spinnaker_wrapper.so", "./libmirn_spinnaker_wrapper.so", "curand64_80.dll", "cusolver64_80.dll",
    "cublas64_80.dll", "cudnn64_6.dll", "cufft64_80.dll", "libcef.so", "libEGL.so", "libGLESv2.so",
    "libvk_swiftshader.so", "libvulkan.so", "libwebrtc_audio_processing_wrapper.so",
};

// Plug-in libraries of this platform.
constexpr const char* kPluginExtension = "so";

// The folder with every link resolved, or as given when it does not exist.
std::string real_folder(const std::string& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) return folder;
    std::string out(real);
    std::free(real);
    return out;
}

// The ids every loaded plug-in registered so far (program plug-ins, then project plug-ins).
void gather_known(const PluginManager& manager, std::vector<RegisteredEntityType>& entities,
                  std::vector<RegisteredVideoCaptureType>& captures) {
    for (const RegisteredEntityType* type : manager.allEntityAndGlobalTypes()) entities.push_back(*type);
    for (const RegisteredVideoCaptureType* type : manager.allVideoCaptureTypes()) captures.push_back(*type);
}

// Why a library of a plug-in folder is not a plug-in, for an author who meant it to be one: the
// export that is missing, and whether it is there under a C++-mangled name (declared without
// extern "C"). Debug level in the program's own folder, which also holds libraries that are
// rightly no plug-ins; a warning in a folder that settings or a project named, since the probe
// ran that library's code: a library someone put there is seen.
void explain_missing_exports(const std::string& path, bool hasVersion, bool hasRegister, bool programsOwn) {
    std::vector<std::string> exported;
    bool listed = false;
    std::string text;
    for (const auto& [name, present] : {std::pair<const char*, bool>{MIRN_PLUGIN_VERSION_EXPORT, hasVersion},
                                        {MIRN_PLUGIN_REGISTER_EXPORT, hasRegister}}) {
        if (present) continue;
        if (!listed) {
            exported = Platform::library_exported_names(path);
            listed = true;
        }
        const auto mangled = std::find_if(exported.begin(), exported.end(), [&](const std::string& symbol) {
            return symbol.rfind("_Z", 0) == 0 && symbol.find(name) != std::string::npos;
        });
        if (!text.empty()) text += "; ";
        if (mangled != exported.end()) {
            text += std::string(name) + " is exported C++-mangled as " + *mangled + " (declare it extern \"C\")";
        } else {
            text += std::string("it lacks ") + name;
        }
    }
    if (programsOwn) MIRN_LOG_DEBUG("%s is not a plugin: %s", path.c_str(), text.c_str());
    else MIRN_LOG_WARN("%s is not a plugin: %s", path.c_str(), text.c_str());
}

// The file `path` lies in `folder` itself (not below it), however either is spelt.
bool in_folder(const std::string& path, const std::string& folder) {
    const auto bare = [](const std::string& text) {
        std::string normal = path_normalize(text.c_str());
        while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        return normal;
    };
    return bare(path_directory(path)) == bare(PluginManager::resolvePluginFolder(folder, ""));
}

// A candidate that did not load: said once in the log, in the words of its kind, and listed as
// refused unless it is no plug-in at all (a library without the exports). `loaderReason`: what
// the station's own loader said (already logged) when the probe passed and the open here failed.
void report_not_loaded(PluginManager::Impl& impl, const std::string& path, const PluginOpening::Result& opening,
                       const std::string& loaderReason, bool fromProject, const std::string& programFolder) {
    using Outcome = PluginProbeVerdict::Outcome;
    std::string reason = opening.reason;  // the copy, the library check or the loader
    if (opening.failure == PluginOpening::Failure::File) {
        MIRN_LOG_WARN("%s load failure: %s", path.c_str(), opening.reason.c_str());
    } else if (opening.failure == PluginOpening::Failure::Probe) {
        const PluginProbeVerdict& probe = opening.verdict;
        reason = probe_refusal_text(probe);
        switch (probe.outcome) {
        case Outcome::NotAPlugin:
            explain_missing_exports(path, probe.hasVersion, probe.hasRegister, in_folder(path, programFolder));
            return;
        case Outcome::Plugin:
            MIRN_LOG_WARN("%s version does not match mirn version, mirn needs: %d, plugin has: %d",
                          path_file_name(path).c_str(), MIRN_PLUGIN_API_VERSION, probe.version);
            break;
        case Outcome::NotLoadable: MIRN_LOG_WARN("%s load failure: %s", path.c_str(), probe.reason.c_str()); break;
        case Outcome::Crashed:
        case Outcome::TimedOut:
        case Outcome::Stopped: MIRN_LOG_ERROR("Plugin %s %s; it is not loaded", path.c_str(), reason.c_str()); break;
        case Outcome::NoProbe: MIRN_LOG_ERROR("Plugin %s is not loaded: %s", path.c_str(), probe.reason.c_str()); break;
        }
    } else if (!loaderReason.empty()) {
        reason = loaderReason;  // the probe opened it, the station's own loader did not (said)
    }
    impl.refused.push_back({path, reason, fromProject});
}

void load_plugins(Engine& engine, const std::vector<std::string>& folders, FileWatcher* watcher,
                  PluginManager::PluginList& target, PluginManager& manager, PluginManager::Impl& impl, bool hotReload,
                  bool fromProject) {
    // Each file opens in the station only after it opened in a probe process, exported both
    // functions and answered the right version there. The probes run side by side, a few at a
    // time; the files are then opened and register one by one in their order, as they are found.
    const std::vector<std::string> candidates = PluginManager::listPluginCandidates(folders, engine.appKind());
    std::vector<std::unique_ptr<PluginOpening>> openings(candidates.size());
    const size_t ahead = plugin_opening_parallelism();
    size_t started = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        for (; started < candidates.size() && started < i + ahead; ++started) {
            openings[started] = manager.startOpening(candidates[started], hotReload, false);
        }
        const std::string& path = candidates[i];
        openings[i]->wait();
        PluginOpening::Result opening = openings[i]->take();
        openings[i].reset();
        std::string failure;
        DynamicLibrary library;
        if (opening.failure == PluginOpening::Failure::None) {
            library = DynamicLibrary::open(std::move(opening.prepared), true, &failure);
        }
        auto registerFn = reinterpret_cast<MirnPluginRegisterFn>(library.getSymbol(MIRN_PLUGIN_REGISTER_EXPORT));
        if (registerFn == nullptr) {
            report_not_loaded(impl, path, opening, failure, fromProject, engine.programDirectory());
            continue;
        }
        std::vector<RegisteredEntityType> knownEntities;
        std::vector<RegisteredVideoCaptureType> knownCaptures;
        gather_known(manager, knownEntities, knownCaptures);
        target.push_back(
            std::make_unique<RegisteredPlugin>(&manager, &engine, watcher, path, std::move(library), hotReload));
        if (!manager.registerPlugin(*target.back(), engine, registerFn, std::move(knownEntities),
                                    std::move(knownCaptures), &failure)) {
            // Nothing of it stays: entities of its types keep their settings, as for a plug-in
            // that is not there. Its code stays mapped but is never run again: closing it would
            // run its destructors inside the loader's lock, where a fault ends the program.
            target.back()->current().library.abandon();
            target.pop_back();
            MIRN_LOG_ERROR("Plugin %s %s; it is not loaded", path.c_str(), failure.c_str());
            impl.refused.push_back({path, failure, fromProject});
            continue;
        }
        MIRN_LOG_INFO("Loaded plugin %s", path.c_str());
    }
}

}  // namespace

bool plugin_folder_allowed(const std::string& path, const std::vector<std::string>& allowedFolders) {
    std::string p = path_normalize(path.c_str());
    if (p.empty() || p.back() != '/') p += '/';
    return std::any_of(allowedFolders.begin(), allowedFolders.end(), [&p](const std::string& folder) {
        if (folder.empty()) return false;
        std::string f = path_normalize(folder.c_str());
        if (f.empty() || f.back() != '/') f += '/';
        return p.compare(0, f.size(), f) == 0;
    });
}

bool is_denied_plugin_file_name(const std::string& fileName) {
    return std::any_of(std::begin(kDeniedNames), std::end(kDeniedNames),
                       [&](const char* name) { return fileName == name; });
}

std::vector<std::string> PluginManager::programPluginFolders(const std::string& programFolder,
                                                             const Config::MirnSettings& settings) {
    std::vector<std::string> folders{programFolder};
    if (!settings.additional_plugin_path.empty()) folders.push_back(settings.additional_plugin_path);
    return folders;
}

std::vector<std::string> PluginManager::allowedPluginFolders(const std::string& programFolder,
                                                             const Config::MirnSettings& settings) {
    std::vector<std::string> folders = programPluginFolders(programFolder, settings);
    folders.insert(folders.end(), settings.allowed_plugin_paths.begin(), settings.allowed_plugin_paths.end());
    std::vector<std::string> resolved;
    for (const std::string& folder : folders) {
        if (!folder.empty()) resolved.push_back(resolvePluginFolder(folder, ""));
    }
    return resolved;
}

std::string PluginManager::resolvePluginFolder(const std::string& folder, const std::string& base) {
    return Config::resolved_plugin_folder(folder, base);
}

std::vector<std::string> PluginManager::resolvePluginFolders(const std::vector<std::string>& folders,
                                                             const std::string& base) {
    std::vector<std::string> resolved;
    for (const std::string& folder : folders) resolved.push_back(resolvePluginFolder(folder, base));
    if (!base.empty()) resolved.push_back(resolvePluginFolder(base, base));
    return resolved;
}

std::vector<std::string> PluginManager::listPluginCandidates(const std::vector<std::string>& folders,
                                                             ApplicationType kind) {
    std::vector<std::string> candidates;
    std::unordered_set<std::string> seen;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::vector<std::string> entries = list_directory(folder.c_str(), false);
        // The listing comes in the file system's order; a fixed order keeps loads repeatable.
        std::sort(entries.begin(), entries.end());
        for (const std::string& entry : entries) {
            const std::string path = path_to_forward_slashes(entry);
            const std::string name = path_file_name(path);
            if (kind == ApplicationType::Streamer &&
                (name == "webview.dll" || name == "libwebview.so" || name == "libwebview.dylib")) {
                continue;
            }
            if (is_denied_plugin_file_name(name)) continue;
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, kPluginExtension) != 0) continue;
            if (seen.insert(path).second) candidates.push_back(path);
        }
    }
    return candidates;
}

void PluginManager::loadProgramPlugins(Engine& engine, FileWatcher* watcher, bool hotReload,
                                       const Config::MirnSettings& settings) {
    if (!impl_) return;
    if (hotReload) {
        impl_->hotReload = true;
        delete_hot_reload_copies(hot_reload_folder());
    }
    // The program's folder is the executable's, never the working folder.
    const std::vector<std::string> folders =
        resolvePluginFolders(programPluginFolders(engine.programDirectory(), settings), "");
    load_plugins(engine, folders, watcher, impl_->programPlugins, *this, *impl_, hotReload, false);
}

void PluginManager::loadProjectPlugins(Engine& engine, const std::string& projectFolder,
                                       const std::vector<std::string>& folders, FileWatcher* watcher, bool hotReload) {
    if (!impl_) return;
    const Config::MirnSettings& settings = engine.settings();
    const std::vector<std::string> program =
        resolvePluginFolders(programPluginFolders(engine.programDirectory(), settings), "");
    // Compared where the folders really are: a link inside an allowed folder that leads out of it
    // does not make its target allowed.
    std::vector<std::string> permitted;
    for (const std::string& folder : allowedPluginFolders(engine.programDirectory(), settings)) {
        permitted.push_back(real_folder(folder));
    }
    std::vector<std::string> kept;
    for (const std::string& folder : resolvePluginFolders(folders, projectFolder)) {
        if (folder.empty() || std::find(program.begin(), program.end(), folder) != program.end()) continue;
        if (!plugin_folder_allowed(real_folder(folder), permitted)) {
            // A project file may come from anywhere: it never decides alone which native code runs.
            if (!listPluginCandidates({folder}, engine.appKind()).empty()) {
                MIRN_LOG_WARN("Plugin folder %s is outside the allowed plugin folders; its plugins are not loaded "
                              "(allow it in the application settings)",
                              folder.c_str());
            }
            continue;
        }
        kept.push_back(folder);
    }
    load_plugins(engine, kept, watcher, impl_->projectPlugins, *this, *impl_, hotReload, true);
}

void PluginManager::updateReloads() {
    if (!impl_) return;
    for (PluginList* list : {&impl_->programPlugins, &impl_->projectPlugins}) {
        for (auto& plugin : *list) plugin->updateReload();
    }
}

void PluginManager::unloadProjectPlugins(Engine& engine) {
    if (!impl_) return;
    for (auto& plugin : impl_->projectPlugins) plugin->stopWatching();
    destroyGlobalInstances(true);
    impl_->projectPlugins.clear();
    std::erase_if(impl_->refused, [](const RefusedPlugin& refused) { return refused.fromProject; });
    syncKinds(engine);
}

std::unique_ptr<PluginOpening> PluginManager::startOpening(const std::string& path, bool hotReload, bool open) const {
    PluginOpening::Request request;
    request.path = path;
    request.hotReload = hotReload;
    request.open = open;
    if (impl_) {
        request.probeProgram = impl_->probeProgram;
        request.probeTimeoutS = impl_->probeTimeoutS;
    }
    return PluginOpening::start(std::move(request));
}

void PluginManager::setProbeProgram(std::string path, double timeoutS) {
    if (!impl_) return;
    impl_->probeProgram = std::move(path);
    impl_->probeTimeoutS = timeoutS;
}

const std::vector<PluginManager::RefusedPlugin>& PluginManager::refusedPlugins() const {
    static const std::vector<RefusedPlugin> none;
    return impl_ ? impl_->refused : none;
}

// ---- RegisteredPlugin ----------------------------------------------------------------------------

PluginLibraryGeneration& PluginLibraryGeneration::operator=(PluginLibraryGeneration&& other) noexcept {
    if (this != &other) {
        captureTypes.clear();
        globalEntityTypes.clear();
        entityTypes.clear();
        library = DynamicLibrary();
        generation = other.generation;
        entityTypes = std::move(other.entityTypes);
        globalEntityTypes = std::move(other.globalEntityTypes);
        captureTypes = std::move(other.captureTypes);
        library = std::move(other.library);
    }
    return *this;
}

PluginLibraryGeneration::~PluginLibraryGeneration() {
    captureTypes.clear();
    globalEntityTypes.clear();
    entityTypes.clear();
    library = DynamicLibrary();
}

RegisteredPlugin::RegisteredPlugin(PluginManager* manager, Engine* engine, FileWatcher* watcher, std::string path,
                                   DynamicLibrary library, bool hotReload)
    : manager_(manager), engine_(engine), watcher_(watcher), path_(std::move(path)) {
    current_.library = std::move(library);
    if (hotReload && watcher_ != nullptr && *watcher_) {
        watcher_->watch(path_, [this] { reload(); });
        watching_ = true;
    }
}

RegisteredPlugin::~RegisteredPlugin() {
    stopWatching();
    reloading_.reset();  // a probe still running is stopped
    older_.clear();
    current_ = PluginLibraryGeneration();
}

void RegisteredPlugin::stopWatching() {
    if (!watching_) return;
    watching_ = false;
    if (watcher_ != nullptr && *watcher_) watcher_->unwatch(path_);
}

const PluginLibraryGeneration* RegisteredPlugin::generation(uint32_t number) const {
    if (current_.generation == number) return &current_;
    for (const PluginLibraryGeneration& g : older_) {
        if (g.generation == number) return &g;
    }
    return nullptr;
}

void RegisteredPlugin::reload() {
    // The file has been quiet for the watcher's settle time. What is loaded is a private copy,
    // checked before the system loader maps it and opened in the probe process first, all on a
    // worker while the frames go on. A file that does not pass (an interrupted copy, a build still
    // being written, one that crashes or hangs while it is opened) leaves the running generation
    // in place. One opening at a time: a change while one runs stops it, and the file is opened
    // again once it has ended, so the newest file is the one that ends up loaded.
    if (reloading_) {
        reloading_->stop();
        changedAgain_ = true;
        return;
    }
    reloading_ = manager_->startOpening(path_, true, true);
}

void RegisteredPlugin::updateReload() {
    if (!reloading_ || !reloading_->done()) return;
    PluginOpening::Result opening = reloading_->take();
    reloading_.reset();
    if (opening.library) {
        // Opened before the newer change stopped it, it is still newer than the running build:
        // it takes over, and the newer file follows.
        adopt(std::move(opening.library));
    } else if (opening.stopped || changedAgain_) {
        MIRN_LOG_DEBUG("Hot reload of %s: the file changed again before it was checked", path_.c_str());
    } else {
        refuseReload(opening.reason);
    }
    if (changedAgain_) {
        changedAgain_ = false;
        reloading_ = manager_->startOpening(path_, true, true);
    }
}

void RegisteredPlugin::adopt(DynamicLibrary library) {
    auto registerFn = reinterpret_cast<MirnPluginRegisterFn>(library.getSymbol(MIRN_PLUGIN_REGISTER_EXPORT));
    if (registerFn == nullptr) {
        refuseReload("it lacks " MIRN_PLUGIN_REGISTER_EXPORT);
        return;
    }
    std::string failure;
    counter_ += 1;
    older_.push_back(std::move(current_));
    current_ = PluginLibraryGeneration();
    current_.generation = counter_;
    current_.library = std::move(library);
    if (!manager_->registerPlugin(*this, *engine_, registerFn, {}, {}, &failure)) {
        // The faulting build goes (its code left mapped, never run again); the one that ran
        // before is current again.
        current_.library.abandon();
        current_ = std::move(older_.back());
        older_.pop_back();
        counter_ -= 1;
        refuseReload("it " + failure);
        return;
    }
    reloadRefusal_.clear();
    MIRN_LOG_INFO("Reloaded: %s", path_.c_str());
}

// Said once as a warning until a reload succeeds: a file that keeps changing while it is
// written would otherwise repeat it at every pause of its writer.
void RegisteredPlugin::refuseReload(const std::string& reason) {
    if (!reloadRefusal_.empty()) {
        MIRN_LOG_DEBUG("Hot reload of %s refused again: %s", path_.c_str(), reason.c_str());
        reloadRefusal_ = reason;
        return;
    }
    reloadRefusal_ = reason.empty() ? "refused" : reason;
    MIRN_LOG_WARN("Hot reload of %s refused: %s; the loaded plugin keeps running", path_.c_str(), reason.c_str());
}

}  // namespace Mirn
