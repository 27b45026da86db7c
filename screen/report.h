// The status window proc as the operations use it: the failure report every
// operation makes, and the questions put to the operator.
#pragma once

#include <string>

#include "window/twindowl.h"

// Writes text (code page 866) at interior column col, row 0 of proc without
// clearing it first, then (after a space when the text does not end in one)
// "Нажмите ESC" in the accent colour; waits for any key; restores the normal
// colour and clears proc.
void report_failure(const char *text, int col);
inline void report_failure(const std::string &text, int col) {
    report_failure(text.c_str(), col);
}

// A question to the operator: proc cleared, the question at interior column
// 1 of row 0, then a field of len characters at column x edited in buf with
// wgetstr. false when the operator left it with ESC: the caller cancels.
bool ask_in_proc(const char *question, char *buf, int len, int x);
// What a cancelled operation leaves in proc: it is cleared, and the status
// line says "Отменено клавишей ESC: " and what follows (code page 866),
// "в УЧПУ ничего не передано" or "ничего не записано" when nothing was done.
// No key is waited for.
void say_cancelled(const char *what);
extern const char *const nothing_sent, *const nothing_written;
// The word said beside a field whose character was refused (wgetstr's
// getstr_refused): "не больше N знаков" after the field where it fits.
void field_refused(WINDOW *wnd, int l, int x, int y, bool on);
// Ends the answer in the field buf of len characters at its first space, so
// that names and numbers carry no padding into what uses them.
void cut_at_space(char *buf, int len);

// Every text report_failure has shown, counted, and the last one (code page
// 866, as shown): an operation's record takes its failure reason from here.
unsigned report_count();
const std::string &report_last();
