#pragma once
// Mirn::GuiOpenFile: the program's one file dialog. A panel asks it for a file to open, a file
// name to save to, or a folder, keeps the handle in its own state and polls it once per frame
// with draw() until the user has decided; then it takes the result once with getResult().
//
// It has two faces. Normally the desktop's own dialog (zenity) runs on the main thread while the
// render thread keeps drawing, with a tooltip saying so. Without a desktop dialog, with the
// window in exclusive full screen, or while a remote configurator client drives the interface,
// the dialog is a modal file browser drawn in the program's own interface: breadcrumbs of the
// listed folder, the folder's entries (sub-folders first, files filtered by extension, hidden
// folders and other files on "Show all"), an editable path field and Cancel / Native Dialog /
// Ok. Opening a file or picking a folder accepts only a path that exists; a save path is
// accepted as typed.
//
// Render thread only, inside the GUI frame. An empty handle means no dialog. The result is
// shared under a mutex with the main-thread task of the system dialog, which may outlive the
// handle (its late answer is then dropped).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Mirn {

struct WidgetServices;

enum GuiOpenFileStatus : int32_t {
    kFileDialogOpen = 0,       // still showing
    kFileDialogChosen = 1,     // the user chose `path`
    kFileDialogCancelled = 2,  // the user cancelled
    kFileDialogClosed = 3,     // the result was taken (or the dialog failed: `path` empty)
};

enum GuiOpenFileMode : int32_t { kFileDialogSave = 0, kFileDialogOpenFile = 1, kFileDialogPickFolder = 2 };

struct GuiOpenFileResult {
    int32_t status = kFileDialogOpen;
    std::string path;  // absolute, forward slashes; the start path until a choice
    // After a choice: relative to the project's folder when the path lies inside it, else `path`.
    std::string relativePath;
};

// What a path picker fills from a chosen result.
struct PickedPath {
    std::string path;
    std::string relativePath;
};

class GuiOpenFile {
public:
    struct Impl;

    // `filter`: extensions without dots, separated by commas ("png,jpg"). `title` names the
    // modal (and is its ImGui identity). An empty start path starts in the folder of the last
    // choice (the setting last_file_path), else in the home folder. `services` must outlive the
    // dialog.
    static GuiOpenFile createOpen(const WidgetServices& services, const std::string& filter, const std::string& title,
                                  const std::string& startPath);
    static GuiOpenFile createSave(const WidgetServices& services, const std::string& filter, const std::string& title,
                                  const std::string& startPath);
    static GuiOpenFile createPickFolder(const WidgetServices& services, const std::string& title,
                                        const std::string& startPath);

    GuiOpenFile();
    ~GuiOpenFile();
    GuiOpenFile(GuiOpenFile&&) noexcept;
    GuiOpenFile& operator=(GuiOpenFile&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Every frame: draws the dialog while it is open (once per frame, however many callers poll
    // it) and returns its status.
    int32_t draw();
    // A copy of the result; a chosen result is taken once (the status becomes closed).
    GuiOpenFileResult getResult();
    // The path chosen or selected so far (the start path until the user moves).
    std::string currentPath() const;
    // Opens the modal again on the next draw (a dialog whose popup was closed by other means).
    void reopen();
    std::string tag() const;
    void setTag(const std::string& tag);

    int32_t mode() const;
    const std::string& title() const;

private:
    explicit GuiOpenFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// ---- The dialog's rules, on their own for the dialog and its tests ----

// The folder a path lists: backslashes as slashes, normalised, then its parent folder until an
// existing folder is found (at most 10 steps), with "/" appended.
std::string file_dialog_listing_folder(const std::string& path);

// One row of the dialog's list.
enum class FileDialogEntryKind { Folder, HiddenFolder, MatchingFile, OtherFile };
struct FileDialogEntry {
    std::string path;   // full path
    std::string label;  // the name, folders with "/"
    FileDialogEntryKind kind = FileDialogEntryKind::Folder;
};
// The rows of a folder: sub-folders first, then files, each group in byte order; hidden folders
// (name starting with ".") and files whose extension is not in the filter only with showAll.
std::vector<FileDialogEntry> file_dialog_entries(const std::string& folder, const std::string& filter, bool showAll);

// `path` relative to the project's folder when it lies inside it, else `path` itself.
std::string file_dialog_relative_path(const std::string& path, const std::string& projectDirectory);

}  // namespace Mirn
