// Part-program preparation (Podup) and restart preparation (Prodol): the
// engines over files, their screen procedures and the batch form.
#include "app/prepare.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/globals.h"
#include "app/plot.h"
#include "app/process.h"
#include "app/report.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/files.h"

namespace {

bool c_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

// The feed moves that end a part with a G9 block: G1 and the exact-stop forms.
bool linear(std::string_view g) {
    return g.size() >= 2 && g[0] == 'G' &&
           ((g.size() == 2 && (g[1] == '1' || g[1] == '9')) ||
            (g.size() == 3 && g[1] == '0' && g[2] == '9'));
}

const char axes[5] = {'X', 'Y', 'Z', 'A', 'B'};

int axis_index(char letter) {
    switch (letter) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'Z': return 2;
    case 'A': return 3;
    default: return 4;
    }
}

// The device and inode of a file, to tell whether an output would overwrite the input.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
};

bool is_file(const FileId &input, const std::string &spelling) {
    struct stat st;
    return input.known && stat(spelling.c_str(), &st) == 0 && st.st_dev == input.dev &&
           st.st_ino == input.ino;
}

int errno_or(int fallback) {
    return errno ? errno : fallback;
}

} // namespace

double decimal_value(std::string_view t) {
    std::size_t i = 0, n = t.size();
    while (i < n && c_space(t[i]))
        i++;
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    std::size_t mant = i, int_digits = 0, frac_digits = 0;
    while (i < n && digit(t[i]))
        i++, int_digits++;
    if (i < n && t[i] == '.') {
        i++;
        while (i < n && digit(t[i]))
            i++, frac_digits++;
    }
    if (int_digits + frac_digits == 0) return 0.0;
    std::size_t end = i;
    long exp10 = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        bool eneg = false;
        if (j < n && (t[j] == '+' || t[j] == '-')) eneg = t[j++] == '-';
        if (j < n && digit(t[j])) {
            for (; j < n && digit(t[j]); j++)
                if (exp10 < 100000) exp10 = exp10 * 10 + (t[j] - '0');
            if (eneg) exp10 = -exp10;
            end = j;
        }
    }
    double v = 0;
    auto r = std::from_chars(t.data() + mant, t.data() + end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: strtod gives HUGE_VAL or 0.
        long magnitude = 0;
        std::size_t k = mant;
        while (k < mant + int_digits && t[k] == '0')
            k++;
        if (k < mant + int_digits) {
            magnitude = static_cast<long>(mant + int_digits - k);
        } else {
            k = mant + int_digits + 1; // past the point
            std::size_t zeros = 0;
            while (k < end && t[k] == '0')
                k++, zeros++;
            magnitude = -static_cast<long>(zeros);
        }
        v = magnitude + exp10 > 0 ? HUGE_VAL : 0.0;
    }
    return neg ? -v : v;
}

std::string integer_text(std::string_view t) {
    std::size_t i = 0, n = t.size();
    while (i < n && c_space(t[i]))
        i++;
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    while (i < n && t[i] == '0')
        i++;
    std::size_t start = i;
    while (i < n && digit(t[i]))
        i++;
    if (i == start) return {};
    std::string s = neg ? "-" : "";
    s.append(t.substr(start, i - start));
    return s;
}

