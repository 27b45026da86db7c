/*
 * Keeps a CSV journal of the program's work and prints its newest rows as a table. Each event
 * fills a JournalRow, and journal_event stamps it, turns it into one CSV record and appends it to
 * JOURNAL_FILE; a failed append is announced once and the work goes on. A JournalMark taken before
 * an operation later gives its duration and tells whether a failure was reported meanwhile. The
 * preparation, restart and loading classes write their closing row in the destructor, so an early
 * return still leaves one. Loading rows also share the static loading state, which the
 * JournalLoading constructor must set up before signals and parts are recorded.
 */
#include "app/journal.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/globals.h"
#include "app/progress.h"
#include "app/report.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/uart.h"

// The order is the file format: journal_line must list its fields in the same order, and
// journal_tail recognises a header by the first two names.
const char *const journal_columns[JOURNAL_COLUMNS] = {
    "time",  "event", "port",   "device", "controller_file", "disk_file",
    "bytes", "lines", "sha256", "result", "detail",          "seconds"};

// ---- CSV --------------------------------------------------------------------

std::string csv_field(std::string_view text) {
    // Line breaks become blanks so that a record takes exactly one line of the file; journal_tail
    // relies on this when it cuts the text at each '\n'.
    std::string f(text);
    for (char &c : f)
        if (c == '\r' || c == '\n') c = ' ';
    // Only a comma or a quote calls for quoting. The field x"y,z is stored as "x""y,z" and
    // csv_split turns it back.
    if (f.find_first_of(",\"") == std::string::npos) return f;
    std::string q = "\"";
    for (char c : f) {
        if (c == '"') q += '"';
        q += c;
    }
    return q += '"';
}

std::string csv_record(const std::vector<std::string> &fields) {
    std::string r;
    for (std::size_t i = 0; i < fields.size(); i++) {
        if (i) r += ',';
        r += csv_field(fields[i]);
    }
    return r += "\r\n";
}

// The inverse of csv_record for one line. On false, fields holds only what came before the damage,
// so callers must not use it. An empty line gives one empty field.
bool csv_split(std::string_view line, std::vector<std::string> *fields) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    fields->clear();
    std::string f;
    std::size_t i = 0;
    for (;;) {
        f.clear();
        if (i < line.size() && line[i] == '"') {
            i++;
            for (;;) {
                // The line ended inside quotes, as a record cut off in the middle of a write may.
                if (i >= line.size()) return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        f += '"';
                        i += 2;
                        continue;
                    }
                    i++;
                    break;
                }
                f += line[i++];
            }
            // Text after a closing quote belongs to no field of RFC 4180.
            if (i < line.size() && line[i] != ',') return false;
        } else {
            // Outside quotes everything up to the comma is taken literally, so a quote in the
            // middle of a"b stays as it is.
            while (i < line.size() && line[i] != ',')
                f += line[i++];
        }
        fields->push_back(f);
        // Tested after the push and before the comma is skipped: for "a," the loop runs once more
        // and adds the empty last field.
        if (i >= line.size()) return true;
        i++; // the comma
    }
}

// ---- The file ---------------------------------------------------------------

std::string journal_time_text(int64_t unix_ms) {
    // Rounds down for times before 1970 as well: -1 ms gives (-1 - 999) / 1000 = -1, where plain
    // division would give 0.
    time_t t = static_cast<time_t>(unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000);
    tm lt{};
    char buf[64] = "";
    if (!localtime_r(&t, &lt) || !strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &lt)) return {};
    std::string s = buf; // ...+0300: ISO 8601's extended form has the colon
    // The sign is looked for five characters from the end, so a text without a numeric offset
    // stays untouched; +0300 becomes +03:00.
    if (s.size() >= 5 && (s[s.size() - 5] == '+' || s[s.size() - 5] == '-'))
        s.insert(s.size() - 2, 1, ':');
    return s;
}

namespace {

// A negative count means there is nothing to state and leaves the cell empty, while 0 is written
// as a real count.
std::string number(long long v) {
    return v < 0 ? std::string() : std::to_string(v);
}

// Asks the open descriptor, not the path, so the answer holds for the very file that will be
// written.
bool regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::string seconds_text(double s) {
    if (s < 0) return {};
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", s);
    return b;
}

} // namespace

