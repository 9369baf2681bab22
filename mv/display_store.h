// The display store: one keyed heap of doubles holding the display list of every instance, and
// the display element header that every list entry starts with. The store only moves doubles
// inside its own area, so it works over any region of R doubles its caller hands it:
// [header double][capacity = R - 4 doubles of runs][3 spare doubles].
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervato {

// Header of the store; the area p follows it. Laid out as the engine image stores it.
struct DisplayStore {
    int32_t capacity;   // doubles in the area
    uint8_t compacted;  // 1 after a compaction until a block is freed or truncated
    uint8_t unused[3];
};
static_assert(sizeof(DisplayStore) == 8);
static_assert(offsetof(DisplayStore, compacted) == 4);

// The area: a gapless sequence of runs. A block is [L, key, L - 2 data doubles] with L > 0, a free
// run starts with -L; lengths and keys are doubles holding exact integers.
inline double* display_store_area(DisplayStore* store) {
    return reinterpret_cast<double*>(store + 1);
}
inline const double* display_store_area(const DisplayStore* store) {
    return reinterpret_cast<const double*>(store + 1);
}

// Header of a display element: kind, object id, curve number and the count of doubles after
// these four; drawn elements carry their style in slots 4 to 11 (or its line part in 4 to 7).
// Kinds 3 and 7 are not written.
enum DisplayElementKind : int32_t {
    kElementCurve2D = 1,
    kElementFrequencyCurve = 2,
    kElementArea = 4,
    kElementLine = 5,
    kElementCircles = 6,
    kElementBars = 8,
    kElementRootLocus = 9,
    kElementImage8 = 10,
    kElementImage16 = 11,
    kElementPseudoColour = 12,
    kElementColourMap = 13,
    kElementActiveRegion = 14,
    kElementCurve3D = 15,
    kElementPlane3D = 16,
    kElementPolygons = 17,
    kElementMaterial = 18,
    kElementLights = 19,
    kElementSensor3D = 20,
    kElementFirstTransferFunctionModel = 21,  // 21 to 28: frequency responses
    kElementFirstStateSpaceModel = 29,        // 29 to 34: frequency responses
    kElementFirstTimeResponseModel = 35,      // 35 to 42
    kElementInitialModel = 43,
    kElementDiscreteInitialModel = 44,
    kElementRealPolynomial = 45,
    kElementComplexPolynomial = 46,
    kElementRootLocusModel = 47,
    kElementGainMap = 48,
    kElementZGrid = 49,
    kElementSGrid = 50,
    kElementHGrid = 51,
    kElementNGrid = 52,
    kElementFirstGridValue = 53,  // 53 to 56
    kElementTextLine = 57,
    kElementText2D = 58,
    kElementMath2D = 59,
    kElementText3D = 60,
    kElementMath3D = 61,
    kElementLegend = 62,
    kElementTicks = 63,
    kElementSecondYAxis = 64,
    kElementSlider = 65,
    kElementSliderVariant = 66,
    kElementButton = 67,
    kElementCheckBox = 68,
    kElementRadioButton = 69,
    kElementPopupMenu = 70,
    kElementTextField = 71,
    kElementTabStops = 72,
    kElementControlLayout = 73,
    kElementFont = 74,
    kElementEndOfFont = 75,
    kElementSubplotMarker = 76,
};
inline constexpr int kElementHeaderDoubles = 4;

void display_store_init(DisplayStore* store, int32_t region_doubles);
int display_store_resize(DisplayStore* store, int32_t region_doubles);
int display_store_move(DisplayStore* source, DisplayStore* destination, int32_t region_doubles);
// Compacts the store and moves its header and blocks to destination (below or above the
// source), where the store then covers region_doubles with one free run after its blocks;
// 10000, the store compacted where it was, when its blocks do not leave that free run.
int display_store_relocate(DisplayStore* source, DisplayStore* destination,
                           int32_t region_doubles);
double* display_store_compact(DisplayStore* store);
void display_store_largest_free(DisplayStore* store, double** data, int32_t* usable,
                                bool may_compact, int32_t* free_total);
void display_store_commit(DisplayStore* store, int32_t key, double* data, int32_t n);
bool display_store_find(DisplayStore* store, int32_t key, double** data, int32_t* n);
void display_store_free(DisplayStore* store, int32_t key);
void display_store_truncate(DisplayStore* store, int32_t key, int32_t n);
int display_store_open(DisplayStore* store, int32_t key, double** data, int32_t* length,
                       int32_t* capacity);
void display_store_free_space(DisplayStore* store, double** data, int32_t* bytes);

// Validates a store read from outside (an engine image) before anything walks it: runs of
// nonzero integer length tiling the capacity, blocks of at least two doubles inside the region
// of region_doubles, integer keys, no key twice.
bool display_store_is_consistent(const DisplayStore* store, int32_t region_doubles);

// The index of the element after the one at e, or -1 when the element's header or its count
// does not fit the list of the given length.
int32_t display_element_next(const double* list, int32_t length, int32_t e);

// Appends [76, -1, -1, 1, s] when five doubles remain below capacity; false otherwise.
bool display_append_subplot_marker(double* list, int32_t capacity, int32_t* length, int32_t s);

}  // namespace mervato