std::string fixed(double v, int decimals) {
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

bool part_crossed(int64_t &count, std::size_t len, int32_t razch) {
    count += static_cast<int64_t>(len);
    if (count <= razch) return false;
    count = 0;
    return true;
}

int32_t part_size(int index) {
    static const int32_t sizes[6] = {2000, 3600, 7000, 14500, 29500, 58000};
    return index >= 0 && index < 6 ? sizes[index] : 0;
}

// ---- Preparation ----------------------------------------------------------
//
// The words stream through in batches of views into the input's blocks. A
// word that needs no cut is only counted: runs of words that stand in the
// input exactly as in the part (each with its CR LF) go to the part file
// straight from the input's blocks, which are kept until written.
//
// The parts are written by a few threads at once, so that the kernel's work
// of writing them overlaps the scanning and itself. Each part is a job of
// steps taken in order (create, data, close); the preparation commits the
// jobs in the run's order, writing the "nacht" line of each and showing a
// listing line once every step before it has succeeded. A part whose name
// is new is created ahead of the parts before it; should an earlier step
// fail, the part files created ahead are removed again, so files, listing
// and result are those of doing everything in turn. A part whose name a file
// already has is opened (and truncated) only once every part before it is
// written. Should "nacht" itself fail to be written, the part opened just
// before the failing line may hold its data.
//
// The running values (X Y Z A B, F and the G kind) are needed only at a cut,
// so they are not followed word by word: a cut looks for the latest word of
// the part that holds each letter and scans only those words, from the end
// of the part back; values not met there come from the state kept at the
// last cut (or when a long part had to be handed on before its cut).

namespace {

constexpr std::size_t own_size = 64 * 1024;     // a chunk's own bytes
constexpr std::size_t chunk_bytes = 256 * 1024; // at most, in one write
constexpr std::size_t chunk_segs = 64;
constexpr std::size_t chunk_blocks = 6; // input blocks one chunk may hold
constexpr std::size_t max_chunks = 12;  // how far the scanning may run ahead
constexpr std::size_t max_blocks = 2 + max_chunks * chunk_blocks;
constexpr std::size_t read_ahead = 8; // blocks read before the scanning needs them
constexpr std::size_t nacht_block = 64 * 1024;
constexpr std::size_t batch = 1024; // words per batch from the reader
constexpr unsigned max_writers = 3;

// The running values: the slots X Y Z A B F hold texts, the slot G whether
// the last G word was a linear feed move.
constexpr int slot_f = 5, slot_g = 6, slots = 7;
constexpr char slot_letter[slots] = {'X', 'Y', 'Z', 'A', 'B', 'F', 'G'};
constexpr unsigned all_slots = (1u << slots) - 1;

struct SlotOf {
    uint8_t of[256] = {};
    constexpr SlotOf() {
        for (int i = 0; i < slots; i++)
            of[static_cast<unsigned char>(slot_letter[i])] = static_cast<uint8_t>(i);
    }
};
constexpr SlotOf slot_of;

// The values of the latest words met that hold each slot's letter (bit i of
// found set for slot i); views into those words.
struct Latest {
    std::string_view v[6];
    bool g01 = false;
    unsigned found = 0;
};

// The values the scan of every word takes from w, the last of each letter,
// for the slots in need; those found leave need.
void take_word(std::string_view w, Latest &l, unsigned &need) {
    static constexpr ScanLetters every("GXYZABF");
    Latest t;
    scan_word(w, every, [&t](char letter, std::string_view text) {
        int i = slot_of.of[static_cast<unsigned char>(letter)];
        if (i == slot_g)
            t.g01 = linear(text);
        else
            t.v[i] = text;
        t.found |= 1u << i;
    });
    unsigned got = t.found & need;
    for (int i = 0; i < 6; i++)
        if (got >> i & 1) l.v[i] = t.v[i];
    if (got >> slot_g & 1) l.g01 = t.g01;
    l.found |= got;
    need &= ~got;
}

const char *last_of(const char *b, const char *e, char c) {
    return static_cast<const char *>(memrchr(b, c, static_cast<std::size_t>(e - b)));
}

// take_word over the words of [b, e), each followed by CR LF, from the last
// back, until every slot in need is found or the words run out. Only words
// that hold one of the letters still needed are scanned.
void take_words(const char *b, const char *e, Latest &l, unsigned &need) {
    const char *at[slots] = {};
    for (int i = 0; i < slots; i++)
        if (need >> i & 1) at[i] = last_of(b, e, slot_letter[i]);
    while (need) {
        const char *q = nullptr;
        for (int i = 0; i < slots; i++)
            if ((need >> i & 1) && at[i] > q) q = at[i];
        if (!q) return;
        const char *ws = last_of(b, q, '\n');
        ws = ws ? ws + 1 : b;
        const char *we = static_cast<const char *>(std::memchr(q, '\r', e - q));
        take_word(std::string_view(ws, static_cast<std::size_t>(we - ws)), l, need);
        for (int i = 0; i < slots; i++)
            if ((need >> i & 1) && at[i] >= ws) at[i] = last_of(b, ws, slot_letter[i]);
    }
}

// The running values as the preparation keeps them between cuts.
struct Running {
    std::string v[6];
    bool g01 = false;

    void take(const Latest &l) {
        for (int i = 0; i < 6; i++)
            if (l.found >> i & 1) v[i].assign(l.v[i]);
        if (l.found >> slot_g & 1) g01 = l.g01;
    }
};

struct Failure {
    PrepFail kind = PrepFail::none;
    std::string file;
    int err = 0;
    int parts = 0;
    bool clash = false;
};

// A block of the input, kept while a chunk still has to write from it.
struct Block {
    std::unique_ptr<char[]> data{new char[DosWords::block + DosWords::pad]};
    int refs = 0;
};

// Bytes for a part file, written in one step: pieces of input blocks and of
// its own bytes.
struct Chunk {
    std::unique_ptr<char[]> own{new char[own_size]};
    std::size_t own_used = 0, bytes = 0;
    std::vector<iovec> segs;
    std::vector<Block *> blocks; // one reference to each
    int parts = 0;               // the part count told when its writing fails
    bool quiet = false;          // the run has already failed: a failure is not told

    void clear() {
        segs.clear();
        blocks.clear();
        own_used = bytes = 0;
        parts = 0;
        quiet = false;
    }
};

// One part file: its steps are create (from F2 on), data (one for each chunk)
// and close, each taken by whichever thread comes to it, in that order.
// Between create and the first data step the run's order has the "nacht"
// line of the cut, which the preparation writes when it commits the part.
struct Job {
    int k = 1;
    std::string name, nacht;
    uint64_t first_step = 0; // the run's count of steps before this part's
    // Set by the preparation.
    std::deque<Chunk *> chunks; // data steps not yet taken
    int data_steps = 0;
    bool closed = false; // no more data steps come
    int close_parts = 0;
    bool close_quiet = false;
    // The steps' progress, under the lock.
    bool busy = false, created = false, finished = false;
    bool resolved = false, known = false; // the spelling, and whether a file has it
    std::string spelling;
    int fd = -1;
    bool created_new = false;
    // What failed: the create, data step failed_data, or the close.
    enum Fail : uint8_t { none, at_create, at_data, at_close } failed = none;
    int data_taken = 0, failed_data = 0;
    bool failed_quiet = false;
    Failure failure;
};

// A part file or "nacht" opened for writing as fopen "w" would: created new
// (failing with EEXIST when a file has the name), or an existing file
// truncated, refusing to truncate the input.
int create_new(const std::string &spelling) {
    return ::open(spelling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int open_existing(const std::string &spelling, const FileId &input, bool &clash) {
    if (is_file(input, spelling)) {
        clash = true;
        errno = EEXIST;
        return -1;
    }
    return ::open(spelling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// The jobs, the blocks and chunks going round, the writing threads and the
// thread reading ahead.
struct Output {
    std::mutex mu;
    std::condition_variable work;    // a step may be there to take
    std::condition_variable changed; // a step was taken
    std::deque<Job> jobs;            // from the oldest part not yet committed
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<Block *> free_blocks;
    std::vector<std::unique_ptr<Chunk>> chunks;
    std::vector<Chunk *> free_chunks;
    DosFolder folder;
    FileId input;
    int first_failed = INT_MAX; // the first part a step of which failed
    int ok_parts = 0;           // parts 1..ok_parts all written without a failure
    bool closing = false;
    int idle = 0;         // writers waiting for work
    bool waiting = false; // the preparation waits for a step to be taken
    std::vector<std::thread> threads;

    // Blocks read ahead, in order, with what read(2) gave.
    struct Read {
        Block *block;
        std::ptrdiff_t len;
        int err;
    };
    std::deque<Read> ready;
    std::condition_variable room, arrived;
    enum { running, for_room, for_block } reader_state = running;
    bool wants_read = false; // the preparation waits for a block read
    std::thread reader;

    ~Output() { stop(); }

    // Under the lock: a block to read into, or null when there is none now.
    Block *free_block() {
        Block *b = nullptr;
        if (!free_blocks.empty()) {
            b = free_blocks.back();
            free_blocks.pop_back();
        } else if (blocks.size() < max_blocks) {
            blocks.push_back(std::make_unique<Block>());
            b = blocks.back().get();
        }
        if (b) b->refs = 1;
        return b;
    }

    void read_loop(int fd) {
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            Block *b = nullptr;
            while (!closing) {
                if (ready.size() >= read_ahead) {
                    reader_state = for_room;
                } else if ((b = free_block())) {
                    break;
                } else {
                    reader_state = for_block;
                }
                room.wait(lock);
                reader_state = running;
            }
            if (closing) return;
            lock.unlock();
            ssize_t r;
            do
                r = ::read(fd, b->data.get(), DosWords::block);
            while (r < 0 && errno == EINTR);
            int err = errno;
            lock.lock();
            ready.push_back({b, r, err});
            if (wants_read) arrived.notify_one();
            if (r <= 0) return;
        }
    }

    // Starts reading fd ahead on a thread of its own; false when it cannot.
    bool read_on(int fd) {
        if (threads.empty()) return false; // the preparation may have to write itself
        bool ok = true;
        sigset_t block, old;
        keep_signals(block, old);
        try {
            reader = std::thread([this, fd] { read_loop(fd); });
        } catch (const std::system_error &) {
            ok = false;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return ok;
    }

    // The next block read ahead, the one used up handed back.
    char *next_read(Block *&current, std::ptrdiff_t &len) {
        std::unique_lock<std::mutex> lock(mu);
        if (current) release(current);
        while (ready.empty()) {
            wants_read = true;
            arrived.wait(lock);
            wants_read = false;
        }
        Read r = ready.front();
        ready.pop_front();
        if (reader_state == for_room && ready.size() <= read_ahead / 2) room.notify_one();
        current = r.block;
        len = r.len;
        errno = r.err;
        return r.block->data.get();
    }

    // Signals stay with the preparation's thread, all but those a step itself
    // may raise.
    static void keep_signals(sigset_t &block, sigset_t &old) {
        sigfillset(&block);
        for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXFSZ, SIGPIPE})
            sigdelset(&block, s);
        pthread_sigmask(SIG_BLOCK, &block, &old);
    }

    void start() {
        unsigned hw = std::thread::hardware_concurrency();
        unsigned count = std::clamp(hw > 1 ? hw - 1 : 1u, 1u, max_writers);
        sigset_t block, old;
        keep_signals(block, old);
        try {
            while (threads.size() < count)
                threads.emplace_back([this] { loop(); });
        } catch (const std::system_error &) {
            // Fewer threads, or none: the preparation takes the steps itself
            // whenever it would wait.
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mu);
            closing = true;
        }
        work.notify_all();
        room.notify_all();
        for (std::thread &t : threads)
            t.join();
        threads.clear();
        if (reader.joinable()) reader.join();
    }

    Job *job_of(int k) {
        if (jobs.empty() || k < jobs.front().k) return nullptr;
        auto i = static_cast<std::size_t>(k - jobs.front().k);
        return i < jobs.size() ? &jobs[i] : nullptr;
    }

    // Under the lock: a step to take now, its chunk for a data step.
    Job *pick(Chunk *&c) {
        c = nullptr;
        for (Job &j : jobs) {
            if (j.finished || j.busy) continue;
            if (!j.created) {
                if (!j.resolved) {
                    j.spelling = folder.resolve(j.name);
                    j.known = folder.known(j.spelling);
                    j.resolved = true;
                }
                // An existing file is truncated only after every part before it.
                if (j.known && j.k <= first_failed && ok_parts < j.k - 1) continue;
                return &j;
            }
            if (!j.chunks.empty()) {
                c = j.chunks.front();
                j.chunks.pop_front();
                return &j;
            }
            if (j.closed) return &j;
        }
        return nullptr;
    }

    // Under the lock: a chunk written (or dropped) back to the spares.
    void recycle(Chunk *c) {
        for (Block *b : c->blocks)
            release(b);
        c->clear();
        free_chunks.push_back(c);
    }

    void release(Block *b) {
        if (--b->refs == 0) {
            free_blocks.push_back(b);
            if (reader_state == for_block) room.notify_one();
        }
    }

    // Takes the step pick gave (the lock held on entry and exit, not while the
    // step itself runs).
    void take(std::unique_lock<std::mutex> &lock, Job &j, Chunk *c) {
        j.busy = true;
        bool wound_down = j.k > first_failed; // a part before failed: no more effects
        if (!j.created) {
            int fd = -1;
            bool clash = false, known = j.known;
            int err = 0;
            if (!wound_down) {
                lock.unlock();
                errno = 0;
                fd = known ? open_existing(j.spelling, input, clash) : create_new(j.spelling);
                err = errno_or(EIO);
                lock.lock();
            }
            if (fd < 0 && !known && err == EEXIST) {
                // A file of that name came meanwhile: it waits for its turn.
                j.known = true;
                j.busy = false;
                work.notify_all();
                return;
            }
            j.created = true;
            j.fd = fd;
            j.created_new = fd >= 0 && !known;
            if (fd >= 0) {
                folder.add(j.spelling);
            } else if (!wound_down) {
                j.failed = Job::at_create;
                j.failure = {PrepFail::part, j.name, err, j.k, clash};
            }
        } else if (c) {
            int index = j.data_taken++;
            if (!wound_down && j.failed == Job::none && j.fd >= 0) {
                lock.unlock();
                bool ok = dos_write_all(j.fd, c->segs.data(), static_cast<int>(c->segs.size()));
                int err = errno_or(EIO);
                lock.lock();
                if (!ok) {
                    j.failed = Job::at_data;
                    j.failed_data = index;
                    j.failed_quiet = c->quiet;
                    j.failure = {PrepFail::write, j.name, err, c->parts};
                }
            }
            recycle(c);
        } else {
            if (j.fd >= 0) {
                lock.unlock();
                int r = ::close(j.fd);
                int err = errno_or(EIO);
                lock.lock();
                j.fd = -1;
                if (r != 0 && !wound_down && j.failed == Job::none) {
                    j.failed = Job::at_close;
                    j.failed_quiet = j.close_quiet;
                    j.failure = {PrepFail::write, j.name, err, j.close_parts};
                }
            }
            j.finished = true;
            while (Job *p = job_of(ok_parts + 1)) {
                if (!p->finished || p->failed != Job::none) break;
                ok_parts++;
            }
        }
        bool more = false; // parts waiting for this one may go on now
        if (j.failed != Job::none && !j.failed_quiet && j.k < first_failed) {
            first_failed = j.k;
            more = true;
        }
        if (j.finished)
            for (const Job &o : jobs)
                if (o.known && !o.created) more = true;
        j.busy = false;
        if (waiting) changed.notify_one();
        if (more && idle) work.notify_all();
    }

    // Wakes a writer when more parts have a step to take than writers are
    // awake to take them (an awake one goes on to the next step itself).
    void wake() {
        if (!idle) return;
        int awake = static_cast<int>(threads.size()) - idle, ready = 0;
        for (const Job &j : jobs)
            if (!j.busy && !j.finished && (!j.created || !j.chunks.empty() || j.closed)) ready++;
        if (ready > awake) work.notify_one();
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            Chunk *c;
            if (Job *j = pick(c)) {
                take(lock, *j, c);
            } else if (closing) {
                return;
            } else {
                idle++;
                work.wait(lock);
                idle--;
            }
        }
    }

    // Instead of waiting: a step taken here, or a wait for any to be taken.
    void help(std::unique_lock<std::mutex> &lock) {
        Chunk *c;
        if (Job *j = pick(c)) {
            take(lock, *j, c);
        } else {
            waiting = true;
            changed.wait(lock);
            waiting = false;
        }
    }

    Chunk *chunk() {
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            if (!free_chunks.empty()) {
                Chunk *c = free_chunks.back();
                free_chunks.pop_back();
                return c;
            }
            if (chunks.size() < max_chunks) {
                chunks.push_back(std::make_unique<Chunk>());
                return chunks.back().get();
            }
            help(lock);
        }
    }

    // A block for the preparation to read into itself, the one used up
    // handed back.
    char *block(Block *&current) {
        std::unique_lock<std::mutex> lock(mu);
        if (current) release(current);
        while (!(current = free_block()))
            help(lock);
        return current->data.get();
    }

    void hold(Block *b) {
        std::lock_guard<std::mutex> lock(mu);
        b->refs++;
    }

    void give_back(Block *b) {
        std::lock_guard<std::mutex> lock(mu);
        release(b);
    }

    void give_back(Chunk *c) {
        std::lock_guard<std::mutex> lock(mu);
        recycle(c);
    }

    Job &add_job(int k, std::string nacht, uint64_t first_step) {
        std::lock_guard<std::mutex> lock(mu);
        Job &j = jobs.emplace_back();
        j.k = k;
        j.name = "F" + std::to_string(k);
        j.nacht = std::move(nacht);
        j.first_step = first_step;
        return j;
    }

    void add_data(Job &j, Chunk *c) {
        std::lock_guard<std::mutex> lock(mu);
        j.chunks.push_back(c);
        j.data_steps++;
        wake();
    }

    // The last data of j, its close, and the next part, at once.
    Job &cut_over(Job &j, Chunk *c, int parts, std::string nacht, uint64_t first_step) {
        std::lock_guard<std::mutex> lock(mu);
        j.chunks.push_back(c);
        j.data_steps++;
        j.closed = true;
        j.close_parts = parts;
        Job &next = jobs.emplace_back();
        next.k = parts;
        next.name = "F" + std::to_string(parts);
        next.nacht = std::move(nacht);
        next.first_step = first_step;
        wake();
        return next;
    }

    void close_job(Job &j, int parts, bool quiet) {
        std::lock_guard<std::mutex> lock(mu);
        j.closed = true;
        j.close_parts = parts;
        j.close_quiet = quiet;
        wake();
    }

    bool failing() {
        std::lock_guard<std::mutex> lock(mu);
        return first_failed != INT_MAX;
    }
};

struct Preparation {
    Preparation(const ListingSink &l, int32_t size, double w)
        : listing(l), razch(size), dkordw(w) {}

    const ListingSink &listing;
    int32_t razch;
    double dkordw;
    PrepResult res;

    int in_fd = -1, nacht_fd = -1;
    Output out;
    Block *reader_block = nullptr; // the block the reader's views lie in
    Job *job = nullptr;            // the part being cut
    Chunk *part = nullptr;         // its bytes not yet handed on
    std::size_t fresh = 0;         // part->segs from here on: words whose values run lacks yet
    bool merge = false;            // the last piece of part may grow
    const char *run_b = nullptr, *run_e = nullptr; // input bytes due in the part as they stand

    // Running state, carried over from part to part.
    Running run;
    std::string nkadr;
    int64_t chz = 0;
    int n = 1;
    uint64_t blocks = 0, part_first = 0, part_bytes = 0; // for listing.part
    int read_err = 0;

    // The run's steps in order: those submitted, those committed (taken
    // without a failure, in order), and the listing lines waiting for them.
    uint64_t submitted = 0, done = 0;
    std::deque<std::pair<uint64_t, std::string>> lines;
    std::string nacht; // lines committed, not yet written
    Failure failure;   // the first failure in the run's order
    bool failed = false;

    ~Preparation() {
        out.stop();
        if (in_fd >= 0) ::close(in_fd);
        if (nacht_fd >= 0) ::close(nacht_fd);
    }

    PrepResult fail(PrepFail kind, const std::string &file, int err, bool clash = false,
                    int parts = 0) {
        res.fail = kind;
        res.file = file;
        res.err = err;
        res.parts = parts ? parts : n;
        res.clash = clash;
        return res;
    }

    void line(std::string l) {
        if (!listing.line) return;
        lines.emplace_back(submitted, std::move(l));
        show_lines();
    }
    void show_lines() {
        while (!lines.empty() && lines.front().first <= done) {
            listing.line(lines.front().second);
            lines.pop_front();
        }
    }

    // ---- The part's bytes

    void put_piece(const char *p, std::size_t k, Block *b) {
        if (merge) {
            iovec &last = part->segs.back();
            if (static_cast<const char *>(last.iov_base) + last.iov_len == p) {
                last.iov_len += k;
                part->bytes += k;
                return;
            }
        }
        part->segs.push_back({const_cast<char *>(p), k});
        part->bytes += k;
        merge = true;
        if (b && (part->blocks.empty() || part->blocks.back() != b)) {
            out.hold(b);
            part->blocks.push_back(b);
        }
    }

    bool room(std::size_t k, Block *b, std::size_t own) const {
        return part->bytes + k <= chunk_bytes && part->segs.size() < chunk_segs &&
               part->own_used + own <= own_size &&
               (!b || part->blocks.size() < chunk_blocks ||
                (!part->blocks.empty() && part->blocks.back() == b));
    }

    // The part so far handed to the writers, its words' values first into run.
    void hand_on() {
        Latest l;
        unsigned need = all_slots;
        take_fresh(l, need);
        run.take(l);
        part->parts = n;
        part_bytes += part->bytes;
        out.add_data(*job, part);
        submitted++;
        part = out.chunk();
        fresh = 0;
        merge = false;
    }

    void take_fresh(Latest &l, unsigned &need) {
        for (std::size_t i = part->segs.size(); i-- > fresh && need;) {
            const char *b = static_cast<const char *>(part->segs[i].iov_base);
            take_words(b, b + part->segs[i].iov_len, l, need);
        }
    }

    // Words of the reader's block, each with its CR LF, into the part.
    void put_run(const char *p, std::size_t k) {
        if (!room(k, reader_block, 0)) hand_on();
        put_piece(p, k, reader_block);
    }

    // Bytes of the part's own, or whose values run has: copied, and never
    // looked into for values.
    void put_taken(std::string_view t) {
        merge = false; // words before them may still be looked into
        while (!t.empty()) {
            if (!room(1, nullptr, 1)) hand_on();
            std::size_t k =
                std::min({t.size(), own_size - part->own_used, chunk_bytes - part->bytes});
            char *p = part->own.get() + part->own_used;
            std::memcpy(p, t.data(), k);
            part->own_used += k;
            put_piece(p, k, nullptr);
            fresh = part->segs.size(); // a piece may be half a word: never looked into
            t.remove_prefix(k);
        }
        merge = false;
    }

    // A word gathered or ended otherwise than by CR LF, copied with a CR LF.
    void put_word(std::string_view w) {
        std::size_t k = w.size() + 2;
        if (k > own_size) {
            // Longer than a chunk holds: the values up to it into run now (its
            // own first, it is the latest word), then its bytes in pieces.
            Latest l;
            unsigned need = all_slots;
            take_word(w, l, need);
            take_fresh(l, need);
            run.take(l);
            fresh = part->segs.size();
            put_taken(w);
            put_taken("\r\n");
            return;
        }
        if (!room(k, nullptr, k)) hand_on();
        char *p = part->own.get() + part->own_used;
        std::memcpy(p, w.data(), w.size());
        p[w.size()] = '\r';
        p[w.size() + 1] = '\n';
        part->own_used += k;
        put_piece(p, k, nullptr);
    }

    void put_text(std::string_view t) {
        for (;;) {
            std::size_t nl = t.find('\n');
            put_taken(t.substr(0, nl));
            if (nl == std::string_view::npos) return;
            put_taken("\r\n");
            t.remove_prefix(nl + 1);
        }
    }

    void flush_run() {
        if (run_b == run_e) return;
        put_run(run_b, static_cast<std::size_t>(run_e - run_b));
        run_b = run_e = nullptr;
    }

    // ---- The cut

    // The crossing word w closes the current part and opens the next one.
    void cut(std::string_view w) {
        // The running values as the scan of every word up to w leaves them.
        Latest l;
        unsigned need = all_slots;
        take_word(w, l, need);
        take_fresh(l, need);
        std::string_view cur[6];
        for (int i = 0; i < 6; i++)
            cur[i] = l.found >> i & 1 ? l.v[i] : std::string_view(run.v[i]);
        bool g01 = l.found >> slot_g & 1 ? l.g01 : run.g01;
        double from[5], own[5] = {0, 0, 0, 0, 0};
        for (int i = 0; i < 5; i++)
            from[i] = decimal_value(cur[i]);

        static constexpr ScanLetters crossing("NGXYZABF");
        std::string iffunk;
        scan_word(w, crossing, [&](char letter, std::string_view text) {
            switch (letter) {
            case 'N': nkadr.assign(text); break;
            case 'G': g01 = linear(text); break;
            case 'F':
                l.v[slot_f] = text;
                l.found |= 1u << slot_f;
                iffunk = integer_text(text);
                break;
            default: own[axis_index(letter)] = decimal_value(text);
            }
        });
        l.g01 = g01;
        l.found |= 1u << slot_g;
        run.take(l);
        fresh = part->segs.size();
        merge = false;

        if (g01) {
            std::string block = nkadr.empty() ? "G9" : "N" + nkadr + "G9";
            for (int i = 0; i < 5; i++)
                if (own[i] != 0) block += axes[i] + fixed(own[i], 4);
            if (!iffunk.empty()) block += "F" + iffunk;
            block += "\nN1W" + fixed(dkordw + 1.0, 3) + "\n";
            put_text(block);
            line("TX=" + fixed(own[0], 6) + " TY=" + fixed(own[1], 6) + " TZ=" + fixed(own[2], 6) +
                 " \n");
        }
        tell_part();
        n++;
        std::string nacht_line = "N" + std::to_string(n);
        for (int i = 0; i < 5; i++)
            nacht_line += axes[i] + fixed(from[i], 4);
        if (!run.v[slot_f].empty()) nacht_line += "F" + run.v[slot_f];
        nacht_line += "\r\n";
        part->parts = n;
        job = &out.cut_over(*job, part, n, std::move(nacht_line), submitted + 2);
        submitted += 3; // the data, the close and the next part's create
        part = out.chunk();
        fresh = 0;
        merge = false;
        if (g01) {
            put_text("N1W" + fixed(dkordw, 3) + "\n");
            line("X=" + fixed(from[0], 6) + " Y=" + fixed(from[1], 6) + " Z=" + fixed(from[2], 6) +
                 " \n");
        }
        submitted++; // the "nacht" line
        put_taken(w);
        put_taken("\r\n");
    }

    void tell_part() {
        if (listing.part)
            listing.part({n, part_first, blocks - part_first, part_bytes + part->bytes});
        part_first = blocks;
        part_bytes = 0;
    }

    // ---- Committing

    bool write_nacht() {
        bool ok = dos_write_all(nacht_fd, nacht.data(), nacht.size());
        nacht.clear();
        return ok;
    }

    // The steps of a finished part in the run's order; false at a failure.
    bool commit(const Job &j) {
        uint64_t s = j.first_step;
        auto stop = [&](const Failure &f) {
            done = s;
            failure = f;
            failed = true;
            return false;
        };
        if (j.k > 1) {
            if (j.failed == Job::at_create) return stop(j.failure);
            s++;
            nacht += j.nacht;
            if (nacht.size() >= nacht_block && !write_nacht())
                return stop({PrepFail::write, "nacht", errno_or(EIO), j.k});
            s++;
        }
        if (j.failed == Job::at_data && !j.failed_quiet) {
            s += static_cast<uint64_t>(j.failed_data);
            return stop(j.failure);
        }
        s += static_cast<uint64_t>(j.data_steps);
        if (j.failed == Job::at_close && !j.failed_quiet) return stop(j.failure);
        done = s + 1;
        return true;
    }

    // Commits the parts finished so far in order; with all, waits for every
    // part. After a failure the parts after it are wound down and the files
    // they created new removed.
    void commit_ready(bool all) {
        std::unique_lock<std::mutex> lock(out.mu);
        while (!failed && !out.jobs.empty()) {
            Job &j = out.jobs.front();
            if (!j.finished) {
                if (!all) break;
                out.help(lock);
                continue;
            }
            lock.unlock();
            bool ok = commit(j);
            lock.lock();
            if (!ok) out.first_failed = std::min(out.first_failed, j.k);
            out.jobs.pop_front();
        }
        if (failed && all) {
            out.work.notify_all(); // the parts after the failure wind down
            for (;;) {
                bool busy = false;
                for (Job &j : out.jobs)
                    if (!j.finished) busy = true;
                if (!busy) break;
                out.help(lock);
            }
            for (Job &j : out.jobs)
                if (j.created_new) ::unlink(j.spelling.c_str());
            out.jobs.clear();
        }
        lock.unlock();
        show_lines();
    }

    // ---- The run

    void scan_words(bool ahead) {
        DosWords in(in_fd);
        // The blocks come from the pool, so that parts can be written from them.
        if (ahead) {
            in.source = [](void *p, char *, std::ptrdiff_t &len) {
                auto *self = static_cast<Preparation *>(p);
                return self->out.next_read(self->reader_block, len);
            };
        } else {
            in.source = [](void *p, char *, std::ptrdiff_t &len) {
                auto *self = static_cast<Preparation *>(p);
                char *b = self->out.block(self->reader_block);
                do
                    len = ::read(self->in_fd, b, DosWords::block);
                while (len < 0 && errno == EINTR);
                return b;
            };
        }
        in.source_ctx = this;
        std::unique_ptr<DosWord[]> words(new DosWord[batch]);
        while (std::size_t k = in.next(words.get(), batch)) {
            for (std::size_t i = 0; i < k; i++) {
                std::string_view w = words[i].text;
                if (part_crossed(chz, w.size(), razch)) {
                    flush_run();
                    cut(w);
                } else if (words[i].crlf) {
                    // The word and its CR LF as they stand: the run grows over them.
                    if (w.data() != run_e) {
                        flush_run();
                        run_b = w.data();
                    }
                    run_e = w.data() + w.size() + 2;
                } else {
                    flush_run();
                    put_word(w);
                }
                blocks++;
            }
            flush_run(); // the next batch may be read into another block
            commit_ready(false);
            if (failed || out.failing()) return;
        }
        if (in.failed) read_err = in.err ? in.err : EIO;
    }

    PrepResult run_all(const std::string &input) {
        errno = 0;
        in_fd = ::open(dos_resolve(input).c_str(), O_RDONLY | O_CLOEXEC);
        if (in_fd < 0) return fail(PrepFail::input, input, errno_or(ENOENT));
        struct stat st;
        bool regular = false;
        if (fstat(in_fd, &st) == 0) {
            if (S_ISDIR(st.st_mode)) return fail(PrepFail::input, input, EISDIR);
            out.input = {st.st_dev, st.st_ino, true};
            regular = S_ISREG(st.st_mode);
        }
        out.folder.scan();

        // "F1" and "nacht" are opened before anything else is done.
        auto open_first = [this](const std::string &name, bool &clash) {
            std::string spelling = out.folder.resolve(name);
            errno = 0;
            int fd = out.folder.known(spelling) ? -1 : create_new(spelling);
            if (fd < 0 && (errno == 0 || errno == EEXIST)) {
                errno = 0;
                fd = open_existing(spelling, out.input, clash);
            }
            if (fd >= 0) out.folder.add(spelling);
            return fd;
        };
        bool clash = false;
        int f1 = open_first("F1", clash);
        if (f1 < 0) return fail(PrepFail::f1, "F1", errno_or(EIO), clash);
        nacht_fd = open_first("nacht", clash);
        if (nacht_fd < 0) {
            int err = errno_or(EIO);
            ::close(f1);
            return fail(PrepFail::nacht, "nacht", err, clash);
        }
        if (listing.start) listing.start();

        job = &out.add_job(1, "", 0);
        job->created = job->resolved = true;
        job->fd = f1;
        out.start();
        // Only a regular file is read ahead: a read of anything else may wait.
        bool ahead = regular && out.read_on(in_fd);
        part = out.chunk();
        scan_words(ahead);
        bool stopped = failed || out.failing();
        if (stopped) {
            out.give_back(part); // what follows a failure is not written
            out.close_job(*job, n, true);
        } else {
            if (!read_err) tell_part();
            part->parts = n;
            part->quiet = read_err != 0;
            out.add_data(*job, part);
            submitted++;
            out.close_job(*job, n, read_err != 0);
            submitted++;
        }
        part = nullptr;
        if (reader_block) out.give_back(reader_block);
        reader_block = nullptr;
        commit_ready(true);
        out.stop();

        if (failed) {
            write_nacht(); // what it holds so far, as at any failure
            return fail(failure.kind, failure.file, failure.err, failure.clash, failure.parts);
        }
        if (read_err) {
            write_nacht();
            return fail(PrepFail::read, input, read_err);
        }
        bool ok = write_nacht();
        int err = errno_or(EIO);
        int r = ::close(nacht_fd);
        nacht_fd = -1;
        if (!ok || r != 0) return fail(PrepFail::write, "nacht", ok ? errno_or(EIO) : err);
        ::close(in_fd);
        in_fd = -1;

        if (!dos_replace("cikl", std::to_string(n) + "\r\n", &out.folder))
            return fail(PrepFail::cikl, "cikl", errno_or(EIO));
        if (!dos_replace("ciklf", "1\r\n", &out.folder))
            return fail(PrepFail::ciklf, "ciklf", errno_or(EIO));
        res.parts = n;
        return res;
    }
};

} // namespace

