// The screen index of the depth sorter's flush: every remaining primitive filed under the cell
// of its box's lower corner in a grid whose cells suit the box's size, so that a candidate
// meets only the primitives whose boxes can overlap its own instead of all of them. It lives in the
// sorter's buffer past the room that the primitives and their next split need; without that room
// the flush scans every primitive, in the same order and with the same outcome.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "render/depth_sorter.h"

namespace mervato {

inline DepthPrimitive* depth_records(DepthSorter* s) {
    return reinterpret_cast<DepthPrimitive*>(reinterpret_cast<unsigned char*>(s) +
                                             s->records_offset);
}

inline int32_t* depth_order(DepthSorter* s) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(s) + s->order_offset);
}

// The position of a record that has been emitted.
constexpr int32_t kEmittedPosition = std::numeric_limits<int32_t>::max();

// One level of the grid: cells twice as wide and tall as the level below, holding the records
// whose boxes are too large for the level below (more than two of its cells on either axis).
struct DepthGridLevel {
    int64_t first_head;  // its cells' list heads start here in DepthIndex::heads
    int32_t columns, rows;
    double cell_w, cell_h;
    // The widest and the tallest box filed at this level: a box that overlaps another has its
    // lower corner within this reach of the other's.
    double reach_x, reach_y;
    int32_t filed;

    int32_t column_of(double x, double x0) const { return cell_of(x, x0, cell_w, columns); }
    int32_t row_of(double y, double y0) const { return cell_of(y, y0, cell_h, rows); }

    static int32_t cell_of(double v, double origin, double size, int32_t cells) {
        const double c = std::floor((v - origin) / size);
        if (!(c > 0)) return 0;
        return c < cells - 1 ? static_cast<int32_t>(c) : cells - 1;
    }
};

struct DepthIndex {
    // Levels enough for cells doubling from a small fraction of a pixel to the largest
    // coordinates a float holds.
    static constexpr int kMaxLevels = 48;

    // Position of each record in the order array (kEmittedPosition once emitted), kept by the
    // flush through every move and sort; null while there is no index. It lies past the order
    // array, in the 4 bytes of each 96 that neither a record nor its order slot uses.
    int32_t* positions = nullptr;
    // The filed records as lists, each by increasing filed depth: a cell's head starts one,
    // next[record] continues it, -1 ends it.
    int32_t* next = nullptr;
    // The depth of each record's farthest vertex when it was filed. A split only brings a
    // record's farthest vertex nearer and shrinks its box, so the record and its pieces, filed
    // beside it with its depth, stay where a query that needs them looks.
    float* filed = nullptr;
    int32_t* heads = nullptr;
    int64_t cells = 0;  // heads of all levels
    // The first record slot the index occupies; the records below it leave room for splits.
    int32_t floor = 0;
    double x0 = 0, y0 = 0;
    int32_t level_count = 0;
    DepthGridLevel levels[kMaxLevels] = {};

    bool active() const { return positions != nullptr; }
};

// Files the primitives at positions below the sorter's order length; the index stays inactive
// when the buffer lacks room for it or nothing remains.
void depth_index_build(DepthSorter* s, DepthIndex* index);

// The depth of a primitive's farthest vertex, by which each cell's list is ordered.
inline float depth_farthest(const DepthPrimitive& p) {
    return p.z[p.vertex_count - 1];
}

// Files the pieces first .. end - 1 of a split of record cut beside it; false when the room
// below the index does not hold them and one more split, or a piece reaches farther than the
// cut record was filed, and the index must be built again.
bool depth_index_file_pieces(DepthSorter* s, DepthIndex* index, int32_t cut, int32_t first,
                             int32_t end);

// Calls visit(record) for every remaining filed record whose box may overlap the box of p, p
// included, and whose farthest vertex lies below depth (a primitive whose farthest vertex does
// not cannot be drawn before p); it may call it for others too. Each cell's list runs by
// increasing filed depth, so its walk ends at the first record filed at depth or beyond.
// Emitted records met on the way leave their lists.
template <class Visit>
void depth_index_visit(DepthIndex& index, const DepthPrimitive& p, float depth, Visit&& visit) {
    for (int32_t l = 0; l < index.level_count; ++l) {
        const DepthGridLevel& level = index.levels[l];
        if (level.filed == 0) continue;
        // A box overlapping p's has its lower corner above p's lower corner less the reach and
        // below p's upper corner. The margin covers the rounding of the subtraction.
        const double mx = 1e-9 * (std::fabs(p.xmin) + level.reach_x);
        const double my = 1e-9 * (std::fabs(p.ymin) + level.reach_y);
        const int32_t c0 = level.column_of(double{p.xmin} - level.reach_x - mx, index.x0);
        const int32_t c1 = level.column_of(p.xmax, index.x0);
        const int32_t r0 = level.row_of(double{p.ymin} - level.reach_y - my, index.y0);
        const int32_t r1 = level.row_of(p.ymax, index.y0);
        for (int32_t row = r0; row <= r1; ++row) {
            int32_t* heads =
                index.heads + level.first_head + static_cast<int64_t>(row) * level.columns;
            for (int32_t column = c0; column <= c1; ++column) {
                int32_t* link = &heads[column];
                while (*link >= 0) {
                    const int32_t q = *link;
                    if (!(index.filed[q] < depth)) break;
                    if (index.positions[q] == kEmittedPosition) {
                        *link = index.next[q];
                        continue;
                    }
                    visit(q);
                    link = &index.next[q];
                }
            }
        }
    }
}

}  // namespace mervato
