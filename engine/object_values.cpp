// Binary values that stand for objects: data of extension objects, tagged with the TypeTag of the
// running row, the type names behind those tags, and the inline-function form. An inline value
// may come from a saved image, so its counts are checked against its own size before use.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

int push_object_data(EngineContext* ctx, int32_t bytes, void** data) {
    return push_binary(ctx, ctx->running_type_tag, bytes, data);
}

int get_object_data(EngineContext* ctx, int depth, int32_t* bytes, void** data) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_binary(*d) || d->extra != ctx->running_type_tag) return err::wrongType;
    return get_binary(ctx, depth, nullptr, bytes, data);
}

const char* find_type_name(const EngineContext* ctx, int32_t tag) {
    if (tag <= 0) return nullptr;
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        const ExtensionTableRef& ref = ctx->table_refs[t];
        for (int32_t r = 0; r < ref.count; ++r) {
            if (extension_type_tag(t, ref.entries[r].type_index) == tag) return ref.entries[r].name;
        }
    }
    return nullptr;
}

int get_function_value(EngineContext* ctx, int depth, const int16_t** code, const char** text,
                       int32_t* text_length, const void** packed) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_binary(*d, BinaryTag::inline_function)) return err::wrongType;
    const auto* bytes = reinterpret_cast<const uint8_t*>(value_data(ctx, depth));
    const int64_t size = 8 * int64_t{d->size};

    // int16 w, w code words, int16 L, L text bytes: each count is checked before it is used.
    int16_t words = 0, length = 0;
    if (size < 2) return kBadLayout;
    std::memcpy(&words, bytes, 2);
    const int64_t length_at = 2 + 2 * int64_t{words};
    if (words < 0 || length_at + 2 > size) return kBadLayout;
    std::memcpy(&length, bytes + length_at, 2);
    const int64_t text_end = length_at + 2 + length;
    if (length < 0 || text_end > size) return kBadLayout;

    // The packed value, when the data reach past the text's 8-byte boundary.
    const int64_t packed_at = (text_end + 7) / 8 * 8;
    const uint8_t* captured = nullptr;
    if (size > packed_at) {
        PackedValueHeader h;
        if (size - packed_at < static_cast<int64_t>(sizeof h)) return kBadLayout;
        std::memcpy(&h, bytes + packed_at, sizeof h);
        if (h.size < 0 || 8 * int64_t{h.size} > size - packed_at - static_cast<int64_t>(sizeof h))
            return kBadLayout;
        captured = bytes + packed_at;
    }
    if (code) *code = reinterpret_cast<const int16_t*>(bytes + 2);
    if (text) *text = reinterpret_cast<const char*>(bytes + length_at + 2);
    if (text_length) *text_length = length;
    if (packed) *packed = captured;
    return err::ok;
}

}  // namespace mervato
