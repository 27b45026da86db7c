// The cut engine (see prep_cut.h).
#include "prepare/prep_cut.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "prepare/ncword.h"

namespace {

// The step a failure of this kind is.
const char *step_of(PrepFail kind) {
    switch (kind) {
    case PrepFail::none: break;
    case PrepFail::input:
    case PrepFail::not_file: return "open";
    case PrepFail::f1:
    case PrepFail::nacht:
    case PrepFail::part: return "create";
    case PrepFail::cikl:
    case PrepFail::ciklf: return "replace";
    case PrepFail::read:
    case PrepFail::too_long: return "read";
    case PrepFail::write: return "write";
    }
    return "";
}

// The modal values as slots: X Y Z A B F hold texts, slot G whether the last
// G word was a linear feed move.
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
    bool linear = false;
    unsigned found = 0;
};

// What the scan of word w leaves for the slots still in need; those found
// leave need.
void take_word(std::string_view w, Latest &l, unsigned &need) {
    static constexpr ScanLetters every("GXYZABF");
    Latest t;
    scan_word(w, every, [&t](char letter, std::string_view text) {
        int i = slot_of.of[static_cast<unsigned char>(letter)];
        if (i == slot_g)
            t.linear = linear_move(text);
        else
            t.v[i] = text;
        t.found |= 1u << i;
    });
    unsigned got = t.found & need;
    for (int i = 0; i < 6; i++)
        if (got >> i & 1) l.v[i] = t.v[i];
    if (got >> slot_g & 1) l.linear = t.linear;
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

// The modal values as the engine keeps them between cuts.
struct Kept {
    std::string v[6];
    bool linear = false;

    void take(const Latest &l) {
        for (int i = 0; i < 6; i++)
            if (l.found >> i & 1) v[i].assign(l.v[i]);
        if (l.found >> slot_g & 1) linear = l.linear;
    }
};

struct Cutter {
    Cutter(PartStore &o, const ListingSink &l, int32_t size, double w)
        : store(o), listing(l), razch(size), kordw(w), writer(o) {}

    PartStore &store;
    const ListingSink &listing;
    int32_t razch;
    double kordw;
    PartWriter writer;

    StepBatch *b = nullptr;    // the batch being filled
    std::size_t part_from = 0; // b's bytes from here on belong to no step yet
    std::size_t fresh = 0;     // b's bytes from here on: words whose values kept lacks
    uint64_t steps = 0;        // steps made so far, in all batches
    const char *verbatim_b = nullptr, *verbatim_e = nullptr; // input bytes due as they stand

    Kept kept;
    std::string nkadr; // the N text of the last crossing word
    int64_t chz = 0;
    int n = 1;
    // For listing.part: blocks read so far, the first of the open part, and
    // the bytes of the open part handed on so far.
    uint64_t blocks = 0, part_first = 0, part_bytes = 0;

    // Listing lines waiting for the steps before them: a line of text, or
    // the note of the first line whose words were joined.
    struct Shown {
        uint64_t after; // the steps before it
        std::string text;
        uint64_t joined = 0;
    };
    std::deque<Shown> lines;

    void line(std::string l) {
        if (listing.line) lines.push_back({steps, std::move(l)});
    }
    // Shows the lines whose steps before them are all carried out.
    void show_lines(uint64_t done) {
        while (!lines.empty() && lines.front().after <= done) {
            if (lines.front().joined)
                listing.joined(lines.front().joined);
            else
                listing.line(lines.front().text);
            lines.pop_front();
        }
    }

    void step(StepBatch::Kind kind, std::string text = {}) {
        std::size_t len = 0;
        if (kind == StepBatch::data) {
            len = b->used - part_from;
            part_from = b->used;
            part_bytes += len;
        }
        b->steps.push_back({kind, n, len, std::move(text)});
        steps++;
    }

    // The batch to the writer, the values of its words into kept first, so
    // that next bytes more fit in the one after. The open part's bytes at
    // the end go on to that batch when they fit there with next: a part
    // written in one piece spares the kernel a write, which costs ext4
    // about as much as making the file.
    void hand_on(std::size_t next) {
        Latest l;
        unsigned need = all_slots;
        take_fresh(l, need);
        kept.take(l);
        std::size_t tail = b->used - part_from;
        bool carry = tail && tail + next <= StepBatch::capacity;
        if (!carry) step(StepBatch::data);
        StepBatch *full = b;
        writer.submit(full);
        show_lines(writer.done());
        b = writer.batch();
        // The writer only reads a batch, and only its steps' bytes: the tail
        // is as it was, even when the batch is the one just handed on.
        if (carry) std::memmove(b->bytes.get(), full->bytes.get() + part_from, tail);
        b->used = carry ? tail : 0;
        part_from = 0;
        fresh = b->used;
    }

    // The part k, whose bytes are all handed on, is complete.
    void tell_part(int k) {
        if (listing.part) listing.part({k, part_first, blocks - part_first, part_bytes});
        part_first = blocks;
        part_bytes = 0;
    }

    void take_fresh(Latest &l, unsigned &need) {
        if (b->used > fresh) take_words(b->bytes.get() + fresh, b->bytes.get() + b->used, l, need);
    }

    std::size_t room() const { return StepBatch::capacity - b->used; }

    void put(const char *p, std::size_t k) {
        std::memcpy(b->bytes.get() + b->used, p, k);
        b->used += k;
    }

    // Bytes whose values kept has already, or of the engine's own: copied, in
    // pieces when need be, and never looked into for values.
    void put_taken(std::string_view t) {
        while (!t.empty()) {
            if (!room()) hand_on(1);
            std::size_t k = std::min(t.size(), room());
            put(t.data(), k);
            t.remove_prefix(k);
            fresh = b->used; // a piece may be half a word: never looked into
        }
    }

    // Inserted text, every "\n" as CR LF.
    void put_text(std::string_view t) {
        for (;;) {
            std::size_t nl = t.find('\n');
            put_taken(t.substr(0, nl));
            if (nl == std::string_view::npos) return;
            put_taken("\r\n");
            t.remove_prefix(nl + 1);
        }
    }

    // A word and a CR LF.
    void put_word(std::string_view w) {
        std::size_t k = w.size() + 2;
        if (k > StepBatch::capacity) {
            // Longer than a batch: the values up to it into kept now (its own
            // first, it is the latest word), then its bytes in pieces.
            Latest l;
            unsigned need = all_slots;
            take_word(w, l, need);
            take_fresh(l, need);
            kept.take(l);
            fresh = b->used;
            put_taken(w);
            put_taken("\r\n");
            return;
        }
        if (room() < k) hand_on(k);
        char *p = b->bytes.get() + b->used;
        std::memcpy(p, w.data(), w.size());
        p[w.size()] = '\r';
        p[w.size() + 1] = '\n';
        b->used += k;
    }

    void flush_verbatim() {
        if (verbatim_b == verbatim_e) return;
        std::size_t k = static_cast<std::size_t>(verbatim_e - verbatim_b);
        if (room() < k) hand_on(k);
        put(verbatim_b, k);
        verbatim_b = verbatim_e = nullptr;
    }

    // The crossing word w closes the open part and opens the next one.
    void cut(std::string_view w) {
        // The modal values as the scan of every word up to w leaves them.
        Latest l;
        unsigned need = all_slots;
        take_word(w, l, need);
        take_fresh(l, need);
        std::string_view cur[6];
        for (int i = 0; i < 6; i++)
            cur[i] = l.found >> i & 1 ? l.v[i] : std::string_view(kept.v[i]);
        bool linear = l.found >> slot_g & 1 ? l.linear : kept.linear;
        double from[5], own[5] = {0, 0, 0, 0, 0};
        for (int i = 0; i < 5; i++)
            from[i] = decimal_value(cur[i]);

        // The crossing word read again with N among the letters: its block
        // number, its own position and feed.
        static constexpr ScanLetters crossing("NGXYZABF");
        std::string iffunk;
        scan_word(w, crossing, [&](char letter, std::string_view text) {
            switch (letter) {
            case 'N': nkadr.assign(text); break;
            case 'G': linear = linear_move(text); break;
            case 'F':
                l.v[slot_f] = text;
                l.found |= 1u << slot_f;
                iffunk = integer_text(text);
                break;
            default: own[axis_slot(letter)] = decimal_value(text);
            }
        });
        l.linear = linear;
        l.found |= 1u << slot_g;
        kept.take(l);
        fresh = b->used;

        if (linear) {
            std::string block = nkadr.empty() ? "G9" : "N" + nkadr + "G9";
            for (int i = 0; i < 5; i++)
                if (own[i] != 0) block += Modal::letter[i] + fixed(own[i], 4);
            if (!iffunk.empty()) block += "F" + iffunk;
            block += "\nN1W" + fixed(kordw + 1.0, 3) + "\n";
            put_text(block);
            line("TX=" + fixed(own[0], 6) + " TY=" + fixed(own[1], 6) + " TZ=" + fixed(own[2], 6) +
                 " \n");
        }
        n++;
        std::string nacht_line = "N" + std::to_string(n);
        for (int i = 0; i < 5; i++)
            nacht_line += Modal::letter[i] + fixed(from[i], 4);
        if (!kept.v[slot_f].empty()) nacht_line += "F" + kept.v[slot_f];
        nacht_line += "\r\n";
        step(StepBatch::data);
        tell_part(n - 1);
        step(StepBatch::close);
        step(StepBatch::open);
        if (linear) {
            put_text("N1W" + fixed(kordw, 3) + "\n");
            line("X=" + fixed(from[0], 6) + " Y=" + fixed(from[1], 6) + " Z=" + fixed(from[2], 6) +
                 " \n");
        }
        step(StepBatch::nacht, std::move(nacht_line));
        put_taken(w);
        put_taken("\r\n");
    }

    // The blocks of the input through the cut. read_err: errno of a read
    // error that ended the input, else 0; too_long: the line of a block too
    // long that ended it, else 0.
    void cut_all(TextSource &in, int &read_err, uint64_t &too_long) {
        BlockReader reader(in);
        const Block *batch;
        bool joined_told = false;
        while (std::size_t k = reader.next(batch)) {
            for (std::size_t i = 0; i < k; i++) {
                std::string_view w = batch[i].text;
                if (part_crossed(chz, w.size(), razch)) {
                    flush_verbatim();
                    cut(w);
                } else if (batch[i].crlf) {
                    // The block and its CR LF as they stand: the run grows over them.
                    if (w.data() != verbatim_e) {
                        flush_verbatim();
                        verbatim_b = w.data();
                    }
                    verbatim_e = w.data() + w.size() + 2;
                } else {
                    flush_verbatim();
                    put_word(w);
                }
                blocks++;
            }
            flush_verbatim(); // the next batch may be read over this one
            if (reader.joined && !joined_told) {
                joined_told = true;
                if (listing.joined) lines.push_back({steps, {}, reader.joined});
            }
            if (writer.failed()) return;
            show_lines(writer.done());
            if (listing.progress) listing.progress();
        }
        read_err = reader.failed ? (reader.err ? reader.err : EIO) : 0;
        too_long = reader.too_long;
    }

    PrepResult fail(PrepFail kind, const std::string &file, int err, int parts,
                    bool clash = false) {
        PrepResult r;
        r.fail = kind;
        r.error.set(step_of(kind), file, err);
        r.parts = parts;
        r.clash = clash;
        return r;
    }

    PrepResult prepare(TextSource &in) {
        bool clash = false;
        // A block too long is refused before any part is written: the input
        // is read once ahead for it when it can be read again.
        if (in.rewind()) {
            int err = 0;
            if (uint64_t at = first_long_block(in, &err)) {
                PrepResult r = fail(PrepFail::too_long, "", 0, 1);
                r.line = at;
                return r;
            }
            if (err) return fail(PrepFail::read, "", err, 1);
        }
        errno = 0;
        if (!store.open_part(1, clash)) return fail(PrepFail::f1, "F1", errno_or(EIO), 1, clash);
        errno = 0;
        if (!store.open_nacht(clash)) {
            int err = errno_or(EIO);
            store.close_part();
            return fail(PrepFail::nacht, "nacht", err, 1, clash);
        }
        if (listing.start) listing.start();

        b = writer.batch();
        int read_err = 0;
        uint64_t too_long = 0;
        cut_all(in, read_err, too_long);
        if (!writer.failed()) {
            step(StepBatch::data);
            if (!read_err && !too_long) tell_part(n);
            step(StepBatch::close);
        }
        writer.submit(b);
        b = nullptr;
        writer.finish();
        show_lines(writer.failed() ? writer.done() : steps);
        errno = 0;
        bool nacht_closed = store.close_nacht();
        int close_err = errno_or(EIO);
        if (writer.failed()) {
            const WriteFailure &f = writer.failure();
            return fail(f.kind, f.file, f.err, f.parts, f.clash);
        }
        if (read_err) return fail(PrepFail::read, "", read_err, n);
        if (too_long) {
            // Grown since it was read ahead: stopped at the block.
            PrepResult r = fail(PrepFail::too_long, "", 0, n);
            r.line = too_long;
            return r;
        }
        if (!nacht_closed) return fail(PrepFail::write, "nacht", close_err, n);

        PrepResult r;
        if (!store.replace("cikl", std::to_string(n) + "\r\n", clash, r.error) ||
            !store.replace("ciklf", "1\r\n", clash, r.error)) {
            r.fail = r.error.object == "cikl" ? PrepFail::cikl : PrepFail::ciklf;
            r.parts = n;
            r.clash = clash;
            return r;
        }
        r.parts = n;
        return r;
    }
};

} // namespace

