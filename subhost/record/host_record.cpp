// Block records made and owned by the substitute host.
//
// The host's own functions in the record (service, port counts, port
// dimensions, DWork count, data-type size, record writers) are static
// trampolines: each finds its HostRecord through the record it is given,
// records the call and answers as the HostRecord is scripted.
#include "subhost/host_record.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "subhost/control.h"

namespace subhost {

namespace {

// The pair handed over with service 327: a text and the slot of its id.
struct TextRegistration {
    // Read only to build the service 327 summary; a null text shows as "(null)".
    const char* text;
    // Receives the id that service 327 picks, but only when not null; with a null slot the id is
    // still used up and still appears in the summary.
    int32_t* id;
};

// The model-information registration of service 72; the count sits at byte 16.
constexpr size_t kRegistrationCountOffset = 16;

// Service 132 starts counting here unless dataTypeIdFixed is set, so successive calls write 16,
// 17, 18 and so on.
constexpr int32_t kFirstDataTypeId = 16;  // after the host's built-in types

// Widths and dimension counts beyond these are not real signals (a width of
// 2147483646 means "known only at run time") and get no storage of their own.
constexpr int32_t kMaxBufferedWidth = 1 << 16;
// Caps how many dimension sizes are copied from a DimsInfo and kept per port; keptDims applies it.
constexpr int32_t kMaxDims = 64;
// portCount refuses any count above this (and any negative count) by answering 0 and leaving the
// ports as they were.
constexpr int32_t kMaxPorts = 4096;  // more is refused

// Element count of a port's signal buffer: width 3 gives 3, while widths 0, -1 or 2147483646 all
// give a single element.
size_t bufferedWidth(int32_t width) {
    return width >= 1 && width <= kMaxBufferedWidth ? static_cast<size_t>(width) : 1;
}

// Number of dimension sizes kept, never below one: numDims 0 or -2 gives 1, 3 gives 3, 100 gives
// 64.
size_t keptDims(int32_t numDims) {
    return numDims >= 1 ? static_cast<size_t>(numDims < kMaxDims ? numDims : kMaxDims) : 1;
}

// Maps each live record's address to the HostRecord that owns it; every lookup and change holds
// the mutex.
struct Registry {
    std::mutex lock;
    std::unordered_map<const SimStruct*, HostRecord*> records;
};

// Allocated once and never deleted, so it is still usable when a HostRecord is destroyed during
// static destruction.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Lowercase hex without leading zeros, prefixed with "0x"; the buffer has room for every hex digit
// of a pointer. Null gives "null".
std::string pointerText(const void* p) {
    if (p == nullptr) return "null";
    char digits[2 * sizeof(void*) + 1] = {};
    auto end = std::to_chars(digits, digits + sizeof(digits) - 1, reinterpret_cast<uintptr_t>(p), 16).ptr;
    return "0x" + std::string(digits, end);
}

// Keeps null texts printable in summaries, events and writer calls.
std::string textOf(const char* text) { return text != nullptr ? text : "(null)"; }

// Copies four bytes instead of casting, so `data` need not be aligned for int32_t.
int32_t readInt32(const void* data, size_t offset = 0) {
    int32_t value = 0;
    std::memcpy(&value, static_cast<const unsigned char*>(data) + offset, sizeof value);
    return value;
}

// Decimal text of the single byte at `index`, for example "7".
std::string byteText(const void* data, size_t index = 0) {
    return std::to_string(static_cast<const unsigned char*>(data)[index]);
}

}  // namespace

// Every buffer whose address goes into the record lives here; when a vector is reassigned, the
// pointers handed out to it are set again.
struct HostRecord::Impl {
    std::string modelName;
    std::string path;
    // Its contents are never read; only a non-null address is needed when withHostExtension is
    // set.
    unsigned char hostExtension = 0;  // only its address is handed out

    // Port records indexed by port; their signal pointers point into inputSignals / outputSignals.
    std::vector<InputPortRecord> inputs;
    std::vector<OutputPortRecord> outputs;
    // One float buffer per port, sized by bufferedWidth once a dimension call is taken.
    std::vector<std::vector<float>> inputSignals;
    std::vector<std::vector<float>> outputSignals;
    // Current sizes per port; the Area vectors hold each one's data() and are the tables the
    // record points at.
    std::vector<std::vector<int32_t>> inputCurrentDims;
    std::vector<std::vector<int32_t>> outputCurrentDims;
    std::vector<int32_t*> inputCurrentDimsArea;
    std::vector<int32_t*> outputCurrentDimsArea;

