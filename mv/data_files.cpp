// Data files. Stand-in until data functions are built: applying counts the call and succeeds.
#include "mv/data_files.h"

namespace mervato {

namespace {
int32_t apply_calls = 0;
}

int mv_apply_data(MVEngineContext**, int32_t, const char*, int32_t) {
    ++apply_calls;
    return 0;
}

int32_t mv_apply_data_calls() { return apply_calls; }

}  // namespace mervato
