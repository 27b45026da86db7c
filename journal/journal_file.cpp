// The journal file: its lines written with one append each, read back from the end.
#include "journal/journal_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

const char *const journal_columns[JOURNAL_COLUMNS] = {
    "time",  "event", "port",   "device", "controller_file", "disk_file",
    "bytes", "lines", "sha256", "result", "detail",          "seconds"};

std::string journal_time_text(int64_t unix_ms) {
    time_t t = static_cast<time_t>(unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000);
    tm lt{};
    char buf[64] = "";
    if (!localtime_r(&t, &lt) || !strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &lt)) return {};
    std::string s = buf; // ...+0300: ISO 8601's extended form has the colon
    if (s.size() >= 5 && (s[s.size() - 5] == '+' || s[s.size() - 5] == '-'))
        s.insert(s.size() - 2, 1, ':');
    return s;
}

namespace {

std::string number(long long v) {
    return v < 0 ? std::string() : std::to_string(v);
}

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

namespace {

// The longest record the journal holds, with room to spare: a longer text
// between line breaks is no record of it.
constexpr std::size_t max_record = 1 << 16;

// Whether a record begins at p: with its time stamp ("2026-12-24T"), or it
// is the header.
bool record_start(std::string_view p) {
    if (p.substr(0, 5) == "time,") return true;
    if (p.size() < 11) return false;
    for (std::size_t i = 0; i < 11; i++) {
        bool want_digit = i != 4 && i != 7 && i != 10;
        char c = p[i];
        if (want_digit ? !(c >= '0' && c <= '9') : c != (i == 10 ? 'T' : '-')) return false;
    }
    return true;
}

// What ends the torn record at the end of the journal fd of size bytes: its
// line end, after a quote when the tear fell inside a quoted field (so that
// the records after it are not taken into that field). The torn record
// begins at the last line start within its reach that opens a record.
std::string torn_end(int fd, off_t size) {
    off_t from = size > static_cast<off_t>(max_record) ? size - static_cast<off_t>(max_record) : 0;
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    if (pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size()))
        return "\r\n";
    std::size_t at = tail.size();
    for (;;) {
        std::size_t nl = at == 0 ? std::string::npos : tail.rfind('\n', at - 1);
        std::size_t begin = nl == std::string::npos ? 0 : nl + 1;
        if (record_start(std::string_view(tail).substr(begin)) || nl == std::string::npos) {
            at = begin;
            break;
        }
        at = nl;
    }
    return csv_quotes(std::string_view(tail).substr(at)) % 2 ? "\"\r\n" : "\r\n";
}

} // namespace

Status journal_append(const std::string &path, const std::string &line) {
    // O_NONBLOCK and the check below: a FIFO in its place must not hold up the work.
    // A journal this call creates is removed again when its first record
    // cannot be written whole: no empty or torn journal is left behind.
    bool created = false;
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd =
            open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) // another program was first
            fd = open(path.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        int err = errno;
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC); // append-only
        if (fd < 0) errno = err;
    }
    if (fd < 0) return error_of("open", path, errno);
    if (!regular(fd)) {
        close(fd);
        return error_of("open", path, 0, "not a regular file");
    }
    // Held by every program writing here, so what the file ends with is
    // looked at while no other line is half written. Without locks (some
    // network folders) the lines still go out whole.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string out;
    struct stat st;
    char last = '\n';
    if (fstat(fd, &st) == 0 && st.st_size == 0) {
        std::vector<std::string> names(journal_columns, journal_columns + JOURNAL_COLUMNS);
        out = csv_record(names);
    } else if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
        out = torn_end(fd, st.st_size); // ends a record a crash left torn
    }
    out += line;
    ssize_t w;
    do
        w = write(fd, out.data(), out.size());
    while (w < 0 && errno == EINTR);
    Status done;
    if (w != static_cast<ssize_t>(out.size()))
        done = error_of("write", path, w < 0 ? errno : ENOSPC); // a short write: the disk is full
    else if (fdatasync(fd) != 0)
        done = error_of("fdatasync", path, errno);
    // Only what this call wrote is there (the lock is still held): nobody
    // else has a record in it to lose.
    if (!done && created && fstat(fd, &st) == 0 && st.st_size == (w > 0 ? w : 0))
        unlink(path.c_str());
    if (close(fd) != 0 && done) done = error_of("close", path, errno);
    return done;
}

