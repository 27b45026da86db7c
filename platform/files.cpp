// Case-insensitive names, DOS text reading and writing, atomic replacement.
#include "platform/files.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp866.h"

namespace {

// The key a disk name is compared by: its code page 866 form folded. A name
// that has no such form gets a key with a '/', which no name searched for has.
std::string disk_key(const std::string &disk) {
    std::string n;
    if (cp866::name_from_disk(disk, n)) return cp866::fold_name(n);
    return "/" + disk;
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

Result<FILE *> open_stream(const std::string &path, const char *mode, const std::string &name);

// The refusal of what is not a regular file.
Error refusal(const char *step, const std::string &on) {
    Error e = error_of(step, on, 0, "not a regular file");
    e.reason866 = "не обычный файл"_866;
    return e;
}

} // namespace

// Finds the disk spelling of a program name: first the bytes as given, then their UTF-8 form, then
// a scan of the current folder for a name equal after folding. Empty names and names with a slash
// come back unchanged. When nothing matches, the UTF-8 form is returned, so a new file gets that
// name.
std::string dos_resolve(const std::string &name) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    struct stat st;
    if (lstat(name.c_str(), &st) == 0) return name;
    std::string disk = cp866::name_to_disk(name);
    if (disk != name && lstat(disk.c_str(), &st) == 0) return disk;
    DIR *d = opendir(".");
    if (!d) return disk;
    std::string key = cp866::fold_name(name), found;
    // Several entries may fold alike. Keeping the smallest in byte order makes the choice
    // independent of readdir's order: of "abc" and "ABC", "ABC" is taken.
    while (dirent *e = readdir(d))
        if ((found.empty() || found > e->d_name) && disk_key(e->d_name) == key) found = e->d_name;
    closedir(d);
    return found.empty() ? disk : found;
}

// Reads the folder once, so that resolve needs no disk access. Spellings that fold alike gather
// under one key; if the folder cannot be opened, the list stays empty.
void DosFolder::scan() {
    names.clear();
    DIR *d = opendir(".");
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names[disk_key(n)].push_back(n);
    }
    closedir(d);
}

// Prefers spellings in the order dos_resolve does, but looks in the scanned list. A file that
// another program makes after the scan is not seen until the next scan or an add.
std::string DosFolder::resolve(const std::string &name) const {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    auto it = names.find(cp866::fold_name(name));
    std::string disk = cp866::name_to_disk(name);
    if (it == names.end()) return disk;
    const std::vector<std::string> &v = it->second;
    if (std::find(v.begin(), v.end(), name) != v.end()) return name;
    if (std::find(v.begin(), v.end(), disk) != v.end()) return disk;
    return *std::min_element(v.begin(), v.end());
}

Result<FILE *> DosFolder::open(const std::string &name, const char *mode) {
    std::string m = mode;
    if (m.find('b') == std::string::npos) m += 'b';
    std::string spelling = resolve(name);
    Result<FILE *> f = open_stream(spelling, m.c_str(), name);
    // The open may have just created the file, so its spelling is entered in the list; spellings
    // with a slash are not kept there.
    if (f && spelling.find('/') == std::string::npos) {
        std::vector<std::string> &v = names[disk_key(spelling)];
        if (std::find(v.begin(), v.end(), spelling) == v.end()) v.push_back(spelling);
    }
    return f;
}

// Compares the exact spelling, not the folded key alone: with only "A.TXT" listed, "a.txt" is not
// known.
bool DosFolder::known(const std::string &spelling) const {
    auto it = names.find(disk_key(spelling));
    return it != names.end() &&
           std::find(it->second.begin(), it->second.end(), spelling) != it->second.end();
}

void DosFolder::add(const std::string &spelling) {
    std::vector<std::string> &v = names[disk_key(spelling)];
    if (std::find(v.begin(), v.end(), spelling) == v.end()) v.push_back(spelling);
}

// stat follows links, so a link whose target is gone counts as absent, although dos_resolve finds
// its name.
bool dos_exists(const std::string &name) {
    struct stat st;
    return !name.empty() && stat(dos_resolve(name).c_str(), &st) == 0;
}

