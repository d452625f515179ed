// The program's file dialog: the desktop's own dialog on the main thread, or a modal file browser
// drawn in the interface.

#include "gui/gui_open_file.h"
#include "gui/widget_services.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "generated_settings/mirn_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "platform/native_file_dialog.h"
#include "utils/chrono.h"
#include "utils/mutex.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

using Platform::NativeFileDialogKind;
using Platform::NativeFileDialogResult;
using Platform::NativeFileDialogStatus;
using Platform::native_file_dialog_available;
using Platform::open_native_file_dialog;

namespace {

// Where the modal goes on the frame after it opens (unscaled pixels).
const ImVec2 kModalPosition(420, 40);
const ImVec2 kModalSize(640, 480);
constexpr float kBelowListHeight = 56;  // the path field and the button line
constexpr float kShowAllWidth = 105;

// With repeat off, a held key counts once, on the frame it goes down. A modifier rules the press
// out, so Ctrl+Enter or Shift+Escape neither accepts nor cancels the modal.
bool key_pressed_alone(ImGuiKey key) {
    const ImGuiIO& io = ImGui::GetIO();
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false) && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt &&
           !io.KeySuper;
}

ImVec4 entry_colour(FileDialogEntryKind kind) {
    switch (kind) {
        case FileDialogEntryKind::Folder: return im_color(color_accent());
        case FileDialogEntryKind::HiddenFolder: return im_color(color_accent_dim());
        case FileDialogEntryKind::MatchingFile: return im_color(color_white());
        case FileDialogEntryKind::OtherFile: break;
    }
    return im_color(color_grey());
}

}  // namespace

