// Reaches the window toolkit outside the window side.
#include <glib.h>
#include <gtk/gtk.h>