namespace {

// The open(2) flags of an fopen mode, and the mode fdopen takes back.
int mode_flags(const char *mode) {
    bool plus = std::strchr(mode, '+') != nullptr;
    int f = plus ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    if (mode[0] == 'w') f |= O_CREAT | O_TRUNC;
    if (mode[0] == 'a') f |= O_CREAT | O_APPEND;
    return f | O_CLOEXEC;
}

// The file at path opened as fopen's mode asks; the Error names it name.
Result<FILE *> open_stream(const std::string &path, const char *mode, const std::string &name) {
    Result<int> fd = dos_open_fd(path, mode_flags(mode), 0666);
    if (!fd) {
        Error e = fd.error();
        e.object = name;
        return e;
    }
    std::string m = mode;
    if (m.find('b') == std::string::npos) m += 'b';
    FILE *f = fdopen(*fd, m.c_str());
    if (!f) {
        int e = errno;
        close(*fd);
        return error_of("fdopen", name, e);
    }
    return f;
}

} // namespace

// Opens first and judges the type from the descriptor, so the check holds for the file actually
// opened. O_NONBLOCK keeps the open from hanging on a FIFO and stays set on the descriptor
// returned. Regular files pass in any mode, character devices only for writing, as with /dev/null.
// The caller owns the descriptor.
Result<int> dos_open_fd(const std::string &path, int flags, mode_t mode, struct stat *out) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
    struct stat mine;
    struct stat &st = out ? *out : mine;
    if (fd < 0) {
        // A FIFO no one reads refuses a writer with ENXIO: the same refusal.
        int e = errno;
        if (e == ENXIO && stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            return refusal("open", path);
        return error_of("open", path, e);
    }
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        return error_of("fstat", path, e);
    }
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (S_ISREG(st.st_mode) || (writing && S_ISCHR(st.st_mode))) return fd;
    close(fd);
    if (S_ISDIR(st.st_mode)) return error_of("open", path, EISDIR);
    return refusal("open", path);
}

Result<FILE *> dos_open(const std::string &name, const char *mode) {
    return open_stream(dos_resolve(name), mode, name);
}

// Loads the next block once pos has reached len. on_reuse runs before the bytes are overwritten,
// while views into them still hold. End of file and a read error both end the reader, but only the
// error is recorded.
bool DosReader::fill() {
    if (ended || !f) {
        ended = true;
        return false;
    }
    if (buf.size() < block_size) buf.resize(block_size);
    if (on_reuse) on_reuse(reuse_ctx);
    pos = 0;
    len = fread(buf.data(), 1, block_size, f);
    if (len == 0) {
        if (ferror(f)) error.set("read", name, errno ? errno : EIO);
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
        // 0x1A is the DOS end-of-file mark: nothing after it is read, even if more blocks follow.
        if (c == 0x1A) {
            ended = true;
            return EOF;
        }
        pos++;
        if (c != '\r') return c;
    }
}

