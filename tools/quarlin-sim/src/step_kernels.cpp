/*
 * Builds one shared trace of the default scenario's inputs and the model's angle on each, then
 * steps through it with three kinds of kernel that timing loops drive in batches. ModelSteps calls
 * the model directly. BlockSteps drives the loaded module's block through mexFunction, its
 * periodic output-update method, or the engine's own step calls. TrigFloor calls the host's cosine
 * and sine on the traced angles. Each kernel reads defaultTrace() and keeps its own index k_,
 * which wraps to 0 at the trace's end, so each run() continues where the last one stopped.
 */
#include "step_kernels.h"

#include <bit>
#include <cmath>

#include "failure.h"
#include "host/host_imports.h"
#include "scenario.h"
#include "subhost/control.h"

namespace quarlin_sim {

namespace {

// Advances a trace index, wrapping to 0 after the last entry: with three entries, next(2, 3) is 0.
size_t next(size_t k, size_t size) { return k + 1 == size ? 0 : k + 1; }

// Quarlin computes angle and speed from the four inputs, and only then does Quarlin_Update advance
// the state in rtdw, so the next call sees this step's effect.
void stepModel(const InputSample& in, float& angle, float& speedRpm, Quarlin_B& rtb, Quarlin_DW& rtdw) {
    Quarlin(&in[0], &in[1], &in[2], &in[3], &angle, &speedRpm, &rtb, &rtdw);
    Quarlin_Update(&rtb, &rtdw);
}

// Step k is sampled before the scenario advances, because sample() reads the phase that advance(k)
// then moves on by step k's speed. Inputs and angles end with one entry per step, index for index.
StepTrace makeDefaultTrace() {
    StepTrace trace;
    PmsmScenario scenario{PmsmParams{}};
    const uint64_t steps = scenario.defaultSteps();
    Quarlin_B rtb{};
    Quarlin_DW rtdw{};
    Quarlin_Init(&rtdw);
    float angle = 0.0F;
    float speedRpm = 0.0F;
    for (uint64_t k = 0; k < steps; ++k) {
        trace.inputs.push_back(scenario.sample(k).input);
        scenario.advance(k);
        stepModel(trace.inputs.back(), angle, speedRpm, rtb, rtdw);
        trace.angles.push_back(angle);
    }
    return trace;
}

// A false CallResult becomes a failure that names the action and quotes the result's own
// description.
void check(const subhost::CallResult& result, const char* what) {
    if (!result) fail(std::string(what) + ": " + result.describe());
}

}  // namespace

// Built on the first call and shared by every kernel after that; C++ initialises a local static
// once, even when several threads call at the same time.
const StepTrace& defaultTrace() {
    static const StepTrace trace = makeDefaultTrace();
    return trace;
}

// ---------------------------------------------------------------------------

ModelSteps::ModelSteps() : trace_(defaultTrace()) { Quarlin_Init(&rtdw_); }

// angle_ and speedRpm_ keep the outputs of the last input stepped, carried across runs along with
// the model state.
void ModelSteps::run(size_t steps) {
    const size_t size = trace_.inputs.size();
    for (size_t i = 0; i < steps; ++i) {
        stepModel(trace_.inputs[k_], angle_, speedRpm_, rtb_, rtdw_);
        k_ = next(k_, size);
    }
}

// ---------------------------------------------------------------------------

struct BlockSteps::Batch {
    // The kernel whose state runBatch uses; the batch reaches runBatch through the guard as a void
    // pointer.
    BlockSteps* self;
    size_t steps;
};

// Binding must succeed before set-up, and either failure stops construction. The flag array and
// the block's record fill the argument slots that mexFunction receives, and the flag array is
// destroyed only in the destructor. The periodic method is looked up on every path but is required
// only on Path::periodic.
BlockSteps::BlockSteps(subhost::Module& module, Path path)
    : trace_(defaultTrace()), block_(module), path_(path), mexFunction_(module.mexFunction()) {
    check(block_.bind(), "the block refused its bind");
    check(block_.setUp(), "the block failed to set up");
    flagArray_ = mxCreateDoubleScalar_800(0.0);
    subhost_mx_release(flagArray_);
    plhs_[1] = reinterpret_cast<mxArray*>(block_.record());
    prhs_[3] = flagArray_;
    periodic_ = subhost_slmr_periodicOutputUpdateMethod(block_.record());
    if (path_ == Path::periodic && periodic_ == nullptr) fail("the block registered no periodic output-update method");
}

BlockSteps::~BlockSteps() { mxDestroyArray_800(flagArray_); }

// The whole batch runs under one entry guard and one array scope: a host
// error ends the batch, and run() reports it.
void BlockSteps::runBatch(void* context) {
    const Batch& batch = *static_cast<const Batch*>(context);
    BlockSteps& s = *batch.self;
    SimStruct* S = s.block_.record();
    const size_t size = s.trace_.inputs.size();
    // flag points into flagArray_, which prhs_[3] also holds, so writing flag[0] sets the flag
    // that mexFunction reads on its next call.
    double* flag = mxGetPr_800(s.flagArray_);
    for (size_t i = 0; i < batch.steps; ++i) {
        const InputSample& in = s.trace_.inputs[s.k_];
        // The index moves on before the step runs, so a host error partway through a batch leaves
        // k_ past the failed input.
        s.k_ = next(s.k_, size);
        for (int port = 0; port < 4; ++port) *static_cast<float*>(S->inputPorts[port].signal) = in[port];
        // The periodic path runs only task 0's output update, with no separate update call.
        if (s.path_ == Path::periodic) {
            s.periodic_(S, 0);
            continue;
        }
        S->sizes[sizes_index::callArg] = 0;
        flag[0] = subhost::flag::outputs;
        s.mexFunction_(subhost::host_call::nlhs, s.plhs_, subhost::host_call::nrhs, s.prhs_);
        flag[0] = subhost::flag::update;
        s.mexFunction_(subhost::host_call::nlhs, s.plhs_, subhost::host_call::nrhs, s.prhs_);
    }
}

void BlockSteps::run(size_t steps) {
    if (path_ == Path::engine) {
        const size_t size = trace_.inputs.size();
        for (size_t i = 0; i < steps; ++i) {
            const InputSample& in = trace_.inputs[k_];
            k_ = next(k_, size);
            block_.setInputs(in);
            check(block_.step(0), "a step");
        }
        return;
    }
    Batch batch{this, steps};
    // One array scope and one guard cover the whole batch rather than each step. The scope is
    // closed before any failure is raised.
    subhost_mx_beginScope();
    const int32_t ended = subhost_mex_guard(&BlockSteps::runBatch, &batch);
    subhost_mx_endScope();
    SimStruct* S = block_.record();
    if (ended != 0) fail("a step ended in a host error");
    // A step can report an error through the root or local error status without a host error, so
    // both statuses are checked after the batch.
    if (ssRoot(S)->errorStatus != nullptr || S->localErrorStatus != nullptr) fail("a step reported an error");
}

// ---------------------------------------------------------------------------

TrigFloor::TrigFloor(Order order) : trace_(defaultTrace()), order_(order) {}

namespace {

// The cosine and sine of `steps` angles from angles[k] on.  Chained, each
// angle waits for the last results: it adds (c - c) + (s - s), +0 for
// finite results, which the compiler may not assume.
template <bool Chained>
uint32_t trigSteps(const std::vector<float>& angles, size_t& k, size_t steps, uint32_t digest) {
    float wait = 0.0F;
    for (size_t i = 0; i < steps; ++i) {
        const float theta = Chained ? angles[k] + wait : angles[k];
        k = next(k, angles.size());
        const float c = muSingleScalarCos(theta);
        const float s = muSingleScalarSin(theta);
        if constexpr (Chained) wait = (c - c) + (s - s);
        // Folding the bits of both results into the digest lets every call's result reach
        // digest().
        digest += std::bit_cast<uint32_t>(c) ^ std::bit_cast<uint32_t>(s);
    }
    return digest;
}

}  // namespace

// k_ and digest_ carry over between runs, so the digest covers every angle stepped so far.
void TrigFloor::run(size_t steps) {
    digest_ = order_ == Order::chained ? trigSteps<true>(trace_.angles, k_, steps, digest_)
                                       : trigSteps<false>(trace_.angles, k_, steps, digest_);
}

}  // namespace quarlin_sim
