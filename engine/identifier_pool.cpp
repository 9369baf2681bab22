// The IdentifierPool: length-prefixed names at the high end of the CodeArea, growing down
// towards the code words. A SymbolId is the position of a name's length byte relative to that
// high end, so it survives every move of the CodeArea; the newest name lies lowest.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

constexpr int kPoolLimit = 0x7fff;
constexpr int kMaxNameLength = 255;  // one length byte

}  // namespace

SymbolId name_pool_find(const EngineContext* ctx, const char* name, int length) {
    const uint8_t* top = code_high_end(ctx);
    const int size = pool_bytes(ctx);
    for (int pos = -size; pos < 0;) {
        const int n = top[pos];
        if (n == length && std::memcmp(top + pos + 1, name, static_cast<size_t>(n)) == 0) {
            return pos;
        }
        pos += n + 1;
    }
    return 0;
}

int name_pool_intern(EngineContext* ctx, const char* name, int length, int max_length,
                     SymbolId* out) {
    if (length <= 0) return err::nullName;
    if (length > max_length || length > kMaxNameLength) return err::nameTooLong;
    if (SymbolId id = name_pool_find(ctx, name, length); id != 0) {
        if (out) *out = id;
        return 0;
    }
    const int size = pool_bytes(ctx);
    if (size + length + 2 > kPoolLimit) return err::symbTableTooLarge;
    const int64_t free_bytes = 2 * (static_cast<int64_t>(ctx->code_size) - ctx->code_used) - size;
    if (free_bytes < length + 1) return err::codeOverflow;

    const int pos = -size - length - 1;
    uint8_t* top = code_high_end(ctx);
    top[pos] = static_cast<uint8_t>(length);
    std::memcpy(top + pos + 1, name, static_cast<size_t>(length));
    ctx->pool_fill = pos;
    if (out) *out = pos;
    return 0;
}

int name_pool_get(const EngineContext* ctx, SymbolId id, const char** out_name, int* out_length) {
    if (id == 0) return err::invalidKey;
    const uint8_t* entry = code_high_end(ctx) + id;
    if (out_name) *out_name = reinterpret_cast<const char*>(entry + 1);
    if (out_length) *out_length = entry[0];
    return 0;
}

SymbolId name_pool_entry(const EngineContext* ctx, int n) {
    if (n < 0) return 0;
    const uint8_t* top = code_high_end(ctx);
    int pos = ctx->pool_fill;
    for (; pos < 0 && n > 0; --n)
        pos += top[pos] + 1;
    return pos < 0 ? pos : 0;
}

}  // namespace mervato
