#include "app/report.h"

#include "app/globals.h"
#include "console/ibmpc.h"
#include "platform/cp866.h"

void report_failure(const char *text, int col) {
    wcursor(proc, col, 0);
    wprintf(proc, "%s", text);
    proc->wcolor[NORMAL] = proc->wcolor[ACCENT];
    wprintf(proc, "%s", "Нажмите ESC"_866);
    get_char(); // any key: one code per key, so nothing is left for the menus
    proc->wcolor[NORMAL] = proc->_pn;
    clear_window(proc);
}