std::string journal_line(const std::string &time, const JournalRow &r) {
    return csv_record({time, r.event, r.port, r.device, r.controller_file, r.disk_file,
                       number(r.bytes), number(r.lines), r.sha256, r.result, r.detail,
                       seconds_text(r.seconds)});
}

// Adds one finished record, line end included. On false, e tells which step failed; part of the
// text may already be in the file.
bool journal_append(const std::string &path, const std::string &line, Error *e) {
    // O_NONBLOCK and the check below: a FIFO in its place must not hold up the work.
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    // A file that permits only appending refuses O_RDWR. Opened write-only, its last byte cannot
    // be read below, so a torn last line is not closed off in that case.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        int err = errno;
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC); // append-only
        // Reports why the first open failed, not the second attempt.
        if (fd < 0) errno = err;
    }
    if (fd < 0) {
        e->set("open", path, errno);
        return false;
    }
    if (!regular(fd)) {
        // The error number 0 makes say_failure choose the words for something that is not a file.
        e->set("open", path, 0, "not a regular file");
        close(fd);
        return false;
    }
    // Held by every program writing here, so what the file ends with is
    // looked at while no other line is half written. Without locks (some
    // network folders) the lines still go out whole.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // The header or the missing line end goes out in the same write as the record, so no other
    // program's line can come between them.
    std::string out;
    struct stat st;
    char last = '\n';
    // Looked at under the lock: two programs that start on an empty file would otherwise both
    // write the header.
    if (fstat(fd, &st) == 0 && st.st_size == 0) {
        std::vector<std::string> names(journal_columns, journal_columns + JOURNAL_COLUMNS);
        out = csv_record(names);
    } else if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
        out = "\r\n"; // ends a line a crash left torn
    }
    out += line;
    ssize_t w;
    do
        w = write(fd, out.data(), out.size());
    while (w < 0 && errno == EINTR);
    // A short write is not continued. The torn line stays, and the next append closes it with a
    // line end before adding its own.
    bool ok = w == static_cast<ssize_t>(out.size());
    if (!ok)
        e->set("write", path, w < 0 ? errno : ENOSPC); // a short write: the disk is full
    else if (fdatasync(fd) != 0) {
        e->set("fdatasync", path, errno);
        ok = false;
    }
    // Closing also gives up the lock. Its error is kept only if no earlier step failed, so that
    // the first cause is the one reported.
    if (close(fd) != 0 && ok) {
        e->set("close", path, errno);
        ok = false;
    }
    return ok;
}

// Gives the newest n readable records, oldest first. Headers and damaged lines are skipped without
// counting towards n, so the search goes further back to make up for them. On failure rows is left
// empty.
bool journal_tail(const std::string &path, int n, std::vector<std::vector<std::string>> *rows,
                  Error *e) {
    rows->clear();
    int fd = dos_open_fd(path, O_RDONLY | O_CLOEXEC, 0, e);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        e->set("fstat", path, errno);
        close(fd);
        return false;
    }
    // Blocks are read from the end until n good lines are complete; the
    // text before the first line break seen may be the tail of a line.
    std::vector<std::vector<std::string>> found; // newest first
    std::string carry;                           // an incomplete line at the block's start
    off_t pos = st.st_size;
    // Reading 65536 bytes at a time keeps a request for a few rows quick on a long file.
    const off_t block = 1 << 16;
    std::vector<std::string> fields;
    auto take = [&](std::string_view line) {
        if (line.empty() || line == "\r") return;
        // Drops a line that was torn inside quotes or has the wrong number of columns.
        if (!csv_split(line, &fields) || fields.size() != JOURNAL_COLUMNS) return;
        // A header may stand anywhere, for instance after journals were joined, so it is
        // recognised by content and not by position.
        if (fields[0] == journal_columns[0] && fields[1] == journal_columns[1]) return;
        found.push_back(fields);
    };
    while (pos > 0 && static_cast<int>(found.size()) < n) {
        // A file of 100000 bytes is read from 34464 to its end, then from 0 to 34464.
        off_t start = pos > block ? pos - block : 0;
        std::string buf(static_cast<std::size_t>(pos - start), '\0');
        ssize_t r = pread(fd, buf.data(), buf.size(), start);
        // The size was taken before reading, so a shorter result without an error means the file
        // shrank meanwhile; it is reported as EIO.
        if (r != static_cast<ssize_t>(buf.size())) {
            e->set("read", path, r < 0 ? errno : EIO);
            close(fd);
            return false;
        }
        // The rest of a line that the block boundary cut goes back behind its beginning, which
        // this block holds.
        buf += carry;
        pos = start;
        std::size_t end = buf.size();
        while (static_cast<int>(found.size()) < n) {
            // end is the position of the break that closes the current line, so the search starts
            // one before it. At end 0 that would wrap round to a search of the whole buffer. For
            // "a\nb\n" the passes take an empty line, then b, and leave a as the carry.
            std::size_t nl = end == 0 ? std::string::npos : buf.rfind('\n', end - 1);
            if (nl == std::string::npos) break;
            take(std::string_view(buf).substr(nl + 1, end - nl - 1));
            end = nl;
        }
        carry = buf.substr(0, end);
        // No break precedes the first line of the file, so the loop above never takes it.
        if (pos == 0 && static_cast<int>(found.size()) < n) take(carry);
    }
    close(fd);
    rows->assign(found.rbegin(), found.rend());
    return true;
}

