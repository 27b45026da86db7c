// The part writer and the stores it writes to (see prep_parts.h).
#include "prepare/prep_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/thread.h"

namespace {

constexpr std::size_t nacht_block = 64 * 1024;
constexpr std::size_t batches = 4; // how far the cutting may run ahead of the writing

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

bool MemoryStore::replace(const std::string &name, const std::string &content, bool &, Error &) {
    files[name] = content;
    return true;
}

// ---- The writer

PartWriter::PartWriter(PartStore &s) : store(s), threaded(s.threaded()) {
    for (std::size_t i = 0; i < (threaded ? batches : 1); i++) {
        all.push_back(std::make_unique<StepBatch>());
        free.push_back(all.back().get());
    }
}

// The thread starts with the first batch: until then it has nothing to do.
void PartWriter::start() {
    threaded = false;
    // Without a thread the steps are carried out as they are handed on.
    thread = quiet_thread([this] { loop(); });
}

PartWriter::~PartWriter() {
    {
        std::lock_guard<std::mutex> lock(mu);
        closing = true;
    }
    ready.notify_one();
    if (thread.joinable()) thread.join();
}

StepBatch *PartWriter::batch() {
    std::unique_lock<std::mutex> lock(mu);
    spare.wait(lock, [this] { return !free.empty(); });
    StepBatch *b = free.back();
    free.pop_back();
    b->used = 0;
    b->steps.clear();
    return b;
}

void PartWriter::submit(StepBatch *b) {
    if (threaded) start();
    if (!thread.joinable()) {
        carry_out(*b);
        free.push_back(b);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mu);
        queue.push_back(b);
    }
    ready.notify_one();
}

void PartWriter::loop() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
        ready.wait(lock, [this] { return closing || !queue.empty(); });
        if (queue.empty()) return;
        StepBatch *b = queue.front();
        queue.pop_front();
        busy = true;
        lock.unlock();
        carry_out(*b);
        lock.lock();
        busy = false;
        free.push_back(b);
        spare.notify_all();
    }
}

void PartWriter::finish() {
    {
        std::unique_lock<std::mutex> lock(mu);
        spare.wait(lock, [this] { return queue.empty() && !busy; });
    }
    if (!nacht.empty() && !store.write_nacht(nacht.data(), nacht.size()) && !failed())
        stop(PrepFail::write, "nacht", k);
    nacht.clear();
}

bool PartWriter::stop(PrepFail kind, const std::string &file, int parts, bool clash) {
    fail = {kind, file, errno_or(EIO), parts, clash};
    failing.store(true, std::memory_order_release);
    return false;
}

void PartWriter::carry_out(StepBatch &b) {
    const char *p = b.bytes.get();
    for (const StepBatch::Step &s : b.steps) {
        if (failed()) return;
        errno = 0;
        bool clash = false;
        switch (s.kind) {
        case StepBatch::data:
            if (s.len && !store.write_part(p, s.len))
                return void(stop(PrepFail::write, part_name(k), s.parts));
            p += s.len;
            break;
        case StepBatch::close:
            if (!store.close_part()) return void(stop(PrepFail::write, part_name(k), s.parts));
            break;
        case StepBatch::open:
            k = s.parts;
            if (!store.open_part(k, clash))
                return void(stop(PrepFail::part, part_name(k), k, clash));
            break;
        case StepBatch::nacht:
            nacht += s.text;
            if (nacht.size() >= nacht_block) {
                bool ok = store.write_nacht(nacht.data(), nacht.size());
                nacht.clear();
                if (!ok) return void(stop(PrepFail::write, "nacht", s.parts));
            }
            break;
        }
        completed.fetch_add(1, std::memory_order_release);
    }
}