PrepResult prepare_program(const std::string &input, const std::string &kordw, int32_t razch,
                           const ListingSink &listing) {
    Preparation p{listing, razch, decimal_value(kordw)};
    return p.run_all(input);
}

// ---- Restart program ------------------------------------------------------

namespace {

struct Restart {
    explicit Restart(const ListingSink &l) : listing(l) {}

    const ListingSink &listing;
    ProdResult res;
    DosReader in;
    DosWriter out;

    ProdResult fail(ProdFail kind, const std::string &file, int err) {
        res.fail = kind;
        res.file = file;
        res.err = err;
        if (in.f) fclose(in.f);
        in.f = nullptr;
        dos_close(out);
        return res;
    }

    // A copied word: into "prodol" and the listing.
    void copy(std::string_view w) {
        out.line(w);
        if (listing.line) {
            std::string l(w);
            l += '\n';
            listing.line(l);
        }
    }

    ProdResult run(const std::string &nchast, const std::string &s, const std::string &tochka,
                   double wkoord) {
        errno = 0;
        in.f = dos_open("f1", "r");
        if (!in.f) return fail(ProdFail::f1, "f1", errno_or(ENOENT));
        struct stat st;
        if (fstat(fileno(in.f), &st) == 0 && S_ISDIR(st.st_mode))
            return fail(ProdFail::f1, "f1", EISDIR);
        out.f = dos_open("prodol", "w");
        if (!out.f) return fail(ProdFail::prodol, "prodol", errno_or(EIO));
        if (listing.start) listing.start();

        std::string_view w;
        if (!in.word_view(w))
            return fail(in.failed ? ProdFail::read : ProdFail::no_g1, "f1", in.err);
        copy(w);
        int n = 2; // the number of the next block added: N2XY follows the first word
        if (!s.empty() && s[0] == 'Y') {
            out.text("N" + std::to_string(n) + "XY\n");
            if (listing.line) listing.line("N" + std::to_string(n) + "XY\n");
        }
        for (;;) {
            if (!in.word_view(w))
                return fail(in.failed ? ProdFail::read : ProdFail::no_g1, "f1", in.err);
            bool g01 = false;
            scan_word(w, "G", [&](char, std::string_view g) {
                if (g == "G1" || g == "G01") g01 = true;
            });
            if (g01) break;
            copy(w);
            n++;
            if (out.failed) return fail(ProdFail::write, "prodol", out.err);
        }
        fclose(in.f);
        in = DosReader{};

        errno = 0;
        in.f = dos_open("nacht", "r");
        if (!in.f) return fail(ProdFail::nacht, "nacht", errno_or(ENOENT));
        if (fstat(fileno(in.f), &st) == 0 && S_ISDIR(st.st_mode))
            return fail(ProdFail::nacht, "nacht", EISDIR);
        std::string line;
        for (;;) {
            if (!in.word_view(w))
                return fail(in.failed ? ProdFail::read : ProdFail::no_part, "nacht", in.err);
            if (w[0] != 'N') continue;
            // The N value as the scanner takes it: the character after N, then those below ':'.
            std::size_t e = w.size() > 1 ? 2 : 1;
            while (e < w.size() && static_cast<unsigned char>(w[e]) < 0x3A)
                e++;
            std::string_view nkadr = w.substr(1, e - 1);
            if (nkadr == nchast) {
                line.assign(w);
                break;
            }
        }
        double at[5] = {0, 0, 0, 0, 0};
        std::string ffunk;
        scan_word(line, "XYZABF", [&](char letter, std::string_view text) {
            if (letter == 'F')
                ffunk.assign(text);
            else
                at[axis_index(letter)] = decimal_value(text);
        });

        std::string feed = ffunk.empty() ? "" : "F" + ffunk;
        n++;
        std::string text = "N" + std::to_string(n) + "W" + fixed(wkoord + 1.0, 4) + "\n";
        n++;
        auto num = [](int k) { return "N" + std::to_string(k); };
        auto c = [&](int i) { return axes[i] + fixed(at[i], 4); };
        std::string ab = c(3) + c(4) + feed + "\n";
        if (tochka == "XYZ") {
            text += num(n) + "G28G1G9" + c(0) + c(1) + c(2) + ab;
        } else if (tochka == "XY") {
            text += num(n) + "G28G1G9" + c(0) + c(1) + ab + num(n + 1) + "G9" + c(2) + "\n";
        } else if (tochka == "XZ") {
            text += num(n) + "G28G1G9" + c(0) + c(2) + ab + num(n + 1) + "G9" + c(1) + "\n";
        } else if (tochka == "YZ") {
            text += num(n) + "G28G1G9" + c(1) + c(2) + ab + num(n + 1) + "G9" + c(0) + "\n";
        }
        out.text(text);
        fclose(in.f);
        in.f = nullptr;
        if (!dos_close(out)) return fail(ProdFail::write, "prodol", out.err);
        return res;
    }
};

} // namespace

