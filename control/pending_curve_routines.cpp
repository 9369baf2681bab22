// Curve routines whose computations are not in this tree yet: each answers 1000.
#include "control/response_curves.h"

namespace mervato {

// The parameters are unnamed because the body uses none, so the list, its length and the subplot
// stay as passed. Their types must match the declarations exactly, since a different parameter
// list would define a separate overload instead.
#define MV_PENDING_CURVE(name)                                                                    \
    int name(EngineContext*, int32_t, double*, int32_t, int32_t*, LtiSystemRef*, uint8_t, double, \
             int32_t, const double*, int32_t, const PlotStyle*, double, double, Subplot*) {       \
        return err::notSupported;                                                                 \
    }
MV_PENDING_CURVE(compute_bode_magnitude_curve)
MV_PENDING_CURVE(compute_bode_phase_curve)
MV_PENDING_CURVE(compute_sigma_curve)
MV_PENDING_CURVE(compute_nyquist_curve)
MV_PENDING_CURVE(compute_nichols_curve)
#undef MV_PENDING_CURVE

}  // namespace mervato