namespace {

// Counts characters by leaving out UTF-8 continuation bytes (10xxxxxx): two Cyrillic letters take
// four bytes but count as 2.
std::size_t width(const std::string &utf8) {
    std::size_t w = 0;
    for (unsigned char c : utf8)
        w += (c & 0xC0) != 0x80;
    return w;
}

} // namespace

// Columns that are empty in all rows are left out, so the usual narrow events make a narrow table.
// Rows with fewer fields than columns are treated as if padded with empty ones.
std::string journal_table(const std::vector<std::vector<std::string>> &rows) {
    std::vector<std::size_t> w(JOURNAL_COLUMNS, 0);
    std::vector<bool> used(JOURNAL_COLUMNS, false);
    for (const auto &r : rows)
        for (int c = 0; c < JOURNAL_COLUMNS && c < static_cast<int>(r.size()); c++)
            if (!r[c].empty()) {
                used[c] = true;
                w[c] = std::max(w[c], width(r[c]));
            }
    // The heading counts too. With each width at least that of its widest cell, the subtraction
    // that pads the cells cannot go below zero.
    for (int c = 0; c < JOURNAL_COLUMNS; c++)
        w[c] = std::max(w[c], width(journal_columns[c]));
    std::string out;
    auto line = [&](auto cell) {
        std::string l;
        for (int c = 0; c < JOURNAL_COLUMNS; c++) {
            if (!used[c]) continue;
            if (!l.empty()) l += "  ";
            std::string t = cell(c);
            l += t;
            l.append(w[c] - width(t), ' ');
        }
        while (!l.empty() && l.back() == ' ')
            l.pop_back();
        out += l + "\n";
    };
    line([](int c) { return std::string(journal_columns[c]); });
    for (const auto &r : rows)
        line([&](int c) { return c < static_cast<int>(r.size()) ? r[c] : std::string(); });
    return out;
}

// The return value serves as an exit status: 1 when the journal cannot be read or the table cannot
// be written, 0 otherwise, an empty journal included.
int journal_print(int n, std::ostream &out, std::ostream &err) {
    std::vector<std::vector<std::string>> rows;
    Error e;
    if (!journal_tail(JOURNAL_FILE, n, &rows, &e)) {
        if (e.err == ENOENT)
            err << "nclnk: no journal in this folder: " << JOURNAL_FILE
                << " is written by the first run of nclnk here\n";
        else
            err << "nclnk: cannot read the journal " << e.text() << "\n";
        return 1;
    }
    if (rows.empty()) {
        out << "nclnk: " << JOURNAL_FILE << " holds no events yet\n";
    } else {
        out << journal_table(rows);
    }
    // Buffered text may fail only when it is pushed out, for instance on a full disk, so the
    // stream is tested after the flush.
    out.flush();
    if (!out) {
        err << "nclnk: cannot write the table to standard output\n";
        return 1;
    }
    return 0;
}

