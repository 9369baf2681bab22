// Value checks for outside data. Each walk measures what it reads against the value's own size
// before reading it.
#include "engine/value_check.h"

#include <cstring>

#include "engine/lists.h"

namespace mervato {

namespace {

constexpr int32_t kKnownKindBits = 0x7F;

bool array_is_sound(int32_t size, const uint64_t* data) {
    const auto* h = reinterpret_cast<const ArrayHeader*>(data);
    if (h->ndims < 0 || h->ndims > 2 * size) return false;
    const int64_t header_units = array_header_units(h->ndims);
    if (header_units > size) return false;
    const int32_t* dims = array_dims(h);
    for (int32_t k = 0; k < h->ndims; ++k)
        if (dims[k] < 0) return false;
    const int32_t element = class_element_size(h->array_class);
    if (element == 0) return false;
    const int64_t numel = array_numel(h);
    const int64_t room = 8 * (size - header_units);
    const int64_t planes = is_complex_class(h->array_class) ? 2 : 1;
    return numel <= room / element / planes;
}

// An inline function's data: the image length L as one word, then the L words of the image.
bool inline_code_is_sound(int32_t size, const uint64_t* data, const ValueCheckHooks* hooks) {
    if (hooks == nullptr || hooks->inline_code == nullptr) return true;
    CodeWord words = 0;
    if (size < 1) return false;
    std::memcpy(&words, data, sizeof words);
    if (words < 0 || 2 + 2 * int64_t{words} > 8 * int64_t{size}) return false;
    const auto* image = reinterpret_cast<const CodeWord*>(data) + 1;
    return hooks->inline_code(image, words, hooks->user_data);
}

bool check(int32_t kind, int32_t size, int32_t extra, const uint64_t* data,
           const ValueCheckHooks* hooks, int nesting) {
    if (size < 0 || (kind & ~kKnownKindBits) != 0) return false;
    const ValueDescriptor d{kind, size, extra};
    // Readers test the reference bit alone, so any kind carrying it must hold reference data.
    if ((kind & kind_bit(ValueKind::reference)) != 0) {
        if (size != kReferenceUnits) return false;
        return hooks == nullptr || hooks->reference == nullptr ||
               hooks->reference(reinterpret_cast<const ReferenceData*>(data), hooks->user_data);
    }
    if (is_complex(d)) return size % 2 == 0;
    if (is_plain_double(d)) return true;  // extra -1 marks the range of a for loop
    if (is_binary(d)) {
        if (extra >= tag_word(BinaryTag::numeric_array) &&
            extra <= tag_word(BinaryTag::logical_array))
            return size >= 1 && array_is_sound(size, data);
        if (extra == tag_word(BinaryTag::inline_function))
            return inline_code_is_sound(size, data, hooks);
        return true;
    }
    if (is_list_value(d)) {
        if (nesting >= kMaxCheckedNesting) return false;
        // An object's ListKind word is its class name, which method lookup reads in the pool.
        if (is_object_kind(extra) && hooks != nullptr && hooks->class_name != nullptr &&
            !hooks->class_name(extra, hooks->user_data))
            return false;
        for (int32_t at = 0; at < size;) {
            if (size - at < kListElementHeaderUnits) return false;
            const auto* e = reinterpret_cast<const ListElementHeader*>(data + at);
            at += kListElementHeaderUnits;
            if (e->size < 0 || e->size > size - at) return false;
            if (!check(e->kind, e->size, e->extra, data + at, hooks, nesting + 1)) return false;
            at += e->size;
        }
        return true;
    }
    return true;
}

}  // namespace

bool value_is_sound(int32_t kind, int32_t size, int32_t extra, const uint64_t* data,
                    const ValueCheckHooks* hooks) {
    return check(kind, size, extra, data, hooks, 0);
}

}  // namespace mervato
