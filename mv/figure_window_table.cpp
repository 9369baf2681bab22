// The figure-window rows. Figure windows need instances created by the application built-ins;
// until those exist every row answers "Not supported".
#include "mv/figure_window_table.h"

namespace mervato {

namespace {

int not_supported(EngineContext*, int, int, void*) {
    return err::notSupported;
}

ExtensionEntry row(const char* name, uint8_t min_in, uint8_t max_in, uint8_t min_out,
                   uint8_t max_out) {
    return extension_row(name, as_handler(&not_supported), min_in, max_in, min_out, max_out);
}

const ExtensionEntry kFigureWindowTable[] = {
    extension_row("!Mervato"),
    row("figure", 0, 1, 0, 1),
    row("drawnow", 0, 1, 0, 0),
    row("currentfigure", 0, 1, 0, 1),
    row("figuretitle", 1, 1, 0, 0),
    ExtensionEntry{},
};

}  // namespace

const ExtensionEntry* mv_figure_window_table() {
    return kFigureWindowTable;
}

}  // namespace mervato
