// quarlin-sim bench: the step paths and two whole runs, timed in one process
// and printed as one JSON object.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "failure.h"
#include "files.h"
#include "floats.h"
#include "host_block.h"
#include "scenario.h"
#include "step_kernels.h"
#include "tracking.h"

namespace quarlin_sim {

namespace {

// Whatever kModuleOption holds is listed first, so --module is both accepted and shown in --help.
constexpr OptionSpec kBenchOptions[] = {
    kModuleOption,
    {"--steps", "", "N", "steps of each timing and of each whole run (1000000)"},
    {"--repeat", "", "N", "time everything N times and keep the fastest (3)"},
};

constexpr CommandSpec kBenchSpec{
    "bench",
    "bench [options]",
    "Times, on the default scenario's inputs: the model step alone, one step\n"
    "through mexFunction (flags 104 and 105), one through the periodic\n"
    "output-update method, one through the engine's step calls, the host's\n"
    "cosine and sine of the same angles (independent, and chained step to step\n"
    "as in the model), and the scenario's own work per step;\n"
    "then two whole runs of a default scenario held long enough for N steps,\n"
    "one writing CSV to a temporary file and one with --output none.  Prints\n"
    "one JSON object on standard output.  Times are processor time (of the\n"
    "thread, of the process for the runs), the fastest of the repetitions, so\n"
    "that other programs on the machine count as little as they can.",
    kBenchOptions,
    0,
};

constexpr uint64_t kDefaultSteps = 1000000;
constexpr uint64_t kDefaultRepeat = 3;
constexpr uint64_t kMostSteps = 10000000000;
constexpr size_t kWarmUpSteps = 10000;

// Processor time of this thread: what other programs on a shared machine
// do meanwhile does not count.
double threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The fastest of `repeat` timings of `steps` steps, in ns per step.
template <typename Kernel>
double fastestNsPerStep(Kernel& kernel, uint64_t steps, uint64_t repeat) {
    // The warm-up steps are not timed, so the kernel's first-step costs stay out of every
    // repetition. Kernel state carries on across repetitions and is never reset.
    kernel.run(kWarmUpSteps);
    double best = 0.0;
    for (uint64_t r = 0; r < repeat; ++r) {
        const double started = threadCpuNs();
        kernel.run(steps);
        const double ns = (threadCpuNs() - started) / static_cast<double>(steps);
        // best starts at 0, so the first repetition is always taken and the minimum is kept after
        // that. Timings of 12.1, 11.8 and 12.4 ns give 11.8.
        if (r == 0 || ns < best) best = ns;
    }
    return best;
}

// What a run of the scenario does per step besides stepping the block and
// writing its row: the machine's sample, the tracking, the advance.
class ScenarioSteps {
public:
    // k_ keeps growing across calls, so the warm-up and every repetition carry on one scenario
    // instead of starting it again.
    void run(size_t steps) {
        for (size_t i = 0; i < steps; ++i) {
            const PmsmSample truth = scenario_.sample(k_);
            tracking_.add(k_, truth.input[0], truth.input[1], truth.trueAngle, truth.trueSpeedRpm);
            scenario_.advance(k_);
            ++k_;
        }
    }

private:
    PmsmScenario scenario_{PmsmParams{}};
    Tracking tracking_{0};
    uint64_t k_ = 0;
};

// Throughput is timing.steps / cpuSeconds, and the largest over the repetitions is kept. A run
// that reports no CPU time is skipped; if every run does, the result stays 0.
double fastestRunStepsPerSecond(const std::vector<std::string>& args, uint64_t repeat) {
    double best = 0.0;
    for (uint64_t r = 0; r < repeat; ++r) {
        const RunTiming timing = timedRun(args);
        if (timing.cpuSeconds > 0) best = std::max(best, static_cast<double>(timing.steps) / timing.cpuSeconds);
    }
    return best;
}

// A size above 1 means a key has already been written, so every key but the first gets a leading
// comma. Keys and values go in unescaped, and the values are numbers or "null".
struct JsonObject {
    std::string text = "{";