// ---- Events -----------------------------------------------------------------

namespace {

// Empty means the system clock; a function set here replaces it for the time texts only, since
// durations come from clock_us.
std::function<int64_t()> wall_clock;
// Stays set after the first failed append, even if later ones succeed, until journal_reset.
bool failure_said;

int64_t wall_ms() {
    if (wall_clock) return wall_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The reason in words of the shop floor, code page 866.
std::string reason866(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return "нет прав на запись"_866;
    case EROFS: return "папка только для чтения"_866;
    case ENOSPC:
    case EDQUOT: return "диск заполнен"_866;
    case ENOENT: return "рабочей папки больше нет"_866;
    default: return errno_text866(err);
    }
}

// Said once, without waiting for a key: the work it would hold up matters more.
void say_failure(const Error &e) {
    uart_trace_note("journal: " + e.text() + "; the work goes on without it");
    // verify_wnd gets the address of a copy, so it cannot change proc itself. Without a usable
    // window the message goes to standard error.
    WINDOW *w = proc;
    if (!w || !verify_wnd(&w)) {
        std::cerr << "nclnk: cannot write the journal " << e.text() << "\n";
        return;
    }
    std::string text = "Журнал "_866;
    text += JOURNAL_FILE;
    text += " не записывается: "_866;
    std::string why = e.err ? reason866(e.err) : "это не файл"_866;
    // The text is in code page 866, one byte per character, so its size is also its number of
    // columns.
    const std::size_t room = 77 - text.size(); // interior column 1 to 77
    if (why.size() > room) {
        why.resize(room);
        // Goes back to the last blank so that no word is cut in half; a single word that is too
        // long is dropped whole.
        std::size_t sp = why.rfind(' ');
        why.resize(sp == std::string::npos ? 0 : sp);
    }
    text += why;
    progress_end();
    clear_window(proc);
    // The accent colour is lent to the NORMAL slot for this one text and then restored from _pn;
    // otherwise later text in proc would be accented too.
    proc->wcolor[NORMAL] = proc->wcolor[ACCENT];
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", text.c_str());
    proc->wcolor[NORMAL] = proc->_pn;
    env().flush();
}

// A name or answer as typed, without the padding of its field.
std::string trimmed(const char *text866) {
    // A null pointer counts as an empty text, so callers may pass a name the operation does not
    // have.
    std::string t = text866 ? text866 : "";
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    std::size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first);
}

std::string utf8(const char *text866) {
    return cp866::to_utf8(trimmed(text866));
}

// "COM1 /dev/ttyS0": the port (the one in use by default) and its device or address.
std::string port_text(int p = port) {
    // Ports are numbered from 0 inside the program: index 0 is shown as COM1.
    return "COM" + std::to_string(p + 1) + " " + uart_path(p);
}

long clock_ms() {
    return static_cast<long>(clock_us() / 1000);
}

double since(const JournalMark &m) {
    return static_cast<double>(clock_ms() - m.t0) / 1000.0;
}

// The failure shown since m, as its reason; empty when none was.
std::string failure_since(const JournalMark &m) {
    // Compares the number of reports with the one in the mark. If several failures were shown,
    // only the last is quoted.
    return report_count() != m.reports ? utf8(report_last().c_str()) : std::string();
}

// not_completed compares against these very words, so a change here must be made there too.
const char *result_text(Outcome outcome) {
    switch (outcome) {
    case Outcome::done: return "ok";
    case Outcome::aborted: return "aborted";
    case Outcome::failed: return "failed";
    case Outcome::lost: return "link lost";
    }
    return "failed";
}

// The detail of a row that did not complete: the reason shown, or the key.
void not_completed(JournalRow &r, const std::string &why) {
    // The reason goes in front of the detail already gathered. A failure without a reason leaves
    // the detail as it was.
    if (r.result == std::string("failed") && !why.empty())
        r.detail = r.detail.empty() ? why : why + "; " + r.detail;
    else if (r.result == std::string("aborted"))
        r.detail =
            r.detail.empty() ? "прервано клавишей ESC" : "прервано клавишей ESC; " + r.detail;
    else if (r.result == std::string("link lost"))
        r.detail = r.detail.empty() ? "линия оборвана" : "линия оборвана; " + r.detail;
}

