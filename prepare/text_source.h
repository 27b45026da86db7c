// Where the bytes of a part program come from: a file's descriptor, or
// memory for tests and fuzzing; and a source that also takes the digest of
// every byte it passes on, so that one reading of the input serves the
// journal too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/digest.h"
#include "platform/error.h"

// The bytes of a program: read gives how many it put into buf (at most n),
// 0 at the end, or why it could not read (step "read").
struct TextSource {
    virtual ~TextSource() = default;
    virtual Result<std::size_t> read(char *buf, std::size_t n) = 0;
};

// A source over a regular file's descriptor, read from its start with
// pread (never closed here).
struct FdSource : TextSource {
    explicit FdSource(int f) : fd(f) {}
    int fd;
    off_t at = 0;
    Result<std::size_t> read(char *buf, std::size_t n) override;
};

// A source over bytes in memory, at most `most` bytes a read (so that the
// reads may end anywhere in the text).
struct MemorySource : TextSource {
    explicit MemorySource(std::string_view t, std::size_t most = SIZE_MAX) : text(t), most(most) {}
    std::string_view text; // what is still to be read
    std::size_t most;
    Result<std::size_t> read(char *buf, std::size_t n) override;
};

// Passes the bytes of in on, taking their digest on the way.
struct DigestSource : TextSource {
    explicit DigestSource(TextSource &s) : in(s) {}
    Result<std::size_t> read(char *buf, std::size_t n) override;
    // Reads what the reader left (after a 0x1A, or a block too long) into the
    // digest and gives it; empty hex after a read error.
    InputDigest finish();

  private:
    TextSource &in;
    Sha256 sha;
    InputDigest d;
    bool failed = false;
};
