// The window module's entry: the run-time opens this module only when a display answers, and
// hands it the command line. Everything that needs the toolkit is in the module; the engine and
// the host it calls are the run-time's own, resolved against the executable when it is opened.
#include <wx/app.h>
#include <wx/init.h>

#include "host/runtime_start.h"
#include "host/wx/wx_app.h"

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

extern "C" __attribute__((visibility("default"))) int mervato_window_main(int argc, char** argv) {
    return wxEntry(argc, argv);
}

// The entry has the type the run-time calls it through.
[[maybe_unused]] constexpr mervato::MervatoWindowMain* kEntryHasTheDeclaredType =
    &mervato_window_main;
