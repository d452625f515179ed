#pragma once
// The continuous calibration's solver thread ("Auto Calibration Solver", lowest priority): the
// render thread submits a job (a copy of the settings and an observation batch) and later picks
// the answer up; the solve itself never runs on the render thread, and neither side waits for the
// other beyond a short lock.
//
// Threads: submit, busy and takeResult on the owner's thread; the solve on the worker thread.
// The trap: destruction stops the thread after the solve it is running has finished (a solve
// cannot be interrupted), so destroying the owner can take as long as one solve.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "config/option.h"
#include "generated_settings/panorama_video_settings.h"
#include "processing/auto_calibration/auto_calibration_solver.h"
#include "utils/thread.h"

namespace Mirn {

class AutoSolverWorker {
public:
    using Observation = AutoCalibrationSolver::Observation;
    using Answer = Option<AutoCalibrationSolver::Result>;
    using SolveFunction = std::function<Answer(const Config::PanoramaVideoSettings&, const std::vector<Observation>&)>;

    // Starts the thread; `solve` is the solver (tests give their own).
    explicit AutoSolverWorker(SolveFunction solve = AutoCalibrationSolver::solve_auto_calibration);
    ~AutoSolverWorker();
    AutoSolverWorker(const AutoSolverWorker&) = delete;
    AutoSolverWorker& operator=(const AutoSolverWorker&) = delete;

    // True while a job waits for or runs in the solver.
    bool busy() const { return requested_.load(); }
    // Hands a job to the solver; false (nothing taken) while the previous one is busy or its answer
    // has not been taken.
    bool submit(const Config::PanoramaVideoSettings& settings, std::vector<Observation> observations);
    // Moves a finished answer (a hypothesis or none) into `out`; false when none is ready.
    bool takeResult(Answer& out);

private:
    struct Shared {
        Config::PanoramaVideoSettings settings;
        std::vector<Observation> observations;
        Answer result;
    };

    static void run(void* self);
    void loop();

    SolveFunction solve_;
    std::atomic<bool> running_{true};
    std::atomic<bool> requested_{false};
    std::atomic<bool> ready_{false};
    // A plain mutex rather than Mirn::Mutex: the condition variable waits on its lock.
    std::mutex mutex_;
    std::condition_variable wake_;
    Shared shared_;
    NamedThread thread_;  // last: joined before the members above go
};

}  // namespace Mirn