    // The record's sample-period and offset pointers are aimed at these two-entry arrays.
    std::array<double, 2> samplePeriods{};
    std::array<double, 2> sampleOffsets{};

    std::vector<DWorkRecord> dworks;
    // Kept in max_align_t units so the DWork memory is aligned for any scalar type.
    std::vector<std::max_align_t> dworkMemory;
    std::vector<int32_t> iWork;
    std::vector<double> rWork;
    std::vector<void*> pWork;
    StatesInfo states{};
    std::vector<double> absTol;
    std::vector<uint8_t> absTolSetByBlock;
    // Fixed storage handed out through the states record by giveStates.
    std::array<std::max_align_t, 8> subRecordA{};
    std::array<std::max_align_t, 8> subRecordB{};

    // Counters and cursors behind the ids and scripted answers that the service writes.
    int32_t nextTextId = 0;
    int32_t nextDataTypeId = kFirstDataTypeId;
    int32_t nextBufferId = 0;
    size_t textIdCursor = 0;
    std::map<int32_t, size_t> answerCursor;
};

// ---------------------------------------------------------------------------
// The host's functions in the record.

namespace {

// The record's own address is passed as every function's argument, so a registry lookup finds the
// owner; an unknown record gives null.
HostRecord* ownerOf(const void* S) { return hostRecordOf(static_cast<SimStruct*>(const_cast<void*>(S))); }

}  // namespace

// A friend of HostRecord; its static functions are the ones whose addresses go into the record,
// and they reach the private record and Impl.
struct HostRecordAccess {
    static int32_t service(SimStruct* S, int32_t code, int32_t intValue, void* data);
    static int32_t numInputPorts(void* arg, int32_t count);
    static int32_t numOutputPorts(void* arg, int32_t count);
    static int32_t inputDims(SimStruct* S, int32_t port, const DimsInfo* info);
    static int32_t outputDims(SimStruct* S, int32_t port, const DimsInfo* info);
    static int32_t numDWork(SimStruct* S, int32_t count);
    static int32_t dataTypeSize(void* context, int32_t dataTypeId, int32_t byteSize);
    static int32_t text(void* arg, const char* text);
    static int32_t pair(void* arg, int32_t kind, const char* name, const void* value,
                        int32_t dataTypeWord, int32_t rows, int32_t columns);
    static int32_t param(void* arg, int32_t kind, const char* name, const char* text,
                         const void* value, int32_t dataTypeWord, int32_t rows, int32_t columns);

