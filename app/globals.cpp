#include "app/globals.h"

WINDOW *mosn, *scr, *help, *proc, *scrdir, *scrlist;
WINDOW *rabchpu, *upprog;
int16_t scrd;

int16_t inte[4] = {0, 7, 5, 0};

int16_t port, nport, gdan;
int32_t razch;
