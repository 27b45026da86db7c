// The status window proc as the operations use it: the failure report every
// operation makes, and the questions put to the operator.
#pragma once

#include <string>

// Writes text (code page 866) at interior column col, row 0 of proc without
// clearing it first, then "Нажмите ESC" in the accent colour; waits for any
// key; restores the normal colour and clears proc.
void report_failure(const char *text, int col);

// A question to the operator: proc cleared, the question at interior column
// 1 of row 0, then a field of len characters at column x edited in buf with
// wgetstr (ESC ends the entry like Enter).
void ask_in_proc(const char *question, char *buf, int len, int x);
// Ends the answer in the field buf of len characters at its first space, so
// that names and numbers carry no padding into what uses them.
void cut_at_space(char *buf, int len);

// Every text report_failure has shown, counted, and the last one (code page
// 866, as shown): an operation's record takes its failure reason from here.
unsigned report_count();
const std::string &report_last();
