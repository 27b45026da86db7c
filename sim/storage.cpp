#include "sim/storage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/cp866.h"

namespace fs = std::filesystem;

namespace {

// The key names are compared by, ignoring case; a disk name without a code
// page 866 form gets one with a '/', which no name from the line has.
std::string key_of_disk(const std::string &disk) {
    std::string n;
    return cp866::name_from_disk(disk, n) ? cp866::fold_name(n) : "/" + disk;
}

// Whether path, its links followed, stays inside the folder top (itself
// resolved): a link planted in the storage must not lead the line's
// commands to files elsewhere.
bool inside(const fs::path &top, const fs::path &path) {
    std::error_code ec;
    fs::path t = fs::canonical(top, ec);
    if (ec) return false;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto [ti, pi] = std::mismatch(t.begin(), t.end(), p.begin(), p.end());
    return ti == t.end() && pi != p.end();
}

// The entry of dir whose name matches name ignoring case, of the wanted kind,
// inside top.
std::string find_entry(const std::string &top, const std::string &dir, const std::string &name,
                       bool want_dir) {
    if (!storage_name_ok(name)) return "";
    std::error_code ec;
    auto fits = [&](const fs::path &p) {
        std::error_code e2;
        bool kind = want_dir ? fs::is_directory(p, e2) : fs::is_regular_file(p, e2);
        return kind && inside(top, p);
    };
    // An exact spelling wins over another that differs only in case.
    fs::path exact = fs::path(dir) / cp866::name_to_disk(name);
    if (fits(exact)) return exact.string();
    std::string key = cp866::fold_name(name);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (key_of_disk(n) == key && fits(it->path())) return it->path().string();
    }
    return "";
}

// The storage folder of a device folder.
std::string top_of(const std::string &devdir) {
    return fs::path(devdir).parent_path().string();
}

// Opens path for writing without following a link there: a link is no file
// of the storage, and one planted would lead the write elsewhere.
FILE *open_own(const std::string &path, int flags) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0644);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

bool write_all(FILE *f, const std::vector<std::string> &lines) {
    for (const std::string &l : lines) {
        if (fwrite(l.data(), 1, l.size(), f) != l.size()) return false;
        if (fputc('\n', f) == EOF) return false;
    }
    return true;
}

} // namespace

bool storage_name_ok(const std::string &name) {
    if (name.empty() || name.size() > 32 || name[0] == '.') return false;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.' || (c >= 0x80 && c <= 0xAF) ||
                  (c >= 0xE0 && c <= 0xF7);
        if (!ok) return false;
    }
    return true;
}

Status storage_init(const std::string &root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root))
        return error_of("create the storage folder", root, ec.value(), ec ? "" : "not a folder");
    for (const char *d : {"MP0", "MP1", "MP2", "MP3"}) {
        if (!storage_device(root, d).empty()) continue;
        fs::path p = fs::path(root) / d;
        fs::create_directory(p, ec);
        if (ec) return error_of("create the device folder", p.string(), ec.value());
    }
    return {};
}

std::string storage_dev_name(const std::string &raw) {
    size_t end = raw.find_first_of(std::string(" \0", 2));
    return end == std::string::npos ? raw : raw.substr(0, end);
}

std::string storage_device(const std::string &root, const std::string &dev) {
    return find_entry(root, root, dev, true);
}

std::vector<StoredFile> storage_list(const std::string &devdir) {
    std::vector<StoredFile> files;
    std::error_code ec;
    std::string top = top_of(devdir);
    for (fs::directory_iterator it(devdir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n, disk = it->path().filename().string();
        std::error_code e2;
        if (!cp866::name_from_disk(disk, n) || !storage_name_ok(n) || !it->is_regular_file(e2) ||
            !inside(top, it->path()))
            continue;
        auto size = it->file_size(e2);
        files.push_back({n, e2 ? 0L : static_cast<long>(size)});
    }
    std::sort(files.begin(), files.end(), [](const StoredFile &a, const StoredFile &b) {
        std::string x = cp866::fold_name(a.name), y = cp866::fold_name(b.name);
        return x != y ? x < y : a.name < b.name;
    });
    return files;
}

std::string storage_find(const std::string &devdir, const std::string &name) {
    return find_entry(top_of(devdir), devdir, name, false);
}

std::string storage_new_path(const std::string &devdir, const std::string &name) {
    return (fs::path(devdir) / cp866::name_to_disk(name)).string();
}

bool storage_read(const std::string &path, std::vector<std::string> *lines) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<std::string> got;
    std::string cur;
    bool open = false;
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            got.push_back(cur);
            cur.clear();
            open = false;
        } else {
            cur += static_cast<char>(c);
            open = true;
        }
    }
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) return false;
    if (open) {
        if (!cur.empty() && cur.back() == '\r') cur.pop_back();
        got.push_back(cur);
    }
    *lines = std::move(got);
    return true;
}

// The program has an atomic replacement of its own (dos_replace); this one
// stays apart on purpose: the emulator is what the program is tested
// against, so it shares none of the program's code, and a fault in one
// cannot hide the same fault in the other.
Status storage_write(const std::string &path, const std::vector<std::string> &lines) {
    fs::path p(path);
    std::string hidden = p.filename().string().insert(0, 1, '.') + ".tmp";
    std::string tmp = (p.parent_path() / hidden).string();
    unlink(tmp.c_str()); // a leftover, or a link planted under this name
    FILE *f = open_own(tmp, O_EXCL);
    if (!f) return error_of("create", tmp, errno);
    bool ok = write_all(f, lines) && fflush(f) == 0 && fsync(fileno(f)) == 0;
    int e = errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        return error_of("write", path, e);
    }
    return {};
}

Status storage_append(const std::string &path, const std::vector<std::string> &lines) {
    FILE *f = open_own(path, O_APPEND);
    if (!f) return error_of("append", path, errno);
    bool ok = write_all(f, lines);
    int e = errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) return error_of("append", path, e);
    return {};
}

long storage_number(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return -1;
    int c;
    while ((c = fgetc(f)) != EOF &&
           (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')) {
    }
    long sign = 1, v = 0;
    if (c == '-' || c == '+') {
        sign = c == '-' ? -1 : 1;
        c = fgetc(f);
    }
    while (c >= '0' && c <= '9') {
        if (v < 100000000L) v = v * 10 + (c - '0');
        c = fgetc(f);
    }
    fclose(f);
    return sign * v;
}
