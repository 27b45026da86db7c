// The cut engine (see prep_cut.h).
#include "prepare/prep_cut.h"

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
    case PrepFail::too_long:
    case PrepFail::binary: return "read";
    case PrepFail::write: return "write";
    }
    return "";
}

constexpr std::size_t out_capacity = 1024 * 1024; // bytes of a part held before they are written
constexpr std::size_t nacht_block = 64 * 1024;

struct Cutter {
    Cutter(PartStore &o, const ListingSink &l, BlockWatch *w, int32_t size, double kw)
        : store(o), listing(l), watch(w), razch(size), kordw(kw), keeps(o.keeps()),
          out(new char[keeps ? out_capacity : 1]) {}

    PartStore &store;
    const ListingSink &listing;
    BlockWatch *watch;
    int32_t razch;
    double kordw;
    bool keeps; // the store takes the bytes

    // The open part's bytes not yet written, and a run of input bytes due
    // as they stand (blocks with their CR LF, one after another in memory).
    std::unique_ptr<char[]> out;
    std::size_t used = 0;
    const char *verbatim_b = nullptr, *verbatim_e = nullptr;
    std::string nacht; // lines not yet written

    // The modal values: the axes as numbers, the feed as its text.
    double axis[5] = {0, 0, 0, 0, 0};
    std::string feed;
    bool linear = false;
    std::string nkadr; // the N text of the last crossing word
    int64_t chz = 0;
    int n = 1;
    // For listing.part: blocks read so far, the first of the open part, and
    // the bytes of the open part so far.
    uint64_t blocks = 0, part_first = 0, part_bytes = 0;

    uint64_t lone_crs = 0; // line ends of a CR alone in the input
    bool failed = false;   // a write failed: nothing more is written
    PrepFail fail_kind = PrepFail::none;
    std::string fail_file;
    int fail_err = 0, fail_parts = 0;
    bool fail_clash = false;

    bool stop(PrepFail kind, const std::string &file, const Status &why, int parts,
              bool clash = false) {
        failed = true;
        fail_kind = kind;
        fail_file = file;
        fail_err = err_of(why);
        fail_parts = parts;
        fail_clash = clash;
        return false;
    }

    std::string part_file() const { return ::part_file(n); }

    // The errno of a failed step (EIO when it had none).
    static int err_of(const Status &st) { return st.error().err ? st.error().err : EIO; }

    // parts: the part count a failure reports (at a cut, the next part's).
    bool write_out(int parts) {
        if (!used || failed) return !failed;
        Status st = store.write_part(out.get(), used);
        part_bytes += used;
        used = 0;
        return st || stop(PrepFail::write, part_file(), st, parts);
    }

    void put(const char *p, std::size_t k) {
        if (!keeps) return void(part_bytes += k); // counted, never copied
        if (used + k > out_capacity && !write_out(n)) return;
        if (k > out_capacity) {
            // Longer than the buffer: straight on.
            if (Status st = store.write_part(p, k); !st) stop(PrepFail::write, part_file(), st, n);
            part_bytes += k;
            return;
        }
        std::memcpy(out.get() + used, p, k);
        used += k;
    }

    // Inserted text, every "\n" as CR LF.
    void put_text(std::string_view t) {
        for (;;) {
            std::size_t nl = t.find('\n');
            std::string_view l = t.substr(0, nl);
            put(l.data(), l.size());
            if (nl == std::string_view::npos) return;
            put("\r\n", 2);
            t.remove_prefix(nl + 1);
        }
    }

    void put_word(std::string_view w) {
        put(w.data(), w.size());
        put("\r\n", 2);
    }

    void flush_verbatim() {
        if (verbatim_b == verbatim_e) return;
        put(verbatim_b, static_cast<std::size_t>(verbatim_e - verbatim_b));
        verbatim_b = verbatim_e = nullptr;
    }

    void add_nacht(const std::string &line) {
        nacht += line;
        if (nacht.size() < nacht_block || failed) return;
        Status st = store.write_nacht(nacht.data(), nacht.size());
        nacht.clear();
        if (!st) stop(PrepFail::write, "nacht", st, n);
    }

