/*
 * Puts failures, questions and cancellations into proc and tends the input fields. Each of those
 * three calls progress_clear first, because restoring the cells under the progress line later
 * would overwrite the new text. A failure is also counted and kept for the operation's record.
 */
#include "screen/report.h"

#include <cstring>

#include "console/ibmpc.h"
#include "platform/cp866.h"
#include "screen/progress.h"
#include "screen/windows.h"

namespace {
// last is never emptied, so only a change in count tells that its text is new.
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
    // Copied, because the std::string overload passes a pointer that may not outlive the call.
    last = text;
    wcursor(proc, col, 0);
    wprintf(proc, "%s", text);
    // The request never runs into the last word of the text.
    std::size_t n = std::strlen(text);
    if (n && text[n - 1] != ' ') wprintf(proc, " ");
    proc->wcolor[NORMAL] = proc->wcolor[ACCENT];
    wprintf(proc, "%s", "Нажмите ESC"_866);
    get_char(); // any key: one code per key, so nothing is left for the menus
    proc->wcolor[NORMAL] = proc->_pn;
    clear_window(proc);
}

bool ask_in_proc(const char *question, char *buf, int len, int x) {
    progress_clear();
    clear_window(proc);
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", question);
    return wgetstr(proc, buf, len, x, 1) == 13;
}

const char *const nothing_sent = "в УЧПУ ничего не передано"_866;
const char *const nothing_written = "ничего не записано"_866;

void say_cancelled(const char *what) {
    progress_clear();
    clear_window(proc);
    wcursor(proc, 1, 0);
    wprintf(proc, "%s%s", "Отменено клавишей ESC: "_866, what);
}

void field_refused(WINDOW *wnd, int l, int x, int y, bool on) {
    // 1, 21 and 101 take "знака"; 11 and 111 take "знаков".
    bool one = l % 10 == 1 && l % 100 != 11;
    std::string word = "не больше "_866 + std::to_string(l) + (one ? " знака"_866 : " знаков"_866);
    int col = x + l + 1; // one blank after the field, frame-relative like the field
    // With x = 10 and l = 8 the word has 18 characters and starts at column 19, so the window must
    // be at least 39 wide.
    if (!verify_wnd(&wnd) || col + 1 + static_cast<int>(word.size()) > wnd->_ww - 1) return;
    wcursorb(wnd, col, y);
    for (unsigned char c : word)
        wputcharb(wnd, on ? c : ' ');
}

void cut_at_space(char *buf, int len) {
    // strnlen keeps the scan within len even when buf has no terminating zero.
    std::string_view field(buf, strnlen(buf, static_cast<std::size_t>(len)));
    std::size_t end = cp866::up_to_space(field).size();
    if (end < field.size()) buf[end] = 0;
}