// Turns whatever stands in the path field into a folder to list, by climbing from the path to its
// nearest existing parent. With "/home/a/new.txt" not a folder and "/home/a" one, the result is
// "/home/a/".
std::string file_dialog_listing_folder(const std::string& path) {
    std::string folder = path_normalize(path_to_forward_slashes(path).c_str());
    // The bound ends the loop for a path none of whose parents exist, where climbing may stop
    // making the path shorter. After ten steps the folder is returned as it is, so it may still
    // not exist.
    for (int step = 0; step < 10 && !directory_exists(folder); ++step) {
        folder = path_normalize(path_directory(folder).c_str());
    }
    // empty() is tested first because back() on an empty string is undefined; an empty folder
    // becomes "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::vector<FileDialogEntry> file_dialog_entries(const std::string& folder, const std::string& filter, bool showAll) {
    // Folders carry a leading space while sorting, so byte order puts them before the files.
    std::vector<std::string> keyed;
    for (std::string& entry : list_directory(folder.c_str(), true)) {
        keyed.push_back(directory_exists(entry) ? " " + entry : std::move(entry));
    }
    // A space (0x20) sorts before '/' (0x2F), so " /p/src" comes ahead of "/p/a.txt". Within each
    // group the order is by bytes: "B.txt" stands before "a.txt".
    std::sort(keyed.begin(), keyed.end());
    // Extensions are compared as exact strings, so each item of the filter has to be spelled the
    // way path_extension returns it.
    const std::vector<std::string> extensions = split(filter.c_str(), ',');

    std::vector<FileDialogEntry> rows;
    for (const std::string& key : keyed) {
        const bool isFolder = key[0] == ' ';
        FileDialogEntry row;
        row.path = isFolder ? key.substr(1) : key;
        const std::string name = path_file_name(row.path);
        // Besides dropping the folder's links to itself and its parent, this keeps an empty name
        // away from the name[0] below.
        if (name.empty() || name == "." || name == "..") continue;
        if (isFolder) {
            const bool hidden = name[0] == '.';
            if (hidden && !showAll) continue;
            row.kind = hidden ? FileDialogEntryKind::HiddenFolder : FileDialogEntryKind::Folder;
            // The slash is for the label alone; row.path keeps the listed form, which is what a
            // click copies into the result and what the highlight compares with.
            row.label = name + "/";
        } else {
            // A leading dot hides folders only: a file such as ".notes.txt" is judged by its
            // extension like the others.
            const std::string extension = path_extension(row.path);
            const bool matches = std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
            if (!matches && !showAll) continue;
            row.kind = matches ? FileDialogEntryKind::MatchingFile : FileDialogEntryKind::OtherFile;
            row.label = name;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Gives the path relative to the project, or the path unchanged when there is no project
// directory, when the path does not contain it, or when path_relative fails. Both ways of choosing
// a file, the system dialog's task and accept(), go through here.
std::string file_dialog_relative_path(const std::string& path, const std::string& projectDirectory) {
    std::string relative;
    if (!projectDirectory.empty() && contains(path.c_str(), projectDirectory.c_str()) &&
        path_relative(projectDirectory, path, relative)) {
        return relative;
    }
    return path;
}

// The state behind one dialog. useModal tells which form is active: false while a system dialog
// has been queued, true while the modal is drawn. Either form reports by changing the status in
// `shared`, which draw() returns.
struct GuiOpenFile::Impl {
    Impl(const WidgetServices& s, int32_t m, std::string f, std::string t)
        : services(s), mode(m), filter(std::move(f)), title(std::move(t)) {}

    // Held by reference and read on each draw, so the services have to outlive the dialog.
    const WidgetServices& services;
    int32_t mode;
    std::string filter;
    // The state callers poll, shared with a system dialog's main-thread task, which may outlive
    // the dialog (its write is then lost with it).
    std::shared_ptr<Mutex<GuiOpenFileResult>> shared =
        std::make_shared<Mutex<GuiOpenFileResult>>("GuiOpenFile::Impl::shared");
    std::string title;
    bool useModal = false;
    // Set by make_dialog and reopen(), and cleared by the drawModal that opens the popup.
    bool openRequested = false;
    bool placeRequested = false;
    bool showAll = false;
    std::string tag;
    int drawnInFrame = -1;  // ImGui's frame count of the last draw
    // The listed folder's rows, read again when the folder or "Show all" changes and at least
    // once a second (reading a large folder in every frame would cost milliseconds each).
    std::string listedFolder;
    bool listedShowAll = false;
    // Far enough in the past that the first rowsOf call reads the folder, whatever it is.
    double listedAt = -1e9;
    std::vector<FileDialogEntry> rows;

    // A callback that is not set means a local interface; the other optional services are likewise
    // tested before they are called.
    bool remoteInterface() const { return services.remoteInterface && services.remoteInterface(); }

    // The system dialog is for a local user who can see the desktop.
    bool nativeDialogPossible() const {
        return services.runOnMainThread && !remoteInterface() &&
               !(services.exclusiveFullscreen && services.exclusiveFullscreen()) && native_file_dialog_available();
    }

    // Queues the system dialog on the main thread, starting at `path`; false when no main thread
    // takes it (the modal stays then).
    bool initNativeDialog(const std::string& path) {
        const NativeFileDialogKind kind = mode == kFileDialogOpenFile   ? NativeFileDialogKind::open
                                          : mode == kFileDialogSave     ? NativeFileDialogKind::save
                                                                        : NativeFileDialogKind::pickFolder;
        // Read here, on the calling thread, so that the queued task needs nothing from the
        // services.
        const std::string projectDirectory = services.projectDirectory ? services.projectDirectory() : std::string();
        // The task captures copies and the shared result, not `this`: the Impl may be gone by the
        // time it runs.
        return services.runOnMainThread([kind, filter = filter, path, projectDirectory, result = shared] {
            // The lock is taken after this call returns with the user's answer. Taken before it,
            // it would block draw(), and the frame with it, for as long as the system dialog is
            // open.
            const NativeFileDialogResult chosen = open_native_file_dialog(kind, filter, path);
            auto r = result->lock();
            switch (chosen.status) {
                case NativeFileDialogStatus::chosen:
                    r->status = kFileDialogChosen;
                    r->path = path_to_forward_slashes(chosen.path);
                    r->relativePath = file_dialog_relative_path(r->path, projectDirectory);
                    break;
                case NativeFileDialogStatus::cancelled: r->status = kFileDialogCancelled; break;
                case NativeFileDialogStatus::error:
                    r->status = kFileDialogClosed;
                    r->path.clear();
                    break;
            }
        });
    }

    const std::vector<FileDialogEntry>& rowsOf(const std::string& folder) {
        constexpr double kRelistSeconds = 1.0;
        const double now = time_now_s();
        // With an unchanged folder and checkbox, rows read at 10.0 s still serve at 10.9 s and are
        // read again at 11.1 s. The returned reference shows the new rows after that, so strings
        // kept beyond a frame must be copied.
        if (folder != listedFolder || showAll != listedShowAll || now - listedAt > kRelistSeconds) {
            rows = file_dialog_entries(folder, filter, showAll);
            listedFolder = folder;
            listedShowAll = showAll;
            listedAt = now;
        }
        return rows;
    }

    // Opening a file or picking a folder takes only what exists; a save path is taken as typed.
    bool pathAcceptable(const GuiOpenFileResult& result) const {
        switch (mode) {
            case kFileDialogOpenFile: return file_exists(result.path);
            case kFileDialogPickFolder: return directory_exists(result.path);
            default: return true;
        }
    }

    // Has to run between BeginPopupModal and EndPopup, since CloseCurrentPopup acts on the popup
    // being drawn. The caller already holds the lock on `result`.
    void accept(GuiOpenFileResult& result) {
        ImGui::CloseCurrentPopup();
        result.status = kFileDialogChosen;
        if (services.lastFilePath) services.lastFilePath() = path_directory(result.path);
        result.relativePath = file_dialog_relative_path(
            result.path, services.projectDirectory ? services.projectDirectory() : std::string());
    }

    void cancel(GuiOpenFileResult& result) {
        ImGui::CloseCurrentPopup();
        result.status = kFileDialogCancelled;
    }

    // One button per folder of the listed path; a press moves the dialog there.
    void drawBreadcrumbs(GuiOpenFileResult& result, const std::string& folder) {
        // Taken from the path itself, not from `folder`, which ends in a slash even when the path
        // is relative. "C:/work" has no leading slash, so its buttons are "C:" and "C:/work";
        // "/home/a/" gives "/", "/home" and "/home/a".
        const bool absolute = !result.path.empty() && result.path[0] == '/';
        std::string chosen;
        bool first = true;
        if (absolute) {
            if (ImGui::Button("/")) chosen.assign(1, '/');  // (gcc 12 warns wrongly on = "/")
            first = false;
        }
        std::string prefix;
        int index = 0;
        for (const std::string& piece : split(folder.c_str(), '/')) {
            // The slashes at the start and end of the folder can give empty pieces, which get no
            // button.
            if (piece.empty()) continue;
            if (!prefix.empty()) prefix += '/';
            prefix += piece;
            if (!first) ImGui::SameLine();
            first = false;
            ImGui::PushID(index++);  // folder names repeat along a path ("a/b/a")
            if (ImGui::Button(piece.c_str())) chosen = absolute ? "/" + prefix : prefix;
            ImGui::PopID();
        }
        // `folder` was worked out before the buttons, so this frame still lists the old folder and
        // the next one lists the chosen one.
        if (!chosen.empty()) result.path = chosen;
    }

    // The folder's rows; true when a row was double-clicked (accept it).
    bool drawEntries(GuiOpenFileResult& result, const std::string& folder) {
        bool acceptRequested = false;
        const ImVec2 room = ImGui::GetContentRegionAvail();
        if (ImGui::BeginChild("##FileDialog_FileList", ImVec2(room.x, room.y - kBelowListHeight))) {
            const std::vector<FileDialogEntry>& all = rowsOf(folder);
            ImGuiListClipper clipper;  // only the visible rows are drawn
            clipper.Begin(static_cast<int>(all.size()));
            while (clipper.Step()) {
                for (int index = clipper.DisplayStart; index < clipper.DisplayEnd; ++index) {
                    const FileDialogEntry& row = all[static_cast<size_t>(index)];
                    ImGui::PushID(index);
                    ImGui::PushStyleColor(ImGuiCol_Text, entry_colour(row.kind));
                    // Selecting a folder also enters it: the path becomes the folder, which
                    // file_dialog_listing_folder then finds on the next frame. Selecting a file
                    // leaves the listing where it is.
                    if (ImGui::Selectable(row.label.c_str(), row.path == result.path)) result.path = row.path;
                    ImGui::PopStyleColor();
                    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                        // The double-click is seen on the second press, while Selectable reports a
                        // click on release, so the path is set here as well.
                        result.path = row.path;
                        acceptRequested = true;
                    }
                    ImGui::PopID();
                }
            }
        }
        // EndChild is due whatever BeginChild returned, unlike EndPopup, which is called only
        // after BeginPopupModal returned true.
        ImGui::EndChild();
        return acceptRequested;
    }

    void drawModal(GuiOpenFileResult& result);
};

// `result` is the shared state, locked by draw() for the whole call, so nothing called from here
// may lock it again.
void GuiOpenFile::Impl::drawModal(GuiOpenFileResult& result) {
    // The placement follows one frame after the popup opened (and after every reopen).
    if (placeRequested) {
        ImGui::SetNextWindowPos(kModalPosition, ImGuiCond_Always, ImVec2(0, 0));
        ImGui::SetNextWindowSize(kModalSize, ImGuiCond_Always);
        placeRequested = false;
    }
    if (openRequested) {
        // The title is the popup's ID: it must be the same string, in the same ID scope, as in
        // BeginPopupModal below.
        ImGui::OpenPopup(title.c_str());
        openRequested = false;
        placeRequested = true;
    }
    if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_NoResize)) return;

    const std::string folder = file_dialog_listing_folder(result.path);
    drawBreadcrumbs(result, folder);
    const bool doubleClicked = drawEntries(result, folder);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ImGui::InputText("##FileDialogImGuiModal", &result.path);

    // The rest of the modal is still drawn after a cancel. The status is no longer open then, so
    // the checks below keep the same frame from starting a system dialog or accepting.
    if (ImGui::Button("Cancel") || key_pressed_alone(ImGuiKey_Escape)) cancel(result);
    // The system dialog only while it can be seen by the one who asked, and exists here at all.
    if (result.status == kFileDialogOpen && !remoteInterface() && services.runOnMainThread &&
        native_file_dialog_available()) {
        ImGui::SameLine();
        // runOnMainThread has to queue the task rather than run it in place: the task locks the
        // result, which draw() still holds here.
        if (ImGui::Button("Native Dialog") && initNativeDialog(result.path)) {
            ImGui::CloseCurrentPopup();
            // Also stops an Enter in this same frame from accepting below. From the next frame
            // draw() shows the tooltip until the task writes its status.
            useModal = false;
        }
    }
    ImGui::SameLine();
    if (pathAcceptable(result)) {
        // Drawn before the test, so the button stays visible whatever the test short-circuits on.
        const bool pressed = ImGui::Button("Ok");
        if (useModal && result.status == kFileDialogOpen &&
            (pressed || doubleClicked || key_pressed_alone(ImGuiKey_Enter))) {
            accept(result);
        }
    } else {
        MirnInactiveButton("Ok");
    }
    if (MirnSameLineRightAligned(kShowAllWidth)) {
        ImGui::TextColored(im_color(color_white()), "Show all");
        ImGui::SameLine();
        // The list above is already drawn, so a change shows on the next frame, when rowsOf
        // notices it.
        ImGui::Checkbox("##SHOW_ALL", &showAll);
    }
    ImGui::EndPopup();
}

