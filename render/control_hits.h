// The control rules of the hit test and of a drag: what a press on a slider, button, popup menu
// or text field reports in the figure event, how the event follows the pointer while the button
// is held (controls, 3-D sensors, the gain of a root-locus model), and the column geometry of
// button rows and popup menus.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;
struct Subplot;
struct FigureEvent;
class ElementView;

/// The column (0-based) of a row of `columns` columns between left and right whose span
/// edge(c) <= px < edge(c + 1) holds px, the edges being the renderer's control_column_x; -1
/// when px lies before left or beyond the last column.
int32_t button_column_at(double left, double right, int32_t columns, const double* tabs,
                         int32_t tab_count, double px);

/// left <= px <= right and top <= py < bottom.
bool text_field_contains(double px, double py, double left, double right, double top,
                         double bottom);

/// A slider whose track runs from r to t along and from a0 to a1 across, its n thumbs `values`
/// over the range [w, v] (logarithmic or linear). Press: false when missed; else the value at
/// `along` in `x`, the nearest thumb in `x0` and `ix`, `valid` set exactly. Drag: the value at
/// `along` held to [w, v] in `x1`; always true.
bool slider_hit(double along, double across, double r, double t, double a0, double a1, int32_t id,
                int32_t nb, const double* values, int32_t n, double w, double v, bool logarithmic,
                bool press, FigureEvent* ev);

/// A row of `columns` columns (the title's first) holding n buttons from column 1, between top
/// and bottom; style 'b' push buttons, 'c' check boxes (state a bit mask), 'r' radio buttons
/// (state the selected number). Press: false when missed. Drag: the value a press here would
/// give in `x1` (push buttons: `x` and the `ix` bit follow whether the pointer is still on the
/// pressed button); always true.
bool button_row_hit(double px, double py, double left, double right, int32_t columns, int32_t n,
                    const double* tabs, int32_t tab_count, double top, double bottom, int32_t id,
                    int32_t nb, char style, double state, bool press, FigureEvent* ev);

/// A popup menu of `items` items in a row of n columns, its closed box from box_left to
/// box_right and its items item_bottom - item_top high, item selected0 (0-based) selected.
/// Press: false when missed. Drag: the item of the open list under py, held to 1 .. items, in
/// `x1`; always true.
bool popup_hit(double px, double py, double left, double right, int32_t n, const double* tabs,
               int32_t tab_count, double box_left, double box_right, double item_top,
               double item_bottom, int32_t id, int32_t selected0, int32_t items, bool press,
               FigureEvent* ev, const Subplot* subplot);

/// Moves the event's 3-D point (`x0`, `y0`, `z0`) in the plane it spans with u and v to where
/// the pointer (px, py) shows it: `x1`, `y1`, `z1`, and the plane coordinates in `q`, `q2`.
void sensor_drag_plane(const Subplot* subplot, double px, double py, const double u[3],
                       const double v[3], FigureEvent* ev);

/// Moves the event's 3-D point on the sphere about `centre` through it to where the pointer
/// shows it (the nearest point of the sphere to the pointer's ray when the ray misses it):
/// `x1`, `y1`, `z1`, and its azimuth and elevation about the centre in `q`, `q2`.
void sensor_drag_sphere(const Subplot* subplot, double px, double py, const double centre[3],
                        FigureEvent* ev);

/// What a control element tells the walk of a hit test or a drag.
enum class ControlAnswer { miss, hit, not_laid_out };

/// The state a run's control elements share while a walk goes over it. Tab stops are kept as
/// the position of their element, since a layout can move the list.
struct ControlRun {
    bool across = false;       // the controls are laid out across
    int32_t tab_element = -1;  // position of the last tab-stop element, -1 none
    int32_t tab_count = 0;
    int32_t text_field = -1;   // position of the text field hit, -1 none
    int32_t popup = -1;        // position of the popup menu hit, -1 none
};

/// Notes the tab stops (kind 72) and the layout direction (kind 73) of the run.
void note_control_state(const ElementView& e, ControlRun* run);

/// Applies the press rule of an element of kinds 65 to 71 at the pixel (px, py). A slider hit
/// sets the subplot's active control, a button or popup hit its id and curve number. On a
/// `click`, a popup menu hit opens it (word 5 of `list`); `run` keeps the positions of the text
/// field and popup hit.
ControlAnswer control_press(const ElementView& e, double* list, ControlRun* run, Subplot* subplot,
                            double px, double py, bool click, FigureEvent* ev);

/// Applies the drag rule of an element whose object id is the event's: sensors, the gain of a
/// root-locus model, and the slider, buttons and popup menu the press caught. Push buttons and
/// popup menus write their new state into `list`; true when the walk stops here.
ControlAnswer control_drag(const ElementView& e, double* list, const ControlRun& run,
                           const Subplot* subplot, double px, double py, bool shift,
                           FigureEvent* ev, bool* stop);

/// Gives the text field at the list position of the instance's list the focus, its whole text
/// selected.
void focus_text_field(MVEngineContext* ctx, int32_t instance, int32_t subplot_index,
                      int32_t position);

}  // namespace mervato