    // The part k, whose bytes are all written, is complete.
    void tell_part(int k) {
        PreparedPart p{k, part_first, blocks - part_first, part_bytes};
        if (listing.part) listing.part(p);
        if (watch) watch->part(p);
        part_first = blocks;
        part_bytes = 0;
    }

    // What a block leaves in force. The values are needed only at a cut,
    // so their latest texts wait as views until the block's batch ends: the
    // scan's own slots, which keep the last value of each letter found.
    BlockValues values;
    unsigned waits = 0;
    void take() {
        if (!values.found) return;
        waits |= values.found & 077;
        if (values.found & BlockValues::has_g) linear = linear_move(values.g);
    }
    void settle() {
        for (int i = 0; i < 5; i++)
            if (waits >> i & 1) axis[i] = value_of(values.v[i]);
        if (waits >> Modal::feed & 1) feed.assign(values.v[Modal::feed]);
        waits = 0;
        if (watch) watch->settle();
    }

    // The crossing word w, whose values are taken, closes the open part and
    // opens the next one.
    void cut(std::string_view w) {
        settle();
        // The crossing word read again with N among the letters: its block
        // number, its own position and feed.
        static constexpr ScanLetters crossing("NGXYZABF");
        double own[5] = {0, 0, 0, 0, 0};
        std::string iffunk;
        scan_word(w, crossing, [&](char letter, std::string_view text) {
            switch (letter) {
            case 'N': nkadr.assign(text); break;
            case 'G': linear = linear_move(text); break;
            case 'F':
                feed.assign(text);
                iffunk = integer_text(text);
                break;
            default: own[axis_slot(letter)] = decimal_value(text);
            }
        });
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
        std::string nacht_line = "N" + std::to_string(n + 1);
        for (int i = 0; i < 5; i++)
            nacht_line += Modal::letter[i] + fixed(axis[i], 4);
        if (!feed.empty()) nacht_line += "F" + feed;
        nacht_line += "\r\n";
        if (!write_out(n + 1)) return;
        tell_part(n);
        if (Status st = store.close_part(); !st)
            return void(stop(PrepFail::write, part_file(), st, n));
        n++;
        bool clash = false;
        if (Status st = store.open_part(n, clash); !st)
            return void(stop(PrepFail::part, part_file(), st, n, clash));
        if (linear) {
            put_text("N1W" + fixed(kordw, 3) + "\n");
            line("X=" + fixed(axis[0], 6) + " Y=" + fixed(axis[1], 6) + " Z=" + fixed(axis[2], 6) +
                 " \n");
        }
        add_nacht(nacht_line);
        put_word(w);
    }

    void line(const std::string &l) {
        if (listing.line) listing.line(l);
    }

