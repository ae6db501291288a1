/*
 * Runs one block of a module over a whole input run and returns the first failure as an ID and a
 * message, or nothing when every call succeeded. It loads the module, binds and sets up the block,
 * optionally restores a snapshot, and then takes one whole step per row of input. Between each
 * step's output method and its update, a hook copies outputs and states out. It then optionally
 * saves a snapshot, and terminates and cleans up the block. Every column is column-major: row k of
 * column p sits at k + n * p, with n = request.steps.
 */
#include "quarlin_runner.h"

#include <string>

#include "bridge/bridge_control.h"
#include "subhost/engine.h"

namespace quarlin_octave {
namespace {

// The state columns take exactly as many entries as Block::states() returns.
static_assert(kStateCount == subhost::kNumStates);

// The CallResult's one-line description follows the context, e.g. "step 3: host error ...".
RunFailure failure(const char* id, const std::string& what, const subhost::CallResult& result) {
    return {id, what + ": " + result.describe()};
}

// Closes the array scopes that a call abandoned by Octave (an interrupt, an
// allocation that failed) left open, whichever way the run ends.
class ScopeDepthKeeper {
public:
    ScopeDepthKeeper() : depth_(octave_bridge_scopeDepth()) {}
    // Runs on every return from runBlock, early ones included.
    ~ScopeDepthKeeper() { octave_bridge_closeScopesTo(depth_); }
    ScopeDepthKeeper(const ScopeDepthKeeper&) = delete;
    ScopeDepthKeeper& operator=(const ScopeDepthKeeper&) = delete;

private:
    size_t depth_;
};

}  // namespace

std::optional<RunFailure> runBlock(const RunRequest& request) {
    ScopeDepthKeeper scopes;
    // The module is declared before the block, so it is destroyed after it; a block must not
    // outlive its module.
    subhost::Module module(request.modulePath);
    if (!module.loaded()) return RunFailure{"quarlin:moduleNotLoaded", module.error()};

    subhost::Block block(module);
    // The bind is called on its own so that its failure gets its own message; setUp() would bind
    // anyway.
    if (auto bound = block.bind(); !bound) return failure("quarlin:hostFailure", "the block refused its bind", bound);
    if (auto ready = block.setUp(); !ready) return failure("quarlin:hostFailure", "the block failed to set up", ready);
    if (request.snapshot != nullptr) {
        // The block judges the tree it is given.
        auto restored = block.restoreSimState(static_cast<const mxArray*>(request.snapshot));
        if (!restored) return failure("quarlin:snapshotRefused", "the block refused the snapshot", restored);
    }

    // Between each step's output method and its update: its outputs and the
    // states they came from, into row k of the columns.
    struct Between {
        subhost::Block& block;
        const RunRequest& request;
        size_t k;
    } between{block, request, 0};
    // Captures nothing, so it converts to the plain StepHook pointer; the row index and columns
    // reach it through the context.
    const auto afterOutputs = [](void* context) {
        const Between& b = *static_cast<const Between*>(context);
        const size_t n = b.request.steps;
        for (int port = 0; port < kOutputCount; ++port) b.request.outputs[b.k + n * port] = b.block.output(port);
        if (b.request.states != nullptr) {
            const auto states = b.block.states();
            for (int j = 0; j < kStateCount; ++j) b.request.states[b.k + n * j] = states[j];
        }
    };
    const size_t n = request.steps;
    for (size_t k = 0; k < n; ++k) {
        float in[kInputCount];
        // With n = 100, port 1 of step 3 is read from index 103.
        for (int port = 0; port < kInputCount; ++port) in[port] = request.inputs[k + n * port];
        block.setInputs(in);
        between.k = k;
        // On an early return, the block's destructor still terminates it, because it is set up.
        if (auto step = block.step(0, afterOutputs, &between); !step)
            return failure("quarlin:hostFailure", "step " + std::to_string(k), step);
    }

    if (request.snapshotOut != nullptr) {
        subhost::ArrayPtr tree;
        // A save that reports ok but leaves no tree also counts as a failure; release() hands the
        // tree to the caller.
        if (auto saved = block.saveSimState(tree); !saved || !tree)
            return failure("quarlin:hostFailure", "the block failed to save its state", saved);
        *request.snapshotOut = tree.release();
    }
    if (auto ended = block.terminate(); !ended) return failure("quarlin:hostFailure", "the block failed to terminate", ended);
    if (auto cleaned = block.cleanup(); !cleaned) return failure("quarlin:hostFailure", "the block failed to clean up", cleaned);
    return std::nullopt;
}

}  // namespace quarlin_octave
