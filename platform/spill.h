// Bytes written once, in order, and then read back from the start as often
// as needed, or at any offset: for what a pass over a program gathers per
// part, which another pass reads in the same order or from the last part
// back. They stay in memory up to a limit; past it they go to an unnamed
// temporary file (in $TMPDIR, else /tmp) that no other process can open and
// that vanishes with the spill, even when the program is killed. So the
// memory a spill takes does not grow with what it holds: the limit for
// writing, a 64 KiB piece for each way of reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/error.h"

class Spill {
  public:
    explicit Spill(std::size_t in_memory = std::size_t{1} << 20);
    ~Spill();
    Spill(const Spill &) = delete;
    Spill &operator=(const Spill &) = delete;

    // Appends n bytes. False once the temporary file could not be made or
    // written (error() says why); what comes after is dropped, and the
    // reading then fails too.
    bool put(const void *p, std::size_t n) {
        if (failed_ || reading_ || buf_.size() + n >= limit_) return put_slow(p, n);
        buf_.append(static_cast<const char *>(p), n); // the usual small piece
        return true;
    }
    // A length and the bytes, for get_text.
    bool put_text(std::string_view s);

    // Starts the reading over from the first byte. Writing must be done by
    // then: no put after the first rewind.
    bool rewind();
    // The next n bytes into p; false when fewer are left or they cannot be
    // read (failed() tells the two apart).
    bool get(void *p, std::size_t n) {
        if (!reading_ || failed_ || buf_.size() - pos_ < n) return get_slow(p, n);
        std::memcpy(p, buf_.data() + pos_, n); // the usual small piece
        pos_ += n;
        return true;
    }
    bool get_text(std::string &s);
    // The n bytes from offset at into p, anywhere once writing is done (after
    // rewind), apart from the reading in order; false when fewer are there or
    // they cannot be read. A read from the file takes the piece that ends
    // where the bytes asked for end, so a reading backwards reads each piece once.
    bool read_at(uint64_t at, void *p, std::size_t n);
    // The bytes written so far.
    uint64_t size() const { return reading_ && fd_ >= 0 ? size_ : offset_ + buf_.size(); }

    bool failed() const { return failed_; }
    const Error &error() const { return error_; }
    std::size_t limit() const { return limit_; }
    // Whether the bytes went to a temporary file.
    bool spilt() const { return fd_ >= 0; }

  private:
    bool put_slow(const void *p, std::size_t n);
    bool get_slow(void *p, std::size_t n);
    bool fail(const char *step, int e);
    bool flush();

    std::size_t limit_;
    std::string buf_;     // written bytes not yet in the file; while reading, the piece read
    std::size_t pos_ = 0; // the next byte of buf_ to read
    int fd_ = -1;
    uint64_t offset_ = 0; // writing: the file's size; reading: where buf_ ends in it
    uint64_t size_ = 0;   // reading from the file: its size
    std::string win_;     // read_at's piece of the file, from win_at_
    uint64_t win_at_ = 0;
    bool reading_ = false, failed_ = false;
    Error error_;
};
