// Copies of entity settings entering a project that runs their source: live captures cloned,
// clone references following renewed stream ids, glTF models reusing their source's model.

#include "scene/stream_walks.h"

#include <gtest/gtest.h>

#include <cctype>

#include "scene/entity_register.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using Config::PanoramaVideoStream;
using CaptureKind = Config::PanoramaVideoStreamCaptureVideoType;
using reflection::UuidPair;

// Builds small entity trees in memory, runs the copy steps over them and checks which ids and
// clone references changed. The helpers make streams and panorama entities; the fixture adds the
// two outside conditions, a capture registered under a stream's id and the source entity present
// in the open project. The first four tests call the walks one at a time, the last two call
// prepare_entity_copy. Most checks compare against a copy taken before the walk, so ids must
// survive plain copying.
PanoramaVideoStream ffmpeg_stream(const std::string& name) {
    PanoramaVideoStream s;
    s.name = name;
    s.typeData.video.capture.impl = CaptureKind::ffmpeg;
    s.typeData.video.capture.implData.ffmpeg().file = name + ".mp4";
    return s;
}

// Fills the clone record as well as selecting it: the walks tell streams apart by impl, and a
// stream can carry clone values while another kind is selected.
PanoramaVideoStream clone_stream(const std::string& name, const std::string& source) {
    PanoramaVideoStream s;
    s.name = name;
    s.typeData.video.capture.impl = CaptureKind::clone;
    s.typeData.video.capture.implData.clone().clone_stream = source;
    s.typeData.video.capture.implData.clone().use_texture = true;
    return s;
}

// The type has to be passed to entity_record, because the panorama_video() record can be filled on
// an entity of another kind too, as a later test does on purpose.
EntitySettings panorama(const std::string& name, std::vector<PanoramaVideoStream> streams) {
    EntitySettings e = TestUtil::entity_record(name, EntityType::panorama_video);
    e.typeData.panorama_video().pv.streams = std::move(streams);
    return e;
}

