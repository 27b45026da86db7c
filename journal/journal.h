// The journal's events: what the program records as it runs (its start and
// end, the line's losses, the six operations, the preparations, the loadings),
// each as one line of the journal file (journal/journal_file.h).
//
// A journal that cannot be written is said once (in the status window, in
// the trace) and the work goes on without it; every later event tries again.
//
// Texts given to the event functions are code page 866 as the program holds
// them; the file gets UTF-8. Durations come from the program's clock
// (clock_us), the time stamps from the time of day (wall_ms); platform/clock.h.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "journal/journal_file.h"
#include "link/outcome.h"
#include "platform/digest.h"

// ---- Events ----------------------------------------------------------------

// Stamps the row with the wall clock and appends it to JOURNAL_FILE; a first
// failure is said in the status window (standard error without the screen)
// and in the trace.
void journal_event(JournalRow r);
// Forgets that a failure was said, the loading in progress and the link
// events (for tests).
void journal_reset();

// The program start (version, ports) and end (exit status, run time). From
// the start on, a line that hangs up and its port opening again afterwards
// are events too.
void journal_program_start();
// Such an event of port p (0 COM1, 1 COM2).
void journal_link(int p, bool up);
void journal_program_end(int status);

// The six operations of the work menu. Names as the menu holds them.
enum class JournalOp { list, receive, send, remove, rename, create };
struct JournalMark {
    long t0 = 0;          // the program's clock at the start, in milliseconds
    unsigned reports = 0; // report_count at the start
};
JournalMark journal_mark();
// The operation's row, started at m. An abort while the line is hung up is
// "link lost"; a failure carries the reason report_failure showed since m.
// name: the controller file (the disk file too, but for send); other: the
// disk file of send, the new name of rename, "size count" of create.
void journal_operation(JournalOp op, const JournalMark &m, Outcome outcome, const char *name,
                       const char *nameu, const char *other);
// Runs the operation and journals it with its outcome.
template <class F>
Outcome journaled(JournalOp op, const char *name, const char *nameu, const char *other, F run) {
    JournalMark m = journal_mark();
    Outcome r = run();
    journal_operation(op, m, r, name, nameu, other);
    return r;
}

// A preparation, from its questions answered to the end of its scope: the
// input's digest as the preparation's reading took it (or read apart when
// it gave none), the result (failed with the reason a failure report
// showed), the W value, part size and part count at the end.
class JournalPreparation {
  public:
    JournalPreparation(const std::string &input, const std::string &w);
    ~JournalPreparation();
    void digest(const InputDigest &d);
    JournalPreparation(const JournalPreparation &) = delete;
    JournalPreparation &operator=(const JournalPreparation &) = delete;

  private:
    JournalMark m_;
    std::string input_, w_, sha_;
    long long bytes_ = -1, lines_ = -1;
};

// The preparation without the screen (--prepare): runs it with its error
// stream, which goes on to standard error, and a digest for it to fill, and
// journals it with the first line of that as the reason of a failure.
// Returns its exit status.
int journal_batch_preparation(const std::string &input, const std::string &w,
                              const std::function<int(std::ostream &err, InputDigest *)> &run);

// A restart preparation: its answers, and "prodol" as written.
class JournalRestart {
  public:
    // From the part number typed on: a number the program refuses is journaled too.
    explicit JournalRestart(const std::string &part);
    // The block chosen for a restart at a block: its part, line and text.
    void chosen(int part, uint64_t line, const std::string &block);
    // Without the screen (--restart): the reason of a failure, UTF-8 (a
    // failure on the screen is the report it made), and a note on the row.
    void failed(const std::string &why) { why_ = why; }
    void note(const std::string &text) { detail_ += "; " + text; }
    // The other answers, once given.
    void answers(const std::string &from_zero, const std::string &approach, const std::string &w);
    // The operator left a question with ESC: nothing was written.
    void cancelled() { cancelled_ = true; }
    ~JournalRestart();
    JournalRestart(const JournalRestart &) = delete;
    JournalRestart &operator=(const JournalRestart &) = delete;

  private:
    JournalMark m_;
    std::string detail_, why_;
    bool cancelled_ = false;
};

// A loading (or, with continuation, its continuation): a start row now, an
// end row when the scope ends: ok after done(), failed with the reason of a
// failure reported since the last part row, aborted otherwise (ESC).
class JournalLoading {
  public:
    explicit JournalLoading(bool continuation);
    ~JournalLoading();
    void done() { done_ = true; }
    JournalLoading(const JournalLoading &) = delete;
    JournalLoading &operator=(const JournalLoading &) = delete;

  private:
    JournalMark m_;
    bool continuation_, done_ = false;
};
// The controller's signal for the next part came (now).
void journal_signal();
// Part nn is in place on the controller as "F" on MP2 (outcome done, every
// step of it completed), or a step of placing it did not complete: a part
// row with the file's digest, the outcome and the time of the signal it
// answers. note (code page 866), when given, goes first in the detail: what
// was checked, or which step failed and why.
// file: the disk file sent in its place ("prodol"), when not F<nn>.
void journal_part(int nn, Outcome outcome, const std::string &note = {},
                  const std::string &file = {});
