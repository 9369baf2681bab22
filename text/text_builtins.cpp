// The built-ins over the encoders and digests. Each reads its one argument first as a string
// (one byte per character: get_string narrows it in place), then as an integer or logical array
// (every byte of every element, in storage order), and the digests last as a descriptor. The
// results are built in the free DataStack; a failure pushes nothing.
#include <cstdint>

#include "engine/engine.h"
#include "text/text.h"

namespace mervato {

namespace {

// The argument's bytes: err::wrongType when it is neither a string nor an integer array.
int argument_bytes(EngineContext* ctx, const uint8_t** bytes, int32_t* length) {
    char* text = nullptr;
    int n = 0;
    int e = get_string(ctx, 0, &text, &n);
    if (e == err::ok) {
        *bytes = reinterpret_cast<const uint8_t*>(text);
        *length = n;
        return err::ok;
    }
    if (e != err::wrongType) return e;
    // The read of get_int_array, without its dimension list (any number of dimensions).
    const ArrayView v = view_array(ctx, 0);
    if (v.family != ArrayFamily::integer) return err::wrongType;
    *bytes = static_cast<const uint8_t*>(v.elements);
    *length = v.numel * v.element_size;
    return err::ok;
}

// A digest over one of the two kernels.
template <typename Context>
struct DigestKind;

template <>
struct DigestKind<Md5Context> {
    static constexpr int kChars = kMd5HexChars;
    static Md5Context start() { return md5_start(); }
    static void update(Md5Context* c, const uint8_t* b, size_t n) { update_md5(c, b, n); }
    static void finish(Md5Context* c, char* out) {
        finish_md5(c);
        format_md5_hex(c, out);
    }
};

template <>
struct DigestKind<Sha1Context> {
    static constexpr int kChars = kSha1HexChars;
    static Sha1Context start() { return sha1_start(); }
    static void update(Sha1Context* c, const uint8_t* b, size_t n) { update_sha1(c, b, n); }
    static void finish(Sha1Context* c, char* out) {
        finish_sha1(c);
        format_sha1_hex(c, out);
    }
};

// Reads the open file to its end into the free DataStack, a block at a time. A read that
// answers 502 or delivers nothing without end of file is a read error: the descriptor is
// popped already, so the call cannot be run again, and the loop must not spin.
template <typename Context>
int digest_descriptor(EngineContext* ctx, int32_t fd, Context* c) {
    if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    (void)stream_iocontrol(ctx, fd, IoControlRequest::before_raw_read, 0, nullptr, nullptr);
    int32_t room = 0;
    void* buffer = nullptr;
    get_free_space(ctx, &room, &buffer);
    if (room < 8) return err::stackOverflow;
    for (;;) {
        int count = 0;
        const int e = stream_read(ctx, fd, static_cast<char*>(buffer), room, false, &count);
        if (count > 0) DigestKind<Context>::update(c, static_cast<const uint8_t*>(buffer), count);
        if (e == err::eof) return err::ok;
        if (e == err::blocked || (e == err::ok && count <= 0)) return err::ioErr;
        if (e != err::ok) return e;
        if (poll_abort(ctx)) return err::halted;
    }
}

template <typename Context>
int digest_builtin(EngineContext* ctx) {
    Context c = DigestKind<Context>::start();
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    int e = argument_bytes(ctx, &bytes, &length);
    if (e == err::ok) {
        DigestKind<Context>::update(&c, bytes, static_cast<size_t>(length));
        drop_below(ctx, 0, 1);
    } else if (e == err::wrongType) {
        int32_t fd = 0;
        e = pop_int_scalar(ctx, false, &fd);
        if (e == err::wrongType) return err::wrongType46;
        if (e != err::ok) return e;
        if ((e = digest_descriptor(ctx, fd, &c))) return e;
    } else {
        return e;
    }
    char hex[kSha1HexChars];
    DigestKind<Context>::finish(&c, hex);
    return push_string(ctx, DigestKind<Context>::kChars, hex);
}

}  // namespace

int base64_builtin(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* user) {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (int e = argument_bytes(ctx, &bytes, &length))
        return e == err::wrongType ? err::wrongType46 : e;
    int capacity = -1;
    void* data = nullptr;
    if (int e = begin_string(ctx, &capacity, &data)) return e;
    int32_t written = 0;
    const bool done =
        reinterpret_cast<intptr_t>(user) == kBase64Encode
            ? base64_encode(bytes, length, static_cast<char*>(data), capacity, &written)
            : base64_decode(reinterpret_cast<const char*>(bytes), length,
                            static_cast<uint8_t*>(data), capacity, &written);
    if (!done) {
        drop_below(ctx, 0, 1);
        return err::dataOverflow;
    }
    end_string_from_bytes(ctx, written);
    drop_below(ctx, 1, 1);
    return err::ok;
}

int md5_builtin(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    return digest_builtin<Md5Context>(ctx);
}

int sha1_builtin(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    return digest_builtin<Sha1Context>(ctx);
}

}  // namespace mervato