    static int32_t scriptedAnswer(HostRecord& h, int32_t code);
    static int32_t portCount(void* arg, bool input, int32_t count);
    static void makePorts(HostRecord& h, bool input, int32_t count);
    static int32_t portDims(HostRecord& h, bool input, int32_t port, const DimsInfo* info);
    static int32_t valueWriter(void* arg, WriterCall call, const void* value, int32_t kind, const char* name,
                               int32_t dataTypeWord, int32_t rows, int32_t columns);
    static int32_t writerAnswer(HostRecord& h, int32_t fallback);
    static void attachCurrentDims(HostRecord& h, bool input, int port);
};

// Sequence first, then the fixed answer, then 1. With answerSequence[5] = {0, 2} and answers[5] =
// 7, calls answer 0, 2, 7, 7 and so on; the cursor is kept per code and is never reset.
int32_t HostRecordAccess::scriptedAnswer(HostRecord& h, int32_t code) {
    auto seq = h.answerSequence.find(code);
    if (seq != h.answerSequence.end()) {
        size_t& cursor = h.impl_->answerCursor[code];
        if (cursor < seq->second.size()) return seq->second[cursor++];
    }
    auto fixed = h.answers.find(code);
    return fixed != h.answers.end() ? fixed->second : 1;
}

// An unregistered record answers 0, and nothing is recorded.
int32_t HostRecordAccess::service(SimStruct* S, int32_t code, int32_t intValue, void* data) {
    HostRecord* owner = ownerOf(S);
    if (owner == nullptr) return 0;
    HostRecord& h = *owner;
    HostRecord::Impl& impl = *h.impl_;

    // What the module handed over, read before anything is written back.
    std::string summary;
    if (data != nullptr) {
        // Decoded per code: an int32, one byte or three bytes, a text, a pointer to a text, the
        // registration count at byte 16, or just the address. Any other code leaves the summary
        // empty.
        switch (code) {
            case 106: case 107: summary = std::to_string(readInt32(data)); break;
            case 141: case 197: case 207: summary = byteText(data); break;
            case 142: summary = byteText(data, 0) + " " + byteText(data, 1) + " " + byteText(data, 2); break;
            case 299: case 43: summary = textOf(static_cast<const char*>(data)); break;
            // Here `data` points at a pointer to the text, not at the text itself.
            case 74: case 73: summary = textOf(*static_cast<const char* const*>(data)); break;
            case 72: summary = std::to_string(readInt32(data, kRegistrationCountOffset)); break;
            case 64: case 152: case 340: case 363: case 367: summary = pointerText(data); break;
            default: break;
        }
    }
    // An index rather than a reference, because onService or a nested service call may grow
    // serviceCalls.
    const size_t index = h.serviceCalls.size();
    h.serviceCalls.push_back({code, intValue, data, summary});
    h.events.push_back({"service " + std::to_string(code) + " " + std::to_string(intValue)});

    // Runs before the answer is chosen and before anything is written back, so it can still change
    // answers, ids or values for this very call.
    if (h.onService) h.onService(S, code, intValue, data);
    // Write-backs below happen whatever the answer is, including 0; with null `data` they are
    // skipped, but the answer is still returned.
    const int32_t answer = scriptedAnswer(h, code);

    // Services that write into the module's slot; the summary shows what was written.
    if (data != nullptr) {
        switch (code) {
            // Id order: textIdSequence entries first, then textId if textIdFixed, otherwise the
            // counter from 0. With a sequence {5} and no fixed id, calls get 5, 0, 1; the counter
            // does not move while the sequence is used.
            case 327: {
                auto* registration = static_cast<TextRegistration*>(data);
                int32_t id = 0;
                if (impl.textIdCursor < h.textIdSequence.size()) {
                    id = h.textIdSequence[impl.textIdCursor++];
                } else {
                    id = h.textIdFixed ? h.textId : impl.nextTextId++;
                }
                if (registration->id != nullptr) *registration->id = id;
                // The summary becomes "<text>→<id>", replacing the empty one.
                summary = textOf(registration->text) + "→" + std::to_string(id);
                break;
            }
            case 132: {
                // A fixed id leaves the counter untouched, so turning textIdFixed off later
                // carries on counting from where it stopped.
                const int32_t id = h.dataTypeIdFixed ? h.dataTypeId : impl.nextDataTypeId++;
                std::memcpy(data, &id, sizeof id);
                summary = std::to_string(id);
                break;
            }
            case 42: {
                // Buffer ids count from 0 and cannot be scripted.
                const int32_t id = impl.nextBufferId++;
                std::memcpy(data, &id, sizeof id);
                summary = std::to_string(id);
                break;
            }
            case 95:
                // Copies the pointer value itself, so the module's slot must be pointer-sized.
                std::memcpy(data, &h.sysRanBase, sizeof h.sysRanBase);
                summary = pointerText(h.sysRanBase);
                break;
            case 96:
                std::memcpy(data, &h.contextTid, sizeof h.contextTid);
                summary = std::to_string(h.contextTid);
                break;
            // Codes 64 and 152 only keep the address; their summary stays the pointer text taken
            // above.
            case 64: h.keptDataMap = data; break;
            case 152: h.keptSimState = static_cast<const mxArray*>(data); break;
            default: break;
        }
        // Replaces the summary only for calls with data; codes with no write-back keep what was
        // read before.
        h.serviceCalls[index].summary = summary;
    }
    return answer;
}

// Pads the current sizes with 1s up to keptDims(numDims) but never shortens them, then points the
// table entry at the vector. It must run after every change to the vector, because data() can
// move.
void HostRecordAccess::attachCurrentDims(HostRecord& h, bool input, int port) {
    HostRecord::Impl& impl = *h.impl_;
    auto& dims = input ? impl.inputCurrentDims[port] : impl.outputCurrentDims[port];
    const int32_t numDims = input ? impl.inputs[port].numDims : impl.outputs[port].numDims;
    // The module reads as many sizes as the port has dimensions.
    if (dims.size() < keptDims(numDims)) dims.resize(keptDims(numDims), 1);
    (input ? impl.inputCurrentDimsArea : impl.outputCurrentDimsArea)[port] = dims.data();
}

// Replaces every port of one direction: each gets a one-float zero signal and current sizes {1}.
// Addresses from the earlier tables become invalid.
void HostRecordAccess::makePorts(HostRecord& h, bool input, int32_t count) {
    HostRecord::Impl& impl = *h.impl_;
    SimStruct& S = h.record_;
    const auto n = static_cast<size_t>(count);
    auto& signals = input ? impl.inputSignals : impl.outputSignals;
    auto& current = input ? impl.inputCurrentDims : impl.outputCurrentDims;
    auto& area = input ? impl.inputCurrentDimsArea : impl.outputCurrentDimsArea;
    signals.assign(n, std::vector<float>(1, 0.0f));
    current.assign(n, std::vector<int32_t>(1, 1));
    area.assign(n, nullptr);
    if (input) {
        impl.inputs.assign(n, InputPortRecord{});
        for (size_t k = 0; k < n; ++k) impl.inputs[k].signal = signals[k].data();
        // A count of 0 leaves the record with null port and current-size tables.
        S.inputPorts = n > 0 ? impl.inputs.data() : nullptr;
        S.inputPortCurrentDims = n > 0 ? area.data() : nullptr;
        S.sizes[sizes_index::numInputPorts] = count;
    } else {
        impl.outputs.assign(n, OutputPortRecord{});
        for (size_t k = 0; k < n; ++k) impl.outputs[k].signal = signals[k].data();
        S.outputPorts = n > 0 ? impl.outputs.data() : nullptr;
        S.outputPortCurrentDims = n > 0 ? area.data() : nullptr;
        S.sizes[sizes_index::numOutputPorts] = count;
    }
    for (size_t k = 0; k < n; ++k) attachCurrentDims(h, input, static_cast<int>(k));
}

// The event is recorded before any check, so refused calls still show up in `events`.
int32_t HostRecordAccess::portCount(void* arg, bool input, int32_t count) {
    HostRecord* h = ownerOf(arg);
    if (h == nullptr) return 0;
    h->events.push_back({std::string(input ? "numInputPorts " : "numOutputPorts ") + std::to_string(count)});
    const int32_t answer = input ? h->numInputPortsAnswer : h->numOutputPortsAnswer;
    // A zero answer, a negative count or more than 4096 ports answers 0 and keeps the old ports;
    // otherwise the scripted answer is returned as it stands (for example 2).
    if (answer == 0 || count < 0 || count > kMaxPorts) return 0;
    makePorts(*h, input, count);
    return answer;
}

int32_t HostRecordAccess::numInputPorts(void* arg, int32_t count) { return portCount(arg, true, count); }

int32_t HostRecordAccess::numOutputPorts(void* arg, int32_t count) { return portCount(arg, false, count); }

// Every call is recorded, including refused ones and ones with a null info.
int32_t HostRecordAccess::portDims(HostRecord& h, bool input, int32_t port, const DimsInfo* info) {
    HostRecord::Impl& impl = *h.impl_;
    PortDimsCall call;
    call.input = input;
    call.port = port;
    if (info != nullptr) {
        call.width = info->width;
        call.numDims = info->numDims;
        if (info->dims != nullptr && info->numDims > 0) call.dims.assign(info->dims, info->dims + keptDims(info->numDims));
        call.reserved = info->reserved;
    }
    h.events.push_back({std::string(input ? "inputDims " : "outputDims ") + std::to_string(port) + " " +
                        std::to_string(call.width)});
    h.dimsCalls.push_back(call);

    // Per-port overrides exist only for inputs.
    int32_t answer = input ? h.inputDimsAnswer : h.outputDimsAnswer;
    if (input) {
        auto it = h.inputDimsAnswerForPort.find(port);
        if (it != h.inputDimsAnswerForPort.end()) answer = it->second;
    }
    const size_t ports = input ? impl.inputs.size() : impl.outputs.size();
    // For a zero answer, a null info or a port out of range, the answer is returned unchanged and
    // the port is left alone, so a nonzero answer can come back for a port that does not exist.
    if (answer == 0 || info == nullptr || port < 0 || static_cast<size_t>(port) >= ports) return answer;

    // Taken: the port gets the width, and a signal buffer that holds it.
    auto& buffer = (input ? impl.inputSignals : impl.outputSignals)[port];
    // Reassigning moves the buffer, so the port's signal pointer is set again below.
    buffer.assign(bufferedWidth(info->width), 0.0f);
    auto& current = (input ? impl.inputCurrentDims : impl.outputCurrentDims)[port];
    // With no sizes given, the port gets one size equal to its buffered width: width 3 gives {3},
    // width 0 gives {1}.
    current = call.dims.empty() ? std::vector<int32_t>(1, static_cast<int32_t>(bufferedWidth(info->width))) : call.dims;
    if (input) {
        InputPortRecord& p = impl.inputs[port];
        p.width = info->width;
        p.numDims = info->numDims;
        // An input detached by clearInputSignal stays detached; outputs always get the new buffer.
        if (p.signal != nullptr) p.signal = buffer.data();
    } else {
        OutputPortRecord& p = impl.outputs[port];
        p.width = info->width;
        p.numDims = info->numDims;
        p.signal = buffer.data();
    }
    // current was replaced, so its table entry must be set again.
    attachCurrentDims(h, input, port);
    return answer;
}

int32_t HostRecordAccess::inputDims(SimStruct* S, int32_t port, const DimsInfo* info) {
    HostRecord* h = ownerOf(S);
    return h != nullptr ? portDims(*h, true, port, info) : 0;
}

int32_t HostRecordAccess::outputDims(SimStruct* S, int32_t port, const DimsInfo* info) {
    HostRecord* h = ownerOf(S);
    return h != nullptr ? portDims(*h, false, port, info) : 0;
}

// Recorded even when refused; a zero answer or a negative count answers 0 and keeps the existing
// DWorks.
int32_t HostRecordAccess::numDWork(SimStruct* S, int32_t count) {
    HostRecord* h = ownerOf(S);
    if (h == nullptr) return 0;
    h->events.push_back({"numDWork " + std::to_string(count)});
    h->numDWorkCalls.push_back(count);
    if (h->numDWorkAnswer == 0 || count < 0) return 0;
    HostRecord::Impl& impl = *h->impl_;
    // Fresh records replace the old ones, so data given earlier by giveDWork is no longer attached
    // to DWork 0.
    impl.dworks.assign(static_cast<size_t>(count), DWorkRecord{});
    h->record_.dWorks = count > 0 ? impl.dworks.data() : nullptr;
    h->record_.numDWork = count;
    return h->numDWorkAnswer;
}

// Only records; the answer is the fixed dataTypeSizeAnswer whatever the id or size.
int32_t HostRecordAccess::dataTypeSize(void* context, int32_t dataTypeId, int32_t byteSize) {
    HostRecord* h = ownerOf(context);
    if (h == nullptr) return 0;
    h->events.push_back({"dataTypeSize " + std::to_string(dataTypeId) + " " + std::to_string(byteSize)});
    h->dataTypeSizeCalls.emplace_back(dataTypeId, byteSize);
    return h->dataTypeSizeAnswer;
}

// Called right after the call is pushed, so the index is the call just made. It counts text, pair
// and param calls together: writerAnswerAt = {{2, 0}} makes the third writer call of any kind
// answer 0.
int32_t HostRecordAccess::writerAnswer(HostRecord& h, int32_t fallback) {
    auto it = h.writerAnswerAt.find(h.writerCalls.size() - 1);
    return it != h.writerAnswerAt.end() ? it->second : fallback;
}

// A null text is recorded as "(null)".
int32_t HostRecordAccess::text(void* arg, const char* text) {
    HostRecord* h = ownerOf(arg);
    if (h == nullptr) return 0;
    WriterCall call;
    call.kind = WriterCall::Kind::text;
    call.text = textOf(text);
    h->events.push_back({"text " + call.text});
    h->writerCalls.push_back(std::move(call));
    return writerAnswer(*h, h->textAnswer);
}

// Pair and param calls carry the same value description; `call` comes with
// what is particular to each (its kind, a param's text).
int32_t HostRecordAccess::valueWriter(void* arg, WriterCall call, const void* value, int32_t kind,
                                      const char* name, int32_t dataTypeWord, int32_t rows, int32_t columns) {
    HostRecord* h = ownerOf(arg);
    if (h == nullptr) return 0;
    call.valueKind = kind;
    call.name = textOf(name);
    call.value = value;
    call.dataTypeWord = dataTypeWord;
    call.rows = rows;
    call.columns = columns;
    // Copies exactly valueBytesToCopy bytes, whatever size the value has.
    if (value != nullptr && h->valueBytesToCopy > 0) {
        const auto* bytes = static_cast<const uint8_t*>(value);
        call.valueBytes.assign(bytes, bytes + h->valueBytesToCopy);
    }
    // The kind was set by pair or param before the call arrived here.
    const bool isPair = call.kind == WriterCall::Kind::pair;
    const int32_t fallback = isPair ? h->pairAnswer : h->paramAnswer;
    h->events.push_back({std::string(isPair ? "pair " : "param ") + std::to_string(kind) + " " + call.name});
    h->writerCalls.push_back(std::move(call));
    return writerAnswer(*h, fallback);
}

int32_t HostRecordAccess::pair(void* arg, int32_t kind, const char* name, const void* value,
                               int32_t dataTypeWord, int32_t rows, int32_t columns) {
    WriterCall call;
    call.kind = WriterCall::Kind::pair;
    return valueWriter(arg, std::move(call), value, kind, name, dataTypeWord, rows, columns);
}

int32_t HostRecordAccess::param(void* arg, int32_t kind, const char* name, const char* text,
                                const void* value, int32_t dataTypeWord, int32_t rows,
                                int32_t columns) {
    WriterCall call;
    call.kind = WriterCall::Kind::param;
    call.text = textOf(text);
    return valueWriter(arg, std::move(call), value, kind, name, dataTypeWord, rows, columns);
}

// ---------------------------------------------------------------------------
// The record.

HostRecord::HostRecord(HostRecordOptions options) : impl_(std::make_unique<Impl>()) {
    // Copied into Impl so that the record's c_str() pointers live as long as the HostRecord.
    impl_->modelName = options.modelName;
    impl_->path = options.path;

    SimStruct& S = record_;
    S.modelName = impl_->modelName.c_str();
    S.path = impl_->path.c_str();
    // The record is its own root, which is where errorStatus reads the error slot.
    S.root = &record_;
    S.localMsgBuffer = localMsgBuffer_.data();
    S.blockInfo = &blockInfo_;
    S.samplePeriods = impl_->samplePeriods.data();
    S.sampleOffsets = impl_->sampleOffsets.data();
    // Left null unless asked for; only the address is ever used.
    S.hostExtension = options.withHostExtension ? &impl_->hostExtension : nullptr;

    blockInfo_.hostMode = options.hostMode;
    blockInfo_.msgBuffer = msgBuffer_.data();
    // Without it the service slot stays null from value-initialization, and the module sees no
    // host service.
    if (options.withHostService) blockInfo_.hostService = &HostRecordAccess::service;

    // The port-count functions are always installed; the other host functions depend on the
    // options.
    S.numInputPortsFcn = &HostRecordAccess::numInputPorts;
    // Each argument is the record itself, which is how ownerOf finds the HostRecord.
    S.numInputPortsArg = &record_;
    S.numOutputPortsFcn = &HostRecordAccess::numOutputPorts;
    S.numOutputPortsArg = &record_;
    if (options.withPortDimsFcns) {
        blockInfo_.inputPortDimsFcn = &HostRecordAccess::inputDims;
        blockInfo_.outputPortDimsFcn = &HostRecordAccess::outputDims;
    }
    if (options.withNumDWorkFcn) S.numDWorkFcn = &HostRecordAccess::numDWork;
    if (options.withDataTypeSizeFcn) {
        S.dataTypeSizeFcn = &HostRecordAccess::dataTypeSize;
        S.dataTypeContext = &record_;
    }
    if (options.withWriterFcns) {
        blockInfo_.recordTextFcn = &HostRecordAccess::text;
        blockInfo_.recordPairFcn = &HostRecordAccess::pair;
        blockInfo_.recordParamFcn = &HostRecordAccess::param;
        blockInfo_.recordWriterArg = &record_;
    }

    // Registered last, once the record is filled in; record_ is a member of a non-copyable object,
    // so the key address stays valid until the destructor.
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.records[&record_] = this;
}

// Unregistered first, so calls through the record from here on find no owner and answer 0.
HostRecord::~HostRecord() {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        r.records.erase(&record_);
    }
    subhost_slmr_forget(&record_);
}

