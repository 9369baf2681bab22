// Internal to the application compiler: appends one record at the end of the used record words.
#pragma once

#include <cstdint>
#include <cstring>

#include "mv/mv_errors.h"
#include "mv/mv_lexer.h"
#include "mv/mv_records.h"

namespace mervato {

// Appends one record word by word at the end of the used words; a record that does not fit
// leaves the used words as they were and answers 10006.
class RecordBuilder {
public:
    RecordBuilder(MVEngineContext* ctx, int32_t kind) : ctx_(ctx), start_(ctx->record_words) {
        word(kind);
        word(0);
    }
    void word(int32_t w) {
        if (status_ != 0) return;
        if (ctx_->record_words >= ctx_->segment_size[kRecordSegment] / 4) {
            status_ = mverr::notEnoughMemForMVFile;
            return;
        }
        mv_record_words(ctx_)[ctx_->record_words++] = w;
    }
    // Length, bytes, a NUL and padding to the word boundary.
    void string(MVSpan s) {
        word(s.length);
        const int32_t words = (s.length + 4) / 4;
        for (int32_t k = 0; k < words; ++k) {
            char four[4] = {};
            const int32_t n = s.length - 4 * k < 4 ? s.length - 4 * k : 4;
            std::memcpy(four, s.bytes + 4 * k, n > 0 ? n : 0);
            int32_t w = 0;
            std::memcpy(&w, four, 4);
            word(w);
        }
    }
    int finish() {
        if (status_ != 0) {
            ctx_->record_words = start_;
            return status_;
        }
        mv_record_words(ctx_)[start_ + 1] = ctx_->record_words - start_;
        return 0;
    }
    int32_t start() const { return start_; }
    int status() const { return status_; }
    // Ends the record with an error: finish() then answers it and removes the record.
    void fail(int e) {
        if (status_ == 0) status_ = e;
    }

private:
    MVEngineContext* ctx_;
    int32_t start_;
    int status_ = 0;
};

struct MVCompileState;

/// A handler declaration after its keyword (and the statement's own fields) into the record
/// being built: [function, n_in, n_out, outputs, inputs, packed code]. *reads_variables tells
/// whether the expression reads application variables.
int mv_parse_handler(MVEngineContext* ctx, MVCompileState* s, RecordBuilder& r, int32_t kind,
                     bool* reads_variables);

/// The statements made of a keyword and a handler declaration.
int mv_parse_handler_statement(MVEngineContext** holder, MVCompileState* s, int32_t kind);

// Statements with fields before their handler.
int mv_parse_figure_handler(MVEngineContext** holder, MVCompileState* s, int32_t kind);
int mv_parse_menu_entry(MVEngineContext** holder, MVCompileState* s, int32_t kind);
int mv_parse_document_type(MVEngineContext** holder, MVCompileState* s, int32_t kind);
int mv_parse_public_handler(MVEngineContext** holder, MVCompileState* s, int32_t kind);
int mv_parse_watch(MVEngineContext** holder, MVCompileState* s, int32_t kind);
int mv_parse_keydown(MVEngineContext** holder, MVCompileState* s, int32_t kind);

}  // namespace mervato