void disk_file(JournalRow &r, const std::string &name) {
    std::string hex;
    long long bytes = 0, lines = 0;
    // With no name, with a path, or with a file that cannot be read, the checksum, bytes and lines
    // stay as the caller had them; they are only set together.
    if (name.empty() || name.find('/') != std::string::npos) return;
    if (!sha256_file(dos_resolve(name), &hex, &bytes, &lines)) return;
    r.sha256 = hex;
    r.bytes = bytes;
    r.lines = lines;
}

JournalMark program;

// What a running loading must remember between its start, signal, part and end rows.
struct Loading {
    bool on = false;
    bool continuation = false;
    int parts = 0;
    JournalMark part; // since the last part row (or the start)
    bool signalled = false;
    // The signal is kept on two clocks: this one for measuring the seconds, the wall clock for the
    // time shown in the detail.
    long signal_clock = 0;
    int64_t signal_wall = 0;
} loading;

std::string loading_name(bool continuation, const char *what) {
    return std::string(continuation ? "continue_" : "load_") + what;
}

} // namespace

void journal_event(JournalRow r) {
    Error e;
    // The time is taken here, when the row is written, so the row of a long operation carries its
    // end, and the start is that time less the seconds.
    if (journal_append(JOURNAL_FILE, journal_line(journal_time_text(wall_ms()), r), &e)) return;
    if (failure_said) return;
    // Set before the message is shown, so a failure recorded while showing it could not start a
    // second message.
    failure_said = true;
    say_failure(e);
}

// Registers itself for app_state_reset. The clock is reset separately because journal_reset leaves
// it in place.
const StateReset reset_journal([] {
    journal_reset();
    journal_set_wall_clock(nullptr);
});

void journal_set_wall_clock(std::function<int64_t()> unix_ms) {
    wall_clock = std::move(unix_ms);
}

void journal_reset() {
    failure_said = false;
    loading = Loading{};
}

// Takes the port explicitly because the line that dropped or came back need not be on the port in
// use.
void journal_link(int p, bool up) {
    JournalRow r;
    r.event = up ? "link_back" : "link_lost";
    r.port = port_text(p);
    r.result = up ? "ok" : "link lost";
    r.detail = up ? "порт открыт снова" : "линия оборвана";
    journal_event(r);
}

void journal_program_start() {
    program = journal_mark();
    JournalRow r;
    r.event = "start";
    r.port = port_text();
    r.result = "ok";
    r.detail = "nclnk " NCLNK_VERSION "; COM1 " + uart_path(0) + "; COM2 " + uart_path(1);
    journal_event(r);
}

// The result is "ok" whatever the status; the exit code stands in the detail. The seconds need the
// mark that journal_program_start set.
void journal_program_end(int status) {
    JournalRow r;
    r.event = "end";
    r.port = port_text();
    r.result = "ok";
    r.detail = "код выхода " + std::to_string(status);
    r.seconds = since(program);
    journal_event(r);
}

JournalMark journal_mark() {
    return {clock_ms(), report_count()};
}