// Null for a null record and for any record not made by a live HostRecord.
HostRecord* hostRecordOf(SimStruct* S) {
    if (S == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.records.find(S);
    return it != r.records.end() ? it->second : nullptr;
}

std::vector<int32_t> HostRecord::serviceCodes() const {
    std::vector<int32_t> codes;
    for (const ServiceCall& call : serviceCalls) codes.push_back(call.code);
    return codes;
}

// Number of recorded calls with this code, for example 2 after two 327 calls.
int32_t HostRecord::serviceCount(int32_t code) const {
    int32_t n = 0;
    for (const ServiceCall& call : serviceCalls) n += call.code == code ? 1 : 0;
    return n;
}

std::vector<std::string> HostRecord::eventNames() const {
    std::vector<std::string> names;
    for (const HostEvent& e : events) names.push_back(e.what);
    return names;
}

// --- ports -------------------------------------------------------------------

float HostRecord::input(int port) const {
    // Reads the buffer directly, not through the port's signal pointer, so a detached input still
    // reports its last value. Only element 0 is read.
    if (port < 0 || static_cast<size_t>(port) >= impl_->inputSignals.size()) return 0.0f;
    return impl_->inputSignals[port][0];
}

void HostRecord::setInput(int port, float value) {
    // Writes the buffer directly; a detached input keeps the value here, but the module cannot see
    // it.
    if (port < 0 || static_cast<size_t>(port) >= impl_->inputSignals.size()) return;
    impl_->inputSignals[port][0] = value;
}

void HostRecord::setInputs(std::span<const float> values) {
    // Through the record's own port table, which the module reads next: a
    // step touches one table, not two.  A port whose signal was taken away
    // keeps no value.
    const size_t ports = record_.inputPorts == impl_->inputs.data() ? std::min(values.size(), impl_->inputs.size()) : 0;
    for (size_t port = 0; port < ports; ++port) {
        if (auto* signal = static_cast<float*>(record_.inputPorts[port].signal)) *signal = values[port];
    }
}

float HostRecord::output(int port) const {
    // Where the module wrote it: the record's own port table.
    if (port < 0 || static_cast<size_t>(port) >= impl_->outputs.size() || record_.outputPorts != impl_->outputs.data())
        return 0.0f;
    const auto* signal = static_cast<const float*>(record_.outputPorts[port].signal);
    return signal != nullptr ? *signal : 0.0f;
}

// The buffer stays: input() still reads it, and a later dimension call does not reattach it.
void HostRecord::clearInputSignal(int port) {
    if (port < 0 || static_cast<size_t>(port) >= impl_->inputs.size()) return;
    impl_->inputs[port].signal = nullptr;
}

// Sizes shorter than the port's dimension count are padded with 1s: a port with numDims 3 given
// {4} reads {4, 1, 1}.
void HostRecord::setCurrentInputDims(int port, std::vector<int32_t> dims) {
    if (port < 0 || static_cast<size_t>(port) >= impl_->inputs.size()) return;
    impl_->inputCurrentDims[port] = std::move(dims);
    HostRecordAccess::attachCurrentDims(*this, true, port);
}

void HostRecord::setCurrentOutputDims(int port, std::vector<int32_t> dims) {
    if (port < 0 || static_cast<size_t>(port) >= impl_->outputs.size()) return;
    impl_->outputCurrentDims[port] = std::move(dims);
    HostRecordAccess::attachCurrentDims(*this, false, port);
}

// --- memory --------------------------------------------------------------------

void HostRecord::giveDWork(size_t bytes, int fill) {
    Impl& impl = *impl_;
    if (impl.dworks.empty()) {
        impl.dworks.assign(1, DWorkRecord{});
        record_.dWorks = impl.dworks.data();
    }
    const size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    impl.dworkMemory.assign(units > 0 ? units : 1, std::max_align_t{});
    // memset uses only the low byte of `fill`; the default -1 zero-fills.
    std::memset(impl.dworkMemory.data(), fill >= 0 ? fill : 0, impl.dworkMemory.size() * sizeof(std::max_align_t));
    impl.dworks[0].data = impl.dworkMemory.data();
}

// Null when there are no DWork records; otherwise whatever DWork 0 holds, which may be null after
// numDWork replaces the records.
void* HostRecord::dworkData() {
    return impl_->dworks.empty() ? nullptr : impl_->dworks[0].data;
}

// Negative counts count as 0; an empty vector hands the record null, and the size slots always
// match the vectors.
void HostRecord::giveWorkVectors(int32_t numIWork, int32_t numRWork, int32_t numPWork) {
    Impl& impl = *impl_;
    impl.iWork.assign(numIWork > 0 ? numIWork : 0, 0);
    impl.rWork.assign(numRWork > 0 ? numRWork : 0, 0.0);
    impl.pWork.assign(numPWork > 0 ? numPWork : 0, nullptr);
    record_.iWork = impl.iWork.empty() ? nullptr : impl.iWork.data();
    record_.rWork = impl.rWork.empty() ? nullptr : impl.rWork.data();
    record_.pWork = impl.pWork.empty() ? nullptr : impl.pWork.data();
    record_.sizes[sizes_index::numIWork] = static_cast<int32_t>(impl.iWork.size());
    record_.sizes[sizes_index::numRWork] = static_cast<int32_t>(impl.rWork.size());
    record_.sizes[sizes_index::numPWork] = static_cast<int32_t>(impl.pWork.size());
}

// n of 0 or less still allocates one tolerance of each kind, but records 0 continuous states.
void HostRecord::giveStates(int32_t n) {
    Impl& impl = *impl_;
    // Never empty, so that the arrays have an address even without states.
    impl.absTol.assign(n > 0 ? n : 1, 0.0);
    impl.absTolSetByBlock.assign(n > 0 ? n : 1, 0);
    impl.states.absTol = impl.absTol.data();
    impl.states.absTolSetByBlock = impl.absTolSetByBlock.data();
    impl.states.subRecordA = impl.subRecordA.data();
    impl.states.subRecordB = impl.subRecordB.data();
    record_.states = &impl.states;
    record_.sizes[sizes_index::numContStates] = n > 0 ? n : 0;
}

// --- error slots ---------------------------------------------------------------

namespace {

// An error slot holds a text, or a diagnostic object when its flag is set.
std::string slotText(const char* status, bool isDiagnostic) {
    // A diagnostic slot is shown by the id that subhost_slmr_diagnosticId gives, or by its address
    // when that is null.
    if (status == nullptr) return "";
    if (isDiagnostic) {
        const char* id = subhost_slmr_diagnosticId(status);
        return std::string("diagnostic ") + (id != nullptr ? id : pointerText(status));
    }
    return status;
}

}  // namespace

std::string HostRecord::errorStatus() const {
    // The constructor makes the record its own root; a null root falls back to the record itself.
    const SimStruct* root = record_.root != nullptr ? record_.root : &record_;
    const bool diagnostic = root->blockInfo != nullptr && root->blockInfo->errorStatusIsDiagnostic != 0;
    return slotText(root->errorStatus, diagnostic);
}

// Reads the record's own slot, with the record's own diagnostic flag, not through the root.
std::string HostRecord::localErrorStatus() const {
    return slotText(record_.localErrorStatus, record_.localErrorStatusIsDiagnostic != 0);
}

}  // namespace subhost
