// Colour values and the readers of one property of a property struct. A reader pushes a copy of
// the field, reads and pops it, so that it leaves the stack as it found it whether it succeeds
// or not; absence is err::undefField, which the callers treat as "not given".
#include <cmath>

#include "engine/typed_arrays.h"
#include "plot/style.h"

namespace mervato {

namespace {

// Room for the text of a colour name: the longest name has 9 characters, so a text that does
// not fit is no name.
constexpr int kColourNameRoom = 16;

// The low byte of the truncation of v x 255.9, exact for every finite v (fmod is exact); NaN
// and infinities give 0.
uint32_t component(double v) {
    const double x = std::trunc(v * 255.9);
    if (!std::isfinite(x)) return 0;
    double r = std::fmod(x, 256.0);
    if (r < 0) r += 256.0;
    return static_cast<uint32_t>(r);
}

// Packs 1 (grey), 3 (RGB) or 4 (RGBA) components read by `at`; 21 for another count.
template <typename At>
int pack_components(int32_t numel, At at, uint32_t* colour) {
    if (numel != 1 && numel != 3 && numel != 4) return err::badSize;
    const uint32_t r = at(0);
    const uint32_t g = numel == 1 ? r : at(1);
    const uint32_t b = numel == 1 ? r : at(2);
    const uint32_t a = numel == 4 ? at(3) : 0xFFu;
    *colour = r | g << 8 | b << 16 | a << 24;
    return err::ok;
}

int colour_name(EngineContext* ctx, uint32_t* colour, bool* given) {
    char name[kColourNameRoom];
    int length = 0;
    const int e = get_string_into(ctx, 0, name, sizeof name, &length);
    if (e != 0 && e != err::objTooLarge) return e;
    if (e == 0 && length == 0) {
        drop_below(ctx, 0, 1);
        *given = false;
        return err::ok;
    }
    for (const ColorName* row = ColorNameTable; e == 0 && row->name; ++row) {
        if (str_equal(name, length, row->name, str_len(row->name), true)) {
            drop_below(ctx, 0, 1);
            *colour = row->colour;
            *given = true;
            return err::ok;
        }
    }
    return raise_error_by_identifier(ctx, "mv:colorname", -1, "Unknown color name", -1);
}

// Pushes the field of element n, then runs read on the top value; the copy is dropped when the
// read failed without popping it.
template <typename Read>
int read_field(EngineContext* ctx, int depth, int n, const char* name, Read read) {
    if (int e = get_struct_array_field(ctx, depth, n, name, -1)) return e;
    const int32_t top = ctx->descriptor_top;
    const int e = read();
    if (e != 0 && ctx->descriptor_top == top) drop_below(ctx, 0, 1);
    return e;
}

}  // namespace

int parse_color_value(EngineContext* ctx, uint32_t* colour, bool* given) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (is_string(ctx, 0)) return colour_name(ctx, colour, given);

    int32_t numel = 0;
    int e = err::wrongType;
    if (is_plain_double(d) || is_nd_double_array(d, value_array_header(ctx, 0))) {
        double* re = nullptr;
        if (int r = get_double_array(ctx, 0, nullptr, nullptr, &numel, &re, nullptr)) return r;
        e = pack_components(numel, [re](int k) { return component(re[k]); }, colour);
    } else if (is_single_array(d, value_array_header(ctx, 0))) {
        float* re = nullptr;
        if (int r = get_single_array(ctx, 0, nullptr, nullptr, &numel, &re, nullptr)) return r;
        e = pack_components(numel, [re](int k) { return component(re[k]); }, colour);
    } else if (is_binary(d, BinaryTag::numeric_array) && is_int_array(value_array_header(ctx, 0))) {
        int32_t size = 0;
        uint8_t is_unsigned = 0;
        void* data = nullptr;
        if (int r = get_int_array(ctx, 0, nullptr, nullptr, &numel, &size, &is_unsigned, &data))
            return r;
        if (!is_unsigned || (size != 1 && size != 2)) return err::wrongType;
        const auto* bytes = static_cast<const uint8_t*>(data);
        const auto* words = static_cast<const uint16_t*>(data);
        if (size == 1)
            e = pack_components(numel, [bytes](int k) { return uint32_t{bytes[k]}; }, colour);
        else
            e = pack_components(numel, [words](int k) { return uint32_t{words[k]} >> 8; }, colour);
    } else {
        return err::wrongType;
    }
    if (numel == 0) {
        drop_below(ctx, 0, 1);
        *given = false;
        return err::ok;
    }
    if (e) return e;
    drop_below(ctx, 0, 1);
    *given = true;
    return err::ok;
}

int get_enum_property(EngineContext* ctx, int depth, int n, const char* name,
                      const StyleName* table, char* value) {
    return read_field(ctx, depth, n, name, [&] {
        int32_t numel = 0;
        if (!is_string(ctx, 0)) {
            // Only an empty array stands for the empty name.
            if (get_dims(ctx, 0, nullptr, nullptr, &numel) != 0 || numel != 0)
                return static_cast<int>(err::unknownOpt);
            drop_below(ctx, 0, 1);
            *value = table[0].character;
            return static_cast<int>(err::ok);
        }
        char text[4];
        int length = 0;
        if (get_string_into(ctx, 0, text, sizeof text, &length) != 0)
            return static_cast<int>(err::unknownOpt);
        for (const StyleName* row = table; row->name; ++row) {
            if (str_equal(text, length, row->name, str_len(row->name), false)) {
                drop_below(ctx, 0, 1);
                *value = row->character;
                return static_cast<int>(err::ok);
            }
        }
        return static_cast<int>(err::unknownOpt);
    });
}

int get_bool_property(EngineContext* ctx, int depth, int n, const char* name, bool* value) {
    return read_field(ctx, depth, n, name, [&] {
        uint8_t b = 0;
        const int e = pop_bool(ctx, &b);
        if (e == 0) *value = b != 0;
        return e;
    });
}

int get_real_property(EngineContext* ctx, int depth, int n, const char* name, double* value) {
    return read_field(ctx, depth, n, name, [&] {
        const int e = pop_real_default(ctx, 0.0, value);
        return e == err::badSize ? static_cast<int>(err::unknownOpt) : e;
    });
}

int get_color_property(EngineContext* ctx, int depth, int n, const char* name, uint32_t* colour,
                       bool* given) {
    return read_field(ctx, depth, n, name, [&] { return parse_color_value(ctx, colour, given); });
}

}  // namespace mervato
