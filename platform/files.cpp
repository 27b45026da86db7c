// Case-insensitive names, DOS text reading and writing, atomic replacement.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t block = 64 * 1024;

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(const char *a, const std::string &b) {
    std::size_t i = 0;
    for (; a[i] && i < b.size(); i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return a[i] == 0 && i == b.size();
}

// Bytes that stop the fast scan of a word: white space, CR and 0x1A.
struct StopTable {
    bool stop[256] = {};
    constexpr StopTable() {
        for (int c = 0; c < 256; c++)
            stop[c] = dos_space(static_cast<unsigned char>(c)) || c == 0x1A;
    }
};
constexpr StopTable stops;

} // namespace

std::string dos_resolve(const std::string &name) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    struct stat st;
    if (lstat(name.c_str(), &st) == 0) return name;
    DIR *d = opendir(".");
    if (!d) return name;
    std::string found;
    while (dirent *e = readdir(d))
        if (same_ignoring_case(e->d_name, name) && (found.empty() || found > e->d_name))
            found = e->d_name;
    closedir(d);
    return found.empty() ? name : found;
}

namespace {

std::string folded(const std::string &name) {
    std::string f = name;
    for (char &c : f)
        c = fold(c);
    return f;
}

} // namespace

void DosFolder::scan() {
    names.clear();
    DIR *d = opendir(".");
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names[folded(n)].push_back(n);
    }
    closedir(d);
}

std::string DosFolder::resolve(const std::string &name) const {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    auto it = names.find(folded(name));
    if (it == names.end()) return name;
    const std::vector<std::string> &v = it->second;
    if (std::find(v.begin(), v.end(), name) != v.end()) return name;
    return *std::min_element(v.begin(), v.end());
}

FILE *DosFolder::open(const std::string &name, const char *mode) {
    std::string m = mode;
    if (m.find('b') == std::string::npos) m += 'b';
    std::string spelling = resolve(name);
    FILE *f = fopen(spelling.c_str(), m.c_str());
    if (f && spelling.find('/') == std::string::npos) {
        std::vector<std::string> &v = names[folded(spelling)];
        if (std::find(v.begin(), v.end(), spelling) == v.end()) v.push_back(spelling);
    }
    return f;
}

bool dos_exists(const std::string &name) {
    struct stat st;
    return !name.empty() && stat(dos_resolve(name).c_str(), &st) == 0;
}

FILE *dos_open(const std::string &name, const char *mode) {
    std::string m = mode;
    if (m.find('b') == std::string::npos) m += 'b';
    return fopen(dos_resolve(name).c_str(), m.c_str());
}

bool DosReader::fill() {
    if (ended || !f) {
        ended = true;
        return false;
    }
    if (buf.size() < block) buf.resize(block);
    if (on_reuse) on_reuse(reuse_ctx);
    pos = 0;
    len = fread(buf.data(), 1, block, f);
    if (len == 0) {
        if (ferror(f)) {
            failed = true;
            err = errno ? errno : EIO;
        }
        ended = true;
        return false;
    }
    return true;
}

int DosReader::get() {
    for (;;) {
        if (ended) return EOF;
        if (pos == len && !fill()) return EOF;
        unsigned char c = static_cast<unsigned char>(buf[pos]);
        if (c == 0x1A) {
            ended = true;
            return EOF;
        }
        pos++;
        if (c != '\r') return c;
    }
}

bool DosReader::word_view(std::string_view &w) {
    if (ended) return false;
    // Skip the white space before the word.
    for (;;) {
        if (pos == len && !fill()) return false;
        unsigned char c = static_cast<unsigned char>(buf[pos]);
        if (c == 0x1A) {
            ended = true;
            return false;
        }
        if (!dos_space(c)) break;
        pos++;
    }
    const char *data = buf.data();
    std::size_t start = pos;
    // Every byte that can end a word is at most a space: pass over eight bytes
    // at a time while none of them is.
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (pos + 8 <= len) {
        uint64_t x;
        std::memcpy(&x, data + pos, 8);
        if ((x - ones * 0x21) & ~x & highs) break;
        pos += 8;
    }
    while (pos < len && !stops.stop[static_cast<unsigned char>(data[pos])])
        pos++;
    if (pos < len) {
        unsigned char c = static_cast<unsigned char>(data[pos]);
        // A CR ends the word when white space other than CR, or 0x1A, follows it
        // (the usual CR LF); otherwise it is dropped from inside the word.
        unsigned char next = pos + 1 < len ? static_cast<unsigned char>(data[pos + 1]) : 'x';
        if (c != '\r' || (next != '\r' && stops.stop[next])) {
            w = std::string_view(data + start, pos - start);
            return true;
        }
    }
    // The word runs on into the next block or holds a CR: gather it.
    if (on_reuse) on_reuse(reuse_ctx);
    carry.assign(data + start, pos - start);
    for (;;) {
        if (pos == len && !fill()) break;
        unsigned char c = static_cast<unsigned char>(buf[pos]);
        if (c == '\r') {
            pos++;
            continue;
        }
        if (stops.stop[c]) break;
        std::size_t s = pos;
        while (pos < len && !stops.stop[static_cast<unsigned char>(buf[pos])])
            pos++;
        carry.append(buf.data() + s, pos - s);
    }
    w = carry;
    return true;
}

