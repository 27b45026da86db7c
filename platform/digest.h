// SHA-256 of byte strings and of files, as hex text, by the C library of
// OpenSSL (libcrypto, its EVP interface: the processor's SHA instructions
// where it has them). The file form streams the file in blocks, so any
// size is hashed in constant memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"

struct evp_md_ctx_st;

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void add(const void *data, std::size_t n);
    // The 64 lowercase hex digits of the digest; the value is spent after it.
    std::string hex();

  private:
    evp_md_ctx_st *ctx;
};

std::string sha256_hex(std::string_view bytes);

// What the journal keeps of an input: its SHA-256 as hex, its size and its
// count of LF bytes; hex is empty when it could not be read whole.
struct InputDigest {
    std::string hex;
    long long bytes = 0, lines = 0;
};

// Digest, size and count of LF bytes of the regular file at path (never
// blocking on a FIFO or device); fails when it is none, or cannot be opened
// or read.
Result<InputDigest> sha256_file(const std::string &path);
