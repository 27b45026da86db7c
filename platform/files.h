// Files in the working directory as the PC had them: names not case-sensitive,
// DOS text (CR dropped and 0x1A ending the data on reading, CR LF written),
// and atomic replacement of the files a later run depends on.
//
// Names are the program's, in code page 866; on disk they are UTF-8 (see
// cp866::name_to_disk), and a file whose name is code page 866 bytes, as
// older programs wrote them, is found too. Names are matched ignoring the
// case of Latin and Cyrillic letters. A name with a '/' is a path and is
// taken as it stands. Readers and writers keep their own 64 KiB buffers so
// that a part program of any size streams through in large blocks (the
// blocks of a part program have their own reader: prepare/ncword.h).
//
// Failures are told in an Error (platform/error.h): in the Result or Status a
// function returns, or in the `error` of a reader or writer. A file that is
// not a regular one is refused with err 0 and the reason "not a regular
// file".
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unordered_map>
#include <vector>

#include "platform/error.h"

// The spelling on disk of a file whose name matches ignoring case, or the
// name's UTF-8 form when none does (names with a '/' are taken as they stand). An exact
// match wins; among several other matches the smallest spelling is taken.
std::string dos_resolve(const std::string &name);
bool dos_exists(const std::string &name);
// fopen on the resolved name, always in binary mode (the DOS text rules are
// applied by the readers and writers below). Creating reuses an existing
// spelling, so "cikl" and "CIKL" stay one file. On failure the Error has
// step "open" and the name as given. Never blocks: see dos_open_fd.
Result<FILE *> dos_open(const std::string &name, const char *mode);
// open(2) of a path (as it stands) that never blocks: O_NONBLOCK is added
// (and kept: a regular file ignores it) and what opened is looked at with
// fstat. A folder is refused with EISDIR, a FIFO, socket or device as not a
// regular file; when writing, a character device such as /dev/null is let
// through, as it cannot stall an open. With st, what fstat found is left
// there.
Result<int> dos_open_fd(const std::string &path, int flags, mode_t mode = 0666,
                        struct stat *st = nullptr);

// The working folder's spellings, read once, for a run that creates many
// files: each name then resolves without reading the folder again. Resolves
// like dos_resolve as long as no one else renames files meanwhile.
struct DosFolder {
    std::unordered_map<std::string, std::vector<std::string>> names; // folded -> spellings

    void scan();                                        // reads the folder afresh
    std::string resolve(const std::string &name) const; // as dos_resolve
    // dos_open through the names read; a file it creates is added to them.
    Result<FILE *> open(const std::string &name, const char *mode);
    // Whether a file of exactly this spelling is among the names.
    bool known(const std::string &spelling) const;
    // Adds a file created under this spelling to the names (once).
    void add(const std::string &spelling);
};

// White space between words: space, tab, LF, CR, VT, FF.
constexpr bool dos_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads a DOS text file: CR bytes dropped, 0x1A or the end of the file ends it.
// A word is a maximal run of bytes other than white space (a CR inside one is
// dropped and joins its halves). Reads ahead from f in blocks, so f is read
// only through the reader. A read error ends the data like the end of the
// file and is kept in error.
struct DosReader {
    DosReader(FILE *file = nullptr, std::string name = {}) : f(file), name(std::move(name)) {}
    FILE *f;
    std::string name;   // the file's, for error.object
    bool ended = false; // the end of the data was met (0x1A, end of file or error)
    Error error;        // why the data ended early: step "read"; none while what is empty
    bool failed() const { return !error.what.empty(); }
    std::vector<char> buf;              // read-ahead block, allocated at the first read
    std::size_t block_size = 64 * 1024; // bytes a read asks for
    std::size_t pos = 0, len = 0;
    std::string carry; // a word that spans blocks or holds a CR
    // Called, when set, before the reader overwrites buf or carry, so that a
    // user holding views into them can copy them out first.
    void (*on_reuse)(void *ctx) = nullptr;
    void *reuse_ctx = nullptr;

    int get();                 // next byte, or EOF
    bool word(std::string &w); // next white-space separated word; false at the end
    bool line(std::string &l); // next line without its end; false at the end
    // The next word as a view into the reader's buffers, valid until the next
    // call on the reader; false at the end.
    bool word_view(std::string_view &w);

