// The stores of a preparation (see prep_parts.h).
#include "prepare/prep_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a folded name is one the preparation writes: f<k>, nacht, cikl, ciklf.
bool written_name(const std::string &f) {
    if (f == "nacht" || f == "cikl" || f == "ciklf") return true;
    if (f.size() < 2 || f[0] != 'f' || f[1] == '0') return false;
    return std::all_of(f.begin() + 1, f.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string part_name(int k) {
    return "F" + std::to_string(k);
}

} // namespace

// ---- Files

FolderStore::FolderStore(dev_t input_dev, ino_t input_ino) : dev(input_dev), ino(input_ino) {
    DIR *d = opendir(".");
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name, f = name;
        for (char &c : f)
            c = fold(c);
        if (!written_name(f)) continue;
        // The name the preparation asks for: F<k> for parts, the others in lower case.
        std::string asked = f[0] == 'f' && f != "cikl" && f != "ciklf" ? "F" + f.substr(1) : f;
        if (name == asked) continue;
        auto [it, fresh] = variants.emplace(f, name);
        if (!fresh && name < it->second) it->second = name;
    }
    closedir(d);
}

FolderStore::~FolderStore() {
    if (part_fd >= 0) ::close(part_fd);
    if (nacht_fd >= 0) ::close(nacht_fd);
}

// As dos_resolve: the name itself when a file has it, else the smallest
// spelling that matches it ignoring case.
std::string FolderStore::resolve(const std::string &name) const {
    std::string f = name;
    for (char &c : f)
        c = fold(c);
    auto it = variants.find(f);
    if (it == variants.end()) return name;
    struct stat st;
    return lstat(name.c_str(), &st) == 0 ? name : it->second;
}

// Opened for writing from the start as fopen "w" would, but never the input.
int FolderStore::open_output(const std::string &name, bool &clash) const {
    std::string spelling = resolve(name);
    // Most outputs are new: a file made here is empty, regular and not the
    // input without asking for its status (2 ms of 50 for 1,600 parts).
    int fresh = ::open(spelling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fresh >= 0) return fresh;
    errno = 0;
    struct stat st; // a FIFO is no part: dos_open_fd refuses it
    int fd = dos_open_fd(spelling, O_WRONLY | O_CREAT | O_CLOEXEC, 0666, nullptr, &st);
    if (fd < 0) return -1;
    if (st.st_dev == dev && st.st_ino == ino) {
        ::close(fd);
        clash = true;
        errno = EEXIST;
        return -1;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool FolderStore::open_part(int k, bool &clash) {
    part_fd = open_output(part_name(k), clash);
    return part_fd >= 0;
}

bool FolderStore::write_part(const char *p, std::size_t n) {
    return dos_write_all(part_fd, p, n);
}

bool FolderStore::close_part() {
    int fd = part_fd;
    part_fd = -1;
    return ::close(fd) == 0;
}

bool FolderStore::open_nacht(bool &clash) {
    nacht_fd = open_output("nacht", clash);
    return nacht_fd >= 0;
}

bool FolderStore::write_nacht(const char *p, std::size_t n) {
    return dos_write_all(nacht_fd, p, n);
}

bool FolderStore::close_nacht() {
    int fd = nacht_fd;
    nacht_fd = -1;
    return ::close(fd) == 0;
}

bool FolderStore::replace(const std::string &name, const std::string &content, bool &clash,
                          Error &err) {
    std::string spelling = resolve(name);
    if (is_spelt_input(spelling)) {
        clash = true;
        err.set("replace", name, EEXIST);
        return false;
    }
    // The spelling is known from the names read at the start: dos_replace
    // on its own would read the whole folder again, every part in it.
    DosFolder known;
    known.add(spelling);
    return dos_replace(name, content, &err, &known);
}

void FolderStore::discard(int parts) {
    for (int k = 1; k <= parts; k++)
        ::unlink(resolve(part_name(k)).c_str());
    ::unlink(resolve("nacht").c_str());
}

bool FolderStore::is_input(const std::string &name) const {
    return is_spelt_input(resolve(name));
}

bool FolderStore::is_spelt_input(const std::string &spelling) const {
    struct stat st;
    return stat(spelling.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// ---- Memory

bool MemoryStore::open_part(int k, bool &) {
    part = &files[part_name(k)];
    part->clear();
    return true;
}

bool MemoryStore::write_part(const char *p, std::size_t n) {
    part->append(p, n);
    return true;
}

bool MemoryStore::close_part() {
    part = nullptr;
    return true;
}

bool MemoryStore::open_nacht(bool &) {
    files["nacht"].clear();
    return true;
}

bool MemoryStore::write_nacht(const char *p, std::size_t n) {
    files["nacht"].append(p, n);
    return true;
}

void MemoryStore::discard(int parts) {
    for (int k = 1; k <= parts; k++)
        files.erase(part_name(k));
    files.erase("nacht");
}

bool MemoryStore::replace(const std::string &name, const std::string &content, bool &, Error &) {
    files[name] = content;
    return true;
}
