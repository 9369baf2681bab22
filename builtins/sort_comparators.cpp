// The sort comparators over a SortKeyView and over strings on the value stack.
#include "builtins/sort_comparators.h"

#include <cmath>

namespace mervato {

namespace {

// Both positions are widened to 64 bits before the multiplication, so a large position times the
// stride cannot overflow int. The answer comes from two < tests rather than a subtraction, which
// could wrap for the unsigned and 64-bit types.
template <typename T>
int compare_elements(int i, int j, void* user) {
    const auto* v = static_cast<const SortKeyView*>(user);
    const auto* data = static_cast<const T*>(v->data);
    const T a = data[static_cast<int64_t>(i) * v->stride];
    const T b = data[static_cast<int64_t>(j) * v->stride];
    return a < b ? -1 : (b < a ? 1 : 0);
}

float single_key(const SortKeyView* v, int k) {
    const int64_t at = static_cast<int64_t>(k) * v->stride;
    const float re = static_cast<const float*>(v->data)[at];
    // A real key keeps its sign; a complex one becomes its squared modulus, so 3 + 4i gives the
    // key 25. If either part is NaN the key is NaN too, and compare_single then treats the whole
    // element as NaN.
    if (!v->imag) return re;
    const float im = static_cast<const float*>(v->imag)[at];
    return static_cast<float>(static_cast<double>(re) * re + static_cast<double>(im) * im);
}

// The code units of the char array at the depth, or none for any other value.
bool string_units(EngineContext* ctx, int depth, const uint16_t** units, int64_t* length) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_binary(*d, BinaryTag::char_array)) return false;
    const ArrayHeader* h = value_array_header(ctx, depth);
    if (!h) return false;
    *units = reinterpret_cast<const uint16_t*>(array_elements(h));
    *length = array_numel(h);
    return true;
}

}  // namespace

int compare_strings_desc(int i, int j, void* context) {
    auto* ctx = static_cast<EngineContext*>(context);
    const uint16_t *a = nullptr, *b = nullptr;
    int64_t na = 0, nb = 0;
    // If either value is not a char array the pair counts as a tie.
    if (!string_units(ctx, i + 1, &a, &na) || !string_units(ctx, j + 1, &b, &nb)) return 0;
    const int64_t n = na < nb ? na : nb;
    for (int64_t k = 0; k < n; ++k)
        if (a[k] != b[k]) return a[k] < b[k] ? 1 : -1;
    // The common part is equal here, so length decides: "ab" against "abc" has na = 2 and nb = 3
    // and gives 1.
    return na == nb ? 0 : (na > nb ? -1 : 1);
}

int compare_uint8(int i, int j, void* view) {
    return compare_elements<uint8_t>(i, j, view);
}
int compare_uint16(int i, int j, void* view) {
    return compare_elements<uint16_t>(i, j, view);
}
int compare_uint32(int i, int j, void* view) {
    return compare_elements<uint32_t>(i, j, view);
}
int compare_int8(int i, int j, void* view) {
    return compare_elements<int8_t>(i, j, view);
}
int compare_int16(int i, int j, void* view) {
    return compare_elements<int16_t>(i, j, view);
}
int compare_int32(int i, int j, void* view) {
    return compare_elements<int32_t>(i, j, view);
}
int compare_uint64(int i, int j, void* view) {
    return compare_elements<uint64_t>(i, j, view);
}
int compare_int64(int i, int j, void* view) {
    return compare_elements<int64_t>(i, j, view);
}

int compare_single(int i, int j, void* view) {
    const auto* v = static_cast<const SortKeyView*>(view);
    const float a = single_key(v, i), b = single_key(v, j);
    const bool nan_a = std::isnan(a), nan_b = std::isnan(b);
    if (!nan_a && !nan_b) return a < b ? -1 : (b < a ? 1 : 0);
    // The kernel negates the answer for a descending order, so u is negated beforehand to cancel
    // that. With i NaN and j = 5 in a descending sort this returns -1, which the kernel turns into
    // +1, and the NaN still goes last.
    const int u = v->ascending ? 1 : -1;
    if (nan_a && nan_b) return 0;
    return nan_a ? u : -u;
}

SortComparator integer_comparator(int32_t element_size, bool is_unsigned) {
    switch (element_size) {
        case 1:
            return is_unsigned ? compare_uint8 : compare_int8;
        case 2:
            return is_unsigned ? compare_uint16 : compare_int16;
        case 4:
            return is_unsigned ? compare_uint32 : compare_int32;
        // Size 8 lands here, as does any size other than 1, 2 and 4.
        default:
            return is_unsigned ? compare_uint64 : compare_int64;
    }
}

}  // namespace mervato
