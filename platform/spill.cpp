/*
 * Collects bytes in one string and, when that reaches the limit, writes it to a temporary file
 * made at the first such flush. The inline put and get in the header handle small pieces and hand
 * the rest to the slow paths here. The first rewind turns the write buffer into the read buffer,
 * while read_at keeps a window of its own. A failure is sticky: later calls return false.
 */
#include "platform/spill.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

constexpr std::size_t piece = 64 * 1024;

std::string temp_dir() {
    const char *d = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    return d && *d ? d : "/tmp";
}

// An unnamed file in dir, readable and writable by this process alone: at
// once unnamed where the file system allows, else named for the moment
// between mkstemp and unlink.
int open_unnamed(const std::string &dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors can mean that O_TMPFILE is not supported here, so a named file is tried;
    // others, such as a missing directory, go back with errno intact for fail.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = dir + "/nclnk-spill-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

} // namespace

Spill::Spill(std::size_t in_memory) : limit_(in_memory) {}

Spill::~Spill() {
    if (fd_ >= 0) ::close(fd_);
}

bool Spill::fail(const char *step, int e) {
    if (!failed_) error_.set(step, temp_dir(), e);
    failed_ = true;
    buf_.clear();
    buf_.shrink_to_fit();
    return false;
}

bool Spill::flush() {
    if (fd_ < 0) {
        fd_ = open_unnamed(temp_dir());
        if (fd_ < 0) return fail("open", errno);
    }
    if (Status st = dos_write_all(fd_, buf_.data(), buf_.size()); !st)
        return fail("write", st.error().err);
    offset_ += buf_.size();
    buf_.clear();
    return true;
}

bool Spill::put_slow(const void *p, std::size_t n) {
    assert(!reading_ && "a spill is written before it is read");
    if (failed_) return false;
    buf_.append(static_cast<const char *>(p), n);
    // With a limit of 1048576, 1048570 bytes held and 10 added make 1048580, and all of them go to
    // the file.
    return buf_.size() < limit_ || flush();
}

bool Spill::put_text(std::string_view s) {
    auto n = static_cast<uint32_t>(s.size());
    return put(&n, sizeof n) && put(s.data(), s.size());
}

bool Spill::rewind() {
    if (failed_) return false;
    if (fd_ >= 0 && !reading_) {
        if (!flush()) return false;
        buf_.shrink_to_fit();
    }
    // Saved before offset_ restarts at 0 as the read position; size() relies on it from here on.
    if (fd_ >= 0 && !reading_) size_ = offset_;
    reading_ = true;
    pos_ = 0;
    if (fd_ >= 0) {
        buf_.clear();
        offset_ = 0;
    }
    return true;
}

bool Spill::read_at(uint64_t at, void *p, std::size_t n) {
    if (failed_) return false;
    assert(reading_ && "rewind comes before reading");
    // Subtracting keeps a huge n from wrapping round; below, at + n is at most size().
    if (at > size() || n > size() - at) return false;
    if (fd_ < 0) {
        std::memcpy(p, buf_.data() + at, n);
        return true;
    }
    if (at < win_at_ || at + n > win_at_ + win_.size()) {
        if (n > piece) {
            for (auto *out = static_cast<char *>(p); n > 0;) {
                ssize_t r = dos_pread(fd_, out, n, at);
                if (r <= 0) return r < 0 ? fail("read", errno) : false;
                out += r, at += static_cast<uint64_t>(r), n -= static_cast<std::size_t>(r);
            }
            return true;
        }
        // For at 100000 and n 8 the window starts at 34472 and ends at 100008, so a following read
        // at 99992 is served from memory.
        win_at_ = at + n > piece ? at + n - piece : 0;
        win_.resize(static_cast<std::size_t>(std::min<uint64_t>(piece, size_ - win_at_)));
        for (std::size_t got = 0; got < win_.size();) {
            ssize_t r = dos_pread(fd_, win_.data() + got, win_.size() - got, win_at_ + got);
            if (r <= 0) {
                // A half-filled window must not satisfy a later call.
                win_.clear();
                return r < 0 ? fail("read", errno) : false;
            }
            got += static_cast<std::size_t>(r);
        }
    }
    std::memcpy(p, win_.data() + (at - win_at_), n);
    return true;
}

bool Spill::get_slow(void *p, std::size_t n) {
    if (failed_) return false;
    assert(reading_ && "rewind comes before reading");
    auto *out = static_cast<char *>(p);
    while (n > 0) {
        if (pos_ == buf_.size()) {
            if (fd_ < 0) return false;
            buf_.resize(piece);
            ssize_t r = dos_pread(fd_, buf_.data(), piece, offset_);
            if (r < 0) return fail("read", errno);
            // A short read is fine: the loop fetches more from the new offset_.
            buf_.resize(static_cast<std::size_t>(r));
            offset_ += buf_.size();
            pos_ = 0;
            if (r == 0) return false;
        }
        std::size_t k = std::min(n, buf_.size() - pos_);
        std::memcpy(out, buf_.data() + pos_, k);
        pos_ += k;
        out += k;
        n -= k;
    }
    return true;
}

bool Spill::get_text(std::string &s) {
    uint32_t n;
    if (!get(&n, sizeof n)) return false;
    // If the bytes then run out, s keeps this length with incomplete contents.
    s.resize(n);
    return get(s.data(), n);
}
