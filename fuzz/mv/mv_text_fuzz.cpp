// Compiles the input as an application text through the tests' compile fixture, in a fresh
// engine for each input over a block of 16 MiB that is reserved once and all zero again for each
// input, so every input starts from the same state and a finding replays alone.
// Inputs whose first byte is odd keep their source in a record. After each input: the result is
// 0, a number of the statement parser, the circular-make number, an error of the language
// compiler, a full name pool, or a growth code (the block is taken whole); the records form a
// chain from the file header, with every string, text block and id list inside its record; the
// name table holds no more than its capacity; the value stack has its starting depth; the state
// then resets.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/call_frames.h"
#include "fuzz/support/reused_block.h"
#include "mv/mv.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "tests/mv/support/compile_fixture.h"
#include "tests/mv/support/mv_test_host.h"

namespace {

using namespace mervato;

constexpr size_t kLimitBytes = size_t{16} << 20;
// Longer texts only repeat what shorter ones reach and would pass the time limit. The fuzzer
// itself mutates within 4096 bytes (mv_text.flags): a text of many kilobytes takes tens of
// milliseconds to compile and would hold a CI run to a few thousand inputs. The longer seeds
// (seed-growth fills the block) are replayed whole by the corpus test.
constexpr size_t kMaxTextBytes = size_t{1} << 16;

// Names the failed condition and the input's status before aborting, so that a finding in CI
// says which property broke.
int g_status = 0;
#define require(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "mv_text_fuzz: line %d: %s (status %d)\n", __LINE__, #condition, g_status); \
            std::abort(); \
        } \
    } while (false)

fuzzing::ReusedBlock& engine_block() {
    static fuzzing::ReusedBlock block(kLimitBytes, 0, 0);
    return block;
}

bool parser_error(int status) {
    return status == mverr::circularMakeDep || status == mverr::varNotFound || status == mverr::varDuplicate ||
           status == mverr::unexpectedStdVar ||
           (status >= mverr::syntaxError && status <= mverr::unexpectedCharInListOfVar) ||
           (status >= mverr::invalidMultipleDecl && status <= mverr::extAfterFunctions);
}

// The compiler's errors, and isdefined given anything but a variable, which the compiler
// refuses as it reads the call.
bool compiler_error(int status) {
    return (status >= err::syntaxErr && status <= err::includeDepth) || status == err::badIsDefArg;
}

// Walks a record's payload; every piece must end inside the record.
class Payload {
public:
    Payload(const int32_t* record, int32_t length) : w_(record), end_(length) {}
    bool ok() const { return ok_; }
    void words(int32_t n) {
        if (n < 0 || end_ - at_ < n) ok_ = false;
        else at_ += n;
    }
    int32_t word() {
        if (at_ >= end_) {
            ok_ = false;
            return 0;
        }
        return w_[at_++];
    }
    // A string or text block: its byte length, the bytes, a NUL, padding to a whole word.
    void string() {
        const int32_t n = word();
        if (!ok_ || n < 0) {
            ok_ = false;
            return;
        }
        const int32_t start = at_;
        words(n / 4 + 1);
        if (ok_ && reinterpret_cast<const char*>(w_ + start)[n] != '\0') ok_ = false;
    }
    // [function, n_in, n_out, outputs, inputs, packed code when the function is -3].
    void handler() {
        const int32_t function = word();
        const int32_t inputs = word();
        const int32_t outputs = word();
        if (inputs < 0 || outputs < 0) ok_ = false;
        words(inputs);
        words(outputs);
        if (function == -3) {
            if (at_ >= end_) ok_ = false;  // the packed code takes at least one word
            at_ = end_;
        }
    }
    bool at_end() const { return ok_ && at_ == end_; }

private:
    const int32_t* w_;
    int32_t end_;
    int32_t at_ = 2;
    bool ok_ = true;
};

