// mervato: the run-time. It runs the application appended to its own executable in a window
// (through the window module, opened only when a display answers); without a display it runs
// the application headless and writes its first figure to a PNG file. The command line is never
// read.
#include "host/runtime_start.h"

int main(int, char** argv) {
    return mervato::run_runtime(argv[0]);
}
