// File names of a recording, the entity settings rewritten for playback, and the opening of a
// file set with its project file.

#include <algorithm>
#include <string>

#include "config/project_paths.h"
#include "engine/engine.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "processing/raw_recorder/detail/raw_recorder_impl.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"

namespace Mirn {

namespace {

using Config::EntityType;

// The folder followed by "/raw_recording_"; a folder that already ends in '/' gets no second one.
std::string prefix(const std::string& folder) {
    // Only one trailing slash is dropped, so "/rec" and "/rec/" both give "/rec/raw_recording_".
    // The empty test must stay in front of back(), which is undefined on an empty string.
    std::string text = folder;
    if (!text.empty() && text.back() == '/') text.pop_back();
    return text + "/raw_recording_";
}

std::string number(int32_t value) { return std::to_string(value); }

// A path for a playback setting: relative to the recording's folder when asked for and possible.
std::string playback_path(const std::string& folder, const std::string& file, bool relative) {
    std::string out;
    if (relative && path_relative(folder, file, out)) return out;
    return file;
}

// The capture source is looked at only for video streams. Image and encoder_test sources do not
// count as recorded; a clone does, and rewriteForPlayback sorts it out afterwards.
bool records_stream(const Config::PanoramaVideoStream& stream) {
    using Capture = Config::PanoramaVideoStreamCaptureVideoType;
    if (stream.type != Config::PanoramaVideoStreamType::video) return false;
    const Capture impl = stream.typeData.video.capture.impl;
    return impl != Capture::image && impl != Capture::encoder_test;
}

}  // namespace

// ---- names ------------------------------------------------------------------------------

std::string raw_camera_file(const std::string& folder, const std::string& name, int32_t streamId, int32_t set) {
    // Stream 2 of a recording "solo" in "/rec" gives "/rec/raw_recording_solo_camera_2_0.traw" for
    // set 0. The set number comes last and keeps the file sets of one recording apart.
    return prefix(folder) + name + "_camera_" + number(streamId) + "_" + number(set) + ".traw";
}
std::string raw_camera_project_file(const std::string& folder, const std::string& name, int32_t set) {
    return prefix(folder) + name + "_camera_" + number(set) + ".tproj";
}
std::string raw_plugin_file(const std::string& folder, const std::string& name, int32_t set) {
    return prefix(folder) + name + "_plugin_" + number(set) + ".traw";
}
std::string raw_plugin_project_file(const std::string& folder, const std::string& name, int32_t set) {
    return prefix(folder) + name + "_plugin_" + number(set) + ".tproj";
}
std::string raw_remote_streamer_file(const std::string& folder, const std::string& name, int32_t which, int32_t set) {
    static const char* const kParts[3] = {"_remote_streamer_", "_remote_streamer_audio_",
                                          "_remote_streamer_extended_stats_"};
    // `which` indexes kParts, and its order is shared with rewriteForPlayback: 0 the streamer
    // itself, 1 its audio, 2 its extended statistics. Reordering one place alone would make a
    // playback setting point at another kind of data.
    MIRN_ASSERT(which >= 0 && which < 3);
    return prefix(folder) + name + kParts[which] + number(set) + ".traw";
}
std::string raw_remote_streamer_project_file(const std::string& folder, const std::string& name, int32_t set) {
    return prefix(folder) + name + "_remote_streamer_" + number(set) + ".tproj";
}
std::string raw_uuid_file(const std::string& folder, const Uuid& uuid) {
    return prefix(folder) + uuid.toString() + ".traw";
}

// ---- settings -----------------------------------------------------------------------------

Config::RawRecorderSettings& RawRecorder::recorderSettingsOf(Config::EntitySettings& entity) {
    // The result refers into the entity itself, so what drawGui edits through it lands in the
    // entity's settings; it must not outlive the entity. Types without a case here end in the
    // abort.
    switch (entity.type) {
        case EntityType::panorama_video: return entity.typeData.panorama_video().pv.raw_recorder_settings;
        case EntityType::plugin_entity: return entity.typeData.plugin_entity().raw_recorder_settings;
        case EntityType::remote_streamer: return entity.typeData.remote_streamer().raw_recorder_settings;
        case EntityType::remote_stitched_video: return entity.typeData.remote_stitched_video().raw_recorder_settings;
        default: dump_core_and_abort("Invalid enum value");
    }
}

bool RawRecorder::recordsAnything(const Config::EntitySettings& entity) {
    // Just panorama videos can turn out to have nothing to record: one without streams, or with
    // only image, encoder_test or non-video streams, gives false.
    if (entity.type != EntityType::panorama_video) return true;
    const auto& streams = entity.typeData.panorama_video().pv.streams;
    return std::any_of(streams.begin(), streams.end(), records_stream);
}

const Config::RawRecorderSettings& RawRecorder::recorderSettingsOf(const Config::EntitySettings& entity) {
    return recorderSettingsOf(const_cast<Config::EntitySettings&>(entity));
}

int32_t raw_stream_file_count(const Config::EntitySettings& entity) {
    switch (entity.type) {
        // Counts every stream, also those records_stream turns away, because raw_open_stream_files
        // opens a file for each of them too.
        case EntityType::panorama_video: return MIRN_CAST(int32_t, entity.typeData.panorama_video().pv.streams.size());
        case EntityType::remote_stitched_video:
            return MIRN_CAST(int32_t,
                             entity.typeData.remote_stitched_video().last_fake_settings_for_recording.streams.size());
        // Matches parts 0 to 2 of raw_remote_streamer_file. A change to the number of parts has to
        // be made here and in the loop of raw_open_stream_files.
        case EntityType::remote_streamer: return 3;
        default: return 1;
    }
}

Config::EntitySettings RawRecorder::rewriteForPlayback(const Config::EntitySettings& entity, const std::string& folder,
                                                       const std::string& name, int32_t set, bool relativePaths) {
    // Changes go to a copy, as the job's entity is needed unchanged for the next set, whose file
    // names carry another set number.
    Config::EntitySettings copy = entity;
    switch (entity.type) {
        case EntityType::remote_stitched_video:
            // Played back as a panorama video of what the remote entity showed.
            copy.type = EntityType::panorama_video;
            // Taken from `entity`, which still holds the remote settings whatever has been done to
            // the copy; the next line then resets those in the copy.
            copy.typeData.panorama_video().pv = entity.typeData.remote_stitched_video().last_fake_settings_for_recording;
            copy.typeData.remote_stitched_video() = Config::RemoteStitchedVideoSettings();
            break;
        case EntityType::panorama_video:
            for (Config::PanoramaVideoStream& stream : copy.typeData.panorama_video().pv.streams) {
                if (!records_stream(stream)) continue;
                Config::PanoramaVideoStreamVideo& video = stream.typeData.video;
                const std::string path =
                    playback_path(folder, raw_camera_file(folder, name, stream.id, set), relativePaths);
                // A clone shows another stream, which plays its own file.
                if (video.capture.impl == Config::PanoramaVideoStreamCaptureVideoType::clone) continue;
                // The live source is saved before `impl` is overwritten. The other way round,
                // capture_src would itself say raw_recording and the original kind of source would
                // be lost.
                video.capture_src = video.capture;
                video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::raw_recording;
                video.capture.implData.raw_recording().recoring_path = path;
            }
            break;
        case EntityType::plugin_entity:
            copy.typeData.plugin_entity().recording_path =
                playback_path(folder, raw_plugin_file(folder, name, set), relativePaths);
            break;
        case EntityType::remote_streamer: {
            Config::RemoteStreamerSettings& streamer = copy.typeData.remote_streamer();
            streamer.recording_path = playback_path(folder, raw_remote_streamer_file(folder, name, 0, set), relativePaths);
            streamer.audio_recording_path =
                playback_path(folder, raw_remote_streamer_file(folder, name, 1, set), relativePaths);
            streamer.extended_stats_recording_path =
                playback_path(folder, raw_remote_streamer_file(folder, name, 2, set), relativePaths);
            break;
        }
        default: dump_core_and_abort("Raw recorder construct: unexpected settings type");
    }
    return copy;
}

std::string RawRecorder::destinationFolder(Engine& engine, const Config::EntitySettings& entity) {
    // The first non-empty choice wins: the entity's own folder, the project's default, the
    // directory of the project, and last the videos folder.
    const std::string& own = recorderSettingsOf(entity).rec_path;
    if (!own.empty()) return own;
    const std::string& project = engine.projectSettings().default_recording_path;
    if (!project.empty()) return project;
    std::string directory = engine.projectDirectory();
    if (!directory.empty()) return directory;
    return videos_dir();
}

// ---- file sets --------------------------------------------------------------------------

bool raw_open_stream_files(const RawRecordJob& job, int32_t set, std::vector<RawStreamFile>& files) {
    // Success means that every stream file is open. On failure the list comes back empty, and
    // openSet then ends the recording. A project file that cannot be saved does not count as a
    // failure.
    files.clear();
    std::vector<std::pair<int32_t, std::string>> wanted;  // stream id, path
    std::string projectFile;
    Config::EntitySettings playback;
    if (job.target.kind == 0) {
        // A target of kind 0 gets a single file under stream id 0. projectFile stays empty, so the
        // function returns before the project part, and `playback` is left unfilled.
        wanted.emplace_back(0, raw_uuid_file(job.folder, job.target.uuid));
    } else {
        playback = RawRecorder::rewriteForPlayback(job.entity, job.folder, job.name, set, job.relativePaths);
        // Switches on the rewritten type, where a remote stitched video has already become a
        // panorama video and so needs no case of its own.
        switch (playback.type) {
            case EntityType::panorama_video:
                // Streams of the entity as recorded (a remote stitched video's come from its copy).
                for (const Config::PanoramaVideoStream& stream : playback.typeData.panorama_video().pv.streams) {
                    wanted.emplace_back(stream.id, raw_camera_file(job.folder, job.name, stream.id, set));
                }
                projectFile = raw_camera_project_file(job.folder, job.name, set);
                break;
            case EntityType::plugin_entity:
                wanted.emplace_back(0, raw_plugin_file(job.folder, job.name, set));
                projectFile = raw_plugin_project_file(job.folder, job.name, set);
                break;
            case EntityType::remote_streamer:
                for (int32_t which = 0; which < 3; ++which) {
                    // Stream ids run from 1 to 3 for parts 0 to 2. The record thread finds the
                    // file by an item's stream id, so an audio record has to arrive with id 2; an
                    // id without a file ends the set.
                    wanted.emplace_back(which + 1, raw_remote_streamer_file(job.folder, job.name, which, set));
                }
                projectFile = raw_remote_streamer_project_file(job.folder, job.name, set);
                break;
            default: dump_core_and_abort("Raw recorder open: unexpected settings type");
        }
    }
    files.resize(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        files[i].streamId = wanted[i].first;
        // A single failure gives up the whole set, files already opened included, so a set is not
        // recorded with a stream missing.
        if (!files[i].writer.open(wanted[i].second)) {
            MIRN_LOG_ERROR("Raw recording: could not open %s for writing", wanted[i].second.c_str());
            files.clear();
            return false;
        }
    }
    if (projectFile.empty()) return true;

    // The set's project: the current project reduced to one new scene holding only this entity,
    // marked as a recording with the wall-clock anchor of its record times.
    Config::ProjectSettings project = job.project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.children.push_back(playback);
    project.scene_manager.scenes.clear();
    project.scene_manager.scenes.push_back(std::move(scene));
    project.scene_manager.next_scene_id = 1;
    project.is_recorded = true;
    // The same wallStart goes into the header of each stream file in openSet, so the project and
    // its streams share one anchor.
    project.unix_epoc_anchor_time_sec = MIRN_CAST(int64_t, job.wallStart.seconds);
    project.unix_epoc_anchor_time_relative_nsec = MIRN_CAST(int32_t, job.wallStart.nanoseconds);
    // Its pictures, clips and plug-in folders named from the recording's folder, as the project
    // named them from its own (the stream files, named from here, stay as they are).
    const std::string to = Config::project_file_folder(projectFile);
    // Without a known project folder there is nothing to name the paths from, and with equal
    // folders they already fit.
    if (!job.projectFolder.empty() && job.projectFolder != to) {
        Config::rebase_project_paths(&project, job.projectFolder, to);
    }
    // A failure is only logged: the stream files are open and can be recorded without the project.
    if (!project.save(projectFile.c_str(), false)) {
        MIRN_LOG_ERROR("Raw recording: could not save the project file %s", projectFile.c_str());
    }
    return true;
}

}  // namespace Mirn
