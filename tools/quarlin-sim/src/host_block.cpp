/*
 * Converts host arrays to Node trees and back, and wraps one block's life in HostBlock.
 * nodeFromArray and arrayFromNode map single structs, byte, real and other numeric matrices, and
 * text in both directions, so a snapshot can be saved as a Node and later handed back to the
 * block. HostBlock binds and sets up the block in its constructor and runs one step per call. It
 * ends the block through finish, or through its destructor when a run stops early. Every host
 * call's result passes through check, which turns a refusal into a BlockFailure.
 */
#include "host_block.h"

#include <cmath>
#include <cstring>

#include "failure.h"
#include "files.h"
#include "subhost/control.h"

namespace quarlin_sim {

namespace {

// A tree's numeric classes go into host arrays as they are: the two sets of
// numbers must agree.
static_assert(numeric_class::doubleClass == mx_class::doubleClass && numeric_class::singleClass == mx_class::singleClass &&
              numeric_class::int8Class == mx_class::int8 && numeric_class::uint8Class == mx_class::uint8 &&
              numeric_class::int16Class == mx_class::int16 && numeric_class::uint16Class == mx_class::uint16 &&
              numeric_class::int32Class == mx_class::int32 && numeric_class::uint32Class == mx_class::uint32 &&
              numeric_class::int64Class == mx_class::int64 && numeric_class::uint64Class == mx_class::uint64);

// The message is `what` followed by the host's own description, and the host error code travels
// with the exception.
void check(const subhost::CallResult& result, const std::string& what) {
    if (!result) throw BlockFailure(what + ": " + result.describe(), result.hostError);
}

// Recurses into struct fields with depth + 1 and appends ".name" to `path`, so a failure names the
// exact field, as in "snapshot.a.b: a complex array"; a null array becomes the empty Node.
Node nodeFrom(const mxArray* array, const std::string& path, int depth) {
    if (array == nullptr) return Node{};
    // Bounds the recursion: a tree deeper than kDeepestTree levels fails as a whole instead of
    // recursing further.
    if (depth > kDeepestTree) fail(path + ": nested too deeply");
    const size_t rows = mxGetM_800(array);
    const size_t columns = mxGetN_800(array);
    switch (mxGetClassID_800(array)) {
        case mx_class::structure: {
            if (rows != 1 || columns != 1) fail(path + ": a struct array, not a single struct");
            std::vector<std::string> names;
            std::vector<Node> fields;
            const int32_t count = mxGetNumberOfFields_800(array);
            for (int32_t i = 0; i < count; ++i) {
                const char* name = mxGetFieldNameByNumber_800(array, i);
                // A null name is kept as "" so names and fields stay the same length and index i
                // of one matches index i of the other.
                names.push_back(name != nullptr ? name : "");
                fields.push_back(nodeFrom(mxGetFieldByNumber_800(array, 0, i), path + "." + names.back(), depth + 1));
            }
            return Node::structure(std::move(names), std::move(fields));
        }
        case mx_class::uint8: {
            if (mxIsComplex_800(array)) fail(path + ": a complex array");
            const auto* data = static_cast<const uint8_t*>(mxGetData_800(array));
            return Node::byteMatrix(rows, columns, {data, data + rows * columns});
        }
        case mx_class::doubleClass: {
            if (mxIsComplex_800(array)) fail(path + ": a complex array");
            // Any 0xN or Nx0 double matrix reads as the empty Node, which arrayFromNode turns back
            // into no array at all.
            if (rows * columns == 0) return Node{};
            const auto* data = static_cast<const double*>(mxGetData_800(array));
            return Node::realMatrix(rows, columns, {data, data + rows * columns});
        }
        case mx_class::character: {
            const char* text = subhost_mx_string(array);
            return Node::textRow(text != nullptr ? text : "");
        }
        default: {
            const int classId = mxGetClassID_800(array);
            std::vector<double> values;
            // Any other class is kept only if numeric_class knows its element size and can decode
            // it into doubles; the class id stays with the values so the same class can be encoded
            // back.
            if (numeric_class::unitSize(classId) == 0 || mxIsComplex_800(array) ||
                !numeric_class::decode(classId, mxGetData_800(array), rows * columns, values)) {
                fail(path + ": an array of a class a snapshot does not hold");
            }
            return Node::numericMatrix(classId, rows, columns, std::move(values));
        }
    }
}

}  // namespace

Node nodeFromArray(const mxArray* array, const std::string& path) { return nodeFrom(array, path, 0); }

mxArray* arrayFromNode(const Node& node) {
    switch (node.kind) {
        case Node::Kind::empty: return nullptr;
        case Node::Kind::structure: {
            std::vector<const char*> names;
            for (const auto& name : node.names) names.push_back(name.c_str());
            mxArray* array = mxCreateStructMatrix_800(1, 1, static_cast<int32_t>(names.size()), names.data());
            for (size_t i = 0; i < node.fields.size(); ++i) {
                // A field whose node is empty is not set on the new struct.
                if (mxArray* field = arrayFromNode(node.fields[i])) {
                    mxSetFieldByNumber_800(array, 0, static_cast<int32_t>(i), field);
                }
            }
            return array;
        }
        case Node::Kind::bytes: {
            mxArray* array = mxCreateNumericMatrix_800(node.rows, node.columns, mx_class::uint8, mxREAL);
            if (!node.bytes.empty()) std::memcpy(mxGetData_800(array), node.bytes.data(), node.bytes.size());
            return array;
        }
        case Node::Kind::reals: {
            // Double and the other numeric classes share this kind; node.numericClass can go
            // straight to the host as a class id because of the static_assert above.
            mxArray* array = mxCreateNumericMatrix_800(node.rows, node.columns, node.numericClass, mxREAL);
            if (!node.reals.empty()) numeric_class::encode(node.numericClass, node.reals, mxGetData_800(array));
            return array;
        }
        case Node::Kind::text: return mxCreateString_800(node.text.c_str());
    }
    return nullptr;
}

std::string defaultModulePath() { return programDirectory() + kDefaultModule; }

std::unique_ptr<subhost::Module> loadModule(const std::string& path) {
    auto module = std::make_unique<subhost::Module>(path);
    if (!module->loaded()) fail("cannot load the module " + path + ": " + module->error());
    return module;
}

HostBlock::HostBlock(subhost::Module& module, const std::function<void(subhost::HostRecord&)>& beforeBind)
    : block_(module) {
    // The hook may change the host record before bind reads it; if bind or setUp throws, the
    // constructor never completes and this object's destructor does not run.
    if (beforeBind) beforeBind(block_.host());
    check(block_.bind(), "the block refused its bind");
    check(block_.setUp(), "the block failed to set up");
}

HostBlock::~HostBlock() {
    // After finish the block is already terminated and cleaned up, so it is not ended twice.
    if (finished_) return;
    // A run that failed half-way still ends the block's life in order; what
    // it reports now no longer matters.
    (void)block_.terminate();
    (void)block_.cleanup();
}

void HostBlock::step(uint64_t k, const std::array<float, 4>& inputs, StepResult& out, bool withStates) {
    block_.setInputs(inputs);
    struct Between {
        subhost::Block& block;
        StepResult& out;
        bool withStates;
    } between{block_, out, withStates};
    // Between the output method and the update: the outputs, and the states
    // and run flags this step's outputs came from.
    const auto afterOutputs = [](void* context) {
        Between& b = *static_cast<Between*>(context);
        b.out.outputs = {b.block.output(0), b.block.output(1)};
        if (b.withStates) {
            b.out.states = b.block.states();
            b.out.runFlags = b.block.runFlags();
        }
    };
    if (auto result = block_.step(0, afterOutputs, &between); !result) check(result, "step " + std::to_string(k));
}

Node HostBlock::saveSnapshot() {
    subhost::ArrayPtr tree;
    check(block_.saveSimState(tree), "the block failed to save its state");
    // A call that succeeds but leaves the tree empty is a failure of its own, distinct from a
    // refused call.
    if (!tree) fail("the block saved no state");
    return nodeFromArray(tree.get(), "snapshot");
}

void HostBlock::restoreSnapshot(const Node& snapshot, const std::string& source) {
    // The block judges the tree: it checks the whole of it and refuses a
    // malformed one before it writes anything.  The file's own structure and
    // digest were checked when it was read.
    subhost_mx_beginScope();
    const subhost::CallResult result = block_.restoreSimState(arrayFromNode(snapshot));
    // The scope closes before check can throw, so a refused snapshot still ends it.
    subhost_mx_endScope();
    check(result, "the block refused the snapshot in " + source);
}

std::array<uint32_t, 4> HostBlock::stateChecksum() {
    std::array<uint32_t, 4> words{};
    const int32_t count = subhost_slmr_checksumCount(block_.record());
    if (count <= 0) fail("the block registered no state checksum");
    // Reads the last checksum the block's record registered (index count - 1) as four 32-bit
    // words.
    subhost_slmr_checksumWords(block_.record(), count - 1, words.data());
    return words;
}

void HostBlock::finish() {
    // Set first, so that if terminate or cleanup throws, the destructor does not repeat them.
    finished_ = true;
    check(block_.terminate(), "the block failed to terminate");
    check(block_.cleanup(), "the block failed to clean up");
}

}  // namespace quarlin_sim
