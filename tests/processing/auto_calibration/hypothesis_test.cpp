// Judging a hypothesis: error histories, the quality of a calibration from its worst median, the
// apply rule as a table; the observation batch; and the solver thread: jobs, answers, and
// destruction while it solves.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "processing/auto_calibration/auto_solver_worker.h"
#include "processing/auto_calibration/hypothesis_rule.h"
#include "processing/auto_calibration/observation_ring.h"

namespace Mirn {
namespace {

// Histories of the given cameras, each holding `count` copies of its median.
ErrorHistories histories(std::initializer_list<std::pair<int32_t, float>> cameras, int32_t count = 100) {
    // Cameras are filled one after another, one error per evaluation. All values of a camera are
    // equal, so its median is exact however it is computed, and the default count of 100 fills the
    // history.
    ErrorHistories out;
    for (const auto& [camera, median] : cameras) {
        KeyframeEvaluation e;
        e.status = 0;
        e.errors = {CameraError{camera, median, 10}};
        for (int32_t i = 0; i < count; ++i) push_errors(out, e);
    }
    return out;
}

TEST(HypothesisRule, HistoriesAndQuality) {
    ErrorHistories h;
    EXPECT_EQ(histories_quality(h), 0.0f);
    EXPECT_EQ(histories_progress(h), 0.0f);
    KeyframeEvaluation e;
    e.status = 0;
    // The third number is the match count: 5 is enough and 4 is not, so the limit lies between
    // them.
    e.errors = {CameraError{1, 2.0f, 5}, CameraError{2, 9.0f, 4}, CameraError{3, 1.0f, 50}};
    push_errors(h, e);
    ASSERT_EQ(h.size(), 2u);  // camera 2 had too few matches
    EXPECT_EQ(h[0].camera(), 1);
    EXPECT_EQ(h[1].camera(), 3);
    // The same errors with status 1 must add nothing, so the count stays at 1.
    e.status = 1;
    push_errors(h, e);
    EXPECT_EQ(h[0].count(), 1);
    // Two cameras with one value each, out of 2 x 100 slots, make a progress of 0.01.
    EXPECT_FLOAT_EQ(histories_progress(h), 2.0f / 200.0f);

    // The worst median decides: 9 gives 0.4097.
    const ErrorHistories worst9 = histories({{1, 2.0f}, {2, 9.0f}, {3, 0.5f}});
    EXPECT_NEAR(histories_quality(worst9), 0.4097f, 5e-4f);
    EXPECT_EQ(histories_progress(worst9), 1.0f);
    // A full history keeps the last 100 values.
    ErrorHistories rolling = histories({{4, 50.0f}});
    KeyframeEvaluation low;
    low.status = 0;
    low.errors = {CameraError{4, 1.0f, 10}};
    // 40 values of 50 and 60 of 1 remain, so the median is 1; had all 160 been kept, it would
    // still be 50.
    for (int i = 0; i < 60; ++i) push_errors(rolling, low);
    EXPECT_TRUE(histories_full(rolling));
    EXPECT_EQ(rolling[0].median(), 1.0f);
}

TEST(HypothesisRule, ApplyRuleTable) {
    // Quality 0.6 is crossed at a worst median of about 3.229.
    const ErrorHistories good = histories({{1, 1.0f}, {2, 2.0f}});
    const ErrorHistories bad = histories({{1, 9.0f}, {2, 2.0f}});
    // One value short of full in each history, which is enough to hold the rule back although the
    // medians are good.
    const ErrorHistories partial = histories({{1, 1.0f}, {2, 2.0f}}, 99);
    const ErrorHistories none;
    Config::AutoCalibrationSettings automatic;  // apply automatically, threshold 0.6
    Config::AutoCalibrationSettings manual;
    manual.auto_apply_hypothesis = false;
    using A = HypothesisAction;
    struct Case {
        const char* name;
        bool hasHypothesis, ringFull;
        const ErrorHistories* current;
        const ErrorHistories* hypothesis;
        const Config::AutoCalibrationSettings* settings;
        A expected;
    };
    // Without a hypothesis, a full ring is what starts a solve. With one, its histories have to be
    // full first, even if the ring is full. Automatic mode then acts when the current calibration
    // is poor: it applies a good hypothesis and asks for a new solve after a poor one. In the
    // manual rows nothing is applied, and a poor hypothesis leads to a new solve even though the
    // current calibration is good.
    const Case cases[] = {
        {"no hypothesis, ring filling", false, false, &bad, &good, &automatic, A::Wait},
        {"no hypothesis, ring full", false, true, &bad, &good, &automatic, A::RequestSolve},
        {"histories not full", true, true, &bad, &partial, &automatic, A::Wait},
        {"no hypothesis errors", true, true, &bad, &none, &automatic, A::Wait},
        {"current poor, hypothesis good", true, false, &bad, &good, &automatic, A::Apply},
        {"both poor", true, false, &bad, &bad, &automatic, A::RequestSolve},
        {"current good", true, false, &good, &good, &automatic, A::Wait},
        {"current good, hypothesis poor", true, false, &good, &bad, &automatic, A::Wait},
        {"manual, hypothesis poor", true, false, &good, &bad, &manual, A::RequestSolve},
        {"manual, hypothesis good", true, false, &bad, &good, &manual, A::Wait},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply_rule(c.hasHypothesis, c.ringFull, *c.current, *c.hypothesis, *c.settings), c.expected)
            << c.name;
    }
}

TEST(AutoSolverWorker, AnswersJobsOneAtATime) {
    std::atomic<int> solves{0};
    // The solver runs on the worker's thread, hence the atomic counter. It echoes its inputs so
    // that the test can see the job arrive whole, and gives an empty answer for fewer than two
    // observations.
    AutoSolverWorker worker([&](const Config::PanoramaVideoSettings& settings,
                                const std::vector<AutoSolverWorker::Observation>& observations) {
        ++solves;
        AutoCalibrationSolver::Result result;
        result.observations = observations;
        result.camera_rig = settings.typeData.panorama_video_config.camera_rig;
        return observations.size() > 1 ? Option<AutoCalibrationSolver::Result>::some(result)
                                       : Option<AutoCalibrationSolver::Result>::none();
    });
    Config::PanoramaVideoSettings settings;
    settings.typeData.panorama_video_config.camera_rig.views.resize(3);
    AutoSolverWorker::Answer answer;
    EXPECT_FALSE(worker.takeResult(answer));
    ASSERT_TRUE(worker.submit(settings, std::vector<AutoSolverWorker::Observation>(5)));
    // The solver has no delay, so the first job may already be solved here; the refusal is
    // expected for as long as its answer has not been taken.
    EXPECT_FALSE(worker.submit(settings, {}));  // one job at a time
    // One deadline covers both waits below, so a worker that does not answer ends in a failed
    // check and not in an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!worker.takeResult(answer) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(answer.hasValue());
    EXPECT_EQ(answer.value.observations.size(), 5u);
    EXPECT_EQ(answer.value.camera_rig.views.size(), 3u);
    EXPECT_FALSE(worker.busy());

    // An empty answer comes back as such.
    ASSERT_TRUE(worker.submit(settings, std::vector<AutoSolverWorker::Observation>(1)));
    // takeResult has to return true for an empty answer as well: its return value says that the
    // job is done, hasValue whether there is a solution.
    while (!worker.takeResult(answer) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(answer.hasValue());
    // Two, not three: the refused job must not have reached the solver.
    EXPECT_EQ(solves.load(), 2);
}

TEST(AutoSolverWorker, DestructionFinishesTheRunningSolve) {
    // Declared outside the block because the solver writes them while the worker is being
    // destroyed, and finished is read after that.
    std::atomic<bool> started{false}, finished{false};
    {
        AutoSolverWorker worker([&](const Config::PanoramaVideoSettings&, const std::vector<AutoSolverWorker::Observation>&) {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            finished = true;
            return AutoSolverWorker::Answer::none();
        });
        ASSERT_TRUE(worker.submit(Config::PanoramaVideoSettings{}, {}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!started && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The solve has to be under way before the block ends, or the destructor would meet a job
        // still waiting. The 200 ms sleep then keeps it running when destruction begins.
        ASSERT_TRUE(started);
    }
    EXPECT_TRUE(finished);
    // A worker with nothing to do stops at once.
    const auto before = std::chrono::steady_clock::now();
    { AutoSolverWorker idle; }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

TEST(ObservationRing, BatchSizeFullnessAndOrder) {
    ObservationRing ring;
    EXPECT_EQ(ring.capacity(), 1);
    auto observation = [](int32_t i) {
        AutoCalibrationSolver::Observation o;
        o.camera_a = i;
        return o;
    };
    struct Case {
        int32_t batchSize, pushes;
        int32_t capacity, count;
        bool full;
        int32_t oldest;
    };
    // Pushes are numbered from 0 through camera_a: of 6 pushed into 4 slots, 0 and 1 are lost and
    // 2 to 5 stay, so the oldest is 2 and the newest 5.
    const Case cases[] = {
        {4, 3, 4, 3, false, 0},
        {4, 6, 4, 4, true, 2},   // a full ring drops its oldest
        {0, 2, 1, 1, true, 1},   // a batch size below 1 keeps one slot
        {-5, 1, 1, 1, true, 0},
        {12000, 5, 12000, 5, false, 0},
    };
    for (const Case& c : cases) {
        ring.resize(c.batchSize);
        // The second and fourth rows keep the capacity of the row before them, so resize alone
        // would leave that row's observations in the ring.
        ring.clear();
        for (int32_t i = 0; i < c.pushes; ++i) ring.push(observation(i));
        EXPECT_EQ(ring.capacity(), c.capacity) << c.batchSize;
        EXPECT_EQ(ring.count(), c.count) << c.batchSize;
        EXPECT_EQ(ring.full(), c.full) << c.batchSize;
        const std::vector<AutoCalibrationSolver::Observation> batch = ring.batch();
        ASSERT_EQ(int32_t(batch.size()), c.count);
        EXPECT_EQ(batch.front().camera_a, c.oldest) << c.batchSize;
        EXPECT_EQ(batch.back().camera_a, c.pushes - 1) << c.batchSize;
    }
    // Changing the batch size drops what was collected; the same size keeps it.
    ring.resize(12000);
    // The five come from the last row of the table, which therefore has to stay the one with size
    // 12000.
    EXPECT_EQ(ring.count(), 5);
    ring.resize(100);
    // Five observations would fit into 100 slots, yet they are dropped: the change of size
    // decides, not the room.
    EXPECT_EQ(ring.count(), 0);
}

}  // namespace
}  // namespace Mirn