// Holds no Impl, as does a moved-from dialog. The methods below use impl_ without a check, so one
// made by a create function must be assigned first.
GuiOpenFile::GuiOpenFile() = default;
GuiOpenFile::GuiOpenFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type, because unique_ptr needs that to delete it; the
// moves are too.
GuiOpenFile::~GuiOpenFile() = default;
GuiOpenFile::GuiOpenFile(GuiOpenFile&&) noexcept = default;
GuiOpenFile& GuiOpenFile::operator=(GuiOpenFile&&) noexcept = default;

namespace {

// Tries the system dialog first and falls back to the modal when it is not possible or no main
// thread takes it.
std::unique_ptr<GuiOpenFile::Impl> make_dialog(const WidgetServices& services, int32_t mode, const std::string& filter,
                                                const std::string& title, const std::string& startPath) {
    auto impl = std::make_unique<GuiOpenFile::Impl>(services, mode, filter, title);
    // The lock is a temporary that ends with this statement, so the task queued next can take it.
    impl->shared->lock()->path = startPath;
    if (impl->nativeDialogPossible() && impl->initNativeDialog(startPath)) return impl;
    std::string path = startPath;
    // The modal starts at the given path, else at the last one used, else at the home folder,
    // which is then remembered as the last one. The system dialog gets the given path as it is,
    // even when empty.
    if (path.empty() && services.lastFilePath) path = services.lastFilePath();
    if (path.empty()) {
        path = home_dir();
        if (services.lastFilePath) services.lastFilePath() = path;
    }
    impl->shared->lock()->path = path;
    impl->useModal = true;
    impl->openRequested = true;
    return impl;
}

}  // namespace

