// The entity register: rebuilt from the scenes' trees each frame, lookups of scenes, entities and
// captures, display names, pickers and removal at destruction.

#include <gtest/gtest.h>

#include "engine/capture_owner.h"
#include "graphics/texture/texture.h"
#include "scene/entity_register.h"
#include "scene/scene_fixture.h"
#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using TestUtil::CapturingEntity;
using TestUtil::entity_record;

// A transfer with two pictures, as a real one has: the raw picture, and the image filter's output
// when the settings given with the query ask for the filter.
class TwoPictureTransfer final : public ImageTransferApi {
public:
    bool update(const ImageTransferSettings&, double) override { return false; }
    Texture texture(const ImageTransferSettings& settings, int32_t kind) override {
        if (kind != 0) return Texture();
        return settings.apply_filter ? filtered : raw;
    }
    int32_t width() const override { return 0; }
    int32_t height() const override { return 0; }
    uint64_t packedSize() const override { return 0; }
    ImageTransferStatus status() override { return {}; }
    float frameInterval(double) const override { return -1.0f; }
    double lastFrameTime() const override { return 0; }
    double lastUploadTime() const override { return 0; }
    FrameMetadataOption lastUploadedMetadata() override { return {}; }
    NewFrameNotifier* newFrameNotifier() override { return &notifier_; }
    int32_t takeNewFrameFlag() override { return 0; }
    GpuDropDetector* gpuDropDetector() override { return nullptr; }
    const char* displayName() const override { return "Two pictures"; }

    // Handles without GL names: only their identity matters here.
    Texture raw{std::make_shared<TextureHandle>()};
    Texture filtered{std::make_shared<TextureHandle>()};

private:
    NewFrameNotifier notifier_;
};

class EntityRegisterTest : public TestUtil::EngineFixture {
protected:
    EntityRegister& reg() { return engine_.entityRegister(); }
    CapturingEntity* owner(Entity& parent, const std::string& name) {
        return TestUtil::add_capture_owner(engine_, parent, name);
    }
};

TEST_F(EntityRegisterTest, RebuiltEveryFrameFromTheTrees) {
    Entity* a = add(root(), entity_record("A", Config::EntityType::entity, {entity_record("A1")}));
    EXPECT_EQ(reg().findEntity(a->getUuid()), nullptr);  // created since the last rebuild
    frame();
    EXPECT_EQ(reg().findEntity(a->getUuid()), a);
    EXPECT_EQ(reg().findEntity(child(*a, 0)->getUuid()), child(*a, 0));
    EXPECT_EQ(reg().findEntity(root().getUuid()), &root());
    EXPECT_EQ(reg().findEntityByName("A1"), child(*a, 0));
    EXPECT_EQ(reg().findEntityByName("a1"), nullptr);  // case-sensitive
    EXPECT_EQ(reg().getEntities().size(), 3u);
    EXPECT_EQ(reg().findScene(activeScene().getUuid()), &activeScene());
    EXPECT_EQ(reg().findScene(child(*a, 0)->getUuid()), &activeScene());  // through the entity
    ASSERT_EQ(reg().getScenes().size(), 1u);
    // The nil id is never found.
    EXPECT_EQ(reg().findEntity(Uuid()), nullptr);
    EXPECT_EQ(reg().findScene(Uuid()), nullptr);
    EXPECT_EQ(reg().findCaptureAndStream(Uuid()), nullptr);
    EXPECT_EQ(reg().getCaptureDisplayName(Uuid::generate()), "");
}

TEST_F(EntityRegisterTest, RepeatedIdsKeepTheLastAndRecordlessEntitiesAreSkipped) {
    Entity* first = add(root(), entity_record("first"));
    Entity* second = add(root(), entity_record("second"));
    second->getSettings()->uuid = first->getUuid();
    auto bare = std::make_unique<Entity>(&engine_, nullptr);
    Entity* bareRaw = bare.get();
    root().addChild(std::move(bare));
    EntitySettings below = entity_record("below");
    auto belowEntity = std::make_unique<Entity>(&engine_, &below);
    Entity* belowRaw = belowEntity.get();
    bareRaw->addChild(std::move(belowEntity));  // its record lives here, outside the settings tree
    frame();
    EXPECT_EQ(reg().findEntity(first->getUuid()), second);
    EXPECT_EQ(reg().findEntity(below.uuid), belowRaw);
    EXPECT_EQ(reg().getEntities().size(), 3u);  // root, second, below
    bareRaw->getChildren().clear();              // before `below` goes
}

