// A display-free test that talks to the X server.
#include <X11/Xlib.h>
