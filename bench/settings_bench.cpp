// Load and save of a large project (many scenes and entities) through the generated records,
// against libconfig's own parse and write of the same text: the cost the records add. Two
// projects of 10,000 entities each, 40 scenes of 250: "mixed" (plain entities with a few plug-in
// options per scene) and "panorama_video" (every entity a panorama video with a stream, the
// capture kinds taking turns: the large records a real project stores).
//
// BM_FreshProcess/<project> is what an operator sees when opening a project: the benchmark starts
// itself once per sample ("--fresh <what> <file>") so every load meets a fresh heap, and each
// child times one thing, in wall and in CPU time: the project's load from the file, libconfig's
// parse of that file, the saving of the loaded project into text, libconfig's writing of its
// parsed document. Counters (medians of the samples, all from one run): load_ms, parse_ms,
// ratio_load, save_ms, write_ms, ratio_save (wall), the same with _cpu (the child's CPU time),
// project_rss_mb / libconfig_rss_mb (resident memory the load added), ratio_rss,
// project_heap_mb / libconfig_heap_mb (heap in use it added: the records against the document,
// without the freed blocks of the project's document that glibc keeps resident) and
// bytes_per_entity (the project's resident memory per entity); floor_ratio_load and
// floor_ratio_save: what libconfig alone needs for the same work through its document (parse and
// free it; build the same document with its calls, write and free it), against the same
// yardsticks, the least a load and a save through a libconfig document and its config_write can
// cost (the records' save formats its document itself, config/config_text.h). The other benchmarks repeat on a
// warm heap. Run pinned, e.g. taskset -c 2 build/bench/mirn_bench_settings; "--write <project>
// <file>" writes the mixed or panorama_video project's file and "--fresh <step> <file>" runs one
// child step on it, for a profiler.

#include <benchmark/benchmark.h>

#include "bench_start.h"
#include "alternating_runs.h"
#include <libconfig.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "utils/path.h"

using Mirn::Bench::median;
using Mirn::Bench::process_cpu_seconds;

extern char** environ;