TEST_F(EntityRegisterTest, DestroyedEntitiesAndScenesAreGoneAtOnce) {
    Entity* a = add(root(), entity_record("A", Config::EntityType::entity, {entity_record("A1")}));
    const Uuid aId = a->getUuid(), a1Id = child(*a, 0)->getUuid();
    frame();
    root().queueChildRemoval(a);
    root().processChildRemovals(nullptr);
    EXPECT_EQ(reg().findEntity(aId), nullptr);
    EXPECT_EQ(reg().findEntity(a1Id), nullptr);
    EXPECT_EQ(reg().getEntities().size(), 1u);
    const Uuid sceneId = activeScene().getUuid();
    scenes().addScene();
    frame();
    ASSERT_EQ(reg().getScenes().size(), 2u);
    scenes().removeScene(scenes().getScenes()[0]->getIndex().value);
    EXPECT_EQ(reg().findScene(sceneId), nullptr);
    EXPECT_EQ(reg().getScenes().size(), 1u);
    reg().unregisterEntity(Uuid::generate());  // unknown: nothing
    EXPECT_EQ(reg().getScenes().size(), 1u);
}

TEST_F(EntityRegisterTest, CapturesByIdWithTheirOwners) {
    CapturingEntity* cam = owner(root(), "Cam");
    cam->addStream(0, "", "RTSP");
    cam->addStream(1, "", "RTSP");
    frame();
    const Uuid c0 = cam->captureId(0), c1 = cam->captureId(1);
    EXPECT_EQ(reg().findVideoCapture(c0), cam->handle(0));
    EXPECT_EQ(reg().findStream(c1), cam);
    EXPECT_EQ(reg().findEntity(c1), cam);  // a capture id leads to its owner
    EXPECT_EQ(reg().findScene(c1), &activeScene());
    EXPECT_EQ(reg().getVideoCaptures().size(), 2u);
    EXPECT_EQ(reg().findCaptureAndStream(c1), cam->transfer(1));
    // Display names with one scene: the stream's label when there are several streams.
    EXPECT_EQ(reg().getCaptureDisplayName(c1), "Cam:1 (RTSP)");
    EXPECT_EQ(reg().getCaptureDisplayName(cam->getUuid()), "Cam");
    // The owner no longer lists the capture's stream: no transfer.
    cam->dropStream(1);
    EXPECT_EQ(reg().findCaptureAndStream(c1), nullptr);
    // A capture gone is gone at once.
    reg().unregisterEntity(c0);
    EXPECT_EQ(reg().findVideoCapture(c0), nullptr);
    EXPECT_EQ(reg().getVideoCaptures().size(), 1u);
}

TEST_F(EntityRegisterTest, SharedTextureOfACaptureIsItsStreamsPicture) {
    TwoPictureTransfer filteredStream, plainStream, handTransfer;
    CapturingEntity* cam = owner(root(), "Cam");
    Config::PanoramaVideoStream stream;
    stream.id = 0;
    stream.typeData.video.image_transfer.apply_filter = true;
    cam->addStream(stream, "RTSP", nullptr, &filteredStream);
    stream = Config::PanoramaVideoStream();
    stream.id = 1;
    cam->addStream(stream, "RTSP", nullptr, &plainStream);
    const Uuid c0 = cam->captureId(0), c1 = cam->captureId(1);
    EXPECT_FALSE(reg().getVideoCaptureShared(c0).valid());  // not registered before the rebuild
    frame();
    // Queried with the capture's own stream settings: the filtered picture where the stream
    // filters, the raw one where it does not.
    EXPECT_EQ(reg().getVideoCaptureShared(c0).handle(), filteredStream.filtered.handle());
    EXPECT_EQ(reg().getVideoCaptureShared(c1).handle(), plainStream.raw.handle());
    EXPECT_FALSE(reg().getVideoCaptureShared(Uuid()).valid());
    EXPECT_FALSE(reg().getVideoCaptureShared(Uuid::generate()).valid());
    EXPECT_FALSE(reg().getVideoCaptureShared(cam->getUuid()).valid());  // an entity, not a capture

    // A transfer registered by hand has no stream: default settings, the raw picture.
    const Uuid handId = Uuid::generate();
    reg().registerCapture(handId, &handTransfer);
    EXPECT_EQ(reg().getVideoCaptureShared(handId).handle(), handTransfer.raw.handle());
    reg().unregisterCapture(handId);
    EXPECT_FALSE(reg().getVideoCaptureShared(handId).valid());

    // The owner no longer lists the stream: nothing, though the capture is still registered.
    cam->dropStream(1);
    EXPECT_FALSE(reg().getVideoCaptureShared(c1).valid());
    EXPECT_NE(reg().findVideoCapture(c1), nullptr);
    // A capture gone is gone at once.
    reg().unregisterEntity(c0);
    EXPECT_FALSE(reg().getVideoCaptureShared(c0).valid());
}

