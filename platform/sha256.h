// SHA-256 of byte strings and of files, as hex text. The file form streams
// the file in blocks, so any size is hashed in constant memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Sha256 {
    uint32_t h[8];
    uint64_t length = 0; // bytes taken so far
    unsigned char block[64];
    std::size_t used = 0; // bytes of block filled

    Sha256();
    void add(const void *data, std::size_t n);
    // The 64 lowercase hex digits of the digest; the value is spent after it.
    std::string hex();
};

std::string sha256_hex(std::string_view bytes);

// Digest, size and count of LF bytes of the regular file at path (never
// blocking on a FIFO or device). False when it is none, or cannot be opened
// or read (out-values then unchanged).
bool sha256_file(const std::string &path, std::string *hex, long long *bytes, long long *lines);
