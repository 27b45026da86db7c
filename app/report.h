// The failure report every operation makes in the status window proc.
#pragma once

// Writes text (code page 866) at interior column col, row 0 of proc without
// clearing it first, then "Нажмите ESC" in the accent colour; waits for any
// key; restores the normal colour and clears proc.
void report_failure(const char *text, int col);