    // The blocks of the input through the cut. read_err: errno of a read
    // error that ended the input, else 0; too_long: the line of a block too
    // long that ended it, else 0; checked: the line ends met and a byte
    // refused.
    void cut_all(CheckedSource &checked, int &read_err, uint64_t &too_long) {
        BlockReader reader(checked);
        const Block *batch;
        bool joined_told = false;
        while (std::size_t k = reader.next(batch)) {
            for (std::size_t i = 0; i < k && !failed; i++) {
                std::string_view w = batch[i].text;
                scan_values(w, values);
                take();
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
                if (watch) watch->block(w, values);
                blocks++;
            }
            flush_verbatim(); // the next batch may be read over this one
            settle();
            if (failed) return;
            if (reader.joined && !joined_told) {
                joined_told = true;
                if (listing.joined) listing.joined(reader.joined);
            }
            if (listing.progress) listing.progress();
        }
        read_err = reader.failed ? (reader.err ? reader.err : EIO) : 0;
        too_long = reader.too_long;
        if (!failed && !read_err && !too_long && !checked.bad_line && checked.ends.notable() &&
            listing.ends)
            listing.ends(checked.ends);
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
        if (Status st = store.open_part(1, clash); !st)
            return fail(PrepFail::f1, "F1", err_of(st), 1, clash);
        if (Status st = store.open_nacht(clash); !st) {
            (void)store.close_part();
            store.discard(1);
            return fail(PrepFail::nacht, "nacht", err_of(st), 1, clash);
        }
        if (listing.start) listing.start();

        int read_err = 0;
        uint64_t too_long = 0;
        CheckedSource checked(in, keeps);
        cut_all(checked, read_err, too_long);
        lone_crs = checked.lone_crs;
        if (!failed && write_out(n)) {
            if (!read_err && !too_long && !checked.bad_line) tell_part(n);
            if (Status st = store.close_part(); !st) stop(PrepFail::write, part_file(), st, n);
        }
        if (!nacht.empty())
            if (Status st = store.write_nacht(nacht.data(), nacht.size()); !st && !failed)
                stop(PrepFail::write, "nacht", st, n);
        Status nacht_closed = store.close_nacht();
        if (failed || read_err) store.discard(n); // the earlier set stays as it was
        if (failed) return fail(fail_kind, fail_file, fail_err, fail_parts, fail_clash);
        if (read_err) return fail(PrepFail::read, "", read_err, n);
        if (too_long || checked.bad_line) {
            // Refused: what was written of it goes. A block too long is met
            // before a refused byte after it (the reader stops there).
            store.discard(n);
            PrepResult r = fail(too_long ? PrepFail::too_long : PrepFail::binary, "", 0, n);
            r.line = too_long ? too_long : checked.bad_line;
            if (!too_long) r.byte = checked.bad_byte;
            return r;
        }
        if (!nacht_closed) {
            store.discard(n);
            return fail(PrepFail::write, "nacht", err_of(nacht_closed), n);
        }
        {
            PrepResult r;
            if (Status placed = store.commit(n); !placed) {
                r.error = placed.error();
                store.discard(n);
                r.fail = r.error.object == "cikl"    ? PrepFail::cikl
                         : r.error.object == "ciklf" ? PrepFail::ciklf
                                                     : PrepFail::write;
                r.parts = n;
                return r;
            }
        }

        PrepResult r;
        Status replaced = store.replace("cikl", std::to_string(n) + "\r\n", clash);
        if (replaced) replaced = store.replace("ciklf", "1\r\n", clash);
        if (!replaced) {
            r.error = replaced.error();
            r.fail = r.error.object == "cikl" ? PrepFail::cikl : PrepFail::ciklf;
            r.parts = n;
            r.clash = clash;
            return r;
        }
        r.parts = n;
        r.lone_crs = lone_crs;
        return r;
    }
};

} // namespace

PrepResult cut_program(TextSource &in, PartStore &out, const std::string &kordw, int32_t razch,
                       const ListingSink &listing, BlockWatch *watch) {
    Cutter c{out, listing, watch, razch, decimal_value(kordw)};
    return c.prepare(in);
}

namespace {

// The input opened for reading, refused when it is no regular file; -1 with
// r telling why.
int open_input(const std::string &input, PrepResult &r, struct stat &st) {
    int fd = ::open(dos_resolve(input).c_str(),
                    O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO must not wait
    int e = fd < 0 ? errno : 0;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        e = EISDIR;
    }
    if (fd < 0) {
        r.fail = PrepFail::input;
        r.error.set("open", input, e ? e : ENOENT);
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
                           const ListingSink &listing, BlockWatch *watch) {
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
        FdSource file(fd);
        DigestSource src(file);
        r = cut_program(src, store, kordw, razch, listing, watch);
        r.digest = src.finish();
        r.digest.lines += static_cast<long long>(r.lone_crs); // a CR alone ends a line too
    }
    ::close(fd);
    if (r.fail == PrepFail::read) r.error.object = input;
    return r;
}

PrepResult measure_program(const std::string &input, const std::string &kordw, int32_t razch,
                           const ListingSink &listing, BlockWatch *watch) {
    PrepResult r;
    struct stat st {};
    int fd = open_input(input, r, st);
    if (fd < 0) return r;
    {
        FdSource src(fd);
        NullStore store;
        r = cut_program(src, store, kordw, razch, listing, watch);
    }
    ::close(fd);
    if (r.fail == PrepFail::read) r.error.object = input;
    return r;
}