// The mark must be taken before the operation starts. The meaning of other depends on op: the disk
// file for send, the new name for rename, "size count" for create. Names come in code page 866,
// padded or not.
void journal_operation(JournalOp op, const JournalMark &m, Outcome outcome, const char *name,
                       const char *nameu, const char *other) {
    // Indexed by the numeric value of op, so the order must follow the enumerators of JournalOp.
    static const char *const events[6] = {"list", "receive", "send", "delete", "rename", "create"};
    JournalRow r;
    r.event = events[static_cast<int>(op)];
    r.port = port_text();
    r.device = utf8(nameu);
    r.result = result_text(outcome);
    r.seconds = since(m);
    std::string n = utf8(name);
    switch (op) {
    case JournalOp::list: break;
    case JournalOp::receive:
        r.controller_file = r.disk_file = n;
        // What was written, whole or cut back to its complete lines.
        disk_file(r, trimmed(name));
        break;
    case JournalOp::send:
        r.controller_file = n;
        r.disk_file = utf8(other);
        disk_file(r, trimmed(other));
        break;
    case JournalOp::remove: r.controller_file = n; break;
    case JournalOp::rename:
        r.controller_file = n;
        r.detail = "новое имя " + utf8(other);
        break;
    case JournalOp::create: {
        r.controller_file = n;
        std::string sizes = utf8(other); // "size count"
        std::size_t sp = sizes.find(' ');
        // "80 100" gives a line size of 80 and a count of 100. Without a blank the whole text is
        // the size and the count stays empty.
        r.detail = "размер строки " + sizes.substr(0, sp) + "; строк " +
                   (sp == std::string::npos ? std::string() : utf8(sizes.substr(sp + 1).c_str()));
        break;
    }
    }
    // Comes after the switch because it puts the reason before the detail set there.
    not_completed(r, failure_since(m));
    journal_event(r);
}

JournalPreparation::JournalPreparation(const std::string &input, const std::string &w)
    : m_(journal_mark()), input_(input), w_(w) {
    JournalRow r;
    disk_file(r, input);
    // The input is measured before the preparation runs, so the row describes what went in even if
    // the file changes afterwards.
    sha_ = r.sha256, bytes_ = r.bytes, lines_ = r.lines;
}

JournalPreparation::~JournalPreparation() {
    JournalRow r;
    r.event = "prepare";
    r.disk_file = utf8(input_.c_str());
    r.sha256 = sha_, r.bytes = bytes_, r.lines = lines_;
    std::string why = failure_since(m_);
    r.result = why.empty() ? "ok" : "failed";
    std::string values = "W=" + utf8(w_.c_str()) + "; размер части " + std::to_string(razch);
    if (why.empty()) {
        bool opened = false;
        // The number of parts is read only after success, since a failed run may have left an
        // older "cikl" behind. A file that does not open is shown as a question mark.
        long parts = dos_read_number("cikl", &opened);
        r.detail = values + "; частей " + (opened ? std::to_string(parts) : std::string("?"));
    } else {
        r.detail = why + "; " + values;
    }
    r.seconds = since(m_);
    journal_event(r);
}

// Runs the preparation without a screen and passes its status through. Failure is judged by that
// status, not by reports, as there are no windows to show them in.
int journal_batch_preparation(const std::string &input, const std::string &w,
                              const std::function<int(std::ostream &err)> &run) {
    JournalMark m = journal_mark();
    JournalRow r;
    r.event = "prepare";
    r.disk_file = input; // as given on the command line, already UTF-8
    // Tried first as an ordinary path, then as a name resolved by dos_resolve.
    if (!sha256_file(input, &r.sha256, &r.bytes, &r.lines)) disk_file(r, input);
    std::ostringstream err;
    int status = run(err);
    // The messages were caught in err so that the first line can go into the row; the operator
    // still gets all of them.
    std::cerr << err.str();
    r.result = status == 0 ? "ok" : "failed";
    std::string why = err.str();
    // Only the first line is kept, without the program's prefix: "nclnk: no file" becomes "no
    // file".
    why = why.substr(0, why.find('\n'));
    if (why.rfind("nclnk: ", 0) == 0) why.erase(0, 7);
    bool opened = false;
    long parts = status == 0 ? dos_read_number("cikl", &opened) : 0;
    r.detail = status != 0 ? why + "; W=" + w
               : opened    ? "W=" + w + "; частей " + std::to_string(parts)
                           : "W=" + w;
    r.detail += "; без экрана (--prepare)";
    r.seconds = since(m);
    journal_event(r);
    return status;
}

JournalRestart::JournalRestart(const std::string &part) : m_(journal_mark()) {
    // An answer that starts with a digit is noted as a part number, anything else as an answer in
    // words; an empty one is noted as a part without a number.
    bool number = !part.empty() && part[0] >= '0' && part[0] <= '9';
    detail_ = (number || part.empty() ? "часть " : "ответ ") + utf8(part.c_str());
}

void JournalRestart::chosen(int part, uint64_t line, const std::string &block) {
    detail_ += "; в части " + std::to_string(part) + ", строка " + std::to_string(line) +
               ", кадр " + utf8(block.c_str());
}