ProdResult restart_program(const std::string &nchast, const std::string &s,
                           const std::string &tochka, const std::string &kordw,
                           const ListingSink &listing) {
    Restart r{listing};
    return r.run(nchast, s, tochka, decimal_value(kordw));
}

// ---- Batch form -----------------------------------------------------------

// The part-size setting of "nclnk.cnf", read as the program start reads the
// file: three decimal integers, the reading stopping at the first text that
// is not one; a missing or out-of-range value keeps the initial setting 5.
int configured_part_size() {
    FILE *f = dos_open("nclnk.cnf", "r");
    if (!f) return 5;
    DosReader r{f};
    int c = r.get();
    long values[3];
    int got = 0;
    for (; got < 3; got++) {
        while (c != EOF && c_space(static_cast<char>(c)))
            c = r.get();
        bool neg = false;
        if (c == '+' || c == '-') {
            neg = c == '-';
            c = r.get();
        }
        if (c == EOF || !digit(static_cast<char>(c))) break;
        long v = 0;
        for (; c != EOF && digit(static_cast<char>(c)); c = r.get())
            if (v < 100000) v = v * 10 + (c - '0');
        values[got] = neg ? -v : v;
    }
    fclose(f);
    return got == 3 && values[2] >= 0 && values[2] <= 5 ? static_cast<int>(values[2]) : 5;
}