TEST_F(EntityRegisterTest, DisplayNames) {
    struct Case {
        const char* streamName;
        int streams;
        const char* expected;
    };
    for (const Case& c : std::initializer_list<Case>{{"", 1, "Cam (RTSP)"},
                                                     {"Left", 1, "Cam:Left (RTSP)"},
                                                     {"", 2, "Cam:0 (RTSP)"},
                                                     {"Left", 2, "Cam:Left (RTSP)"}}) {
        SCOPED_TRACE(c.expected);
        SetUp();
        CapturingEntity* cam = owner(root(), "Cam");
        cam->addStream(0, c.streamName, "RTSP");
        if (c.streams == 2) cam->addStream(1, "", "RTSP");
        frame();
        EXPECT_EQ(reg().getCaptureDisplayName(cam->captureId(0)), c.expected);
        TearDown();
    }
    SetUp();
    // Two scenes: the scene's name in brackets; an unnamed entity shows its type name.
    CapturingEntity* rig = owner(root(), "Rig");
    rig->addStream(3, "Left", "RTSP");
    Entity* unnamed = add(root(), entity_record(""));
    root().getSettings()->id = "";
    scenes().addScene();
    frame();
    EXPECT_EQ(reg().getCaptureDisplayName(rig->getUuid()), "[Scene 1] Rig");
    EXPECT_EQ(reg().getCaptureDisplayName(rig->captureId(0)), "[Scene 1] Rig:Left (RTSP)");
    EXPECT_EQ(reg().getCaptureDisplayName(unnamed->getUuid()), "[Scene 1] Entity");
    EXPECT_EQ(reg().getCaptureDisplayName(activeScene().getUuid()), "Scene 2");
}

TEST_F(EntityRegisterTest, PickersListNoneAndSortByLabel) {
    add(root(), entity_record("b"));
    add(root(), entity_record("A"));
    root().getSettings()->id = "Zed";
    frame();
    // One scene: "None" is sorted among the entity labels ("A" < "None" < "Zed" < "b").
    auto entities = reg().entityPickerItems(nullptr);
    std::vector<std::string> labels;
    for (const auto& i : entities) labels.push_back(i.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "None", "Zed", "b"}));
    EXPECT_EQ(EntityRegister::pickerIndex(entities, Uuid()), 1);
    EXPECT_EQ(EntityRegister::pickerIndex(entities, Uuid::generate()), -1);
    auto filtered = reg().entityPickerItems([](Entity* e) { return e->getName() == "b"; });
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_EQ(filtered[0].label, "None");
    auto sceneItems = reg().scenePickerItems(nullptr);
    ASSERT_EQ(sceneItems.size(), 2u);
    EXPECT_EQ(sceneItems[0].label, "None");
    EXPECT_EQ(sceneItems[1].label, "Zed");
    // Several scenes: every entity label starts with "[", so "None" comes first.
    scenes().addScene();
    frame();
    entities = reg().entityPickerItems(nullptr);
    EXPECT_EQ(entities[0].label, "None");
    EXPECT_EQ(reg().capturePickerItems(nullptr).size(), 1u);
}

TEST_F(EntityRegisterTest, HandRegisteredCapturesSurviveRebuilds) {
    const Uuid id = Uuid::generate();
    auto* transfer = reinterpret_cast<ImageTransferApi*>(this);
    reg().registerCapture(id, transfer);
    frame();
    EXPECT_EQ(reg().findCaptureAndStream(id), transfer);
    reg().unregisterCapture(id);
    EXPECT_EQ(reg().findCaptureAndStream(id), nullptr);
}

}  // namespace
}  // namespace Mirn
