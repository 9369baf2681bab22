// The control rules of the hit test: what a press or a hover on a control element of a
// subplot's run reports in the figure event.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;
struct FigureEvent;
class ElementView;

/// The state a run's control elements share: whether its controls are laid out across.
struct ControlRun {
    bool across = false;
};

/// Applies the rule of an element of kinds 65 to 73 at the pixel (px, py) of subplot
/// `subplot_index`; true when a control was hit, which the search then prefers as it does a
/// curve point. A press (click) on a text field gives it the focus with its whole text selected.
/// Sliders, button rows and popup menus are not hit yet.
bool control_hit_test(MVEngineContext* ctx, int32_t instance, int32_t subplot_index,
                      const ElementView& e, ControlRun* run, double px, double py, bool click,
                      FigureEvent* ev);

}  // namespace mervato
