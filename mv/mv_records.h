// The records of the loaded applications: int32 words back to back in segment 2 of the arena,
// each [kind, length in words including these two, payload]. The records of one file start with
// its file header and run up to the next file header or the end of the used words; positions
// inside a file are word offsets from its header. Engine images store the words as they lie.
#pragma once

#include <cstdint>
#include <iterator>

#include "mv/engine_context.h"

namespace mervato {

enum MVRecordKind : int32_t {
    kRecordFileHeader = 1,  // instance id, library id, 32 bytes of file name
    kRecordTitle = 2,
    kRecordVersion = 3,
    kRecordContents = 4,  // never stored
    kRecordHelp = 5,
    kRecordUserInterface = 6,
    kRecordInit = 7,
    kRecordRestore = 8,
    kRecordBeforeDump = 9,
    kRecordTerminate = 10,
    kRecordInput = 11,
    kRecordOutput = 12,
    kRecordDocOpen = 13,
    kRecordDocSave = 14,
    kRecordBeginLanguage = 15,
    kRecordLanguageAgain = 16,  // a later section of a code already used: the first's offset
    kRecordEndLanguage = 17,
    kRecordImport = 18,
    kRecordExport = 19,
    kRecordMake = 20,
    kRecordPublicHandler = 21,
    kRecordHeader = 22,
    kRecordMenu = 23,
    kRecordBeginMenu = 24,
    kRecordEndMenu = 25,
    kRecordBeginSubmenu = 26,
    kRecordEndSubmenu = 27,
    kRecordFigure = 28,
    kRecordSeparator = 29,
    kRecordMouseDown = 30,
    kRecordMouseDrag = 31,
    kRecordMouseDragCont = 32,
    kRecordMouseUp = 33,
    kRecordMouseDoubleClick = 34,
    kRecordMouseOver = 35,
    kRecordMouseOut = 36,
    kRecordMouseScroll = 37,
    kRecordDragIn = 38,
    kRecordDragOut = 39,
    kRecordDraw = 40,
    kRecordFigHandler = 41,
    kRecordResize = 42,
    kRecordWatch = 43,
    kRecordKeyDown = 44,
    kRecordIdle = 45,
    kRecordDefine = 46,
    kRecordEmbeddedFile = 47,
    kRecordSource = 48,
    kRecordData = 49,
    kRecordExtension = 50,
    kRecordScript = 51,
    // A search key, never stored: init records of the current language section only.
    kRecordSectionInit = 52,
    // A search key, never stored: every visible record other than the language records.
    kAnyRecord = 0,
};

/// The handler payload that ends every handler record: [function, n_in, n_out, n_out output ids,
/// n_in input ids, packed code]. The function word is a name id (>= 0) for a handler that calls
/// a named function, or one of the negative words below. The view reads a payload in place; the
/// counts are trusted only after fits() has passed for the words the record holds.
class HandlerPayload {
public:
    /// The head's words, for the parser that fills a payload in place; the output ids follow.
    static constexpr int32_t kFunctionWord = 0;
    static constexpr int32_t kInputCountWord = 1;
    static constexpr int32_t kOutputCountWord = 2;
    static constexpr int32_t kHeadWords = 3;
    /// Function words below zero: nothing to call, a handler that may not be called, and a
    /// compiled expression whose code follows the ids.
    static constexpr int32_t kNothingToCall = -1;
    static constexpr int32_t kUncallable = -2;
    static constexpr int32_t kCompiledExpression = -3;

    explicit HandlerPayload(const int32_t* words) : w_(words) {}

    /// True when the head and both id lists lie within `words` words from the payload's start.
    bool fits(int64_t words) const {
        if (words < kHeadWords || n_in() < 0 || n_out() < 0) return false;
        return kHeadWords + int64_t{n_in()} + n_out() <= words;
    }

