/*
 * Hashes bytes with SHA-256 through an OpenSSL context and gives the digest as hex text. One
 * object serves one digest: construction starts it, add feeds it in order and hex finishes it. The
 * file form adds each block as it is read and counts bytes and LFs over the same blocks.
 */
#include "platform/digest.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

Sha256::Sha256() : ctx(EVP_MD_CTX_new()) {
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx);
}

void Sha256::add(const void *data, std::size_t n) {
    if (n) EVP_DigestUpdate(ctx, data, n);
}

std::string Sha256::hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; i++) {
        // The high half of the byte comes first: 0xA5 gives "a5".
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 s;
    s.add(bytes.data(), bytes.size());
    return s.hex();
}

Result<InputDigest> sha256_file(const std::string &path) {
    // Never blocks: a FIFO or device where a file was expected is no file.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return error_of("open", path, errno);
    struct stat st;
    // The type is asked of the open descriptor, so it is that of the file read even if the path
    // changes meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return error_of("open", path, 0, "not a regular file");
    }
    Sha256 s;
    long long size = 0, nl = 0;
    char buf[1 << 16];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            Error e = error_of("read", path, errno);
            close(fd);
            return e;
        }
        s.add(buf, static_cast<std::size_t>(n));
        size += n;
        nl += std::count(buf, buf + n, '\n');
    }
    close(fd);
    return InputDigest{s.hex(), size, nl};
}
