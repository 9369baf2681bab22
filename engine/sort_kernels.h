// In-place Shell sorts over memory the caller owns, shared by sort, unique, orderfields, the
// linear algebra and the plots. All use the gaps 1, 4, 13, 40, ... below n, largest first, and
// the same gapped insertion; none allocates, recurses or fails. A kernel given a break poll
// stops, its data partly ordered, once the poll breaks.
#pragma once

#include <cstdint>

namespace mervato {

class WorkPoll;

/// Compares element i with element j of the collection that user describes: negative when i
/// orders before j, positive when after, 0 when they are equal.
using SortComparator = int (*)(int i, int j, void* user);

// Element k of a strided vector lies at data[k * stride]. The real kernels take any nonzero
// stride, also a negative one with the pointers on the vector's element 0 at the high end;
// shell_sort_complex and the carried vectors of shell_sort_keys_with_values need a positive one.
// NaN elements end after every number in both directions.

/// Sorts n doubles; equal values are indistinguishable.
void shell_sort_real(double* data, int n, int stride, bool descending,
                     WorkPoll* poll = nullptr);

/// Sorts the keys carrying `second` (same stride), which also orders equal keys, smaller first
/// in both directions; two NaN keys count as equal. With second = 1, 2, ..., n the sort is
/// stable.
void shell_sort_real_with_tiebreak(double* keys, double* second, int n, int stride,
                                   bool descending, WorkPoll* poll = nullptr);

/// Ascending sort carrying an int32 vector of the same stride; equal keys are not ordered.
/// Run from the last element with stride -1 it leaves the vectors in decreasing order.
void shell_sort_real_with_index(double* data, int32_t* index, int n, int stride);

/// Sorts complex numbers given as two planes by (|z|^2, |Re z|, Im z), carrying the double
/// vector index (or nothing when it is null); an element with a NaN part goes after every
/// number in both directions. Equal keys are not ordered.
void shell_sort_complex(double* re, double* im, double* index, int n, int stride, bool descending,
                        WorkPoll* poll = nullptr);

/// Sorts n contiguous keys carrying first and second, and tiebreak when it is not null, all
/// three at the given stride. When tiebreak is given, equal keys (two NaN included) are ordered
/// by it, smaller first in both directions.
void shell_sort_keys_with_values(double* keys, double* first, double* second, double* tiebreak,
                                 int n, int stride, bool descending, WorkPoll* poll = nullptr);

/// Ascending sort of n contiguous int32 values; a break seen by the poll ends it with the
/// values in some order.
void shell_sort_int(int32_t* data, int n, WorkPoll* poll = nullptr);

/// Ascending sort of n contiguous int32 keys carrying values; equal keys are not ordered.
void shell_sort_int_pairs(int32_t* keys, int32_t* values, int n);

/// Fills index with 0 ... n-1 and orders it by comparator(inserted position, placed position,
/// user), whose answer is negated when descending; equal positions keep their order (smaller
/// position first), so the result is stable in both directions.
void sort_indices_with_comparator(int n, SortComparator comparator, int32_t* index, void* user,
                                  bool descending, WorkPoll* poll = nullptr);

}  // namespace mervato