Result<JournalRows> journal_tail(const std::string &path, int n) {
    Result<int> opened = dos_open_fd(path, O_RDONLY | O_CLOEXEC, 0);
    if (!opened) return opened.error();
    int fd = *opened;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        Error why = error_of("fstat", path, errno);
        close(fd);
        return why;
    }
    // Blocks are read from the end until n good records are complete. A
    // record may hold line breaks inside its quotes, so the lines are joined
    // backwards until the quotes of the text joined are even in number: a
    // line break ends a record only there. The text before the first line
    // break of a block may be the tail of a line; text after the last line
    // break of the file is a record a crash left torn.
    std::vector<std::vector<std::string>> found; // newest first
    std::string carry;                           // an incomplete line at the block's start
    std::string pending;                         // lines of a record not yet whole
    bool have_pending = false;
    off_t pos = st.st_size;
    const off_t block = 1 << 16;
    char last = '\n';
    bool skip = pos > 0 && pread(fd, &last, 1, pos - 1) == 1 && last != '\n';
    std::vector<std::string> fields;
    auto take = [&](std::string_view record) {
        if (record.empty() || record == "\r") return;
        if (!csv_split(record, &fields) || fields.size() != JOURNAL_COLUMNS) return;
        if (fields[0] == journal_columns[0] && fields[1] == journal_columns[1]) return;
        for (std::string &f : fields)
            f = csv_value(f);
        found.push_back(fields);
    };
    auto line = [&](std::string_view l) {
        if (skip) {
            skip = false;
            return;
        }
        std::string rec(l);
        if (have_pending) rec += '\n' + pending;
        have_pending = csv_quotes(rec) % 2 != 0;
        if (!have_pending) {
            pending.clear();
            take(rec);
        } else if (rec.size() > max_record) { // no record of ours is this long
            have_pending = false;
            pending.clear();
        } else {
            pending = std::move(rec);
        }
    };
    while (pos > 0 && static_cast<int>(found.size()) < n) {
        off_t start = pos > block ? pos - block : 0;
        std::string buf(static_cast<std::size_t>(pos - start), '\0');
        ssize_t r = pread(fd, buf.data(), buf.size(), start);
        if (r != static_cast<ssize_t>(buf.size())) {
            Error why = error_of("read", path, r < 0 ? errno : EIO);
            close(fd);
            return why;
        }
        buf += carry;
        pos = start;
        std::size_t end = buf.size();
        while (static_cast<int>(found.size()) < n) {
            std::size_t nl = end == 0 ? std::string::npos : buf.rfind('\n', end - 1);
            if (nl == std::string::npos) break;
            line(std::string_view(buf).substr(nl + 1, end - nl - 1));
            end = nl;
        }
        carry = buf.substr(0, end);
        if (pos == 0 && static_cast<int>(found.size()) < n) line(carry);
    }
    close(fd);
    return JournalRows(found.rbegin(), found.rend());
}

namespace {

std::size_t width(const std::string &utf8) {
    std::size_t w = 0;
    for (unsigned char c : utf8)
        w += (c & 0xC0) != 0x80;
    return w;
}

// A cell as the table shows it on a terminal: control characters (C0, DEL
// and the C1 range) as \xHH, so that a name cannot move the cursor, clear the
// screen or break the table's lines.
std::string shown(const std::string &cell) {
    std::string t;
    auto esc = [&t](unsigned char c) {
        const char *hex = "0123456789ABCDEF";
        t += "\\x";
        t += hex[c >> 4];
        t += hex[c & 15];
    };
    for (std::size_t i = 0; i < cell.size(); i++) {
        auto c = static_cast<unsigned char>(cell[i]);
        auto next = i + 1 < cell.size() ? static_cast<unsigned char>(cell[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            esc(c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            esc(c);
            esc(next);
            i++;
        } else {
            t += static_cast<char>(c);
        }
    }
    return t;
}

} // namespace

std::string journal_table(const std::vector<std::vector<std::string>> &raw) {
    std::vector<std::vector<std::string>> rows;
    for (const auto &r : raw) {
        rows.emplace_back();
        for (const std::string &cell : r)
            rows.back().push_back(shown(cell));
    }
    std::vector<std::size_t> w(JOURNAL_COLUMNS, 0);
    std::vector<bool> used(JOURNAL_COLUMNS, false);
    for (const auto &r : rows)
        for (int c = 0; c < JOURNAL_COLUMNS && c < static_cast<int>(r.size()); c++)
            if (!r[c].empty()) {
                used[c] = true;
                w[c] = std::max(w[c], width(r[c]));
            }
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

int journal_print(int n, std::ostream &out, std::ostream &err) {
    Result<JournalRows> tail = journal_tail(JOURNAL_FILE, n);
    if (!tail) {
        const Error &e = tail.error();
        if (e.err == ENOENT)
            err << "nclnk: no journal in this folder: " << JOURNAL_FILE
                << " is written by the first run of nclnk here\n";
        else
            err << "nclnk: cannot read the journal " << e.text() << "\n";
        return 1;
    }
    if (tail->empty()) {
        out << "nclnk: " << JOURNAL_FILE << " holds no events yet\n";
    } else {
        out << journal_table(*tail);
    }
    out.flush();
    if (!out) {
        err << "nclnk: cannot write the table to standard output\n";
        return 1;
    }
    return 0;
}