PrepResult cut_program(TextSource &in, PartStore &out, const std::string &kordw, int32_t razch,
                       const ListingSink &listing) {
    Cutter c{out, listing, razch, decimal_value(kordw)};
    return c.prepare(in);
}

namespace {

// The input opened for reading, refused when it is no regular file; -1 with
// r telling why.
int open_input(const std::string &input, PrepResult &r, struct stat &st) {
    errno = 0;
    int fd = ::open(dos_resolve(input).c_str(),
                    O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO must not wait
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        errno = EISDIR;
    }
    if (fd < 0) {
        r.fail = PrepFail::input;
        r.error.set("open", input, errno_or(ENOENT));
        r.parts = 1;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        // A device or a FIFO may never end, or wait for ever.
        ::close(fd);
        r.fail = PrepFail::not_file;
        r.error.set("open", input, 0, "not a regular file");
        r.parts = 1;
        return -1;
    }
    return fd;
}

} // namespace

PrepResult prepare_program(const std::string &input, const std::string &kordw, int32_t razch,
                           const ListingSink &listing) {
    PrepResult r;
    struct stat st {};
    int fd = open_input(input, r, st);
    if (fd < 0) return r;
    {
        FolderStore store(st.st_dev, st.st_ino);
        // An input named like the count files is refused before anything is
        // written, as one named like a part is.
        for (const char *count : {"cikl", "ciklf"}) {
            if (!store.is_input(count)) continue;
            ::close(fd);
            r.fail = std::string(count) == "cikl" ? PrepFail::cikl : PrepFail::ciklf;
            r.error.set("replace", count, EEXIST);
            r.clash = true;
            r.parts = 1;
            return r;
        }
        FdSource src(fd);
        r = cut_program(src, store, kordw, razch, listing);
    }
    ::close(fd);
    if (r.fail == PrepFail::read) r.error.object = input;
    return r;
}

PrepResult measure_program(const std::string &input, const std::string &kordw, int32_t razch,
                           const ListingSink &listing) {
    PrepResult r;
    struct stat st {};
    int fd = open_input(input, r, st);
    if (fd < 0) return r;
    {
        FdSource src(fd);
        NullStore store;
        r = cut_program(src, store, kordw, razch, listing);
    }
    ::close(fd);
    if (r.fail == PrepFail::read) r.error.object = input;
    return r;
}