void JournalRestart::answers(const std::string &from_zero, const std::string &approach,
                             const std::string &w) {
    detail_ += "; от 0 станка " + utf8(from_zero.c_str()) + "; подход " + utf8(approach.c_str()) +
               "; W=" + utf8(w.c_str());
}

JournalRestart::~JournalRestart() {
    JournalRow r;
    r.event = "restart";
    r.disk_file = "prodol";
    // A reason stored in why_ takes precedence over a failure reported on the screen.
    std::string why = why_.empty() ? failure_since(m_) : why_;
    r.result = why.empty() ? "ok" : "failed";
    // Measured only after success; otherwise "prodol" could be left from an earlier restart.
    if (why.empty()) disk_file(r, "prodol");
    r.detail = why.empty() ? detail_ : why + "; " + detail_;
    r.seconds = since(m_);
    journal_event(r);
}

JournalLoading::JournalLoading(bool continuation)
    : m_(journal_mark()), continuation_(continuation) {
    // Starts afresh, so that a signal left from an earlier loading is not credited to the first
    // part of this one.
    loading = Loading{};
    loading.on = true;
    loading.continuation = continuation;
    loading.part = m_;
    bool opened = false;
    long parts = dos_read_number("CIKL", &opened);
    loading.parts = opened ? static_cast<int>(parts) : 0;
    JournalRow r;
    r.event = loading_name(continuation, "start");
    r.port = port_text();
    r.result = "ok";
    r.detail = opened ? "частей " + std::to_string(parts) : std::string("файл CIKL не открыт");
    if (continuation) {
        // Only a continuation has parts placed earlier; if their count cannot be read, the detail
        // goes without it.
        long placed = dos_read_number("CIKLF", &opened);
        if (opened) r.detail += "; загружено " + std::to_string(placed);
    }
    journal_event(r);
}

JournalLoading::~JournalLoading() {
    JournalRow r;
    r.event = loading_name(continuation_, "end");
    r.port = port_text();
    // Counts failures since the last part row only: earlier ones already stand in the rows of
    // their parts.
    std::string why = failure_since(loading.part);
    if (done_) {
        r.result = "ok";
        r.detail = "частей " + std::to_string(loading.parts);
    } else if (!why.empty()) {
        r.result = "failed";
        r.detail = why;
    } else {
        // Neither completed nor failed with a message: the state of the line decides between a
        // lost link and an abort.
        r.result = uart_lost() ? "link lost" : "aborted";
        not_completed(r, why);
    }
    r.seconds = since(m_);
    loading = Loading{};
    journal_event(r);
}

void journal_signal() {
    // A second signal before the part row replaces the first, so the seconds run from the latest
    // one.
    loading.signalled = true;
    loading.signal_clock = clock_ms();
    loading.signal_wall = wall_ms();
}

void journal_part(int nn, Outcome outcome, const std::string &file) {
    JournalRow r;
    r.event = loading_name(loading.continuation, "part");
    r.port = port_text();
    r.device = "MP2";
    r.controller_file = "F";
    // A non-empty file names a program sent in place of the part; otherwise part 3 is the disk
    // file F3.
    r.disk_file = file.empty() ? "F" + std::to_string(nn) : file;
    disk_file(r, r.disk_file);
    r.result = result_text(outcome);
    std::string why = failure_since(loading.part);
    r.detail = "часть " + std::to_string(nn) + " из " + std::to_string(loading.parts);
    if (!file.empty()) r.detail += "; программа " + file + " вместо части";
    if (loading.signalled) {
        r.detail += "; сигнал " + journal_time_text(loading.signal_wall);
        // Measured from the signal to the writing of this row, not from the previous part. Without
        // a signal the seconds are not set.
        r.seconds = static_cast<double>(clock_ms() - loading.signal_clock) / 1000.0;
    } else {
        r.detail += "; без сигнала";
    }
    not_completed(r, why);
    // A signal serves one part only. The new mark likewise keeps this part's failures out of the
    // next row.
    loading.signalled = false;
    loading.part = journal_mark();
    journal_event(r);
}
