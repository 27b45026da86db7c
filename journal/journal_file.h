// The transfer journal "nclnk-journal.csv" in the working directory: one CSV
// line per event (what went to or came from which controller, when, and with
// what result), always on, appended to by every run and never rewritten.
//
// The file: RFC 4180 CSV in UTF-8, CR LF line ends, a header line written
// into an empty file. Each line goes out with one write(2) on an O_APPEND
// descriptor, then fdatasync, so a crash loses at most the line being
// written and two programs in one folder interleave whole lines (an flock
// held meanwhile keeps the header and the mending below exact). A record
// left torn by a crash is ended before the next one is appended (its quote
// closed when the tear fell inside one), and readers skip it. A field may
// hold a line break, inside its quotes; the cells are written safe for a
// spreadsheet (journal/csv.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "journal/csv.h"
#include "platform/error.h"

inline constexpr const char *JOURNAL_FILE = "nclnk-journal.csv";
inline constexpr int JOURNAL_COLUMNS = 12;
// time, event, port, device, controller_file, disk_file, bytes, lines,
// sha256, result, detail, seconds
extern const char *const journal_columns[JOURNAL_COLUMNS];

// One event; every text UTF-8. Numbers below 0 leave their field empty.
struct JournalRow {
    std::string event, port, device, controller_file, disk_file;
    long long bytes = -1, lines = -1;
    std::string sha256;
    std::string result; // "ok", "aborted", "failed", "link lost"
    std::string detail;
    double seconds = -1;
};

// ISO 8601 local time with seconds and the UTC offset: 2026-12-24T10:15:00+03:00.
std::string journal_time_text(int64_t unix_ms);
// The line of a row stamped with time.
std::string journal_line(const std::string &time, const JournalRow &r);

// Appends line to the journal at path: the header first when the file is
// new or empty, a line end first when its last line is torn, all in one
// write, then fdatasync.
Status journal_append(const std::string &path, const std::string &line);

// The last n well-formed event records of the journal at path, oldest
// first, each split into its fields as csv_value gives them back; the file
// is read backwards from its end, so its size does not matter.
using JournalRows = std::vector<std::vector<std::string>>;
Result<JournalRows> journal_tail(const std::string &path, int n);
// The rows under the column names as a table aligned in characters, control
// characters shown as \xHH; a column empty in every row is left out.
std::string journal_table(const std::vector<std::vector<std::string>> &rows);
// nclnk --journal N: prints the table of the last n events of the journal in
// the working directory on out. Returns the exit status (1 when there is no
// journal or it cannot be read, with the reason on err).
int journal_print(int n, std::ostream &out, std::ostream &err);
