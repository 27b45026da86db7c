// The stores of a preparation (see prep_parts.h).
#include "prepare/prep_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp866.h"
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

constexpr const char *stage_prefix = ".nclnk-stage-";

std::string staged(const std::string &name) {
    return stage_prefix + name;
}

} // namespace

std::string part_file(int k) {
    return "F" + std::to_string(k);
}

// ---- Files

FolderStore::FolderStore(dev_t input_dev, ino_t input_ino) : dev(input_dev), ino(input_ino) {
    DIR *d = opendir(".");
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name, f = name;
        if (name.rfind(stage_prefix, 0) == 0) { // left by a preparation that stopped
            ::unlinkat(dirfd(d), name.c_str(), 0);
            continue;
        }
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
    discard(0); // what was staged and never placed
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
Result<int> FolderStore::open_output(const std::string &name, bool &clash) const {
    std::string spelling = resolve(name);
    // Most outputs are new: a file made here is empty, regular and not the
    // input without asking for its status (2 ms of 50 for 1,600 parts).
    int fresh = ::open(spelling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fresh >= 0) return fresh;
    struct stat st; // a FIFO is no part: dos_open_fd refuses it
    Result<int> opened = dos_open_fd(spelling, O_WRONLY | O_CREAT | O_CLOEXEC, 0666, &st);
    if (!opened) {
        Error e = opened.error();
        e.object = name;
        if (!e.err) e.err = EINVAL; // not a regular file
        return e;
    }
    int fd = *opened;
    if (st.st_dev == dev && st.st_ino == ino) {
        ::close(fd);
        clash = true;
        return error_of("open", name, EEXIST);
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        return error_of("ftruncate", name, e);
    }
    return fd;
}

// The staged file of name: beside the file the name leads to (through
// links, as outputs are written through them), refused when that is the
// input (the commit would replace it), a folder, or no regular file.
Result<int> FolderStore::open_staged(const std::string &name, Staged &out, bool &clash) const {
    Staged s{resolve(name), {}, false};
    // One lstat for the usual case, a name that is no link (most are new).
    struct stat st;
    bool exists = ::lstat(s.target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (Status st = dos_link_target(s.target); !st) return st.error();
        exists = ::stat(s.target.c_str(), &st) == 0;
    }
    if (exists && st.st_dev == dev && st.st_ino == ino) {
        clash = true;
        return error_of("open", name, EEXIST);
    }
    if (exists && S_ISDIR(st.st_mode)) return error_of("open", name, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device is written as it is, as a shell's redirection would (a
        // FIFO is refused there); it holds no set to keep whole.
        Result<int> fd = open_output(name, clash);
        if (fd) out = Staged{s.target, {}, true};
        return fd;
    }
    std::size_t slash = s.target.rfind('/');
    s.path = slash == std::string::npos
                 ? staged(s.target)
                 : s.target.substr(0, slash + 1) + staged(s.target.substr(slash + 1));
    // Stale staged files went when the store was made: this one is new.
    int fd = ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(s.path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return error_of("open", name, errno);
    if (exists) fchmod(fd, st.st_mode & 07777); // the file replaced keeps its mode
    out = std::move(s);
    return fd;
}

namespace {

// Opens an output into fd (-1 when it failed).
Status opened_into(int &fd, Result<int> opened) {
    fd = opened.value_or(-1);
    if (!opened) return opened.error();
    return {};
}

// Closes fd, which is then -1.
Status closed(int &fd, const std::string &name) {
    int f = fd;
    fd = -1;
    if (::close(f) != 0) return error_of("close", name, errno);
    return {};
}

} // namespace

Status FolderStore::open_part(int k, bool &clash) {
    if (static_cast<std::size_t>(k) > parts_.size()) parts_.resize(static_cast<std::size_t>(k));
    return opened_into(part_fd,
                       open_staged(part_file(k), parts_[static_cast<std::size_t>(k - 1)], clash));
}

Status FolderStore::write_part(const char *p, std::size_t n) {
    return dos_write_all(part_fd, p, n);
}

Status FolderStore::close_part() {
    return closed(part_fd, "part");
}

Status FolderStore::open_nacht(bool &clash) {
    return opened_into(nacht_fd, open_staged("nacht", nacht_, clash));
}

Status FolderStore::write_nacht(const char *p, std::size_t n) {
    return dos_write_all(nacht_fd, p, n, "nacht");
}

Status FolderStore::close_nacht() {
    return closed(nacht_fd, "nacht");
}

Status FolderStore::replace(const std::string &name, const std::string &content, bool &clash) {
    std::string spelling = resolve(name);
    if (is_spelt_input(spelling)) {
        clash = true;
        return error_of("replace", name, EEXIST);
    }
    // The spelling is known from the names read at the start: dos_replace
    // on its own would read the whole folder again, every part in it.
    DosFolder known;
    known.add(spelling);
    return dos_replace(name, content, &known);
}

void FolderStore::discard(int) {
    for (Staged &p : parts_)
        if (!p.path.empty()) ::unlink(p.path.c_str());
    if (!nacht_.path.empty()) ::unlink(nacht_.path.c_str());
    parts_.clear();
    nacht_ = {};
}

Status FolderStore::commit(int parts) {
    // The old count first: from here until the new one is written, the
    // folder holds no set a loading would take. A link stays: what it leads
    // to goes, and the new file is written there. One that cannot be
    // replaced stops it before anything moves.
    const char *names[2] = {"cikl", "ciklf"};
    std::string counts[2] = {resolve(names[0]), resolve(names[1])};
    for (int i = 0; i < 2; i++) {
        struct stat st;
        if (Status linked = dos_link_target(counts[i]); !linked)
            return error_of("readlink", names[i], linked.error().err);
        if (::stat(counts[i].c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) return error_of("replace", names[i], EISDIR);
        Error e = error_of("replace", names[i], 0, "not a regular file");
        e.reason866 = "не обычный файл"_866;
        return e;
    }
    for (int i = 0; i < 2; i++)
        if (::unlink(counts[i].c_str()) != 0 && errno != ENOENT)
            return error_of("unlink", names[i], errno);
    auto place = [&](Staged &s, const std::string &name) -> Status {
        if (s.direct) return {};
        if (!s.path.empty() && ::rename(s.path.c_str(), s.target.c_str()) == 0) {
            s.path.clear();
            return {};
        }
        Error e = error_of("rename", name, s.path.empty() ? ENOENT : errno);
        discard(parts); // what is still staged
        return e;
    };
    for (int k = 1; k <= parts; k++)
        if (Status st = place(parts_[static_cast<std::size_t>(k - 1)], part_file(k)); !st)
            return st;
    return place(nacht_, "nacht");
}

bool FolderStore::is_input(const std::string &name) const {
    return is_spelt_input(resolve(name));
}

bool FolderStore::is_spelt_input(const std::string &spelling) const {
    struct stat st;
    return stat(spelling.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// ---- Memory

Status MemoryStore::open_part(int k, bool &) {
    part = &files[part_file(k)];
    part->clear();
    return {};
}

Status MemoryStore::write_part(const char *p, std::size_t n) {
    part->append(p, n);
    return {};
}

Status MemoryStore::close_part() {
    part = nullptr;
    return {};
}

Status MemoryStore::open_nacht(bool &) {
    files["nacht"].clear();
    return {};
}

Status MemoryStore::write_nacht(const char *p, std::size_t n) {
    files["nacht"].append(p, n);
    return {};
}

void MemoryStore::discard(int parts) {
    for (int k = 1; k <= parts; k++)
        files.erase(part_file(k));
    files.erase("nacht");
}

Status MemoryStore::replace(const std::string &name, const std::string &content, bool &) {
    files[name] = content;
    return {};
}