    const int32_t* words() const { return w_; }
    int32_t function() const { return w_[kFunctionWord]; }
    bool names_function() const { return function() >= 0; }
    int32_t n_in() const { return w_[kInputCountWord]; }
    int32_t n_out() const { return w_[kOutputCountWord]; }
    const int32_t* outputs() const { return w_ + kHeadWords; }
    const int32_t* inputs() const { return outputs() + n_out(); }
    /// The packed compiled expression after the ids.
    const int32_t* code() const { return inputs() + n_in(); }
    int32_t output(int32_t k) const { return outputs()[k]; }
    int32_t input(int32_t k) const { return inputs()[k]; }

private:
    const int32_t* w_;
};

/// A walk over records lying back to back in the first `used` words, from the record at word
/// `first`. Each step checks the record it reaches: its length word lies within the used words,
/// and its length is at least 2 and keeps the whole record inside them. The walk ends at the
/// first record that fails, so a damaged chain never leads outside the words; the iterator's
/// index() then tells where it stopped (`used` after a chain that tiles the words).
class MVRecordRange {
public:
    /// One record of the walk: its word index, kind and length.
    struct Record {
        int32_t index;
        int32_t kind;
        int32_t length;
    };

    /// The length of the record at word i, or 0 when it does not lie whole within the used words.
    static int32_t length_at(const int32_t* words, int32_t used, int32_t i) {
        if (i < 0 || i + 1 >= used) return 0;
        const int32_t length = words[i + 1];
        return length >= 2 && length <= used - i ? length : 0;
    }

    class iterator {
    public:
        iterator(const int32_t* words, int32_t used, int32_t i)
            : w_(words), used_(used), i_(i), length_(length_at(words, used, i)) {}
        /// The record reached; its kind is read only here, from a record known to be whole.
        Record operator*() const { return {i_, w_[i_], length_}; }
        struct Arrow {
            Record r;
            const Record* operator->() const { return &r; }
        };
        Arrow operator->() const { return {**this}; }
        iterator& operator++() {
            i_ += length_;
            length_ = length_at(w_, used_, i_);
            return *this;
        }
        bool operator==(std::default_sentinel_t) const { return length_ == 0; }
        /// Word index of the record reached, or of the word where the walk stopped.
        int32_t index() const { return i_; }

    private:
        const int32_t* w_;
        int32_t used_;
        int32_t i_;
        int32_t length_;  // 0 once the walk has stopped
    };

    MVRecordRange(const int32_t* words, int32_t used, int32_t first)
        : w_(words), used_(used), first_(first) {}
    /// The records after the one at word i; none when that one does not lie within the words.
    static MVRecordRange after(const int32_t* words, int32_t used, int32_t i) {
        return MVRecordRange(words, used, i + length_at(words, used, i));
    }

    iterator begin() const { return iterator(w_, used_, first_); }
    std::default_sentinel_t end() const { return {}; }

private:
    const int32_t* w_;
    int32_t used_;
    int32_t first_;
};

inline constexpr int32_t kFileHeaderWords = 12;
inline constexpr int32_t kFileNameBytes = 32;  // up to 31 bytes of the name and a NUL

/// The words of the record segment.
inline int32_t* mv_record_words(MVEngineContext* ctx) {
    return reinterpret_cast<int32_t*>(mv_segment(ctx, kRecordSegment));
}

/// Word index of the instance's file header in *index; 10042 when the instance has no file.
int mv_first_record(MVEngineContext* ctx, int32_t instance, int32_t* index);

/// The next visible record of the kind in the instance's file after *index (-1: from the file's
/// start), its word index in *index. 10041 at the end of the file or for an index at or past the
/// used words; 10042 without a file. A search for kind 15 answers every section record; kind 52
/// answers init records of the current language section only.
int mv_next_record(MVEngineContext* ctx, int32_t instance, int32_t* index, int32_t kind);

/// Whether the record after the file header is a plain script.
bool instance_is_script(MVEngineContext* ctx, int32_t instance);
/// The library id in the file header; 0 without a file.
int32_t instance_library_id(MVEngineContext* ctx, int32_t instance);
/// The file name in the file header (not terminated) and its length; empty without a file.
void instance_file_name(MVEngineContext* ctx, int32_t instance, const char** name,
                        int32_t* length);
/// Removes the instance's file, moving the records of later files down; 10042 without a file.
int instance_remove_file(MVEngineContext* ctx, int32_t instance);

}  // namespace mervato
