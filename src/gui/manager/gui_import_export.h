#pragma once
// The File menu's Import and Export submenus and their file dialogs: a scene file becomes a new
// scene, the active scene is written as a scene file, the selected stitched video's camera rig is
// read or written, and templates go through the engine. The GUI manager owns one; the menu bar
// calls poll once per frame (it draws the open dialogs and acts on a chosen file) and the two
// submenus inside the File menu. Render thread only, inside a Dear ImGui frame.

#include <cstdint>

#include "gui/gui_open_file.h"
#include "gui/manager/gui_manager.h"

namespace Mirn {

class Engine;
class DomeCalibration;
class PanoramaVideoApi;

class ImportExportDialogs {
public:
    // Templates go through the project actions (the engine's assembly carries them out).
    // `dome`: the dome output's calibration (null before the dome output was first drawn).
    void poll(Engine& engine, const GuiProjectActions& project, DomeCalibration* dome = nullptr);
    void drawImportMenu(Engine& engine, DomeCalibration* dome = nullptr);
    void drawExportMenu(Engine& engine, DomeCalibration* dome = nullptr);

private:
    enum Slot : int32_t {
        importScene,
        exportScene,
        importCamera,
        exportCamera,
        importTemplate,
        exportTemplate,
        importDomeCalibration,
        exportDomeCalibration,
        count
    };
    bool isOpen(Slot slot) const { return status_[slot] == kFileDialogOpen; }
    void start(Engine& engine, Slot slot);

    GuiOpenFile dialogs_[count];
    int32_t status_[count] = {kFileDialogClosed, kFileDialogClosed, kFileDialogClosed, kFileDialogClosed,
                              kFileDialogClosed, kFileDialogClosed, kFileDialogClosed, kFileDialogClosed};
};

// The active scene's selected entity when it is a stitched video (the camera rig items act on
// it), else null.
PanoramaVideoApi* selected_stitched_video(Engine& engine);

}  // namespace Mirn
