// The progress line: while a controller operation or a loading waits or
// sends, the status window proc tells what runs, so that a long pause or a
// slow sending never looks like a hang. The line names the step (what goes
// to or comes from which device), counts a sending's characters against the
// file's total with a bar and the time left at the configured pace, and
// counts a pause of a second or more down as it runs.
//
// Contracts:
// - The line takes proc's interior row 0 whole. What that row held before the
//   line was drawn comes back, cell for cell, when the line is cleared, so
//   the program's own prompts and reports look exactly as without it. The
//   text cursors (window and hardware) are never moved.
// - A Progress scope opens the display; scopes nest (an operation inside a
//   loading), and the outermost one clears the line when it ends. Outside
//   every scope nothing is shown and pauses are plain pauses.
// - Whatever else writes into proc's row (a lost line, the journal) ends the
//   line first (progress_end); while the line to the controller is lost
//   nothing is drawn, so that proc keeps saying so.
// - The screen is touched only where a cell changes, and a sending's count
//   at most every 200 ms of the machine's clock (and at its last character),
//   so a sending without character delay still keeps the line busy.
#pragma once

#include <cstdint>
#include <string>

// A step of an operation, shown at once; the pauses that follow name it.
class Progress {
  public:
    explicit Progress(const std::string &step); // step: code page 866
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
};

// Step texts of the six operations (names as given, cut at their first space).
std::string progress_dir(const char *nameu);
std::string progress_input(const char *name, const char *nameu);
std::string progress_output(const char *name, const char *nameu, const char *fname);
std::string progress_delet(const char *name, const char *nameu);
std::string progress_remov(const char *name, const char *nameu, const char *nname);
std::string progress_creat(const char *name, const char *nameu);

// The current step sends the text file open on fd: its total is the number of
// characters it will give as a DOS text (CR bytes dropped, 0x1A ends it),
// counted without moving the file's offset; unknown (counted only) when fd
// is no regular file.
void progress_send(int fd);
// One character of that file has gone out.
void progress_sent();
// The next reception of the current scope is expected to bring about total
// characters (its count is shown against it; unknown otherwise).
void progress_expect(long total);
// chars more characters of the text being received (a line and its end)
// have come.
void progress_received(long chars);
// What the following pauses wait for (code page 866, after "Пауза N с "),
// until the next step: "перед загрузкой части 2".
void progress_pause_for(const std::string &why);
// Text (code page 866) put before every row of the line until the scopes
// end or it is set again, "" for none: where a loading stands. With
// left_us >= 0 the time left from now counts down after it, "m:ss: " ("Часть
// 5 из 8, ещё ~" then "4:10: "). The rows are fitted into the columns it leaves.
void progress_context(const std::string &text, int64_t left_us = -1);
// A time as the line shows it: m:ss, h:mm:ss from an hour on (rounded up to
// a second).
std::string progress_clock(int64_t us);
// proc as it was before the line, before the program writes its own text
// there; the line comes back at the next step, pause or count.
void progress_clear();
// The operation's own end ("КОМАНДА ВЫПОЛНЕНА"): cleared, and nothing is
// shown again until the next step.
void progress_end();
