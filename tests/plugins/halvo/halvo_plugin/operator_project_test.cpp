// The operator's project exchange: received projects written into the download folder and
// opened, their remote streamer given to the waiting session; the open project uploaded after a
// save of a change, read back at the service as the folder it came from.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "plugins/halvo/halvo_plugin/core/private_files.h"
#include "plugins/halvo/halvo_plugin/operator_env.h"
#include "plugins/halvo/halvo_plugin/project/project_download.h"
#include "plugins/halvo/halvo_plugin/project/project_files.h"

namespace Mirn::halvo_test {
namespace {

using namespace halvo_shared;
using halvo_plugin::Project;
using halvo_plugin::ProjectFile;
namespace project = halvo_plugin::project;

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Decodes the service's whole frame log anew on each call and returns the project uploads in log
// order. Empty bodies, frames that do not decode and messages outside the Authenticated wrapper
// are passed over, so a test can poll this while other traffic is arriving.
std::vector<UploadProject> uploads(const FakeHalvoPeer& peer) {
    std::vector<UploadProject> out;
    for (const PeerFrame& f : peer.frames()) {
        ClientMessage message;
        if (f.body.empty() || !decode_client_message(f.body, message)) continue;
        const Authenticated* a = message.get<Authenticated>();
        if (a == nullptr) continue;
        if (const auto* request = a->message.get<Value<"ProjectRequest", ProjectRequest>>()) {
            if (const auto* upload = request->value.get<UploadProject>()) out.push_back(*upload);
        }
    }
    return out;
}

// Lists regular files only, so an empty folder does not show up here. The iterator does not follow
// links to folders by default, and the set makes comparisons independent of the order in which the
// directory is read.
std::set<std::string> files_below(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) out.insert(std::filesystem::relative(entry.path(), folder).string());
    }
    return out;
}

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary, so the file is closed, and its bytes handed to the system, when the statement ends.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class OperatorProject : public OperatorFixture {
protected:
    // The bytes go out as given, which lets a test send a well-formed compressed project or plain
    // garbage by the same path.
    void sendProject(std::vector<uint8_t> data) {
        ProjectData project;
        project.data.data = std::move(data);
        send_message(peer_, ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(project)}));
    }
    // A control session whose vehicle has a project at the service: no entity of its own.
    void connectWaitingForProject() {
        // The command lacks the "no-project" that the other set-ups use. The session that results
        // has no entity and is marked to close the project when it ends, which the checks below
        // confirm.
        peer_.command("control accept 1");
        start();
        // A falsy result is the good case here: the wait that follows relies on the request having
        // gone out.
        ASSERT_FALSE(player_->client()->controlVehicle("Zeta"));
        ASSERT_TRUE(frames([&] { return !player_->controlConnections().empty(); })) << host_.logText();
        EXPECT_TRUE(host_.addedEntityTexts.empty());
        EXPECT_FALSE(player_->controlConnections()[0].links.entity);
        EXPECT_TRUE(player_->controlConnections()[0].closeProjectOnDisconnect);
    }
    // In the private base, beside the link keys.
    std::filesystem::path downloads() const { return *halvo_plugin::project::download_folder(nullptr); }
    // A project folder of the test's own as the host's open project, and a control session with
    // its own remote streamer.
    std::filesystem::path openProjectAndConnect() {
        // The upload test fills this same folder before calling, so only project.tproj is written
        // here and whatever else is there stays.
        const std::filesystem::path folder = std::filesystem::path(env_.root()) / "project";
        write_file(folder / "project.tproj", "config : { a : 1; };\n");
        host_.projectDirectory = folder.string();
        host_.projectPath = (folder / "project.tproj").string();
        peer_.command("control accept 1 once no-project");
        start();
        // EXPECT is used because the fatal ASSERT macros return without a value, which a function
        // returning a path does not allow. Callers therefore check that there is a session before
        // they index the list.
        EXPECT_FALSE(player_->client()->controlVehicle("Zeta"));
        EXPECT_TRUE(frames([&] { return !player_->controlConnections().empty(); }));
        return folder;
    }
};

