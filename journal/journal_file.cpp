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

bool journal_append(const std::string &path, const std::string &line, Error *e) {
    // O_NONBLOCK and the check below: a FIFO in its place must not hold up the work.
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        int err = errno;
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC); // append-only
        if (fd < 0) errno = err;
    }
    if (fd < 0) {
        e->set("open", path, errno);
        return false;
    }
    if (!regular(fd)) {
        e->set("open", path, 0, "not a regular file");
        close(fd);
        return false;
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
        out = "\r\n"; // ends a line a crash left torn
    }
    out += line;
    ssize_t w;
    do
        w = write(fd, out.data(), out.size());
    while (w < 0 && errno == EINTR);
    bool ok = w == static_cast<ssize_t>(out.size());
    if (!ok)
        e->set("write", path, w < 0 ? errno : ENOSPC); // a short write: the disk is full
    else if (fdatasync(fd) != 0) {
        e->set("fdatasync", path, errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        e->set("close", path, errno);
        ok = false;
    }
    return ok;
}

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
    const off_t block = 1 << 16;
    std::vector<std::string> fields;
    auto take = [&](std::string_view line) {
        if (line.empty() || line == "\r") return;
        if (!csv_split(line, &fields) || fields.size() != JOURNAL_COLUMNS) return;
        if (fields[0] == journal_columns[0] && fields[1] == journal_columns[1]) return;
        found.push_back(fields);
    };
    while (pos > 0 && static_cast<int>(found.size()) < n) {
        off_t start = pos > block ? pos - block : 0;
        std::string buf(static_cast<std::size_t>(pos - start), '\0');
        ssize_t r = pread(fd, buf.data(), buf.size(), start);
        if (r != static_cast<ssize_t>(buf.size())) {
            e->set("read", path, r < 0 ? errno : EIO);
            close(fd);
            return false;
        }
        buf += carry;
        pos = start;
        std::size_t end = buf.size();
        while (static_cast<int>(found.size()) < n) {
            std::size_t nl = end == 0 ? std::string::npos : buf.rfind('\n', end - 1);
            if (nl == std::string::npos) break;
            take(std::string_view(buf).substr(nl + 1, end - nl - 1));
            end = nl;
        }
        carry = buf.substr(0, end);
        if (pos == 0 && static_cast<int>(found.size()) < n) take(carry);
    }
    close(fd);
    rows->assign(found.rbegin(), found.rend());
    return true;
}

namespace {

std::size_t width(const std::string &utf8) {
    std::size_t w = 0;
    for (unsigned char c : utf8)
        w += (c & 0xC0) != 0x80;
    return w;
}

} // namespace

std::string journal_table(const std::vector<std::vector<std::string>> &rows) {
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
    out.flush();
    if (!out) {
        err << "nclnk: cannot write the table to standard output\n";
        return 1;
    }
    return 0;
}