    bool fill(); // next block into buf; false at the end of the data
};

// pread, again after a signal: the bytes read (0 at the end), or -1 with
// errno set.
ssize_t dos_pread(int fd, char *buf, std::size_t n, uint64_t at);

// Writes all of n bytes to fd, again after a signal or a short write. When a
// write fails: step "write", object on (the file's name).
Status dos_write_all(int fd, const char *p, std::size_t n, const std::string &on = {});
// The same for the n pieces of iov in order (iov is used up in the writing).
Status dos_write_all(int fd, iovec *iov, int n, const std::string &on = {});

// Writes to f through a 64 KiB buffer. The first failed write is kept in
// error and drops everything written after it; f is never closed here.
struct DosWriter {
    static constexpr std::size_t block = 64 * 1024;

    DosWriter(FILE *file = nullptr, std::string name = {}) : f(file), name(std::move(name)) {}
    FILE *f;
    std::string name; // the file's, for error.object
    Error error;      // the first failure: step "write", "flush" or "close"
    bool failed() const { return !error.what.empty(); }
    std::vector<char> buf; // block bytes, allocated at the first write
    std::size_t used = 0;

    // Bytes as they stand.
    void raw(std::string_view s) {
        if (s.empty()) return;
        if (used + s.size() <= buf.size()) {
            std::memcpy(buf.data() + used, s.data(), s.size());
            used += s.size();
        } else {
            raw_slow(s);
        }
    }
    // s and a line end, CR LF.
    void line(std::string_view s) {
        if (used + s.size() + 2 <= buf.size()) {
            if (!s.empty()) std::memcpy(buf.data() + used, s.data(), s.size());
            used += s.size();
            buf[used++] = '\r';
            buf[used++] = '\n';
        } else {
            raw_slow(s);
            raw_slow("\r\n");
        }
    }
    void text(std::string_view s); // every "\n" as CR LF
    bool flush();                  // buffer to the file and fflush; false once any write failed
    void raw_slow(std::string_view s);
    void fail(const char *step, int e);
};

// Flushes w, then closes its file and sets w.f to null; false (why in
// w.error) when any write, the flush or the close failed. Without a file:
// !w.failed().
bool dos_close(DosWriter &w);

// Writes text with every "\n" as CR LF. Returns false when the write failed.
bool dos_write(FILE *f, const std::string &text);
bool dos_printf(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Where a chain of symbolic links from path ends, into path: the path the
// file's content lives at (path itself when it is no link). Relative links
// count from the folder of the link. Fails (step "readlink") for a loop or
// an unreadable link.
Status dos_link_target(std::string &path);

// Replaces the file with content in one step (a temporary file in the same
// folder, flushed and synced, then renamed over it), under the existing
// spelling (found through folder's names when given). content is written
// byte for byte: a DOS text line ends with the caller's "\r\n". A symbolic
// link stays: the file it leads to is replaced, in that file's folder. A
// name that is not a file (a FIFO, device: EINVAL; a folder: EISDIR) is
// refused. When it could not (the Error names the file as given), the old
// file stays as it was and no temporary file is left.
Status dos_replace(const std::string &name, const std::string &content,
                   const DosFolder *folder = nullptr);

// The same replacement with the content written in pieces as it is made, so
// that a large file (a picture) is never held whole: dos_replace_begin, any
// number of dos_replace_write, then dos_replace_commit. When one fails, the
// replacement has ended,
// the old file stays as it was and no temporary file is left. One destroyed
// without its commit ends the same way.
struct DosReplacement {
    DosReplacement() = default;
    ~DosReplacement();
    DosReplacement(const DosReplacement &) = delete;
    DosReplacement &operator=(const DosReplacement &) = delete;
    std::string name, target, tmp, dir; // as given, the file replaced, the temporary, its folder
    int fd = -1;                        // the temporary file while the replacement runs
};
Status dos_replace_begin(DosReplacement &r, const std::string &name,
                         const DosFolder *folder = nullptr);
Status dos_replace_write(DosReplacement &r, std::string_view piece);
Status dos_replace_commit(DosReplacement &r);

// Reading a number from a file: the first word, its leading digits as a
// decimal integer (an optional sign allowed); 0 for no word or no digits.
// An Error when the file cannot be opened.
Result<long> dos_read_number(const std::string &name);
