#pragma once
// Mirn::ExternalScene: links a scene file (.tscene) into the project (entity type 25). The
// entities stored in the file become this entity's children; the project file never holds them
// (the settings writer leaves out `children` of this kind), so they always come from the file.
// The file is read when the entity is created (an empty scene file is written first when none
// exists) and when the user picks another existing file; it is written back by "Save Scene" and,
// with `auto_save`, after every project save.
//
// A loaded file waits as the pending scene until the entity has no children: the current
// children are queued for removal first, then the file's records are prepared for this project
// (streams of running captures become clones of them, identifiers the project or a queued copy
// already uses are renewed and references follow) and queued as children through the scene's
// queue, which attaches them after every scene was updated. A switch of files therefore takes
// two updates. A new entity waits until the entity register knows it (the queue finds the parent
// there), so its first file arrives one frame after it was made.
//
// Traps, and how they are kept away from the user's files:
// - After a failed load the children are not the file's, so auto save does not write that path
//   until a load of it succeeds or "Save Scene" is pressed (else a project save would replace the
//   scene file with an empty scene).
// - A file already linked by an ancestor external scene is refused with an error on the entity
//   (a file that links itself would add one level every frame); auto save skips it likewise.
// - Auto save waits while a scene is pending or queued: the children are then not yet the file's.
// - Writes go to a temporary file renamed over the old one (the settings writer's way).
//
// Render thread only; reading and writing happen synchronously in the update or the GUI.

#include <memory>
#include <string>

#include "entity/entity.h"

namespace Mirn {

// ".tscene" appended unless the path ends with it already.
std::string with_scene_extension(const std::string& path);

class ExternalScene final : public Entity {
public:
    struct Impl;

    // The entity factory's function for entity type 25.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    ExternalScene(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl);
    ~ExternalScene() override;

    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // Writes the children of `settings`, in order, as the children of a fresh root record to
    // `path` (".tscene" appended when missing). An empty path writes nothing. False when nothing
    // was written (the writer logs its failures).
    static bool saveScene(const std::string& path, const Config::EntitySettings& settings);

    // "Save Scene": ".tscene" is appended to `scene_path` itself when missing, then the children
    // are written to the resolved path. An empty path is reported on the entity. True when written.
    bool saveSceneNow();
    // What the path field does on an edit: `scene_path` becomes the text; when a file exists at
    // its resolved path it is loaded as the pending scene.
    void setScenePath(const std::string& scenePath);

    // `scene_path` resolved against the project folder, with ".tscene"; empty without a path.
    std::string resolvedPath() const;
    bool hasPendingScene() const;
    // Whether auto save currently leaves the resolved path alone (failed or refused load).
    bool isAutoSaveBlocked() const;
    // The message shown on the entity every frame ("" for none).
    const std::string& message() const;

private:
    // Loads the file into the pending scene; on failure the path is blocked for auto save.
    void loadPending(const std::string& path);
    // The external scene above this one that links `path`, or null.
    const ExternalScene* ancestorLinking(const std::string& path) const;
    void queueChildren(UpdateContext* context);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
