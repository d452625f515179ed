#pragma once
// Mirn::UndoHistory: undo and redo over the whole project. Once per frame it compares the live
// project settings with its own copy (the generated field-by-field diff) and, when something
// changed, keeps the state from before the change as a step. Undo and redo restore whole copies:
// in place where only values changed, through the engine (entities built anew) otherwise.
// Edits of the same fields in quick succession (a dragged slider) become one step.
// Render thread only; not guarded.

#include <cstdint>
#include <functional>
#include <memory>

namespace Mirn {

class Engine;
struct Uuid;
namespace Config {
struct EntitySettings;
struct PanoramaVideoSettings;
struct PanoramaVideoStream;
struct ProjectSettings;
}

class UndoHistory {
public:
    static constexpr int32_t kMaxSteps = 64;
    static constexpr double kMergeWindowS = 4.0;  // uninterrupted change longer than this splits

    // Kind 0 (in place): only values that entities pick up by themselves changed; restoring
    // copies the snapshot into the live records, which keep their places (the entities point
    // into them). Kind 1 (structural): a list or a field that cannot change in place; restoring
    // hands the snapshot to the engine as a replacement request, which rebuilds the scenes.
    enum Kind : uint32_t { kInPlace = 0, kStructural = 1 };

    // What one frame asks of the history besides watching the settings.
    struct Input {
        // Presses of Ctrl+Z (Edit > Undo) and Ctrl+Shift+Z in this frame. Presses that come while
        // a structural restore is handed to the engine are applied, in order, once it is in place.
        int32_t undo = 0;
        int32_t redo = 0;
        double now_s = 0;  // monotonic clock
        // A replacement asked for by a structural restore is not applied yet.
        bool replacementPending = false;
        // An applied replacement's entities are still filling in their records: changes are
        // taken as the restored state's, not as edits (unless the operator acts meanwhile).
        bool settling = false;
        // Whether the operator acted since the previous frame: a press, a scroll, typed text or a
        // touch, or a pointer button held down (a drag, whose moves are none of those). A change
        // that comes with no such act since the last step began is what the engine or an entity
        // fills in after that step (a new entity's ids), not an edit of its own: it joins the step.
        // Without an operator (no window) every change is an edit.
        bool operatorActed = true;
        // A pointer button is held down: a drag that goes on across a restore is an edit even
        // while the restored entities settle.
        bool pointerHeld = false;
    };
    using ReplaceRequest = std::function<void(const Config::ProjectSettings&)>;

    struct New {
        static UndoHistory create();
    };
    UndoHistory();
    ~UndoHistory();
    UndoHistory(UndoHistory&&) noexcept;
    UndoHistory& operator=(UndoHistory&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Per frame: watches the engine's live project settings; undo on Ctrl+Z (redo on
    // Ctrl+Shift+Z) when the keyboard is not claimed by a text field, or on the scene events
    // of the Edit menu.
    void update(Engine& engine);
    // The same work on given settings; structural restores go to `replace`.
    void update(Config::ProjectSettings& live, const Input& input, const ReplaceRequest& replace);

    // A change from outside the operator's hand (a peer's rig, an id a source fills in): `write`
    // makes it in the live settings and in every copy the history keeps, so it is never a step of
    // its own, never joins the operator's, and no undo or redo takes it back. `write` must suit
    // any state of the project (it finds what it changes, and leaves a copy without it alone).
    void changeFromOutside(Config::ProjectSettings& live, const std::function<void(Config::ProjectSettings&)>& write);

    // What an entity fills in after an edit made it so (Engine::fillInProject): `write` makes it in
    // the live settings and in the state the next frame compares with (and in the state a restore
    // on its way asked for), not in the kept steps: it goes with the step that led there and is
    // taken back with it, and it never makes a step of its own.
    void fillIn(Config::ProjectSettings& live, const std::function<void(Config::ProjectSettings&)>& write);

    // The change of this frame (made before the next update) is an edit of the operator's and a
    // step of its own, whether or not the operator acted since the last step: the result of a tool
    // the operator runs (the rig a continuous calibration applies), which Ctrl+Z takes back whole,
    // which never joins the step before, and which the operator's next edit does not join.
    void takeNextChangeAsStep();

    // Calls `rewrite` on every copy of the project the history keeps (the project saved into
    // another folder has its paths rewritten, and so have the states it returns to).
    void rewriteSnapshots(const std::function<void(Config::ProjectSettings&)>& rewrite);

    // A restore is on its way to the engine, or presses wait for one: the interface holds the
    // operator's further input until it is in place, so that it comes after the undo.
    bool isRestoring() const;

    bool canUndo() const;
    bool canRedo() const;
    int32_t undoCount() const;
    int32_t redoCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// UndoHistory::takeNextChangeAsStep on the engine's history, when it has one.
void take_next_change_as_step(Engine& engine);

// UndoHistory::changeFromOutside on the engine's project (without a history, on the live settings
// alone), also on a replacement still on its way to the engine: what an outside writer (a plug-in,
// a peer) changes in the project as a whole.
void change_project_from_outside(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write);

// UndoHistory::fillIn on the engine's project (without a history, on the live settings alone).
void fill_in_project(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write);

// UndoHistory::changeFromOutside on the engine's project for the record of entity `uuid`, also on
// a restore still on its way to the engine; `write` is called with each copy's record of the
// entity and that copy. False (nothing written) when the live project has no such entity.
bool change_entity_from_outside(Engine& engine, const Uuid& uuid,
                                const std::function<void(Config::EntitySettings&, Config::ProjectSettings&)>& write);

// Engine::changeStreamFromOutside: change_entity_from_outside for the stream `live` of a panorama
// video's record in the engine's project (the same stream id in each copy's record of that
// entity), `write` given that record's video settings too; a stream that is in no such record is
// written alone, with `video` (which may be null) as its video's.
void change_stream_from_outside(Engine& engine, Config::PanoramaVideoSettings* video, Config::PanoramaVideoStream& live,
                                const std::function<void(Config::PanoramaVideoSettings*, Config::PanoramaVideoStream&)>& write);

}  // namespace Mirn
