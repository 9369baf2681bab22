// Hit testing of a subplot's display-list run under the pointer, the event updates of a drag,
// the cursor query, numeric text fields and the figure predicates the host's menus use.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;
struct Subplot;
struct FigureEvent;
struct GraphicsDriver;

/// Fills *ev with what lies under the pixel (px, py) of subplot `subplot_index` of the instance:
/// the pointer in data units (when the scale is set) and the hit object, by the order of
/// preference points and bars > lines, circles and responses > areas. `tolerance` is the driver's
/// hit tolerance; `click` is true for a button press only. False when the instance has no display
/// list or the subplot no run; true otherwise, hit or not. The subplot is looked up again from
/// the instance after the store is compacted; `subplot` may be null.
bool display_hit_test(MVEngineContext* ctx, int32_t instance_id, int32_t subplot_index,
                      Subplot* subplot, double px, double py, double tolerance, bool shift,
                      bool click, FigureEvent* ev, const GraphicsDriver* driver, void* device);

/// Where a walk over a subplot's run finds its list, its scratch and its subplot; a layout-only
/// render can move all three, so they are looked up again after one.
struct HitRunSource {
    double* list;
    int32_t length;
    double* scratch;
    int32_t scratch_capacity;  // doubles
    Subplot* subplot;
};

/// What the press rules of controls need beyond the list: whether the test is a button press,
/// and how to lay the subplot's controls out (null: a control not laid out ends the test with
/// false). Receives the positions of the text field and popup menu hit (-1 none).
struct HitRunControls {
    bool click = false;
    // Renders the subplot in layout-only mode and fills *source again; false when it could not.
    bool (*lay_out)(void* user, HitRunSource* source) = nullptr;
    void* user = nullptr;
    int32_t text_field = -1;
    int32_t popup = -1;
};

/// The walk of display_hit_test over the run at `position` of a list in memory (-1: the subplot
/// has no run), with `scratch_capacity` doubles of scratch: the pointer in data units, then the
/// elements; the event's other fields as display_hit_test sets them first. False without a run,
/// or when a control is not laid out even after one layout.
bool hit_test_run(double* list, int32_t length, int32_t position, double* scratch,
                  int32_t scratch_capacity, Subplot* subplot, double px, double py,
                  double tolerance, bool shift, FigureEvent* ev, const GraphicsDriver* driver,
                  void* device, HitRunControls* controls = nullptr);

/// Stores an explicit displacement (wheel steps) in the event.
void figure_event_set_delta(double dx, double dy, FigureEvent* ev);

/// Updates the event for the current pointer during a drag (also once at the press): the shift
/// bit, with a set scale the pointer clamped into the frame (`cur_px`, `cur_py`; *clamped tells
/// whether it moved) and in data units (`x1`, `y1`) on the event's y axis, then what the
/// elements of the event's object id make of it: a sensor's point, a gain, a control's value.
void drag_hit_update(MVEngineContext* ctx, int32_t instance_id, int32_t subplot_index,
                     Subplot* subplot, double px, double py, bool shift, FigureEvent* ev,
                     bool* clamped, const GraphicsDriver* driver, void* device);

/// The cursor the host shows at (x, y): 0 arrow, 1 hand, 2-5 zoom, 6-7 drag, 8 select, 9-14
/// camera motions, 15 keep the current cursor; 10042 for an unknown instance.
int figure_cursor_at(MVEngineContext* ctx, int32_t instance, double x, double y, bool shift);

/// Commits the focused text field: runs the subplot's mousedrag handler with the typed number in
/// `x1` inside an undo level. 10201 after the handler ran, 0 when there is nothing to commit,
/// the error of the handler or the history, 10042 for an unknown instance.
int commit_text_field(MVEngineContext** holder, int32_t instance);

/// True when the instance's file-header record exists inside the used record words.
bool instance_has_file(MVEngineContext* ctx, int32_t instance);

/// True when the instance's file holds a figure record or the instance is a plain script.
bool instance_has_figures(MVEngineContext* ctx, int32_t instance);

/// Turns the highlighted frame of subplots with mouse handlers on or off.
void set_interactive_highlight(MVEngineContext* ctx, bool on);

}  // namespace mervato
