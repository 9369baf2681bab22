// One run of the display-list renderer: a subplot marker and every element up to the next
// marker, drawn into the subplot's frame through a graphics driver. The run state is shared by
// the per-kind drawing procedures and lives for one call only; it is stored nowhere.
#pragma once

#include <cstdint>

#include "mv/mv.h"

namespace mervato {

struct DepthSorter;  // render/depth_sorter.h

// The four words of an instance's text-field editing state: the focused element and the
// three editing words.
struct TextFieldState {
    int32_t focus;
    int32_t edit[3];
};

struct RenderRunState {
    // What the caller hands in.
    double* list;  // the renderer writes back only the layout words of controls and tab stops
    int32_t length;
    double* scratch;  // free doubles after the list; the main pass's work memory
    int32_t scratch_capacity;
    Subplot* subplot;
    const PlotStyle* box_style;  // never null inside a run: null inputs take the defaults
    const PlotStyle* grid_style;
    const PlotStyle* grid_template_style;
    const PlotStyle* frame_style;
    const PlotStyle* legend_style;
    TextFieldState text_field;
    bool layout_only;
    const GraphicsDriver* driver;  // may be null: then nothing is drawn
    void* device;

    // The state of the run.
    bool framed;         // the subplot is scaled and its frame option is on
    double line_height;  // (int)(1.2 x the height of "M"), or the top margin without measuring
    double pad;          // 0.4 x the height of "M", or 5
    double far_limit;    // clamp of 2-D pixel coordinates
    PlotStyle style;     // reset before each element of the main pass
    const double* colour_map;  // the last colour map of the run
    int32_t colour_map_count;  // 0 without one
    int32_t light_element;     // list position of the last light element, -1 none
    int32_t material_element;  // list position of the last material element, -1 none
    DepthSorter* sorter;       // 3-D subplots only, else null
    double* tab_stops;
    int32_t tab_count;
    bool controls_across;
    int32_t control_lines;
    int32_t control_columns;  // from 1
    double control_y;         // the current control row position
    bool controls_started;
    int32_t popup_element;  // deferred open popup menu, -1 none
    double popup_y;         // its row position
    // Scratch doubles the run would have needed to draw every element it skipped or cut short
    // for want of room (0 when everything fitted); the caller finds more room or reports it.
    int64_t room_wanted;
};

// The host's break poll over a run's long work (the depth sorter's flush), asked with user every
// few milliseconds. broken is set once it asked to stop; what remained is then not drawn.
struct RunBreak {
    MVBreakCallback poll;
    intptr_t user;
    bool broken;
};

// Records that an element needed a scratch of at least doubles.
inline void want_scratch(RenderRunState& run, int64_t doubles) {
    if (doubles > run.room_wanted) run.room_wanted = doubles;
}

// Draws (or, with layout_only, only lays out) the run whose marker stands at *pos, sets *pos to
// the next marker or to the length, and answers whether elements remain after the run. Null
// styles take the built-in defaults; a null driver draws nothing but still lays out the frame.
// *room_wanted (when given) receives the scratch doubles the run lacked to draw everything, 0
// when the scratch sufficed. stop (when given) is the break poll of the run's long work.
bool render_display_run(double* list, int32_t length, double* scratch, int32_t scratch_capacity,
                        Subplot* subplot, int32_t* pos, const PlotStyle* box_style,
                        const PlotStyle* grid_style, const PlotStyle* grid_template_style,
                        const PlotStyle* frame_style, const PlotStyle* legend_style,
                        TextFieldState text_field, bool layout_only, const GraphicsDriver* driver,
                        void* device, int64_t* room_wanted = nullptr, RunBreak* stop = nullptr);

}  // namespace mervato