namespace {

std::string reason(int err) {
    return err ? std::strerror(err) : "unknown error";
}

} // namespace

int prepare_batch(const std::string &file, const std::string &w, int part_size_index,
                  std::ostream &out, std::ostream &err) {
    int index = part_size_index == -1 ? configured_part_size() : part_size_index;
    int32_t size = part_size(index);
    if (size == 0) {
        err << "nclnk: part size setting " << index << " is not one of 0 to 5\n";
        return 1;
    }
    PlotParts plot;
    ListingSink sink{nullptr, [&out](const std::string &l) { out << l; },
                     [&plot](const PreparedPart &p) { plot.parts.push_back(p); }};
    PrepResult r = prepare_program(file, w, size, sink);
    switch (r.fail) {
    case PrepFail::none: {
        out << "parts: " << r.parts << "\n";
        out.flush();
        if (!out) {
            err << "nclnk: cannot write the listing to standard output\n";
            return 1;
        }
        std::string why;
        if (!plot_prepared(file, plot, size, &why)) err << "nclnk: " << why << "\n";
        return 0;
    }
    case PrepFail::input: err << "nclnk: cannot open " << file << ": " << reason(r.err); break;
    case PrepFail::f1:
    case PrepFail::nacht:
    case PrepFail::part:
        if (r.clash)
            err << "nclnk: " << r.file << " is the input file itself; it is not overwritten";
        else
            err << "nclnk: cannot create " << r.file << ": " << reason(r.err);
        break;
    case PrepFail::cikl:
    case PrepFail::ciklf:
    case PrepFail::write: err << "nclnk: cannot write " << r.file << ": " << reason(r.err); break;
    case PrepFail::read: err << "nclnk: cannot read " << file << ": " << reason(r.err); break;
    }
    err << "\n";
    return 1;
}

