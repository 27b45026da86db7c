// placeholder until the console layer lands
#include "console/ibmpc.h"