bool DosReader::word(std::string &w) {
    std::string_view v;
    if (!word_view(v)) return false;
    w.assign(v);
    return true;
}

bool DosReader::line(std::string &l) {
    l.clear();
    int c = get();
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        l += static_cast<char>(c);
        c = get();
    }
    return true;
}

void DosWriter::fail(int e) {
    failed = true;
    err = e;
    buf.clear(); // an empty buffer takes nothing more: everything after the failure is dropped
    used = 0;
}

void DosWriter::raw_slow(std::string_view s) {
    if (failed || s.empty()) return;
    if (buf.size() < block) buf.resize(block);
    if (used + s.size() > block) {
        if (!flush()) return;
        if (s.size() >= block) {
            errno = 0;
            if (fwrite(s.data(), 1, s.size(), f) != s.size()) {
                fail(errno ? errno : EIO);
            }
            return;
        }
    }
    std::memcpy(buf.data() + used, s.data(), s.size());
    used += s.size();
}

void DosWriter::text(std::string_view s) {
    for (;;) {
        std::size_t nl = s.find('\n');
        if (nl == std::string_view::npos) {
            raw(s);
            return;
        }
        raw(s.substr(0, nl));
        raw("\r\n");
        s.remove_prefix(nl + 1);
    }
}

bool DosWriter::flush() {
    if (failed) return false;
    if (!f) return true;
    if (used) {
        errno = 0;
        std::size_t n = fwrite(buf.data(), 1, used, f);
        if (n != used) {
            fail(errno ? errno : EIO);
            return false;
        }
        used = 0;
    }
    if (fflush(f) != 0) {
        fail(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool dos_close(DosWriter &w) {
    if (!w.f) return !w.failed;
    bool ok = w.flush();
    errno = 0;
    if (fclose(w.f) != 0 && ok) {
        w.failed = true;
        w.err = errno ? errno : EIO;
        ok = false;
    }
    w.f = nullptr;
    return ok;
}

bool dos_write(FILE *f, const std::string &text) {
    if (!f) return false;
    DosWriter w{f};
    w.text(text);
    return w.flush();
}

bool dos_printf(FILE *f, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char small[256];
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return false;
    }
    std::string text;
    if (static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, n);
    } else {
        text.resize(n + 1);
        vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(n);
    }
    va_end(again);
    return dos_write(f, text);
}

bool dos_replace(const std::string &name, const std::string &content) {
    std::string target = dos_resolve(name);
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        errno = EINVAL;
        return false;
    }
    std::string tmpl = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    // The new file gets the old one's permissions, or the usual ones of a new file.
    struct stat st;
    mode_t mode;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const std::string &bytes = content;
    bool ok = fchmod(fd, mode) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(tmpl.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(tmpl.c_str());
        errno = saved;
        return false;
    }
    // Make the rename itself durable; a failure here leaves the new content in place.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

long dos_read_number(const std::string &name, bool *opened) {
    FILE *f = dos_open(name, "r");
    if (opened) *opened = f != nullptr;
    if (!f) return 0;
    DosReader r{f};
    std::string_view w;
    long v = 0;
    if (r.word_view(w)) {
        std::size_t i = 0;
        bool neg = false;
        if (i < w.size() && (w[i] == '+' || w[i] == '-')) neg = w[i++] == '-';
        for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; i++) {
            int d = w[i] - '0';
            if (v > (LONG_MAX - d) / 10) {
                v = LONG_MAX; // saturates like strtol
                for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; i++) {
                }
                break;
            }
            v = v * 10 + d;
        }
        if (neg) v = -v;
    }
    fclose(f);
    return v;
}
