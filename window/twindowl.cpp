// placeholder until the window library lands
#include "window/twindowl.h"
