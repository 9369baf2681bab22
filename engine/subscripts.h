// Subscripts and index analysis shared by every indexing operation, the reductions along a
// dimension and the rearrangement of lists: the conversion between subscripts and storage
// positions, the split of an array along one dimension, the check and analysis of index lists,
// the walk over the positions an index list selects, and the element-offset arrays through
// which lists, cell arrays and struct arrays are indexed like int32 arrays.
//
// Storage order of every array: the second subscript varies fastest, then the first, then the
// third and further ones. Storage position 0 is dimension 1, position 1 dimension 0, position
// k >= 2 dimension k; dimensions beyond an array's own count have extent 1.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/context.h"
#include "engine/work_poll.h"

namespace mervato {

/// Most index positions of one indexing operation (and dimensions of a result).
inline constexpr int kMaxIndexPositions = 16;

/// The 0-based linear position of 0-based subscripts: nsubs 0 gives 0, nsubs 1 subs[0],
/// otherwise ((page x d0 + i0) x d1) + i1 with page = i2 + d2 x (i3 + d3 x ...).
int64_t subscripts_to_index(int ndims, const int32_t* dims, int nsubs, const int32_t* subs);

/// The inverse: ndims 1 gives subs[0] = linear; otherwise subs[1] = linear mod d1, then
/// subs[0], subs[2], ... each the remaining quotient modulo its extent (the last one too, so a
/// position past the end wraps). subs needs max(ndims, 2) entries.
void index_to_subscripts(int ndims, const int32_t* dims, int64_t linear, int32_t* subs);

/// Splits dims along *dim (negative: the first dimension longer than 1, else 0; *dim receives
/// the one chosen): out[0] outer blocks, out[1] inner stride, out[2] length along the dimension
/// (1 beyond ndims). Element t of inner offset k in block o lies at
/// o x out[2] x out[1] + k + t x out[1].
void split_dims(int ndims, const int32_t* dims, int* dim, int32_t out[3]);

/// Index values of an operation with `positions` index positions, of which the set bits of
/// colon_mask are colons: the top *count values, the first non-colon position's value deepest.
/// Converts each value that is no logical array in place to an int32 array, from the first
/// on: err::badIndexType for a value that is not numeric, err::nonIntegerIndex for a fraction,
/// err::indexOutOfRange beyond the int32 range or NaN; values converted before a failure stay
/// converted. With check_object, an object of a class written in VRK, an inline function, a
/// function reference or a function handle below the index values (designated by a Reference
/// there) makes it answer 0 at once with the values unconverted: they are arguments of a call.
int check_indices(EngineContext* ctx, int positions, uint32_t colon_mask, int* count,
                  bool check_object);

/// The 0 x 0 shape that analyze_indices and a SelectionWalk take for a target given without
/// dimensions.
inline constexpr int32_t kUndefinedDims[2] = {0, 0};

/// What analyze_indices reports. Lists and masks point into the index values on the stack and
/// stay valid until those are dropped.
struct IndexAnalysis {
    int32_t positions = 0;  // index positions after completion or cut
    int32_t values = 0;     // index values used
    int32_t ndims = 0;      // of the selection: one extent per position
    int32_t dims[kMaxIndexPositions] = {};
    int64_t total = 0;  // selected elements
    // Per position: the 1-based positions of a numeric index (sorted and unique with
    // sort_unique), or the bytes of a logical mask; both null for a colon.
    const int32_t* lists[kMaxIndexPositions] = {};
    const uint8_t* masks[kMaxIndexPositions] = {};
    int32_t lengths[kMaxIndexPositions] = {};  // entries of the list, bytes of the mask
    int32_t grown_ndims = 0;                   // with growth allowed
    int32_t grown_dims[kMaxIndexPositions] = {};
    bool growth = false;
    int32_t bad_index = -1;  // the 1-based index behind err::indexOutOfRange, -1 none
};

/// Analyses the index values on top (after check_indices) against an array of dims (null: an
/// undefined target, 0 x 0). rhs dims, when given, are those of the value being assigned and
/// size colons over an empty target. With allow_growth an index may reach past the target
/// where an assignment grows it, and the grown dims are reported. Errors:
/// err::wrongNumInd (1 < positions < ndims and the last is no colon), err::outOfRangeArg (more
/// than 16 positions), err::indexOutOfRange, err::incompSize33 (a mask of the wrong shape),
/// err::badIndexType (a value that is neither int32 nor logical). Outputs are partly written
/// on error.
int analyze_indices(EngineContext* ctx, int ndims, const int32_t* dims, int rhs_ndims,
                    const int32_t* rhs_dims, int positions, uint32_t colon_mask, bool sort_unique,
                    bool allow_growth, IndexAnalysis* out);

/// Brace indices: each of the top n values must be an integer-valued scalar (err::badListIndex
/// for one that is not numeric, the errors of get_int_scalar otherwise) and at least 1
/// (err::indexOutOfRange). out receives the 0-based values, first index first, and the n
/// values are dropped. err::badDim for n above 16. Nothing changes on error.
int scalar_indices(EngineContext* ctx, int32_t* out, int n);

/// Pushes an int32 array shaped like the list, structure, cell or struct array at the depth
/// whose entries are the unit offsets of its elements (of each element's group of fields for a
/// struct array), from the value's first data unit or, with absolute, from the DataStack base.
/// A list counts as 1 x count (0 x 0 when empty), a structure as 1 x 1. err::wrongType for
/// every other value.
int list_element_offsets(EngineContext* ctx, int depth, bool absolute);

/// Pushes a List value made of the elements that the int32 offset array at offsets_depth names.
/// With a source depth the offsets count from that value's first data unit and its field count
/// replaces fields; with -1 they count from the DataStack base and fields gives the grouping:
/// below 0 single elements (a cell array), else that many fields per element (a structure when
/// one element results, a struct array otherwise). No offset or no field gives an empty list,
/// or an empty structure when fields is not negative.
int build_list_value(EngineContext* ctx, int source_depth, int offsets_depth, int32_t fields);

// ---------------------------------------------------------------------------------------------
// Walking a selection.

/// Visits the positions that an analysed index list selects from an array of dims, in the
/// storage order of the selection (the order in which a result receives them), giving each
/// one's linear position in the array. Also walks a whole array of one shape over the strides
/// of another (from_dims), as growth copies old elements into a larger array.
class SelectionWalk {
  public:
    /// The walk over the selection of `a` from an array of dims (null: 0 x 0).
    SelectionWalk(const IndexAnalysis& a, int ndims, const int32_t* dims);
    /// The walk over every element of an array of dims (from), positioned in an array of
    /// to_dims, which is at least as large in every dimension.
    static SelectionWalk over_array(int from_ndims, const int32_t* from_dims, int to_ndims,
                                    const int32_t* to_dims);

