// A library that offers neither extension interface.
#define MV_EXPORT extern "C" __attribute__((visibility("default")))

MV_EXPORT int neither_interface() {
    return 1;
}