// Walks one session through its whole life with a project: waiting without an entity, the download
// written and loaded, the streamer taken over, and the end that closes the project.
TEST_F(OperatorProject, AReceivedProjectOpensAndHandsItsRemoteStreamerToTheWaitingSession) {
    connectWaitingForProject();
    // Monitors cannot be served before the session has its entity: asked, skipped with a line.
    RelayServerInfo monitors = sample_relay();
    send_message(peer_, ServerMessage(Value<"SetupRelayLinkRequest", SetupRelayLinkRequest>{{id_of<VehicleId>(0x50), monitors}}));
    ASSERT_TRUE(frames([&] { return host_.logText().find("without its remote streamer yet") != std::string::npos; }));
    // The skipped request must leave no half-made link behind on the session.
    EXPECT_TRUE(player_->controlConnections()[0].links.links.empty());

    Project record;
    record.remoteStreamer = "12345678-1234-4234-8234-123456789abc";
    record.project = "config : { };\n";
    // Only the first and the last entry may land. The first mixes both separators, which both
    // split the path; the last has no content and still becomes a file. The four between climb
    // out, are absolute, name a drive or name a share: each is dropped without failing the rest of
    // the project.
    record.otherFiles = {{bytes_of("kept"), "sub\\inner/kept.txt"},
                         {bytes_of("up"), "..\\outside.txt"},
                         {bytes_of("abs"), "/tmp/absolute.txt"},
                         {bytes_of("drive"), "C:\\drive.txt"},
                         {bytes_of("share"), "\\\\server\\share.txt"},
                         {{}, "empty.bin"}};
    std::string compressed, error;
    ASSERT_TRUE(halvo_plugin::compress_project(halvo_plugin::project_json(record), 3, compressed, &error));
    // A file already in the download folder must be gone afterwards, because the new project
    // replaces the folder's content instead of being merged into it.
    write_file(downloads() / "stale.txt", "from an earlier project");
    sendProject(bytes_of(compressed));
    ASSERT_TRUE(frames([&] { return !host_.loadedProjects.empty(); })) << host_.logText();

    EXPECT_EQ(host_.loadedProjects.back(), (downloads() / "project.tproj").string());
    EXPECT_EQ(PluginEnv::read((downloads() / "project.tproj").string()), record.project);
    // The whole set is compared, so a stale file or a refused entry that landed under some other
    // name would show as well.
    EXPECT_EQ(files_below(downloads()), (std::set<std::string>{"project.tproj", "sub/inner/kept.txt", "empty.bin"}));
    // "..\outside.txt" would resolve to a sibling of the download folder, so that is where to look
    // for it.
    EXPECT_FALSE(std::filesystem::exists(downloads().parent_path() / "outside.txt"));
    struct stat st {};
    ASSERT_EQ(::stat(downloads().c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and leaves the permissions: the owner alone may
    // enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The host opens the project; its remote streamer becomes the session's entity.
    host_.remoteLinks[record.remoteStreamer];
    // The subscript above inserts an empty link list under the streamer's id, and that is how the
    // fake host comes to know the streamer. Until then the session has to go on waiting.
    ASSERT_TRUE(frames([&] { return player_->controlConnections()[0].links.entity.has_value(); }));
    EXPECT_EQ(*player_->controlConnections()[0].links.entity, record.remoteStreamer);
    // The id is held by the player only until a session takes it; if it stayed, a later session
    // could pick up the same streamer.
    EXPECT_FALSE(player_->loadedRemoteStreamer());
    EXPECT_TRUE(host_.addedEntityTexts.empty());

    // Ending the session closes the project instead of removing an entity.
    host_.clearLogs();
    host_.withUpdate([&](MirnPluginUpdateParams* r) {
        auto ends = Sdk::NamedMpmcChannel<std::string>::New::create(Sdk::HostNamedData::of(*r), "halvo_disconnect", 4);
        ASSERT_FALSE(ends.sender.send("Zeta"));
    });
    // The message is in the channel before this update, so a single frame has to be enough to end
    // the session.
    frame();
    EXPECT_EQ(host_.closedProjects, 1);
    EXPECT_TRUE(calls_starting(host_, "remove_entity").empty());
}

TEST_F(OperatorProject, NoProjectAndAnUndecodableOneOpenTheDefaultProject) {
    connectWaitingForProject();
    send_message(peer_, ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(Unit<"NoProjectFound">{})}));
    // Either place is accepted: the id stays in loadedRemoteStreamer until a session takes it, and
    // the poll may stop before or after that.
    ASSERT_TRUE(frames([&] { return player_->loadedRemoteStreamer() || player_->controlConnections()[0].links.entity; }));
    EXPECT_EQ(player_->controlConnections()[0].links.entity.value_or(player_->loadedRemoteStreamer().value_or("")),
              "9efa6c20-56fa-4021-4da1-f6a82e811d1e");
    EXPECT_EQ(files_below(downloads()), std::set<std::string>{"project.tproj"});
    EXPECT_EQ(PluginEnv::read((downloads() / "project.tproj").string()), halvo_plugin::default_project_text());

    // Cleared so that the wait below sees the second load and not the one that has already
    // happened.
    host_.loadedProjects.clear();
    // Five bytes that are no project. The failure is logged, and the default project is written
    // and opened again, so the operator is not left without one.
    sendProject({1, 2, 3, 4, 5});
    ASSERT_TRUE(frames([&] { return !host_.loadedProjects.empty(); }));
    EXPECT_NE(host_.logText().find("Failed to decode project "), std::string::npos) << host_.logText();
    EXPECT_EQ(PluginEnv::read((downloads() / "project.tproj").string()), halvo_plugin::default_project_text());
}