// Gives the next word without copying when it lies whole in the current block, else gathers it in
// carry. The view points into buf or carry, so it holds only until a later read reuses them.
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
    while (pos < len && !stops.stop[static_cast<unsigned char>(data[pos])])
        pos++;
    if (pos < len) {
        unsigned char c = static_cast<unsigned char>(data[pos]);
        // A CR ends the word when white space other than CR, or 0x1A, follows it
        // (the usual CR LF); otherwise it is dropped from inside the word.
        unsigned char next = pos + 1 < len ? static_cast<unsigned char>(data[pos + 1]) : 'x';
        // "G1" CR LF ends at the CR and is returned as a view; "G" CR "1" falls through and
        // becomes "G1" in carry. When the CR is the block's last byte, next is 'x', which leaves
        // the decision to the gathering loop.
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
        // The stopping byte stays unread, so the next call skips the white space or meets the 0x1A
        // itself.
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

// An empty line gives true with an empty l, and a last line without LF is still returned. CRs are
// gone already, since get drops them.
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

void DosWriter::fail(const char *step, int e) {
    assert(!failed()); // only the first failure is kept: nothing is written after it
    error.set(step, name, e);
    buf.clear(); // an empty buffer takes nothing more: everything after the failure is dropped
    used = 0;
}

// When s would overflow the block, the buffer is flushed first. A piece that is itself a block or
// longer then goes straight to the stream, behind the bytes already flushed, so the order is kept.
void DosWriter::raw_slow(std::string_view s) {
    if (failed() || s.empty()) return;
    if (buf.size() < block) buf.resize(block);
    if (used + s.size() > block) {
        if (!flush()) return;
        if (s.size() >= block) {
            // errno is cleared so that a stale value is not reported; a failure that sets none
            // becomes EIO.
            errno = 0;
            if (fwrite(s.data(), 1, s.size(), f) != s.size()) {
                fail("write", errno ? errno : EIO);
            }
            return;
        }
    }
    std::memcpy(buf.data() + used, s.data(), s.size());
    used += s.size();
}

// Each LF goes out as CR LF; a CR already in s is passed on as it is.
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

// Hands the buffer to the stream, then the stream's own buffer to the system. Without a stream it
// succeeds and writes nothing.
bool DosWriter::flush() {
    if (failed()) return false;
    if (!f) return true;
    if (used) {
        errno = 0;
        std::size_t n = fwrite(buf.data(), 1, used, f);
        if (n != used) {
            fail("write", errno ? errno : EIO);
            return false;
        }
        used = 0;
    }
    if (fflush(f) != 0) {
        fail("flush", errno ? errno : EIO);
        return false;
    }
    return true;
}

// Closes the stream even when the flush failed, and nulls f so that a second call closes nothing.
// An fclose error is recorded only after a good flush, which keeps the first Error.
bool dos_close(DosWriter &w) {
    if (!w.f) return !w.failed();
    bool ok = w.flush();
    errno = 0;
    if (fclose(w.f) != 0 && ok) {
        w.error.set("close", w.name, errno ? errno : EIO);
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
    // The first vsnprintf uses up ap, so a copy is kept for a second pass.
    va_copy(again, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return false;
    }
    std::string text;
    // n leaves out the terminating zero: 255 characters fit in small, while 256 are formatted
    // again into n + 1 bytes and the zero is cut off.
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

// Only an interrupted call is retried; a short count goes back to the caller as it is.
ssize_t dos_pread(int fd, char *buf, std::size_t n, uint64_t at) {
    ssize_t r;
    do
        r = pread(fd, buf, n, static_cast<off_t>(at));
    while (r < 0 && errno == EINTR);
    return r;
}

// Goes on after short writes until all n bytes are out. On an error, part of them may already be
// written. A write that returns 0 is reported as EIO, since repeating it might never end.
Status dos_write_all(int fd, const char *p, std::size_t n, const std::string &on) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return error_of("write", on, w == 0 ? EIO : errno);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

// Uses up the caller's array, whose entries are changed as bytes go out. With pieces of 10 and 20
// bytes and 15 written, the first is passed over and the second starts 5 bytes further on with 15
// left.
Status dos_write_all(int fd, iovec *iov, int n, const std::string &on) {
    while (n > 0) {
        // Without this, a writev of empty pieces alone would return 0 and be taken for an error.
        if (iov->iov_len == 0) {
            iov++, n--;
            continue;
        }
        ssize_t w = writev(fd, iov, std::min(n, IOV_MAX));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return error_of("write", on, w == 0 ? EIO : errno);
        auto left = static_cast<std::size_t>(w);
        while (n > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            iov++, n--;
        }
        if (left) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return {};
}

// Follows links one at a time until path names something that is not a link, or nothing at all. A
// relative target counts from the link's own folder: "/a/b" linking to "c" becomes "/a/c".
Status dos_link_target(std::string &path) {
    for (int hops = 0;; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        if (hops == 40) return error_of("readlink", path, ELOOP);
        std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n < 0) return error_of("readlink", path, errno);
        to.resize(static_cast<std::size_t>(n));
        std::size_t slash = path.rfind('/');
        if (to.empty() || to[0] == '/' || slash == std::string::npos)
            path = to;
        else
            path = path.substr(0, slash + 1) + to;
    }
}

// A replacement given up before its commit leaves no temporary file; after a commit or a failure
// fd is -1 and nothing is left to do.
DosReplacement::~DosReplacement() {
    if (fd >= 0) {
        close(fd);
        unlink(tmp.c_str());
    }
}

namespace {

// Ends a replacement that failed at step: the temporary file goes, the old
// file stays.
Error abandon(DosReplacement &r, const char *step, int e) {
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
    unlink(r.tmp.c_str());
    return error_of(step, r.name, e);
}

} // namespace

// Prepares the temporary file that takes the new content. It lies in the target's folder because
// rename cannot cross file systems. On success r.fd is open for dos_replace_write.
Status dos_replace_begin(DosReplacement &r, const std::string &name, const DosFolder *folder) {
    assert(r.fd < 0);
    r.name = name;
    r.target = folder ? folder->resolve(name) : dos_resolve(name);
    // A link (one settings file shared by several folders) stays a link: its
    // target is the file replaced, in the target's own folder.
    if (Status linked = dos_link_target(r.target); !linked)
        return error_of("readlink", name, linked.error().err);
    std::size_t slash = r.target.rfind('/');
    r.dir = slash == std::string::npos ? "." : r.target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? r.target : r.target.substr(slash + 1);
    if (base.empty()) return error_of("replace", name, EINVAL);
    // Only a file is replaced: a FIFO, device or folder of that name stays.
    struct stat st;
    bool exists = stat(r.target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? error_of("replace", name, EISDIR) : refusal("replace", name);
    // Target "/d/x.txt" gives "/d/.x.txt.XXXXXX", whose X's mkstemp replaces in place with a
    // unique ending.
    r.tmp = (slash == std::string::npos ? std::string() : r.dir) + "." + base + ".XXXXXX";
    int fd = mkstemp(r.tmp.data());
    if (fd < 0) return error_of("mkstemp", name, errno);
    // The new file gets the old one's permissions, or the usual ones of a new file.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once; a mask of 022 gives
        // mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    r.fd = fd;
    if (fchmod(fd, mode) != 0) return abandon(r, "fchmod", errno);
    return {};
}

// Pieces are appended in the order of the calls. A failure ends the replacement, so no further
// piece or commit may follow it.
Status dos_replace_write(DosReplacement &r, std::string_view piece) {
    assert(r.fd >= 0);
    if (Status st = dos_write_all(r.fd, piece.data(), piece.size()); !st)
        return abandon(r, "write", st.error().err);
    return {};
}

// The content is synced before the rename, so that after a crash the name does not stand for data
// that never reached the disk. The rename swaps the files in one step: a reader opens the old
// content or the new.
Status dos_replace_commit(DosReplacement &r) {
    assert(r.fd >= 0);
    if (fsync(r.fd) != 0) return abandon(r, "fsync", errno);
    int fd = r.fd;
    r.fd = -1; // closed below whatever close says
    if (close(fd) != 0) return abandon(r, "close", errno);
    if (rename(r.tmp.c_str(), r.target.c_str()) != 0) return abandon(r, "rename", errno);
    // Make the rename itself durable; a failure here leaves the new content in place.
    int dfd = open(r.dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return {};
}

Status dos_replace(const std::string &name, const std::string &content, const DosFolder *folder) {
    DosReplacement r;
    if (Status st = dos_replace_begin(r, name, folder); !st) return st;
    if (Status st = dos_replace_write(r, content); !st) return st;
    return dos_replace_commit(r);
}

// Reads the first word as a decimal number with an optional sign and stops at the first other
// character: "-12abc" gives -12. An empty file, or a word that starts with no digit, gives 0.
Result<long> dos_read_number(const std::string &name) {
    Result<FILE *> opened = dos_open(name, "r");
    if (!opened) return opened.error();
    FILE *f = *opened;
    DosReader r{f};
    std::string_view w;
    long v = 0;
    if (r.word_view(w)) {
        std::size_t i = 0;
        bool neg = false;
        if (i < w.size() && (w[i] == '+' || w[i] == '-')) neg = w[i++] == '-';
        for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; i++) {
            int d = w[i] - '0';
            // Tested before multiplying, because signed overflow is undefined: v * 10 + d fits
            // exactly when v is at most (LONG_MAX - d) / 10.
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
