// Window tests drive the X server.
#include <X11/extensions/XTest.h>
#include <wx/frame.h>