    /// Linear position of the current element.
    int64_t position() const { return position_; }
    /// Moves to the next element (after the last one the walk starts again).
    void advance();
    /// How many elements from the current one lie at consecutive positions: the rest of the
    /// fastest axis when it is walked whole with stride 1, else 1.
    int64_t run() const {
        const Axis& x = axes_[order_[0]];
        return x.list || x.mask || x.stride != 1 ? 1 : x.count - x.counter;
    }
    /// Moves past n elements, 1 <= n <= run().
    void advance_run(int64_t n) {
        if (n > 1) {
            Axis& x = axes_[order_[0]];
            x.counter += static_cast<int32_t>(n - 1);
            x.at += static_cast<int32_t>(n - 1);
            position_ += n - 1;
        }
        advance();
    }

  private:
    SelectionWalk() = default;
    struct Axis {
        const int32_t* list = nullptr;  // 1-based
        const uint8_t* mask = nullptr;
        int32_t count = 0;   // selected along the axis
        int32_t length = 0;  // mask bytes
        int64_t stride = 0;
        int32_t counter = 0;
        int32_t at = 0;  // current 0-based index along the axis
    };
    int32_t first_of(const Axis& axis) const;
    void position_axes();

    Axis axes_[kMaxIndexPositions];
    int32_t order_[kMaxIndexPositions] = {};  // axes in storage order, fastest first
    int32_t naxes_ = 0;
    int64_t position_ = 0;
};

/// Calls copy(j, position, n) over the first total elements of a walk in runs of consecutive
/// positions: elements j to j + n - 1 lie at positions position to position + n - 1, so that a
/// selection of whole rows or of everything moves as blocks. With a poll the break is asked
/// between blocks of kWorkBetweenPolls elements: true when one stopped the walk.
template <typename Copy>
bool walk_in_runs(SelectionWalk& walk, int64_t total, WorkPoll* poll, Copy copy) {
    int64_t until_poll = kWorkBetweenPolls;
    for (int64_t j = 0; j < total;) {
        const int64_t n = std::min({walk.run(), total - j, until_poll});
        copy(j, walk.position(), n);
        walk.advance_run(n);
        j += n;
        until_poll -= n;
        if (until_poll == 0) {
            if (poll != nullptr && j < total && poll->add(kWorkBetweenPolls)) return true;
            until_poll = kWorkBetweenPolls;
        }
    }
    return false;
}

}  // namespace mervato