    void add(const char* key, double value) {
        // JSON has no infinities and no NaN.
        addText(key, std::isfinite(value) ? doubleText(value) : "null");
    }
    void add(const char* key, uint64_t value) { addText(key, std::to_string(value)); }
    void addText(const char* key, const std::string& value) {
        text += text.size() > 1 ? ",\n  \"" : "\n  \"";
        text += key;
        text += "\": ";
        text += value;
    }
    std::string close() const { return text + "\n}\n"; }
};

}  // namespace

int benchCommand(std::span<const std::string> argv) {
    const ParsedArgs args = parseArgs(kBenchSpec, argv);
    if (args.help) return printHelp(kBenchSpec);
    // Each missing option falls back to its default.
    const std::string modulePath = args.text("--module").value_or(defaultModulePath());
    const uint64_t steps = args.count("--steps").value_or(kDefaultSteps);
    const uint64_t repeat = args.count("--repeat", "repetitions").value_or(kDefaultRepeat);
    // The runs hold the scenario for the steps; a scenario lasts at most 1e7 s.
    if (steps == 0 || steps > kMostSteps) usageFail("--steps must be from 1 to " + std::to_string(kMostSteps));
    if (repeat == 0) usageFail("--repeat must be at least 1");

    double model = 0, gateway = 0, periodic = 0, engine = 0, trig = 0, trigChained = 0, scenarioCost = 0;
    {
        // These are declared in an inner block, so the module and every kernel are destroyed
        // before the whole runs below start.
        const auto module = loadModule(modulePath);
        ModelSteps modelSteps;
        BlockSteps gatewaySteps(*module, BlockSteps::Path::mexFunction);
        BlockSteps periodicSteps(*module, BlockSteps::Path::periodic);
        BlockSteps engineSteps(*module, BlockSteps::Path::engine);
        TrigFloor trigFloor;
        TrigFloor trigChain(TrigFloor::Order::chained);
        ScenarioSteps scenarioSteps;
        // Each kernel is timed in turn with the same steps and repeat, so their ns-per-step
        // figures can be compared.
        model = fastestNsPerStep(modelSteps, steps, repeat);
        gateway = fastestNsPerStep(gatewaySteps, steps, repeat);
        periodic = fastestNsPerStep(periodicSteps, steps, repeat);
        engine = fastestNsPerStep(engineSteps, steps, repeat);
        trig = fastestNsPerStep(trigFloor, steps, repeat);
        trigChained = fastestNsPerStep(trigChain, steps, repeat);
        scenarioCost = fastestNsPerStep(scenarioSteps, steps, repeat);
    }

    // The default scenario, held at its final speed for as long as the
    // steps take.
    const PmsmParams defaults;
    // steps * kStepSeconds is how long N steps last. Taking off the ramp leaves the hold that lets
    // the run reach N steps, and it is never less than the default hold.
    const double hold = std::max(defaults.hold, steps * kStepSeconds - defaults.ramp);
    const std::string holdValue = doubleText(hold);
    ScratchFile csv("quarlin-sim-bench");
    // The CSV goes to a separate path beside the scratch file, so this code removes it itself,
    // both on success and when a run throws.
    const std::string csvPath = csv.path() + ".csv";
    const std::vector<std::string> runArgs = {"--module", modulePath,         "--hold", holdValue,
                                              "--steps",  std::to_string(steps)};
    std::vector<std::string> csvRun = runArgs;
    csvRun.insert(csvRun.end(), {"--output", csvPath});
    std::vector<std::string> silentRun = runArgs;
    silentRun.insert(silentRun.end(), {"--output", "none"});
    double withCsv = 0.0;
    // The CSV file is removed before the exception is rethrown, so a failed run leaves no file
    // behind.
    try {
        withCsv = fastestRunStepsPerSecond(csvRun, repeat);
    } catch (...) {
        std::filesystem::remove(csvPath);
        throw;
    }
    std::filesystem::remove(csvPath);
    // The run with --output none comes after the CSV file is removed, so the two runs never
    // overlap on disk.
    const double withoutOutput = fastestRunStepsPerSecond(silentRun, repeat);

    JsonObject json;
    json.add("model_ns_per_step", model);
    json.add("gateway_ns_per_step", gateway);
    json.add("periodic_ns_per_step", periodic);
    json.add("trig_floor_ns_per_step", trig);
    json.add("run_steps_per_s", withCsv);
    json.add("run_nooutput_steps_per_s", withoutOutput);
    json.add("engine_ns_per_step", engine);
    json.add("trig_chained_ns_per_step", trigChained);
    json.add("scenario_ns_per_step", scenarioCost);
    json.add("steps", steps);
    json.add("repeat", repeat);
    // The goals, as ratios of this one process's timings.
    json.add("gateway_to_model", gateway / model);
    json.add("periodic_to_model", periodic / model);
    json.add("model_to_trig_floor", model / trig);
    // 1e9 / withoutOutput turns steps per second into ns per step: 20,000,000 steps/s gives 50 ns.
    // That is then compared with the gateway and scenario costs added together. A zero throughput
    // gives infinity, which is written as null.
    json.add("run_nooutput_to_gateway_plus_scenario", (1e9 / withoutOutput) / (gateway + scenarioCost));
    std::fputs(json.close().c_str(), stdout);
    // If flushing standard output fails, the exit code is a failure even though the JSON has
    // already been formatted.
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}

}  // namespace quarlin_sim
