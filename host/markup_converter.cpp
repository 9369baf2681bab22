// The host's markup converter and its style-run table. Both buffers start small and double on
// demand; neither grows past 10 x source length + 65536 bytes, nor past what a 32-bit size holds.
#include "host/markup_converter.h"

#include <cstring>
#include <limits>

#include "engine/checks.h"

namespace mervato {

namespace {

// The runs in use fit the table's room, the open ones fit their stack, and every open run is a
// run in use: the callback writes the run at count and the runs the stack names.
[[maybe_unused]] bool run_table_sound(const StyleRunTable* t) {
    if (t->count < 0 || t->count > t->capacity || t->depth < 0 || t->depth > kStyleRunStackDepth)
        return false;
    for (int32_t i = 0; i < t->depth; ++i) {
        if (t->open[i] < 0 || t->open[i] >= t->count) return false;
    }
    return true;
}

// The first buffer sizes: room for the output of an ordinary text, and for one run per source
// byte plus one.
int64_t first_output_capacity(int32_t length) {
    return 2 * int64_t{length} + 1024;
}
int64_t first_table_size(int32_t length) {
    return int64_t{length} + static_cast<int64_t>(sizeof(StyleRunTable) + sizeof(StyleRun));
}

bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// UTF-16 units that the host's decoding makes of bytes [from, to): one per ASCII byte and per
// complete two- or three-byte sequence, none for any other byte. A sequence cut at `to` is left
// for the next call: *stop is the first byte not counted.
int32_t utf16_units(const uint8_t* bytes, int32_t from, int32_t to, int32_t* stop) {
    int32_t units = 0;
    int32_t k = from;
    while (k < to) {
        const uint8_t lead = bytes[k];
        int32_t need = 0;  // continuation bytes of a sequence the decoding accepts
        if ((lead & 0xE0) == 0xC0)
            need = 1;
        else if ((lead & 0xF0) == 0xE0)
            need = 2;
        if (lead < 0x80) {
            ++units;
            ++k;
            continue;
        }
        if (need > 0 && k + need >= to) {
            // The sequence may still be completed by later output.
            bool whole_so_far = true;
            for (int32_t j = k + 1; j < to; ++j)
                whole_so_far = whole_so_far && is_continuation(bytes[j]);
            if (whole_so_far) break;
        }
        bool complete = need > 0 && k + need < to;
        for (int32_t j = 1; complete && j <= need; ++j)
            complete = is_continuation(bytes[k + j]);
        if (complete) {
            ++units;
            k += need + 1;
        } else {
            ++k;  // dropped on its own
        }
    }
    *stop = k;
    return units;
}

// The kind of a token's first character, inline (level -1) and as a block; any other token is
// ignored inline and a plain block.
struct RunKindRow {
    char token;
    int32_t inline_kind;
    int32_t block_kind;
};
constexpr RunKindRow kRunKindRows[] = {
    {'*', kRunBold, kRunBullet},
    {'/', kRunItalic, kRunBlock},
    {'_', kRunUnderline, kRunBlock},
    {'^', kRunSuperscript, kRunBlock},
    {',', kRunSubscript, kRunBlock},
    {'#', kRunMonospace, kRunNumbered},
    {'[', kRunLink, kRunBlock},
    {'{', kRunImage, kRunMonospace},
    {'=', kRunIgnored, kRunHeading},
    {'|', kRunIgnored, kRunCell},
    {':', kRunIgnored, kRunIndented},
    {';', kRunIgnored, kRunTerm},  // ";:" is the definition that follows a term
};

}  // namespace

int32_t style_run_kind(const char* token, int level) {
    if (token == nullptr) return kRunIgnored;
    if (level >= 0 && token[0] == ';' && token[1] == ':') return kRunDefinition;
    for (const RunKindRow& row : kRunKindRows)
        if (row.token == token[0]) return level < 0 ? row.inline_kind : row.block_kind;
    return level < 0 ? kRunIgnored : kRunBlock;
}

int32_t style_run_companion(const char* token, int level) {
    if (token == nullptr || level < 0) return kRunIgnored;
    if (token[0] == ';' && token[1] == 0) return kRunTermBold;
    if (token[0] == '|' && token[1] == '=') return kRunHeaderBold;
    return kRunIgnored;
}

int style_run_callback(int level, int /*item*/, int begin, const char* markup, int offset, int line,
                       MarkupState* state, void* data) {
    const int32_t kind = style_run_kind(markup, level);
    if (kind == kRunIgnored) return 0;
    auto* converter = static_cast<MarkupConverter*>(data);
    StyleRunTable* table = converter->table();
    const int32_t companion = style_run_companion(markup, level);
    const int32_t position = converter->output_position(state);
    if (begin != 0) {
        const int32_t runs = companion != kRunIgnored ? 2 : 1;
        // A stack as full as the table answers the same: the retry doubles both.
        if (table->count + runs > table->capacity || table->depth + runs > kStyleRunStackDepth)
            return kStyleRunTableFull;
        for (const int32_t k : {kind, companion}) {
            if (k == kRunIgnored) continue;
            table->runs()[table->count] = {position, position, k, level, offset, line};
            table->open[table->depth++] = table->count++;
        }
        MV_CHECK(run_table_sound(table), "an opened run fits the table and its stack");
        return 0;
    }
    const int32_t runs = companion != kRunIgnored ? 2 : 1;
    if (table->depth < runs) return kStyleRunUnmatchedEnd;
    for (int32_t k = 0; k < runs; ++k)
        table->runs()[table->open[--table->depth]].end = position;
    MV_CHECK(run_table_sound(table), "closing runs leaves the open ones among the runs in use");
    return 0;
}

MarkupConverter::MarkupConverter(const char* source, int32_t length)
    : source_(source),
      source_length_(length < 0 ? static_cast<int32_t>(source != nullptr ? std::strlen(source) : 0)
                                : length),
      format_(markup_format_text) {}

void MarkupConverter::set_format(const MarkupFormat& format) {
    format_ = format;
    result_ = nullptr;
    result_length_ = 0;
}

int MarkupConverter::convert(const char** text, int32_t* length) {
    if (result_ == nullptr && source_length_ == 0) {
        result_ = "";
        result_length_ = 0;
    }
    if (result_ == nullptr) {
        if (output_ == nullptr) {
            const int64_t first = first_output_capacity(source_length_);
            if (first > std::numeric_limits<int32_t>::max()) return kMarkupBufferTooSmall;
            capacity_ = static_cast<int32_t>(first);
            output_ = std::make_unique<char[]>(static_cast<size_t>(capacity_));
        }
        for (;;) {
            if (runs_ != nullptr) reset_table();
            char* out = nullptr;
            int out_length = 0;
            const int status = convert_markup(source_, source_length_, output_.get(), capacity_, 0,
                                              "\n", &format_, option_, &out, &out_length, nullptr);
            if (status == 0) {
                result_ = out;
                result_length_ = out_length;
                break;
            }
            if (status != kMarkupBufferTooSmall) return status;
            const int64_t doubled = 2 * int64_t{capacity_};
            if (capacity_ >= size_limit() || doubled > std::numeric_limits<int32_t>::max())
                return kMarkupBufferTooSmall;
            output_.reset();  // the old buffer goes before the larger one is made
            capacity_ = static_cast<int32_t>(doubled);
            output_ = std::make_unique<char[]>(static_cast<size_t>(capacity_));
        }
    }
    if (text != nullptr) *text = result_;
    if (length != nullptr) *length = result_length_;
    return 0;
}

void MarkupConverter::reset_table() {
    StyleRunTable* t = table();
    t->capacity = static_cast<int32_t>((static_cast<size_t>(runs_size_) - sizeof(StyleRunTable)) /
                                       sizeof(StyleRun));
    t->count = 0;
    t->count_in_characters = count_in_characters_ ? 1 : 0;
    t->depth = 0;
    counted_output_ = nullptr;
    counted_bytes_ = 0;
    counted_units_ = 0;
}

const StyleRunTable* MarkupConverter::style_runs() {
    if (runs_ == nullptr) {
        format_.block_event = style_run_callback;
        format_.inline_event = style_run_callback;
        format_.event_data = this;
        result_ = nullptr;  // a result made without the callback has no runs
        const int64_t first = first_table_size(source_length_);
        if (first > std::numeric_limits<int32_t>::max()) return nullptr;
        runs_size_ = static_cast<int32_t>(first);
        runs_ = std::make_unique<char[]>(static_cast<size_t>(runs_size_));
        reset_table();
    }
    for (;;) {
        const int status = convert(nullptr, nullptr);
        if (status == 0) return table();
        const int64_t doubled = 2 * int64_t{runs_size_};
        if (status != kStyleRunTableFull || runs_size_ >= size_limit() ||
            doubled > std::numeric_limits<int32_t>::max()) {
            reset_table();
            return nullptr;
        }
        runs_.reset();
        runs_size_ = static_cast<int32_t>(doubled);
        runs_ = std::make_unique<char[]>(static_cast<size_t>(runs_size_));
        reset_table();
    }
}

int32_t MarkupConverter::output_position(MarkupState* state) {
    const char* output = nullptr;
    int length = 0;
    markup_output(state, &output, &length);
    if (!count_in_characters_) return length;
    // Output read again as markup, which may move it, restarts the count.
    if (output != counted_output_ || length < counted_bytes_) {
        counted_output_ = output;
        counted_bytes_ = 0;
        counted_units_ = 0;
    }
    int32_t stop = counted_bytes_;
    counted_units_ +=
        utf16_units(reinterpret_cast<const uint8_t*>(output), counted_bytes_, length, &stop);
    counted_bytes_ = stop;
    return counted_units_;
}

}  // namespace mervato
