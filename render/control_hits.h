// The control rules of the hit test: what a press or a hover on a control element of a
// subplot's run reports in the figure event.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;
struct FigureEvent;
class ElementView;

/// The state a run's control elements share while the hit test walks it.
struct ControlRun {
    bool across = false;      // the controls are laid out across
    int32_t text_field = -1;  // position of the text field hit, -1 none
};

/// Applies the rule of an element of kinds 65 to 73 at the pixel (px, py); true when a control
/// was hit, which the search then prefers as it does a curve point. Sliders, button rows and
/// popup menus are not hit yet.
bool control_hit_test(const ElementView& e, ControlRun* run, double px, double py,
                      FigureEvent* ev);

/// Gives the text field at the list position of the instance's list the focus, its whole text
/// selected.
void focus_text_field(MVEngineContext* ctx, int32_t instance, int32_t subplot_index,
                      int32_t position);

}  // namespace mervato
