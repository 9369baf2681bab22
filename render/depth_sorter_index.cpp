// Building the screen index of the depth sorter's flush. The finest grid has cells about the
// size of an average box, so that an ordinary scene (a surface, curves) files a handful of
// primitives per cell; each coarser level doubles the cells and takes the boxes too large for
// the level below, up to one cell over the whole scene. A query then reads a few cells at every
// level, whatever the mix of sizes.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/checks.h"
#include "render/depth_sorter_index.h"

namespace mervato {

namespace {

// A box more than this many cells wide or tall on a level goes to the next.
constexpr double kCellsPerBox = 2;

// Lays out the levels from cells of w x h over a scene of span_x x span_y; false when they need
// more than max_cells cells or more levels than the index holds.
bool lay_out_levels(DepthIndex* index, double w, double h, double span_x, double span_y,
                    int64_t max_cells) {
    int64_t heads = 0;
    int32_t l = 0;
    for (;; ++l) {
        if (l == DepthIndex::kMaxLevels) return false;
        DepthGridLevel& level = index->levels[l];
        const int64_t columns = static_cast<int64_t>(std::floor(span_x / w)) + 1;
        const int64_t rows = static_cast<int64_t>(std::floor(span_y / h)) + 1;
        if (columns * rows > max_cells - heads) return false;
        level = {heads, static_cast<int32_t>(columns), static_cast<int32_t>(rows), w, h, 0, 0, 0};
        heads += columns * rows;
        // The level whose cells hold the whole scene takes every box left.
        if (w >= span_x && h >= span_y) break;
        w *= 2;
        h *= 2;
    }
    index->level_count = l + 1;
    return true;
}

// Merge sort of the list that starts at head by increasing filed depth, equal depths keeping
// their order; the new head.
int32_t sort_list(const float* filed, int32_t* next, int32_t head) {
    if (head < 0 || next[head] < 0) return head;
    int32_t slow = head, fast = next[head];
    while (fast >= 0 && next[fast] >= 0) {
        slow = next[slow];
        fast = next[next[fast]];
    }
    int32_t second = next[slow];
    next[slow] = -1;
    int32_t first = sort_list(filed, next, head);
    second = sort_list(filed, next, second);
    int32_t merged = -1;
    int32_t* tail = &merged;
    while (first >= 0 && second >= 0) {
        int32_t& from = filed[second] < filed[first] ? second : first;
        *tail = from;
        tail = &next[from];
        from = next[from];
    }
    *tail = first >= 0 ? first : second;
    return merged;
}

}  // namespace

void depth_index_build(DepthSorter* s, DepthIndex* index) {
    *index = DepthIndex{};
    const int32_t remaining = s->order_length;
    if (remaining <= 0) return;
    // A split writes at most the two records after the last (and uses the first of them to
    // exchange two records), so the index starts two slots further, and further still by room
    // for the pieces of more splits, which are filed without building the index again: an
    // eighth of the records, or an eighth of the free slots where they are fewer.
    const int64_t free_slots = int64_t{s->capacity} - s->count - 2;
    if (free_slots <= 0) return;
    const int64_t floor =
        int64_t{s->count} + 2 + std::min<int64_t>(free_slots / 8, int64_t{s->count} / 8 + 8);
    const int64_t words =
        (int64_t{s->capacity} - floor) * static_cast<int64_t>(sizeof(DepthPrimitive)) / 4;
    const int64_t max_cells = words - 2 * floor;
    if (max_cells < 1) return;

    DepthPrimitive* records = depth_records(s);
    const int32_t* order = depth_order(s);
    double x0 = records[order[0]].xmin, x1 = records[order[0]].xmax;
    double y0 = records[order[0]].ymin, y1 = records[order[0]].ymax;
    double widths = 0, heights = 0;
    for (int32_t i = 0; i < remaining; ++i) {
        const DepthPrimitive& p = records[order[i]];
        x0 = std::min(x0, double{p.xmin});
        x1 = std::max(x1, double{p.xmax});
        y0 = std::min(y0, double{p.ymin});
        y1 = std::max(y1, double{p.ymax});
        widths += double{p.xmax} - p.xmin;
        heights += double{p.ymax} - p.ymin;
    }
    // The finest cells are the mean box, but no more of them than about twice the primitives.
    const double span_x = x1 - x0, span_y = y1 - y0;
    const double target = static_cast<double>(std::min<int64_t>(max_cells, 2 * int64_t{remaining}));
    double cell_w = std::max(widths / remaining, span_x / std::sqrt(target));
    double cell_h = std::max(heights / remaining, span_y / std::sqrt(target));
    if (!(cell_w > 0)) cell_w = span_x > 0 ? span_x : 1;
    if (!(cell_h > 0)) cell_h = span_y > 0 ? span_y : 1;
    while (!lay_out_levels(index, cell_w, cell_h, span_x, span_y, max_cells)) {
        cell_w *= 2;
        cell_h *= 2;
    }

    index->positions = depth_order(s) + s->capacity;
    index->next = reinterpret_cast<int32_t*>(records + floor);
    index->filed = reinterpret_cast<float*>(index->next + floor);
    index->heads = reinterpret_cast<int32_t*>(index->filed + floor);
    index->floor = static_cast<int32_t>(floor);
    index->x0 = x0;
    index->y0 = y0;
    const DepthGridLevel& top = index->levels[index->level_count - 1];
    index->cells = top.first_head + int64_t{top.columns} * top.rows;
    MV_CHECK(reinterpret_cast<unsigned char*>(index->heads + index->cells) <=
                 reinterpret_cast<unsigned char*>(records + s->capacity),
             "the index's lists and heads fit the free record slots");
    std::fill(index->heads, index->heads + index->cells, -1);
    for (int32_t i = 0; i < s->count; ++i)
        index->positions[i] = kEmittedPosition;
    for (int32_t i = remaining - 1; i >= 0; --i) {
        const int32_t record = order[i];
        const DepthPrimitive& p = records[record];
        index->positions[record] = i;
        const double w = double{p.xmax} - p.xmin, h = double{p.ymax} - p.ymin;
        int32_t l = 0;
        while (l + 1 < index->level_count && (w > kCellsPerBox * index->levels[l].cell_w ||
                                              h > kCellsPerBox * index->levels[l].cell_h))
            ++l;
        DepthGridLevel& level = index->levels[l];
        level.reach_x = std::max(level.reach_x, w);
        level.reach_y = std::max(level.reach_y, h);
        ++level.filed;
        int32_t& head =
            index->heads[level.first_head + int64_t{level.row_of(p.ymin, y0)} * level.columns +
                         level.column_of(p.xmin, x0)];
        index->next[record] = head;
        index->filed[record] = depth_farthest(p);
        head = record;
    }
    for (int64_t cell = 0; cell < index->cells; ++cell)
        index->heads[cell] = sort_list(index->filed, index->next, index->heads[cell]);
}

bool depth_index_file_pieces(DepthSorter* s, DepthIndex* index, int32_t cut, int32_t first,
                             int32_t end) {
    if (end + 2 > index->floor) return false;
    // A cut point rounded past the end of its edge would lie beyond the filed depth.
    const DepthPrimitive* records = depth_records(s);
    if (depth_farthest(records[cut]) < index->filed[cut]) return false;
    for (int32_t record = first; record < end; ++record) {
        if (depth_farthest(records[record]) < index->filed[cut]) return false;
    }
    for (int32_t record = first; record < end; ++record) {
        index->next[record] = index->next[cut];
        index->next[cut] = record;
        index->filed[record] = index->filed[cut];
    }
    return true;
}

}  // namespace mervato
