// A fixture the layering check must reject: the top of the application half reaching the host.
#include "host/host.h"
