#include "screen/report.h"

#include "console/ibmpc.h"
#include "platform/cp866.h"
#include "screen/progress.h"
#include "screen/windows.h"

namespace {
unsigned count;
std::string last;
} // namespace

unsigned report_count() {
    return count;
}
const std::string &report_last() {
    return last;
}

void report_failure(const char *text, int col) {
    progress_clear();
    count++;
    last = text;
    wcursor(proc, col, 0);
    wprintf(proc, "%s", text);
    proc->wcolor[NORMAL] = proc->wcolor[ACCENT];
    wprintf(proc, "%s", "Нажмите ESC"_866);
    get_char(); // any key: one code per key, so nothing is left for the menus
    proc->wcolor[NORMAL] = proc->_pn;
    clear_window(proc);
}

void ask_in_proc(const char *question, char *buf, int len, int x) {
    progress_clear();
    clear_window(proc);
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", question);
    wgetstr(proc, buf, len, x, 1);
}

void cut_at_space(char *buf, int len) {
    for (int i = 0; i < len && buf[i]; i++)
        if (buf[i] == ' ') {
            buf[i] = 0;
            return;
        }
}
