// The point application: a point dragged with the mouse to whole data units in a fixed 10 x 10
// view, reset by a key or a menu, copied and pasted through export and import, with a make
// variable, a watch handler and a restore handler. The end-to-end test drives it; the consistency check and the benchmarks read it.
#pragma once

#include <string>

namespace mervato::testing {

/// Its function block as the application's library serves it.
inline const char kPointFunctions[] =
    "function drawPoint(x, y, r)\n"
    "  scale([0 10 0 10]); testdot(x, y); testdot(r, 0);\n"
    "function [x, y] = pasteXY(d)\n"
    "  x = d(1); y = d(2);\n";

inline const std::string kPointApplication = std::string(
                                                 "title \"Point\"\n"
                                                 "variables x y drags last restored\n"
                                                 "variable r = sqrt(x^2 + y^2)\n"
                                                 "variable k = 3\n"
                                                 "init (x, y, drags) = deal(1, 1, 0)\n"
                                                 "restore (restored) = deal(1)\n"
                                                 "figure \"Point\"\n"
                                                 "draw drawPoint(x, y, r)\n"
                                                 "mousedown (_msg) = deal('drag the point')\n"
                                                 "mousedrag (x, y) = deal(round(_x1), round(_y1))\n"
                                                 "mouseup (drags) = deal(drags + 1)\n"
                                                 "watch {x y} (last) = deal([x, y])\n"
                                                 "keydown \"r\" (x, y) = deal(1, 1)\n"
                                                 "beginmenu \"Point\"\n"
                                                 "menu \"Reset\" _enable(drags > 0) (x, y, drags) "
                                                 "= deal(1, 1, 0)\n"
                                                 "separator\n"
                                                 "menu \"Big steps\" _checkmark(k > 5) (k) = "
                                                 "deal(10 - k)\n"
                                                 "endmenu\n"
                                                 "export \"Copy point\" (_xdata, _xdatatype) = "
                                                 "deal([x, y], 'point')\n"
                                                 "import \"Paste point\" (x, y) = pasteXY(_xdata)\n"
                                                 "functions {@\n") +
                                             kPointFunctions + "@}\n";

}  // namespace mervato::testing