GuiOpenFile GuiOpenFile::createOpen(const WidgetServices& services, const std::string& filter, const std::string& title,
                                    const std::string& startPath) {
    return GuiOpenFile(make_dialog(services, kFileDialogOpenFile, filter, title, startPath));
}

GuiOpenFile GuiOpenFile::createSave(const WidgetServices& services, const std::string& filter, const std::string& title,
                                    const std::string& startPath) {
    return GuiOpenFile(make_dialog(services, kFileDialogSave, filter, title, startPath));
}

GuiOpenFile GuiOpenFile::createPickFolder(const WidgetServices& services, const std::string& title,
                                          const std::string& startPath) {
    return GuiOpenFile(make_dialog(services, kFileDialogPickFolder, "", title, startPath));
}

// Called every frame by those who wait for the answer. The lock is held until it returns, and the
// status is read after drawing, so an accept or cancel is reported in the frame it happens.
int32_t GuiOpenFile::draw() {
    Impl& m = *impl_;
    auto result = m.shared->lock();
    if (result->status != kFileDialogOpen) return result->status;
    // Pickers that share one dialog each poll it: it is drawn by the first call of a frame only
    // (a second modal with the same name would double its list and its buttons' IDs).
    if (m.drawnInFrame == ImGui::GetFrameCount()) return result->status;
    // Recorded before the two forms part, so the tooltip too is set once per frame.
    m.drawnInFrame = ImGui::GetFrameCount();
    if (!m.useModal) {
        // Indexed by mode, so the order has to follow the values of the kFileDialog mode
        // constants; the clamp keeps any other value inside the array.
        static const char* const kVerbs[] = {"Save", "Open", "Pick"};
        ImGui::SetTooltip("%s dialog active (use alt+tab to find it)", kVerbs[std::clamp(m.mode, 0, 2)]);
        return result->status;
    }
    m.drawModal(*result);
    return result->status;
}

// Hands the answer over once: the copy keeps the status it had, and the dialog is closed after it.
// A second call returns the same path with kFileDialogClosed. Called while the modal is still
// open, it ends the modal's drawing as well.
GuiOpenFileResult GuiOpenFile::getResult() {
    auto result = impl_->shared->lock();
    GuiOpenFileResult copy = *result;
    result->status = kFileDialogClosed;
    return copy;
}

// A copy made under the lock; while the modal is open it is whatever the path field holds,
// finished or not.
std::string GuiOpenFile::currentPath() const { return impl_->shared->lock()->path; }
// Asks for the popup again without touching the status, so it takes effect while the status is
// still open and the modal is in use, for instance after the popup was closed from elsewhere.
void GuiOpenFile::reopen() { impl_->openRequested = true; }
std::string GuiOpenFile::tag() const { return impl_->tag; }
// Kept for the callers; the dialog does not read it. Tag, mode and title need no lock, as the
// main-thread task does not touch them.
void GuiOpenFile::setTag(const std::string& tag) { impl_->tag = tag; }
int32_t GuiOpenFile::mode() const { return impl_->mode; }
const std::string& GuiOpenFile::title() const { return impl_->title; }

}  // namespace Mirn
