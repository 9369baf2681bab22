// Window tests drive the X server and draw the screen driver's surfaces.
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <wx/frame.h>