// Gives the same id in another spelling, for example "ab-1c" becomes "AB1C". The cast to unsigned
// char is needed because toupper is undefined for negative char values.
std::string upper_without_hyphens(const Uuid& id) {
    std::string out;
    for (char c : id.toString()) {
        if (c != '-') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Returns a reference into the stream passed in, so that stream must outlive the use of the
// result.
const Config::PanoramaVideoStreamCaptureVideo& capture(const PanoramaVideoStream& s) { return s.typeData.video.capture; }

class StreamWalks : public TestUtil::EngineFixture {
protected:
    // The register answers for the capture id; the walks only ask whether one is registered.
    void makeLive(const Uuid& id) {
        // The pointer is the address of an int and must not be dereferenced. Several ids may share
        // it, since only the id tells them apart.
        engine_.entityRegister().registerVideoCapture(id, reinterpret_cast<VideoCaptureBase*>(&fakeCapture_));
    }
    // The record as a source entity of the open project.
    void putInProject(const EntitySettings& record) {
        // Adds to the last scene, which has to exist already. The record is copied, so later
        // changes to the caller's entity don't reach the project.
        engine_.projectSettings().scene_manager.scenes.back().root_entity.children.push_back(record);
    }
    // Only its address is used; the value is never read.
    int fakeCapture_ = 0;
};

TEST_F(StreamWalks, LiveCapturesBecomeClonesOthersStayAsTheyAre) {
    EntitySettings pv = panorama("Front", {ffmpeg_stream("live"), ffmpeg_stream("idle"),
                                           clone_stream("clone", "other")});
    // Streams one level down (a child's) and inside the capture_src record are reached too.
    pv.children.push_back(panorama("Child", {ffmpeg_stream("child live")}));
    // Leaves an old value in the clone record while impl is still ffmpeg. The comparison with a
    // fresh record further down then covers what the walk does with such leftovers.
    pv.typeData.panorama_video().pv.streams[0].typeData.video.capture.implData.clone().use_texture = true;
    const PanoramaVideoStream& live = pv.typeData.panorama_video().pv.streams[0];
    makeLive(live.uuid);
    makeLive(pv.typeData.panorama_video().pv.streams[2].uuid);  // a clone already: left alone
    makeLive(pv.children[0].typeData.panorama_video().pv.streams[0].uuid);
    // Taken after the last edit and before the walk, so any difference from it is the walk's
    // doing.
    const EntitySettings before = pv;

    reflection::visit_streams(&pv, engine_.entityRegister());

    const auto& streams = pv.typeData.panorama_video().pv.streams;
    EXPECT_EQ(capture(streams[0]).impl, CaptureKind::clone);
    // The clone record starts from its defaults, naming the live capture.
    Config::PanoramaVideoStreamCaptureVideoClone expected;
    // The source named is the stream's own id: at this step the ids aren't renewed yet, so the
    // copied stream and the running capture still share one.
    expected.clone_stream = before.typeData.panorama_video().pv.streams[0].uuid.toString();
    EXPECT_EQ(capture(streams[0]).implData.clone(), expected);
    EXPECT_EQ(streams[0].uuid, before.typeData.panorama_video().pv.streams[0].uuid);
    // Whole records are compared, so a change to any field of the idle stream would fail, not only
    // a change of its capture kind.
    EXPECT_EQ(streams[1], before.typeData.panorama_video().pv.streams[1]);
    EXPECT_EQ(streams[2], before.typeData.panorama_video().pv.streams[2]);
    const PanoramaVideoStream& child = pv.children[0].typeData.panorama_video().pv.streams[0];
    EXPECT_EQ(capture(child).impl, CaptureKind::clone);
    EXPECT_EQ(capture(child).implData.clone().clone_stream, child.uuid.toString());
}

// No stream id is registered here, so both kinds of stream must come through unchanged.
TEST_F(StreamWalks, WithoutLiveCapturesNothingChanges) {
    EntitySettings pv = panorama("Front", {ffmpeg_stream("a"), clone_stream("b", "x")});
    const EntitySettings before = pv;
    reflection::visit_streams(&pv, engine_.entityRegister());
    EXPECT_EQ(pv, before);
}

TEST_F(StreamWalks, CloneReferencesFollowRenewedIds) {
    const Uuid a = Uuid::generate(), aNew = Uuid::generate(), b = Uuid::generate(), bNew = Uuid::generate();
    struct Case {
        const char* name;
        std::string cloneStream;
        Uuid ownId;
        // Empty means the reference must stay as it was. The unknown source needs this, since its
        // random id is generated inside the table and can't be repeated here.
        std::string expected;
    };
    const Uuid own = Uuid::generate();
    // In the fourth case the stream's own id is bNew. The pair b to bNew would make it clone
    // itself, so b to a is used. The result stays a although a pair a to aNew exists: a reference
    // is replaced once, not followed along the pairs.
    const std::vector<Case> cases = {
        {"renewed source", a.toString(), own, aNew.toString()},
        {"upper case without hyphens", upper_without_hyphens(a), own, aNew.toString()},
        {"first matching pair wins", b.toString(), own, bNew.toString()},
        {"a pair leading to the stream itself is passed over", b.toString(), bNew, a.toString()},
        {"unknown source", Uuid::generate().toString(), own, ""},
        {"not an id", "Scene@Camera:1", own, "Scene@Camera:1"},
        {"empty", "", own, ""},
    };
    // b appears twice as an old value: the second pair only serves the stream that the first
    // pair's new value belongs to.
    PodVec<UuidPair> pairs;
    // The order matters: with the two b pairs swapped, the third case would give a instead of
    // bNew.
    pairs.push(UuidPair{a, aNew});
    pairs.push(UuidPair{b, bNew});
    pairs.push(UuidPair{b, a});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanoramaVideoStream s = clone_stream("s", c.cloneStream);
        // Set before the stream is copied into the two entities below, so both copies carry the id
        // the case asks for.
        s.uuid = c.ownId;
        EntitySettings root = panorama("Root", {s});
        // Puts the same stream two levels further down, beneath a plain entity, so the walk must
        // pass through entities that have no streams of their own to renew.
        root.children.push_back(TestUtil::entity_record("Group", EntityType::entity, {panorama("Deep", {s})}));
        reflection::remap_stream_references(&root, pairs);
        const std::string expected = c.expected.empty() ? c.cloneStream : c.expected;
        EXPECT_EQ(capture(root.typeData.panorama_video().pv.streams[0]).implData.clone().clone_stream, expected);
        EXPECT_EQ(capture(root.children[0].children[0].typeData.panorama_video().pv.streams[0]).implData.clone().clone_stream,
                  expected);
    }
    // Only clone streams of panorama videos are touched.
    EntitySettings notClone = panorama("P", {ffmpeg_stream("f")});
    // Names an id that does have a pair, so a walk that ignored the selected capture kind would
    // rewrite it.
    notClone.typeData.panorama_video().pv.streams[0].typeData.video.capture.implData.clone().clone_stream = a.toString();
    EntitySettings otherKind = TestUtil::entity_record("E");
    // The same trap one level up: a real clone stream, but in an entity that isn't a panorama
    // video.
    otherKind.typeData.panorama_video().pv.streams = {clone_stream("c", a.toString())};
    for (EntitySettings* e : {&notClone, &otherKind}) {
        const EntitySettings before = *e;
        reflection::remap_stream_references(e, pairs);
        EXPECT_EQ(*e, before);
    }
    // The pairs are freed by hand after the last walk that reads them; an early return added above
    // would skip this.
    pairs.free();
}

TEST_F(StreamWalks, EmptyCloneModelsNameTheirOwnEntity) {
    EntitySettings withSource = TestUtil::entity_record("With source", EntityType::gltf_model);
    const Uuid source = Uuid::generate();
    // A model that already names a source must keep it, or a copy of a copy would lose the model
    // it shows.
    withSource.typeData.gltf_model().clone_model = source;
    EntitySettings root = TestUtil::entity_record(
        "Root", EntityType::gltf_model,
        {withSource, TestUtil::entity_record("Group", EntityType::entity,
                                             {TestUtil::entity_record("Deep", EntityType::gltf_model)})});
    EntitySettings other = TestUtil::entity_record("Not a model");
    root.children.push_back(other);

    reflection::fill_empty_clone_models(&root);

    EXPECT_EQ(root.typeData.gltf_model().clone_model, root.uuid);
    EXPECT_EQ(root.children[0].typeData.gltf_model().clone_model, source);
    // The group is no model, so its own record stays nil, yet the walk still goes on to the model
    // beneath it.
    EXPECT_TRUE(root.children[1].typeData.gltf_model().clone_model.isNil());
    const EntitySettings& deep = root.children[1].children[0];
    EXPECT_EQ(deep.typeData.gltf_model().clone_model, deep.uuid);
    EXPECT_TRUE(root.children[2].typeData.gltf_model().clone_model.isNil());
}

// The entity paste in its full order: a copy of a running panorama video and a glTF model.
TEST_F(StreamWalks, PastingIntoTheSourceProjectClonesAndRenews) {
    EntitySettings pv = panorama("Front", {ffmpeg_stream("live"), ffmpeg_stream("idle")});
    // The ids are noted before the paste, because the copy's streams get new ones and the checks
    // need the old.
    const Uuid liveId = pv.typeData.panorama_video().pv.streams[0].uuid;
    const Uuid idleId = pv.typeData.panorama_video().pv.streams[1].uuid;
    // A second panorama video of the copy clones the first one's idle stream.
    EntitySettings follower = panorama("Follower", {clone_stream("follows idle", idleId.toString())});
    EntitySettings model = TestUtil::entity_record("Model", EntityType::gltf_model);
    pv.children.push_back(follower);
    pv.children.push_back(model);
    // Must come after the children are added, since the project receives a copy of the entity as
    // it is now.
    putInProject(pv);
    makeLive(liveId);

    EntitySettings copy = pv;
    // Order counts inside this call: live streams and empty models have to note their source by
    // the current id before that id is renewed, or they would name the copy instead.
    prepare_entity_copy(engine_, &copy, EntityCopyOptions{true, true});

    EXPECT_NE(copy.uuid, pv.uuid);
    const auto& streams = copy.typeData.panorama_video().pv.streams;
    EXPECT_NE(streams[0].uuid, liveId);
    EXPECT_NE(streams[1].uuid, idleId);
    // The live stream clones the source's capture, not itself.
    EXPECT_EQ(capture(streams[0]).impl, CaptureKind::clone);
    // Following the renewal from liveId to streams[0].uuid would make the stream its own source,
    // so the old id has to remain.
    EXPECT_EQ(capture(streams[0]).implData.clone().clone_stream, liveId.toString());
    EXPECT_EQ(capture(streams[1]).impl, CaptureKind::ffmpeg);
    // A clone inside the copy follows the copy's own renewed stream.
    EXPECT_EQ(capture(copy.children[0].typeData.panorama_video().pv.streams[0]).implData.clone().clone_stream,
              streams[1].uuid.toString());
    // The model is renewed but shows the source's model.
    EXPECT_NE(copy.children[1].uuid, model.uuid);
    // Still the id from before the renewal, which shows the field was filled first.
    EXPECT_EQ(copy.children[1].typeData.gltf_model().clone_model, model.uuid);
}

TEST_F(StreamWalks, PastingIntoAnotherProjectKeepsEverything) {
    EntitySettings pv = panorama("Front", {ffmpeg_stream("a"), clone_stream("b", Uuid::generate().toString())});
    pv.children.push_back(TestUtil::entity_record("Model", EntityType::gltf_model));
    EntitySettings copy = pv;
    // The entity was neither put in the project nor given a live capture, so no id is renewed. The
    // second option is off, which leaves the empty clone model alone.
    prepare_entity_copy(engine_, &copy, EntityCopyOptions{true, false});
    EXPECT_EQ(copy, pv);
    // Filling clone models is the one change then.
    prepare_entity_copy(engine_, &copy, EntityCopyOptions{true, true});
    EXPECT_EQ(copy.children[0].typeData.gltf_model().clone_model, pv.children[0].uuid);
    // Clears the one field that was filled, so a single whole-record comparison covers everything
    // else, ids included.
    copy.children[0].typeData.gltf_model().clone_model = Uuid();
    EXPECT_EQ(copy, pv);
}

}  // namespace
}  // namespace Mirn