// ---- Screen procedures ----------------------------------------------------

namespace {

// A field of proc edited with wgetstr, starting blank; the answer ends at its first space.
std::string ask_field(int len, int x) {
    std::string buf(static_cast<std::size_t>(len) + 1, ' ');
    buf[len] = 0;
    wgetstr(proc, buf.data(), len, x, 1);
    buf.resize(std::strlen(buf.c_str()));
    std::size_t sp = buf.find(' ');
    if (sp != std::string::npos) buf.resize(sp);
    return buf;
}

void listing_start() {
    display_window(scrlist);
    clear_window(scrlist);
    wcursor(scrlist, 0, 0);
}

// The text and its line end are written apart, so that a word longer than
// the window's formatting limit still ends its row.
void listing_line(const std::string &l) {
    std::string body = l;
    bool nl = !body.empty() && body.back() == '\n';
    if (nl) body.pop_back();
    wprintf(scrlist, "%s", body.c_str());
    if (nl) wprintf(scrlist, "\n");
}

void report(const std::string &text, int col) {
    report_failure(text.c_str(), col);
}

} // namespace

void Podup() {
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Имя файла: "_866);
    std::string name = ask_field(12, 12);
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Введите значение координаты W: "_866);
    std::string kordw = ask_field(8, 33);

    PlotParts plot;
    auto part = [&plot](const PreparedPart &p) { plot.parts.push_back(p); };
    PrepResult r = prepare_program(name, kordw, razch, {listing_start, listing_line, part});
    switch (r.fail) {
    case PrepFail::none:
        hide_window(scrlist);
        if (!plot_prepared(name, plot, razch, nullptr))
            report("   Ошибка записи файла parts.svg "_866, 0);
        return;
    case PrepFail::input: report("   Файл не открыт"_866, 1); return;
    case PrepFail::f1:
    case PrepFail::part:
    case PrepFail::nacht:
        if (r.clash)
            report("   Файл "_866 + r.file + " совпадает с входным файлом "_866, 0);
        else if (r.fail == PrepFail::nacht)
            report("   Файл nacht не открыт"_866, 0);
        else
            report("   Файл2 не открыт"_866, 0);
        return;
    case PrepFail::cikl: report("   Файл cikl не открыт"_866, 0); return;
    case PrepFail::ciklf: report("   Файл ciklf не открыт"_866, 0); return;
    case PrepFail::read: report("   Ошибка чтения файла "_866 + name + " ", 1); return;
    case PrepFail::write: report("   Ошибка записи файла "_866 + r.file + " ", 0); return;
    }
}