// entry_parts splits a path at both separators and gives nullopt for a path that must not be
// written.
TEST(OperatorDownload, EntryPathsThatLeaveTheFolderAreRefused) {
    struct Case {
        std::string path;
        std::optional<std::vector<std::string>> parts;
    };
    using Parts = std::vector<std::string>;
    // "sub/./b//a.txt" becomes sub, b, a.txt because "." and empty parts are dropped. Any ".."
    // refuses the path, even in "sub\..\a.txt", which would end inside the folder. A single letter
    // and a colon at the start count as a drive, also without a separator as in "c:a.txt", while
    // the colon in "name:with-colon.txt" is an ordinary character.
    const std::vector<Case> cases = {
        {"a.txt", Parts{"a.txt"}},
        {"sub\\a.txt", Parts{"sub", "a.txt"}},
        {"sub/./b//a.txt", Parts{"sub", "b", "a.txt"}},
        {"sub\\..\\a.txt", std::nullopt},
        {"..", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\rooted.txt", std::nullopt},
        {"\\\\server\\share\\a.txt", std::nullopt},
        {"C:\\a.txt", std::nullopt},
        {"c:a.txt", std::nullopt},
        {"", std::nullopt},
        {"name:with-colon.txt", Parts{"name:with-colon.txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(project::entry_parts(c.path), c.parts) << c.path;
}

TEST(OperatorDownload, WritesNothingThroughALinkedFolder) {
    PluginEnv env;
    const std::filesystem::path target = std::filesystem::path(env.root()) / "elsewhere";
    const std::filesystem::path folder = std::filesystem::path(env.root()) / "downloads";
    std::filesystem::create_directories(target);
    // The download folder planted as a link to another folder: the link goes, a folder of this
    // user's alone takes its place.
    std::filesystem::create_directory_symlink(target, folder);
    Project record;
    record.project = "p";
    record.otherFiles = {{bytes_of("x"), "link\\x.txt"}};
    std::string error;
    ASSERT_TRUE(project::write_download(folder, record, nullptr, &error)) << error;
    EXPECT_FALSE(std::filesystem::is_symlink(folder));
    // Removing the link must not reach through it, and the new files must not land behind it.
    EXPECT_TRUE(std::filesystem::is_empty(target));
    EXPECT_EQ(files_below(folder), (std::set<std::string>{"project.tproj", "link/x.txt"}));

    // An entry's folder that is a link is not entered.
    std::filesystem::remove_all(folder / "link");
    std::filesystem::create_directory_symlink(target, folder / "link");
    // The subfolder is looked up relative to an open descriptor of its parent, so the check
    // concerns exactly this folder's entry "link".
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // A negative value is the refusal; otherwise the call would have given a descriptor for the
    // target folder.
    EXPECT_LT(halvo_plugin::open_private_subdir_at(fd, "link", &error), 0);
    ::close(fd);
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

// Received projects are written away from the update: the open project's folder stays whole
// while the next one is written, only the newest of several records is moved in, and a write
// that fails leaves the open project's folder as it was.
TEST(OperatorDownload, TheNewestWriteIsMovedInWholeAndAFailedOneChangesNothing) {
    PluginEnv env;
    // start() takes no path, so the test has to prepare and inspect the folder that
    // download_folder names.
    const std::filesystem::path folder = *project::download_folder(nullptr);
    write_file(folder / "project.tproj", "the open project");
    write_file(folder / "asset.bin", "its asset");
    // take() gives nothing until a write has finished and gives each result only once. The
    // condition therefore stores what it polled, or the successful poll would lose the result.
    const auto take = [](project::ProjectWriter& writer) {
        std::optional<project::ProjectWriter::Result> result;
        EXPECT_TRUE(wait_until([&] { return (result = writer.take()).has_value(); }, std::chrono::seconds(120)));
        return result;
    };

    project::ProjectWriter writer;
    Project large{"11111111-1111-4111-8111-111111111111", "config : { };\n", {}};
    // 64 << 20 is 67,108,864 bytes, so that this record takes real work to write while the small
    // one is handed over.
    large.otherFiles = {{std::vector<uint8_t>(size_t{64} << 20, 'x'), "large.bin"}};
    Project small{"22222222-2222-4222-8222-222222222222", "config : { };\n", {{bytes_of("s"), "sub\\small.txt"}}};
    const auto startedAt = std::chrono::steady_clock::now();
    // Moved, so that 64 MiB are not copied within the timed stretch. The small record is copied
    // because its streamer id is compared later.
    writer.start(std::move(large));
    writer.start(small);
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, std::chrono::milliseconds(500));  // the owner only hands over
    EXPECT_EQ(files_below(folder), (std::set<std::string>{"project.tproj", "asset.bin"}));
    std::optional<project::ProjectWriter::Result> result = take(writer);
    ASSERT_TRUE(result && result->file) << (result ? result->error : "");
    EXPECT_EQ(*result->file, folder / "project.tproj");
    // The streamer id tells which of the two records won.
    EXPECT_EQ(result->remoteStreamer, small.remoteStreamer);
    EXPECT_EQ(files_below(folder), (std::set<std::string>{"project.tproj", "sub/small.txt"}));
    // The large record was overtaken and must not turn up later as a second result.
    EXPECT_FALSE(writer.take());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An entry below a file cannot be written: the folder keeps the project that is open.
    Project broken{"33333333-3333-4333-8333-333333333333", "config : { };\n", {{bytes_of("a"), "a"}, {bytes_of("b"), "a\\b"}}};
    // Entry "a" becomes a file, so "a\b" would need a folder of the same name. The record fails as
    // a whole, including its project.tproj, which could have been written.
    writer.start(broken);
    result = take(writer);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->file);
    EXPECT_FALSE(result->error.empty());
    EXPECT_EQ(files_below(folder), (std::set<std::string>{"project.tproj", "sub/small.txt"}));
    // The folder set aside by the move is removed in the background.
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(folder.string() + ".replaced"); }, std::chrono::seconds(60)));
}