bool payload_fits(const int32_t* record) {
    const int32_t kind = record[0];
    const int32_t length = record[1];
    Payload p(record, length);
    switch (kind) {
    case kRecordFileHeader:
        return length == kFileHeaderWords;
    case kRecordUserInterface:
    case kRecordLanguageAgain:
        return length == 3;
    case kRecordEndLanguage:
    case kRecordEndMenu:
    case kRecordEndSubmenu:
    case kRecordSeparator:
        return length == 2;
    case kRecordTitle:
    case kRecordVersion:
    case kRecordHelp:
    case kRecordBeginLanguage:
    case kRecordHeader:
    case kRecordBeginMenu:
    case kRecordBeginSubmenu:
    case kRecordFigure:
    case kRecordData:
    case kRecordExtension:
    case kRecordScript:
        p.string();
        break;
    case kRecordDocOpen:
    case kRecordDocSave:
        p.string();
        p.string();
        p.handler();
        break;
    case kRecordImport:
        p.words(2);
        p.string();
        p.handler();
        break;
    case kRecordExport:
    case kRecordPublicHandler:
    case kRecordMenu:
    case kRecordKeyDown:
        p.string();
        p.handler();
        break;
    case kRecordMouseDown:
    case kRecordMouseDrag:
    case kRecordMouseDragCont:
    case kRecordMouseUp:
    case kRecordMouseDoubleClick:
    case kRecordMouseOver:
    case kRecordMouseScroll:
    case kRecordDragIn:
    case kRecordDragOut:
        p.words(1);
        p.handler();
        break;
    case kRecordWatch:
        p.words(p.word());
        p.handler();
        break;
    case kRecordDefine:
        p.string();
        p.words(1);
        break;
    case kRecordEmbeddedFile:
        p.string();
        p.string();
        break;
    case kRecordSource:
        p.words(3);
        p.string();
        break;
    case kRecordInit:
    case kRecordRestore:
    case kRecordBeforeDump:
    case kRecordTerminate:
    case kRecordInput:
    case kRecordOutput:
    case kRecordMake:
    case kRecordMouseOut:
    case kRecordDraw:
    case kRecordFigHandler:
    case kRecordResize:
    case kRecordIdle:
        p.handler();
        break;
    default:
        return false;
    }
    return p.at_end();
}

// The used words are a chain of records that starts with a file header.
void require_record_chain(MVEngineContext* ctx) {
    const int32_t used = ctx->record_words;
    require(used >= 0 && int64_t{used} * 4 <= ctx->segment_size[kRecordSegment]);
    if (used == 0) return;
    const int32_t* w = mv_record_words(ctx);
    require(w[0] == kRecordFileHeader);
    int32_t at = 0;
    while (at < used) {
        const int32_t length = w[at + 1];
        require(length >= 2 && length <= used - at);
        require(payload_fits(w + at));
        at += length;
    }
    require(at == used);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxTextBytes) return 0;
    fuzzing::ReusedBlock& block = engine_block();
    block.clear();
    testing::MVTestHost engine(block.data(), block.size());
    require(engine.create_status() == 0);
    // A compilation leaves the frames and values it found; the base frame may gain names.
    const int32_t frame = engine.lang()->innermost_frame;
    const int32_t values = values_above_frame(engine.lang());
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool keep_source = size > 0 && (data[0] & 1) != 0;
    const testing::CompileOutcome outcome =
        testing::compile_application(engine, text, true, "app.mv", keep_source);

    MVEngineContext* ctx = engine.ctx();
    const int status = outcome.status;
    g_status = status;
    // A text without any statement creates no instance, and clearing the undo levels of none
    // answers 10045.
    require(status == 0 || parser_error(status) || compiler_error(status) ||
            status == err::symbTableTooLarge ||
            mv_is_growth_code(status) ||
            (status == mverr::nonexistentUndoSet && outcome.instance < 0));
    require_record_chain(ctx);
    const auto* names = reinterpret_cast<const MVNameTable*>(mv_segment(ctx, kNameSegment));
    require(names->count >= 0 && names->count <= names->capacity);
    require(engine.lang()->innermost_frame == frame);
    require(values_above_frame(engine.lang()) == values);

    require(mv_reset_state(ctx, true) == 0);
    return 0;
}
