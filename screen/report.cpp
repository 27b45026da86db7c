#include "screen/report.h"

#include <cstring>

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
    std::string_view field(buf, strnlen(buf, static_cast<std::size_t>(len)));
    std::size_t end = cp866::up_to_space(field).size();
    if (end < field.size()) buf[end] = 0;
}