void Prodol() {
    auto ask = [](const char *question, int len, int x) {
        clear_window(proc);
        wcursor(proc, 1, 0);
        wprintf(proc, "%s", question);
        return ask_field(len, x);
    };
    std::string nchast = ask("Введите номер части: "_866, 2, 21);
    std::string s = ask("Работа от 0 станка Y/N: "_866, 2, 24);
    std::string tochka = ask("Введите подход по координатам в точку: "_866, 4, 39);
    std::string kordw = ask("Введите значение координаты W: "_866, 8, 33);
    clear_window(proc);

    ProdResult r = restart_program(nchast, s, tochka, kordw, {listing_start, listing_line});
    switch (r.fail) {
    case ProdFail::none:
        delay(20000);
        hide_window(scrlist);
        return;
    case ProdFail::f1: report("Файл f1 не открыт"_866, 0); return;
    case ProdFail::prodol: report("Файл prodol не открыт"_866, 0); return;
    case ProdFail::nacht: report("Файл не открыт"_866, 0); return;
    case ProdFail::no_g1: report("В файле f1 нет кадра с G1 или G01 "_866, 0); return;
    case ProdFail::no_part: report("В файле nacht нет части "_866 + nchast + " ", 0); return;
    case ProdFail::read: report("Ошибка чтения файла "_866 + r.file + " ", 0); return;
    case ProdFail::write: report("Ошибка записи файла prodol "_866, 0); return;
    }
}