TEST_F(OperatorProject, ASaveAfterAChangeUploadsOncePerSessionWithItsRemoteStreamer) {
    // The switch is read when the player is created, so it has to be set before
    // openProjectAndConnect.
    host_.settingsInt["auto_upload"] = 1;
    const std::filesystem::path folder = std::filesystem::path(env_.root()) / "project";
    write_file(folder / "other.txt", "other");
    // The length is given because the data starts with a zero byte, at which the constructor for
    // plain C strings would stop and leave an empty file.
    write_file(folder / "sub" / "deeper" / "data.bin", std::string("\0\1\2\xff", 4));
    write_file(folder / "sub" / "project.tproj", "left out");
    std::filesystem::create_directories(folder);
    // A link back to its own parent: a walk that followed it would find the same files again under
    // ever longer paths.
    std::filesystem::create_directory_symlink(folder, folder / "loop");
    ASSERT_EQ(openProjectAndConnect(), folder);
    ASSERT_FALSE(player_->controlConnections().empty());
    const std::string entity = *player_->controlConnections()[0].links.entity;

    // The condition is never true, so this simply runs updates for the full 300 ms.
    frames([&] { return false; }, 300ms);  // saved and unchanged: nothing
    host_.unsavedChanges = true;
    // A change alone sends nothing. The upload is started by the step from unsaved to saved, so
    // the player must first have seen the unsaved state in an update.
    frame();
    frame();
    host_.unsavedChanges = false;  // saved by the user
    frame();
    // No frame runs inside this wait: the one update after the save must have started the upload
    // by itself.
    ASSERT_TRUE(peer_.waitFor([&] { return uploads(peer_).size() == 1; })) << host_.logText();
    // More updates with the project still saved, in which a repeated upload would show.
    frames([&] { return false; }, 300ms);
    ASSERT_EQ(uploads(peer_).size(), 1u);

    const UploadProject upload = uploads(peer_)[0];
    EXPECT_EQ(upload.vehicle_id, id_of<VehicleId>(0x50));
    std::string error;
    const std::string data(upload.data.data.begin(), upload.data.data.end());
    const std::optional<Project> received = halvo_plugin::decode_project(data, &error);
    ASSERT_TRUE(received) << error;
    // The session's own entity travels with the project, so that the receiver knows which remote
    // streamer belongs to it.
    EXPECT_EQ(received->remoteStreamer, entity);
    EXPECT_EQ(received->project, "config : { a : 1; };\n");
    std::map<std::string, std::vector<uint8_t>> files;
    // Keyed by path, so the order in which the folder was walked does not matter.
    for (const ProjectFile& f : received->otherFiles) files[f.path] = f.content;
    // Paths are sent with backslashes whatever the local separator is. The nested project.tproj is
    // missing from the list as well as the one at the top, and nothing below "loop" appears.
    EXPECT_EQ(files, (std::map<std::string, std::vector<uint8_t>>{{"other.txt", bytes_of("other")},
                                                                    {"sub\\deeper\\data.bin", {0, 1, 2, 0xff}}}));
    EXPECT_NE(host_.logText().find("Skipping linked folder"), std::string::npos);
}

// SetUp clears the settings, so "auto_upload" is absent here, and absent counts as off.
TEST_F(OperatorProject, WithoutAutomaticUploadASaveSendsNothing) {
    openProjectAndConnect();
    ASSERT_FALSE(player_->controlConnections().empty());
    host_.unsavedChanges = true;
    frame();
    host_.unsavedChanges = false;
    frames([&] { return false; }, 500ms);
    EXPECT_TRUE(uploads(peer_).empty());
}

}  // namespace
}  // namespace Mirn::halvo_test
