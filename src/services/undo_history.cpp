#include "services/undo_history.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "config/entity_settings_helpers.h"
#include "config/reflection.h"
#include "engine/engine.h"
#include "generated_settings/project_settings.h"
#include "utils/chrono.h"
#include "utils/murmur_hash.h"
#include "window/window.h"

namespace Mirn {

namespace undo_history_detail {
struct UndoEntry {
    uint32_t kind = UndoHistory::kInPlace;
    Config::ProjectSettings snapshot;
};
}  // namespace undo_history_detail
using undo_history_detail::UndoEntry;
namespace {

// Identity of the set of changed fields: the descriptors' addresses, each once and in a fixed
// order, hashed. (An exclusive-or of the addresses would take a field changed twice — the same
// leaf in two list elements — for no field at all, and two different sets for one.)
uint64_t signature_of(const std::vector<const reflection::FieldInfo*>& fields) {
    if (fields.empty()) return 0;
    std::vector<uintptr_t> keys;
    keys.reserve(fields.size());
    for (const reflection::FieldInfo* f : fields) keys.push_back(reinterpret_cast<uintptr_t>(f));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    uint64_t h = murmur_hash64a(keys.data(), static_cast<uint32_t>(keys.size() * sizeof(uintptr_t)), 0x6d69726e);
    return h == 0 ? 1 : h;  // 0 means "nothing changed"
}
}  // namespace

struct UndoHistory::Impl {
    bool initialised = false;
    Config::ProjectSettings lastSnapshot;
    bool stepPending = false;
    uint32_t pendingKind = kInPlace;
    Config::ProjectSettings pendingSnapshot;
    std::deque<UndoEntry> undo;  // newest last
    std::deque<UndoEntry> redo;
    double mergeStart = time_now_s();
    uint64_t lastSignature = 0;
    std::vector<reflection::FieldChange> changes;  // reused every frame

    // Set by a structural restore until the engine has put the restored settings in place.
    bool awaitingReplacement = false;
    // What the last structural restore asked for, until the next step: the rebuilt entities may
    // clear what they fill in (a picture's size) and fill it in again frames later, even after
    // the engine's settling has ended.
    bool restoredKept = false;
    Config::ProjectSettings restored;

    // Whether the operator acted since the open step (or the last one, or the last restore) began.
    bool actedSinceStep = false;
    // takeNextChangeAsStep: the next change opens a step of its own.
    bool nextChangeIsStep = false;
    // Undo (true) and redo (false) presses not applied yet, oldest first: those of the frames in
    // which a structural restore is still on its way to the engine.
    std::deque<bool> queued;
    // The window's operator input count at the last frame (update(Engine&)).
    uint64_t operatorInputs = 0;
    // The interface's frame whose key presses were taken (update(Engine&)).
    int32_t guiFrame = 0;

    // `current` is the state the step leads back from (kept for the way back).
    void restore(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to, Config::ProjectSettings& live,
                 const Config::ProjectSettings& current, const ReplaceRequest& replace) {
        UndoEntry entry = std::move(from.back());
        from.pop_back();
        to.push_back({entry.kind, current});
        // What the sources filled in since (a picture's size) is theirs, not the operator's: it
        // stays as they left it, so that a source that reports it only when it changes is not
        // left with a stale value.
        reflection::keep_skip_undo_fields(&entry.snapshot, live);
        lastSnapshot = entry.snapshot;
        // The entities point into the live records. A copy over records of the same shape
        // assigns them member by member (lists of the same length keep their storage), so every
        // pointer stays valid and the entities pick the values up; a restore that changes a list
        // or a field the entities cannot follow goes to the engine, which builds them anew.
        if (entry.kind == kInPlace && fits_in_place(live, entry.snapshot)) {
            live = entry.snapshot;
        } else if (replace) {
            replace(entry.snapshot);
            awaitingReplacement = true;
            restoredKept = true;
            restored = entry.snapshot;
        }
        stepPending = false;
        lastSignature = 0;
        mergeStart = 0;
        actedSinceStep = false;  // what the restored entities fill in after it is no edit
    }

    // The open step becomes the newest undo step; a new edit ends what could be redone.
    void closeStep() {
        undo.push_back({pendingKind, std::move(pendingSnapshot)});
        pendingSnapshot = Config::ProjectSettings();
        stepPending = false;
        redo.clear();
        restoredKept = false;
        restored = Config::ProjectSettings();
    }

