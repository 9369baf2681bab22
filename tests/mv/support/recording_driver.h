// The recording graphics driver of the figure tests.
#pragma once

#include "render/support/recording_driver.h"
