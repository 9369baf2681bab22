// The element comparators of sort and unique, and the view through which they read one vector.
// Every comparator is a SortComparator for sort_indices_with_comparator (engine/sort_kernels.h):
// called with two positions i and j, it answers -1 when element i orders before element j, +1
// when after and 0 when they tie; the kernel negates the answer for a descending order and
// orders ties by position, so equal elements keep their input order both ways.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// One vector of elements as the comparators read it: element k is data[k * stride] (and
/// imag[k * stride]), stride counted in elements of the comparator's type.
struct SortKeyView {
    const void* data;  // element 0 of the vector (of the real plane for complex single data)
    const void* imag;  // element 0 of the imaginary plane of complex single data, else null
    uint8_t ascending;  // 1 ascending, 0 descending; only compare_single reads it (NaN last)
    int32_t stride;
};

/// Strings on the value stack: position i is the char array at depth i + 1 (user is the
/// EngineContext; the value on top is the caller's scratch). Code units compare as unsigned
/// 16-bit numbers; a proper prefix orders first. The answer is the inverse of that order: +1
/// when string i orders before string j, -1 when after, 0 when both are equal.
int compare_strings_desc(int i, int j, void* context);

/// Integers of each class, by value; user is a SortKeyView. Char data use compare_uint16 and
/// logical data compare_uint8.
int compare_uint8(int i, int j, void* view);
int compare_uint16(int i, int j, void* view);
int compare_uint32(int i, int j, void* view);
int compare_int8(int i, int j, void* view);
int compare_int16(int i, int j, void* view);
int compare_int32(int i, int j, void* view);
int compare_uint64(int i, int j, void* view);
int compare_int64(int i, int j, void* view);

/// Single-precision data; a complex element (imag set) by its key re * re + im * im, computed
/// in double and rounded once to single. A NaN key orders after every number in the direction
/// of the view: with u = +1 ascending and -1 descending, only key i NaN gives u, only key j NaN
/// -u, both NaN 0.
int compare_single(int i, int j, void* view);

/// The comparator of an integer class of the element size (1, 2, 4 or 8) and signedness.
SortComparator integer_comparator(int32_t element_size, bool is_unsigned);

}  // namespace mervato