    // The number of change entries between the two.
    size_t differs(const Config::ProjectSettings& a, const Config::ProjectSettings& b) {
        scratch.clear();
        a.diff(b, &scratch);
        return scratch.size();
    }
    std::vector<reflection::FieldChange> scratch;  // reused

    // Whether each of the `changeCount` changes from lastSnapshot to `live` gives a field back the
    // value the last structural restore asked for: what a rebuilt entity fills in again once it
    // has read its source (fields the history does not skip anyway), in one frame or in pieces,
    // before or after the operator's next input. Every such change takes one difference to `restored` away and any
    // other change takes none or adds one, so the counts tell. While an edit's step is still
    // open, only the way back to the restored state exactly counts (the rest joins the step).
    bool fillsInRestored(const Config::ProjectSettings& live, size_t changeCount) {
        const size_t now = differs(live, restored);
        if (now == 0) return true;
        if (stepPending) return false;
        const size_t before = differs(lastSnapshot, restored);
        return before > now && before - now == changeCount;
    }

    // Whether `snapshot` can be copied over `live` without a list changing its length or a field
    // changing that no entity picks up by itself.
    bool fits_in_place(const Config::ProjectSettings& live, const Config::ProjectSettings& snapshot) {
        changes.clear();
        snapshot.diff(live, &changes);
        for (const reflection::FieldChange& c : changes) {
            if (c.new_value.type == reflection::FieldType::Vector || !c.field->merge_changes) return false;
        }
        return true;
    }
};

UndoHistory UndoHistory::New::create() {
    UndoHistory history;
    history.impl_ = std::make_unique<Impl>();
    return history;
}

UndoHistory::UndoHistory() = default;
UndoHistory::~UndoHistory() = default;
UndoHistory::UndoHistory(UndoHistory&&) noexcept = default;
UndoHistory& UndoHistory::operator=(UndoHistory&&) noexcept = default;

void UndoHistory::update(Engine& engine) {
    Impl& m = *impl_;
    Input input;
    input.now_s = time_now_s();
    Window& window = engine.window();
    // Without a user interface nothing claims the keyboard; with one, a text field keeps
    // Ctrl+Z for itself (the GUI manager answers that once it exists).
    // The interface takes the keys in the order they came with the clicks and the typed text (a
    // Ctrl+Z after a typed value comes after it, and what comes after the Ctrl+Z waits while the
    // restore is on its way): its last frame's presses are taken, once. Without one, the window's.
    const int32_t guiFrame = engine.guiFrameCount();
    const bool newGuiFrame = guiFrame != m.guiFrame;
    m.guiFrame = guiFrame;
    if (window.valid() && engine.isKeyboardFreeForShortcuts()) {
        if (guiFrame > 0) {
            if (newGuiFrame) {
                // A held Ctrl+Z goes one step back for each of the window's repeats.
                input.undo = engine.guiKeyPressCount('Z', kModifierHeld, kModifierNotHeld);
                input.redo = engine.guiKeyPressCount('Z', kModifierHeld, kModifierHeld);
            }
        } else {
            input.undo = window.keyPressCount('Z', kModifierHeld, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld);
            input.redo = window.keyPressCount('Z', kModifierHeld, kModifierHeld, kModifierNotHeld, kModifierNotHeld);
        }
    }
    if (engine.sceneEventRaised(kSceneEventUndo)) input.undo = std::max(input.undo, 1);
    if (engine.sceneEventRaised(kSceneEventRedo)) input.redo = std::max(input.redo, 1);
    input.replacementPending = engine.isProjectSettingsChangePending();
    input.settling = engine.isProjectSettingsChangeSettling();
    if (window.valid()) {
        const uint64_t inputs = window.operatorInputCount();
        const bool held = window.isMouseButtonDown(0) || window.isMouseButtonDown(1) || window.isMouseButtonDown(2);
        input.operatorActed = inputs != m.operatorInputs || held;
        input.pointerHeld = held;
        m.operatorInputs = inputs;
    }
    update(engine.projectSettings(), input,
           [&engine](const Config::ProjectSettings& settings) { engine.requestProjectSettingsChange(settings); });
}

void UndoHistory::update(Config::ProjectSettings& live, const Input& input, const ReplaceRequest& replace) {
    Impl& m = *impl_;
    if (!m.initialised) {
        m.lastSnapshot = live;
        m.initialised = true;
        return;
    }
    for (int32_t i = 0; i < input.undo; ++i) m.queued.push_back(true);
    for (int32_t i = 0; i < input.redo; ++i) m.queued.push_back(false);
    if (input.operatorActed || input.pointerHeld) m.actedSinceStep = true;
    // Until the engine applies restored settings the live ones still differ from them, and
    // once applied the entities it rebuilt fill in what their records leave open (a picture's
    // size once it is read): neither is an edit, so no step, and the redo stays. A press meanwhile
    // waits above.
    if (m.awaitingReplacement && input.replacementPending) return;
    const bool handedOver = m.awaitingReplacement;  // the restored settings are in place from this frame
    m.awaitingReplacement = false;
    // An open step (the operator's drag that went on across the restore) goes on as one.
    if (input.settling && !input.pointerHeld && !m.stepPending) m.lastSnapshot = live;
    m.changes.clear();
    live.diff(m.lastSnapshot, &m.changes);
    if (!m.changes.empty() && m.restoredKept && m.fillsInRestored(live, m.changes.size())) {
        // The rebuilt entities filled in (part of) what they had cleared, whenever it comes.
        m.lastSnapshot = live;
        m.stepPending = false;
        m.changes.clear();
    }
    const bool anyChange = !m.changes.empty();
    std::vector<const reflection::FieldInfo*> kept;
    bool structural = false;  // restored through the engine
    bool listChange = false;  // a list grew, shrank or changed: a step of its own
    for (const reflection::FieldChange& c : m.changes) {
        if (c.field->skip_undo) continue;
        kept.push_back(c.field);
        if (c.new_value.type == reflection::FieldType::Vector) listChange = true;
        if (listChange || !c.field->merge_changes) structural = true;
    }
    const uint64_t signature = signature_of(kept);

    // With no act of the operator since the last step began, a change is what the engine or an
    // entity fills in after it (a new entity's ids in the frames after its addition): it joins the
    // open step, or with none open the state the last step left, and the step's "before" copy
    // stays the one before the operator's edit. Outside writers go through changeFromOutside and
    // never reach this (peers, plug-ins with their added and removed entities and scenes, sources
    // with what they report about their streams), and so does what an entity fills in later of
    // its own part that an edit made so (fillIn: an External Scene's file read after its path
    // changed). The rule is for what an entity fills in once it is built (an added entity, and
    // one rebuilt by a restore, stays one step with it).
    // A step asked for (takeNextChangeAsStep) is an edit whatever the operator did; it was asked
    // for in this frame, before the comparison, and is for this frame's change alone.
    const bool ownStep = m.nextChangeIsStep && !kept.empty();
    m.nextChangeIsStep = false;
    const bool edit = m.actedSinceStep || ownStep;
    const bool newFieldSet = signature != 0 && (signature != m.lastSignature || ownStep);
    const bool longEdit = !kept.empty() && input.now_s - m.mergeStart > kMergeWindowS;
    if (edit && (listChange || newFieldSet || longEdit)) {
        // Another edit closes the open one first: each is a step of its own.
        if (m.stepPending) m.closeStep();
        m.pendingKind = structural ? kStructural : kInPlace;
        m.pendingSnapshot = m.lastSnapshot;
        m.stepPending = true;
        m.actedSinceStep = false;
        // A list change is never merged with what follows. A field that only the engine can
        // restore (a dragged Vec4 padding, a Vec2i resolution) merges as any other: one drag is
        // one step, restored once.
        m.mergeStart = listChange || ownStep ? 0 : input.now_s;
    } else if (structural && m.stepPending) {
        m.pendingKind = kStructural;  // what joined it cannot be restored in place
    }
    if (signature != 0 && edit) m.lastSignature = signature;

    // The first frame in which the settings stand still closes the step.
    if (m.stepPending && !anyChange) m.closeStep();
    if (anyChange) m.lastSnapshot = live;

    if (!m.queued.empty()) {
        const bool undo = m.queued.front();
        m.queued.pop_front();
        std::deque<UndoEntry>& from = undo ? m.undo : m.redo;
        std::deque<UndoEntry>& to = undo ? m.redo : m.undo;
        // Right after a hand-over the state to go back to is the one the restore asked for, not
        // what its entities have filled in of it so far.
        const Config::ProjectSettings current = handedOver && m.restoredKept ? m.restored : live;
        // An edit of this very frame (a checkbox that changed on the release the press came
        // after) is a step of its own before the press is applied: an undo takes back that edit
        // alone, not it and the step before as one (that step's own redo would be gone), and a
        // redo finds nothing to redo after it, as after any edit.
        if (m.stepPending) m.closeStep();
        if (!from.empty()) m.restore(from, to, live, current, replace);
    }
    while (m.undo.size() > static_cast<size_t>(kMaxSteps)) m.undo.pop_front();
    while (m.redo.size() > static_cast<size_t>(kMaxSteps)) m.redo.pop_front();
}

void UndoHistory::changeFromOutside(Config::ProjectSettings& live,
                                    const std::function<void(Config::ProjectSettings&)>& write) {
    write(live);
    Impl& m = *impl_;
    if (!m.initialised) return;
    // In the state the next frame compares with as well: the change is no difference to it. The
    // operator's edits since the last frame still are.
    rewriteSnapshots(write);
}

void UndoHistory::fillIn(Config::ProjectSettings& live, const std::function<void(Config::ProjectSettings&)>& write) {
    write(live);
    Impl& m = *impl_;
    if (!m.initialised) return;
    write(m.lastSnapshot);
    if (m.restoredKept) write(m.restored);
}

void fill_in_project(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write) {
    if (UndoHistory& history = engine.undoHistory()) {
        history.fillIn(engine.projectSettings(), write);
    } else {
        write(engine.projectSettings());
    }
}

bool change_entity_from_outside(Engine& engine, const Uuid& uuid,
                                const std::function<void(Config::EntitySettings&, Config::ProjectSettings&)>& write) {
    if (uuid.isNil() || find_entity_settings(engine.projectSettings(), uuid) == nullptr) return false;
    change_project_from_outside(engine, [&](Config::ProjectSettings& copy) {
        if (Config::EntitySettings* entity = find_entity_settings(copy, uuid)) write(*entity, copy);
    });
    return true;
}

void change_stream_from_outside(Engine& engine, Config::PanoramaVideoSettings* video, Config::PanoramaVideoStream& live,
                                const std::function<void(Config::PanoramaVideoSettings*, Config::PanoramaVideoStream&)>& write) {
    // The entity whose record holds the live stream: the copies know it by its Uuid.
    Uuid owner;
    std::function<bool(Config::EntitySettings&)> find = [&](Config::EntitySettings& e) {
        if (e.type == Config::EntityType::panorama_video) {
            for (const Config::PanoramaVideoStream& stream : e.typeData.panorama_video().pv.streams) {
                if (&stream == &live) {
                    owner = e.uuid;
                    return true;
                }
            }
        }
        for (Config::EntitySettings& child : e.children) {
            if (find(child)) return true;
        }
        return false;
    };
    for (Config::SceneSettings& scene : engine.projectSettings().scene_manager.scenes) {
        if (find(scene.root_entity)) break;
    }
    const int32_t id = live.id;
    const auto inCopy = [&](Config::EntitySettings& record, Config::ProjectSettings&) {
        if (record.type != Config::EntityType::panorama_video) return;
        Config::PanoramaVideoSettings& pv = record.typeData.panorama_video().pv;
        for (Config::PanoramaVideoStream& stream : pv.streams) {
            if (stream.id == id) {
                write(&pv, stream);
                return;
            }
        }
    };
    if (owner.isNil() || !change_entity_from_outside(engine, owner, inCopy)) write(video, live);
}

void change_project_from_outside(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write) {
    Config::ProjectSettings& live = engine.projectSettings();
    if (UndoHistory& history = engine.undoHistory()) {
        history.changeFromOutside(live, write);
    } else {
        write(live);
    }
    if (Config::ProjectSettings* pending = engine.pendingProjectSettingsChange()) write(*pending);
}

void UndoHistory::rewriteSnapshots(const std::function<void(Config::ProjectSettings&)>& rewrite) {
    Impl& m = *impl_;
    rewrite(m.lastSnapshot);
    if (m.stepPending) rewrite(m.pendingSnapshot);
    if (m.restoredKept) rewrite(m.restored);
    for (UndoEntry& entry : m.undo) rewrite(entry.snapshot);
    for (UndoEntry& entry : m.redo) rewrite(entry.snapshot);
}

void UndoHistory::takeNextChangeAsStep() { impl_->nextChangeIsStep = true; }

void take_next_change_as_step(Engine& engine) {
    if (UndoHistory& history = engine.undoHistory()) history.takeNextChangeAsStep();
}

bool UndoHistory::isRestoring() const { return impl_ && (impl_->awaitingReplacement || !impl_->queued.empty()); }

bool UndoHistory::canUndo() const { return !impl_->undo.empty(); }
bool UndoHistory::canRedo() const { return !impl_->redo.empty(); }
int32_t UndoHistory::undoCount() const { return static_cast<int32_t>(impl_->undo.size()); }
int32_t UndoHistory::redoCount() const { return static_cast<int32_t>(impl_->redo.size()); }

}  // namespace Mirn