namespace {

using namespace Mirn;
using namespace Mirn::Config;

constexpr int kScenes = 40;
constexpr int kChildren = 50;       // per scene root
constexpr int kGrandchildren = 4;   // per child: 250 entities per scene, 10000 in all
constexpr int kEntities = kScenes * (1 + kChildren * (1 + kGrandchildren));

EntitySettings entity(int n) {
    EntitySettings e;
    e.id = "entity " + std::to_string(n);
    e.position = {static_cast<float>(n), 1.5f, -2.25f};
    e.rotation = Rotation::fromEulerDegrees({0, static_cast<float>(n % 360), 0});
    e.scale = {2, 2, 2};
    e.disabled = n % 3 == 0;
    return e;
}

enum class ProjectKind { mixed, panorama_video };
const char* const kProjectNames[] = {"mixed", "panorama_video"};

// A panorama video with one stream and the fields an operator sets; the capture kinds take turns.
PanoramaVideoSettings panorama_video(int n) {
    using Kind = PanoramaVideoStreamCaptureVideoType;
    const Kind kinds[] = {Kind::gstreamer, Kind::ffmpeg, Kind::gig_e, Kind::rtsp};
    PanoramaVideoSettings v;
    v.use_curve = n % 2 == 0;
    v.contrast = 1.1f;
    v.typeData.panorama_video_config.stitch_adjustments.resize(2);
    PanoramaVideoStream s;
    s.id = n;
    s.name = "camera " + std::to_string(n);
    PanoramaVideoStreamVideo& video = s.typeData.video;
    video.width = 1920;
    video.height = 1200;
    video.crop.circular = 0.05f;
    video.capture.impl = kinds[n % 4];
    video.capture.implData.ffmpeg().options = {{"rtsp_transport", "tcp"}, {"timeout", "5000000"}};
    video.capture.implData.gstreamer().pipeline = "udpsrc port=5000 ! rtph264depay ! h264parse";
    video.capture.implData.gig_e().genicam_config.integer_configs.resize(2);
    video.capture.implData.rtsp().url = "rtsp://10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250) + "/main";
    v.streams.push_back(std::move(s));
    return v;
}

EntitySettings project_entity(ProjectKind kind, int n) {
    EntitySettings e = entity(n);
    if (kind == ProjectKind::panorama_video) {
        e.type = EntityType::panorama_video;
        e.typeData.panorama_video().pv = panorama_video(n);
    }
    return e;
}

const std::string& project_text(ProjectKind kind = ProjectKind::mixed) {
    static std::string texts[2];
    std::string& text = texts[static_cast<int>(kind)];
    if (!text.empty()) return text;
    ProjectSettings p;
    int n = 0;
    for (int s = 0; s < kScenes; ++s) {
        SceneSettings scene;
        scene.scene_id = s;
        scene.root_entity = project_entity(kind, n++);
        for (int c = 0; c < kChildren; ++c) {
            EntitySettings child = project_entity(kind, n++);
            for (int g = 0; g < kGrandchildren; ++g) child.children.push_back(project_entity(kind, n++));
            scene.root_entity.children.push_back(std::move(child));
        }
        for (int o = 0; o < 5; ++o) {
            PluginEntitySettingsEntry entry;
            entry.key = "option " + std::to_string(o);
            entry.type = PluginEntitySettingsValueType::float32;
            entry.typeData.float32.data = 0.5f * static_cast<float>(o);
            scene.options.push_back(entry);
        }
        p.scene_manager.scenes.push_back(std::move(scene));
    }
    p.saveToMemory(&text, false);
    return text;
}

// The project a benchmark's argument names (0 mixed, 1 panorama_video), also set as its label.
ProjectKind kind_of(benchmark::State& state) {
    state.SetLabel(kProjectNames[state.range(0)]);
    return static_cast<ProjectKind>(state.range(0));
}

void BM_ProjectLoad(benchmark::State& state) {
    const std::string& text = project_text(kind_of(state));
    for (auto _ : state) {
        Option<ProjectSettings> p = ProjectSettings::New::loadFromMemory(text.c_str());
        benchmark::DoNotOptimize(p.flag);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ProjectLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibconfigParse(benchmark::State& state) {
    const std::string& text = project_text(kind_of(state));
    for (auto _ : state) {
        config_t c;
        config_init(&c);
        benchmark::DoNotOptimize(config_read_string(&c, text.c_str()));
        config_destroy(&c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibconfigParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ProjectSave(benchmark::State& state) {
    const ProjectSettings p = ProjectSettings::New::loadFromMemory(project_text(kind_of(state)).c_str()).value;
    std::string out;
    for (auto _ : state) {
        p.saveToMemory(&out, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ProjectSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibconfigWrite(benchmark::State& state) {
    config_t c;
    config_init(&c);
    config_read_string(&c, project_text(kind_of(state)).c_str());
    config_set_options(&c, 14);
    config_set_tab_width(&c, 4);
    // Into a string through the same kind of stream as the records' saveToMemory.
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
        static_cast<std::string*>(cookie)->append(data, size);
        return static_cast<ssize_t>(size);
    };
    std::string out;
    for (auto _ : state) {
        out.clear();
        FILE* stream = fopencookie(&out, "w", io);
        config_write(&c, stream);
        fclose(stream);
    }
    const size_t bytes = out.size();
    config_destroy(&c);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LibconfigWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ProjectDiff(benchmark::State& state) {
    const ProjectSettings a = ProjectSettings::New::loadFromMemory(project_text(kind_of(state)).c_str()).value;
    const ProjectSettings b = a;
    std::vector<reflection::FieldChange> changes;
    for (auto _ : state) {
        changes.clear();
        ProjectSettings::diff(a, b, &changes);
        benchmark::DoNotOptimize(changes.size());
    }
}
BENCHMARK(BM_ProjectDiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- first load in a fresh process ------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }


// Bytes of the heap in use (what the process holds, without the freed blocks glibc keeps).
double heap_in_use() { return static_cast<double>(mallinfo2().uordblks); }

// Resident memory of this process in bytes (VmRSS).
double resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return 1024.0 * std::atof(line.c_str() + 6);
    }
    return 0.0;
}

std::string libconfig_text(const config_t* c) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
        static_cast<std::string*>(cookie)->append(data, size);
        return static_cast<ssize_t>(size);
    };
    std::string out;
    FILE* stream = fopencookie(&out, "w", io);
    config_write(c, stream);
    fclose(stream);
    return out;
}

// A copy of `from` under `parent`, built node by node with libconfig's own calls.
void copy_setting(const config_setting_t* from, config_setting_t* parent) {
    const int type = config_setting_type(from);
    config_setting_t* to = config_setting_add(parent, config_setting_name(from), type);
    switch (type) {
        case CONFIG_TYPE_GROUP:
        case CONFIG_TYPE_LIST:
        case CONFIG_TYPE_ARRAY:
            for (int i = 0; i < config_setting_length(from); ++i) copy_setting(config_setting_get_elem(from, i), to);
            break;
        case CONFIG_TYPE_INT: config_setting_set_int(to, config_setting_get_int(from)); break;
        case CONFIG_TYPE_INT64: config_setting_set_int64(to, config_setting_get_int64(from)); break;
        case CONFIG_TYPE_FLOAT: config_setting_set_float(to, config_setting_get_float(from)); break;
        case CONFIG_TYPE_STRING: config_setting_set_string(to, config_setting_get_string(from)); break;
        case CONFIG_TYPE_BOOL: config_setting_set_bool(to, config_setting_get_bool(from)); break;
        default: break;
    }
}

// The child's side: one timed step, printed as "<wall seconds> <CPU seconds> <resident bytes the
// load added> <heap bytes in use it added>".
int fresh_child(const std::string& what, const char* file) {
    double seconds = 0.0, cpu = 0.0, added = 0.0, heap = 0.0;
    if (what == "load" || what == "save") {
        const double before = resident_bytes();
        const double heapBefore = heap_in_use();
        const Clock::time_point t0 = Clock::now();
        const double c0 = process_cpu_seconds();
        Option<ProjectSettings> p = ProjectSettings::New::load(file);
        cpu = process_cpu_seconds() - c0;
        seconds = seconds_since(t0);
        added = resident_bytes() - before;
        heap = heap_in_use() - heapBefore;
        if (!p) return 1;
        if (what == "save") {
            std::string out;
            const Clock::time_point t1 = Clock::now();
            const double c1 = process_cpu_seconds();
            if (!p.value.saveToMemory(&out, false)) return 1;
            cpu = process_cpu_seconds() - c1;
            seconds = seconds_since(t1);
        }
    } else if (what == "rebuild") {
        // The least a save through a libconfig document costs: the document built member by
        // member with libconfig's calls, written, freed.
        config_t parsed;
        config_init(&parsed);
        if (config_read_file(&parsed, file) == CONFIG_FALSE) return 1;
        const Clock::time_point t0 = Clock::now();
        const double c0 = process_cpu_seconds();
        {
            config_t c;
            config_init(&c);
            const config_setting_t* root = config_root_setting(&parsed);
            for (int i = 0; i < config_setting_length(root); ++i) copy_setting(config_setting_get_elem(root, i), config_root_setting(&c));
            config_set_options(&c, 14);
            config_set_tab_width(&c, 4);
            benchmark::DoNotOptimize(libconfig_text(&c).size());
            config_destroy(&c);
        }
        cpu = process_cpu_seconds() - c0;
        seconds = seconds_since(t0);
        config_destroy(&parsed);
    } else if (what == "parse_free") {
        // The least a load through a libconfig document costs: the parse and freeing it.
        const Clock::time_point t0 = Clock::now();
        const double c0 = process_cpu_seconds();
        config_t c;
        config_init(&c);
        if (config_read_file(&c, file) == CONFIG_FALSE) return 1;
        config_destroy(&c);
        cpu = process_cpu_seconds() - c0;
        seconds = seconds_since(t0);
    } else if (what == "parse" || what == "write") {
        config_t c;
        config_init(&c);
        const double before = resident_bytes();
        const double heapBefore = heap_in_use();
        const Clock::time_point t0 = Clock::now();
        const double c0 = process_cpu_seconds();
        if (config_read_file(&c, file) == CONFIG_FALSE) return 1;
        cpu = process_cpu_seconds() - c0;
        seconds = seconds_since(t0);
        added = resident_bytes() - before;
        heap = heap_in_use() - heapBefore;
        if (what == "write") {
            config_set_options(&c, 14);
            config_set_tab_width(&c, 4);
            const Clock::time_point t1 = Clock::now();
            const double c1 = process_cpu_seconds();
            benchmark::DoNotOptimize(libconfig_text(&c).size());
            cpu = process_cpu_seconds() - c1;
            seconds = seconds_since(t1);
        }
        config_destroy(&c);
    } else {
        return 2;
    }
    std::printf("%.9f %.9f %.0f %.0f\n", seconds, cpu, added, heap);
    return 0;
}

struct Sample {
    double seconds = 0.0, cpu = 0.0, added = 0.0, heap = 0.0;
    bool ok = false;
};

// Runs this program as a child doing one step on the file.
Sample run_child(const char* what, const std::string& file) {
    Sample sample;
    int out[2];
    if (pipe(out) != 0) return sample;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe";
    std::vector<char*> args{self.data(), const_cast<char*>("--fresh"), const_cast<char*>(what),
                            const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while (spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (spawned != 0) return sample;
    int status = 0;
    waitpid(pid, &status, 0);
    sample.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                std::sscanf(text.c_str(), "%lf %lf %lf %lf", &sample.seconds, &sample.cpu, &sample.added, &sample.heap) == 4;
    return sample;
}


void BM_FreshProcess(benchmark::State& state) {
    const ProjectKind kind = kind_of(state);
    const std::string file =
        temp_dir() + "/mirn_settings_bench_" + kProjectNames[state.range(0)] + "_project.cfg";
    {
        std::ofstream out(file, std::ios::binary);
        out << project_text(kind);
    }
    const char* steps[] = {"load", "parse", "save", "write", "parse_free", "rebuild"};
    std::vector<double> seconds[6], cpu[6], added[6], heap[6];
    for (auto _ : state) {
        // The steps take turns so that a busy moment of the machine touches all of them.
        for (int i = 0; i < 6; ++i) {
            const Sample s = run_child(steps[i], file);
            if (!s.ok) return state.SkipWithError((std::string("child failed: ") + steps[i]).c_str());
            seconds[i].push_back(s.seconds);
            cpu[i].push_back(s.cpu);
            added[i].push_back(s.added);
            heap[i].push_back(s.heap);
        }
    }
    const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    const double load = median(seconds[0]), parse = median(seconds[1]), save = median(seconds[2]),
                 write = median(seconds[3]);
    const double load_cpu = median(cpu[0]), parse_cpu = median(cpu[1]), save_cpu = median(cpu[2]),
                 write_cpu = median(cpu[3]);
    state.counters["load_ms"] = 1e3 * load;
    state.counters["parse_ms"] = 1e3 * parse;
    state.counters["ratio_load"] = ratio(load, parse);
    state.counters["save_ms"] = 1e3 * save;
    state.counters["write_ms"] = 1e3 * write;
    state.counters["ratio_save"] = ratio(save, write);
    state.counters["load_cpu_ms"] = 1e3 * load_cpu;
    state.counters["parse_cpu_ms"] = 1e3 * parse_cpu;
    state.counters["ratio_load_cpu"] = ratio(load_cpu, parse_cpu);
    state.counters["save_cpu_ms"] = 1e3 * save_cpu;
    state.counters["write_cpu_ms"] = 1e3 * write_cpu;
    state.counters["ratio_save_cpu"] = ratio(save_cpu, write_cpu);
    // What a load and a save through a libconfig document cannot go below (parse and free; build,
    // write and free with libconfig's own calls), as ratios to the same yardsticks.
    state.counters["floor_ratio_load"] = ratio(median(seconds[4]), parse);
    state.counters["floor_ratio_save"] = ratio(median(seconds[5]), write);
    state.counters["project_rss_mb"] = median(added[0]) / 1e6;
    state.counters["libconfig_rss_mb"] = median(added[1]) / 1e6;
    state.counters["ratio_rss"] = ratio(median(added[0]), median(added[1]));
    state.counters["project_heap_mb"] = median(heap[0]) / 1e6;
    state.counters["libconfig_heap_mb"] = median(heap[1]) / 1e6;
    state.counters["bytes_per_entity"] = median(added[0]) / kEntities;
    state.counters["file_mb"] = static_cast<double>(project_text(kind).size()) / 1e6;
    std::remove(file.c_str());
}
BENCHMARK(BM_FreshProcess)->Arg(0)->Arg(1)->Iterations(Mirn::BenchUtil::iterations(9))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--fresh") == 0) return fresh_child(argv[2], argv[3]);
    // "--write <project> <file>" writes a project's file, to profile a child on it.
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        const bool video = std::strcmp(argv[2], kProjectNames[1]) == 0;
        std::ofstream(argv[3], std::ios::binary) << project_text(video ? ProjectKind::panorama_video : ProjectKind::mixed);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
