// The restart at a block (see restart_block.h).
#include "prepare/restart_block.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/digest.h"
#include "platform/files.h"
#include "prepare/block_reader.h"
#include "prepare/ncword.h"
#include "prepare/prep_parts.h"
#include "prepare/text_check.h"
#include "prepare/text_source.h"

namespace {

// A part file as it stands on disk, its lines found.
struct PartFile {
    // Zero until load_part fills it; PartWalk compares it with the part count to know when no
    // further part is left to load.
    int k = 0;
    std::string bytes;
    // With one entry past the last line, line i spans starts[i] to starts[i + 1] without a special
    // case. "A\r\nB" gives 0, 3, 4, which is two lines; an empty file gives the single entry 0,
    // which is none.
    std::vector<std::size_t> starts; // where each line begins, and one past the last
    std::size_t first = 0, end = 0;  // the program's blocks: lines [first, end)

    std::size_t lines() const { return starts.empty() ? 0 : starts.size() - 1; }
    // The index must be below lines(). The view points into bytes, so it lasts only as long as
    // this PartFile is neither reloaded nor moved from.
    std::string_view text(std::size_t i) const {
        std::string_view t(bytes.data() + starts[i], starts[i + 1] - starts[i]);
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
            t.remove_suffix(1);
        return t;
    }
};

Status read_all(const std::string &name, std::string &out) {
    Result<FILE *> opened = dos_open(name, "rb");
    if (!opened) return opened.error();
    FILE *f = *opened;
    out.clear();
    char buf[64 * 1024];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    // The error flag belongs to the stream, so it is read before fclose. fread returns 0 at the
    // end and on an error alike, and only this flag tells them apart.
    bool bad = ferror(f);
    fclose(f);
    if (bad) return error_of("read", name, EIO);
    return {};
}

Status load_part(int k, PartFile &p) {
    p = PartFile{};
    p.k = k;
    if (Status st = read_all(part_file(k), p.bytes); !st) return st;
    // The DOS reading of the file ends at 0x1A; the preparation never writes one.
    p.bytes.resize(std::min(p.bytes.size(), p.bytes.find('\x1A')));
    // Each pass records a line start and jumps past the next LF. A last line without an LF runs to
    // the end of the bytes, and a file that ends in an LF gets no empty line after it.
    for (std::size_t i = 0; i < p.bytes.size();) {
        p.starts.push_back(i);
        std::size_t nl = p.bytes.find('\n', i);
        i = nl == std::string::npos ? p.bytes.size() : nl + 1;
    }
    p.starts.push_back(p.bytes.size());
    // All lines count as the program's at first; load_next narrows first and end once two
    // neighbouring parts can be compared.
    p.end = p.lines();
    return {};
}

// A W block as a cut writes it: N1W and the value with 3 decimals.
bool w_block(std::string_view t, double *v) {
    // This test also guarantees the three characters that the substr(3) calls below step over.
    if (t.substr(0, 3) != "N1W") return false;
    *v = decimal_value(t.substr(3));
    // Formatting the value again and comparing the text accepts only the exact form: "N1W12.500"
    // passes, "N1W12.5" does not, so a W block written otherwise in the program is not taken for a
    // cut's.
    return t.substr(3) == fixed(*v, 3);
}

// Whether the cut between p and the next part q added its blocks: the G9
// block (N and the crossing block's number, when it has one) and the W block
// that end p, and the W block (one less) that begins q.
bool blocks_added(const PartFile &p, const PartFile &q) {
    double start = 0, back = 0;
    // The closing pair needs two lines in p and the opening W one in q; without this check the
    // index p.lines() - 2 could wrap round.
    if (q.lines() < 1 || p.lines() < 2) return false;
    std::string_view closing = p.text(p.lines() - 2);
    // All the signs must agree. For example p ends with a G9 line and "N1W6.000" while q begins
    // with "N1W5.000": 5 + 1 formats as "6.000", the same as the closing value. Comparing text
    // with 3 decimals avoids an exact comparison of doubles.
    return w_block(q.text(0), &start) && w_block(p.text(p.lines() - 1), &back) &&
           fixed(back, 3) == fixed(start + 1.0, 3) && closing.find("G9") != std::string_view::npos;
}

// The program's blocks in the part files, one after the other.
struct PartWalk {
    int parts = 0;
    // The walk stays one part ahead: whether the last two lines of cur are the program's can be
    // told only with the first line of nxt at hand.
    PartFile cur, nxt;
    std::size_t i = 0;
    std::size_t head = 0; // the program's lines of F1
    Error error;

    bool load_next() {
        // The last part has no cut after it, so its end stays at its last line.
        if (cur.k >= parts) return true;
        if (Status st = load_part(cur.k + 1, nxt); !st) {
            error = st.error();
            return false;
        }
        if (blocks_added(cur, nxt)) {
            // Both sides are trimmed together: the last two lines leave cur and the first line
            // leaves nxt. The lines stay in bytes, so indexes and offsets still fit the file on
            // disk.
            cur.end = cur.lines() - 2;
            nxt.first = 1;
        }
        return true;
    }
    bool open(int n) {
        parts = n;
        if (Status st = load_part(1, cur); !st) {
            error = st.error();
            return false;
        }
        i = 0;
        bool ok = load_next();
        // Taken after load_next, which may have just trimmed the cut's two blocks from the end of
        // part 1.
        head = cur.end;
        return ok;
    }
    // The next block's place; false at the end of the parts or on a failure
    // (error filled).
    bool next(std::size_t &index) {
        // A loop and not a single test, because a part may hold no program block once the cut's
        // lines are set aside; such a part is passed over.
        while (i >= cur.end) {
            if (cur.k >= parts) return false;
            cur = std::move(nxt);
            nxt = PartFile{};
            i = cur.first;
            if (!load_next()) return false;
        }
        // The index refers to cur as it is now; the caller must use it before the next call, which
        // may move on to another part.
        index = i++;
        return true;
    }
};

// The program read line by line as the preparation takes it in (its line
// ends mended and a byte no text holds ending it, prepare/text_check.h),
// each line's blocks as the block reader gives them.
struct ProgramLines {
    // The checked source is built on file, so file must stay declared before it, and the two must
    // stay together in one object.
    explicit ProgramLines(int fd) : file(fd), checked(file) {}
    FdSource file;
    CheckedSource checked;
    std::string buf;
    std::size_t pos = 0;
    bool ended = false, failed = false;
    int err = 0;
    uint64_t line = 0;
    std::vector<std::string> blocks;
    bool too_long = false;

    // The next line without its end; false at the end of the text.
    bool read_line(std::string &text) {
        for (;;) {
            std::size_t nl = buf.find('\n', pos);
            if (nl != std::string::npos) {
                text.assign(buf, pos, nl - pos);
                pos = nl + 1;
                return true;
            }
            // Text after the last LF still counts as a line, once; when nothing is left the text
            // is over, so a final LF brings no extra empty line.
            if (ended) {
                if (pos >= buf.size()) return false;
                text.assign(buf, pos);
                pos = buf.size();
                return true;
            }
            // Drops the lines already handed out, so the buffer holds only the unfinished line and
            // the piece read next.
            buf.erase(0, pos);
            pos = 0;
            char piece[64 * 1024];
            Result<std::size_t> n = checked.read(piece, sizeof piece);
            if (!n) {
                failed = true;
                err = n.error().err;
            }
            // A failed read ends the text just as its real end does. The caller sees false from
            // next() in both cases and must look at failed to tell them apart.
            if (n.value_or(0) == 0)
                ended = true;
            else
                buf.append(piece, *n);
            // The check passes 0x1A on for the reader to end at: it ends here.
            if (std::size_t z = buf.find('\x1A', pos); z != std::string::npos) {
                buf.resize(z);
                ended = true;
            }
        }
    }

    bool next() {
        std::string text;
        if (!read_line(text)) return false;
        // The lines are split at LF, so the CR of a CR LF pair is still here. The checked source
        // has already turned a lone CR into an LF.
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        line++;
        blocks.clear();
        // A line of one word is that word, as the reader has it; only lines
        // with white space in them need the reader's rule.
        if (!text.empty() && text.find_first_of(" \t\v\f") == std::string::npos) {
            too_long = text.size() > block_limit;
            blocks.push_back(std::move(text));
            return true;
        }
        // The line is read as a small program of its own, so no block can run on into the next
        // line and each block keeps a definite line number.
        MemorySource src(text);
        BlockReader reader(src);
        const Block *b = nullptr;
        while (std::size_t n = reader.next(b))
            for (std::size_t j = 0; j < n; j++)
                blocks.emplace_back(b[j].text);
        too_long = reader.too_long != 0;
        return true;
    }
};

// Takes the place by value and hands it back marked, so whatever was gathered so far, such as the
// line or the error, reaches the caller with the reason.
BlockPlace failed(BlockPlace r, BlockFail f) {
    r.fail = f;
    return r;
}

Result<std::string> first_line(const std::string &name) {
    Result<FILE *> opened = dos_open(name, "rb");
    if (!opened) return opened.error();
    FILE *f = *opened;
    DosReader in(f, name);
    std::string l;
    in.line(l);
    fclose(f);
    return l;
}

} // namespace

RestartChoice restart_choice(std::string_view t) {
    RestartChoice c;
    if (t.empty()) return c;
    RestartChoice::Kind kind = RestartChoice::part;
    if (t[0] == 'N' || t[0] == 'n') kind = RestartChoice::block;
    if (t[0] == 'L' || t[0] == 'l') kind = RestartChoice::line;
    if (kind != RestartChoice::part) t.remove_prefix(1);
    // At most nine digits, so the value stays within 999999999 and fits even a 32-bit long. A bare
    // "N" or "L" is empty by now and stays bad.
    if (t.empty() || t.size() > 9) return c;
    long v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return c;
        v = v * 10 + (ch - '0');
    }
    // Set only after every character proved to be a digit, so each early return gives a bad
    // choice. "n120" gives block 120, "7" gives part 7, and "7a" is bad.
    c.kind = kind;
    c.value = v;
    return c;
}

BlockPlace find_restart_block(const RestartChoice &choice) {
    BlockPlace r;
    Result<long> count = dos_read_number("cikl");
    if (!count || *count < 1) {
        r.error.set("open", "cikl", count ? 0 : ENOENT, "no part count");
        return failed(r, BlockFail::parts);
    }
    // Limited while still a long, so that the cast to int cannot change the value.
    r.parts = static_cast<int>(std::min(*count, 32767L));
    if (choice.kind == RestartChoice::part && (choice.value < 1 || choice.value > r.parts))
        return failed(r, BlockFail::no_part);
    if (choice.kind == RestartChoice::line && choice.value < 1)
        return failed(r, BlockFail::no_line);
    r.program = first_line(PREPARED_FILE).value_or({});
    if (r.program.empty()) return failed(r, BlockFail::no_record);

    Result<int> opened = dos_open_fd(r.program, O_RDONLY | O_CLOEXEC, 0);
    if (!opened) {
        r.error = opened.error();
        return failed(r, BlockFail::program);
    }
    int fd = *opened;
    // Closes the program on each of the many returns below. It is declared before prog, so prog is
    // destroyed first, while the descriptor is still open.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ProgramLines prog(fd);

    PartWalk walk;
    if (!walk.open(r.parts)) {
        r.error = walk.error;
        return failed(r, BlockFail::parts);
    }
    ModalState st;
    bool found = false, want_next = false;
    while (prog.next()) {
        if (prog.too_long) {
            r.line = prog.line;
            return failed(r, BlockFail::changed);
        }
        if (choice.kind == RestartChoice::line && prog.line > uint64_t(choice.value) && !found)
            want_next = true; // the line asked for held no block
        for (std::size_t j = 0; j < prog.blocks.size(); j++) {
            const std::string &b = prog.blocks[j];
            std::size_t index = 0;
            // False has two meanings: with an error filled a part file could not be loaded,
            // without one the parts ended while the program still had blocks.
            if (!walk.next(index)) {
                if (!walk.error.what.empty()) {
                    r.error = walk.error;
                    return failed(r, BlockFail::parts);
                }
                r.line = prog.line;
                return failed(r, BlockFail::changed);
            }
            // Each block is compared, not only the chosen one: the place in the part file is right
            // only if everything before it matched in step.
            if (walk.cur.text(index) != b) {
                r.line = prog.line;
                r.error.object = part_file(walk.cur.k);
                return failed(r, BlockFail::changed);
            }
            if (want_next && !comment_only(b)) {
                // The block after a comment asked for: offered, not taken.
                r.next_line = prog.line;
                r.next_block = b;
                // A choice by line has its answer here. A choice by block number reads on, since a
                // later block may carry the same number.
                if (choice.kind == RestartChoice::line) return failed(r, BlockFail::comment);
                want_next = false;
            }
            bool take = false;
            if (!found) {
                if (choice.kind == RestartChoice::line)
                    take = prog.line == uint64_t(choice.value) && j == 0;
                else if (choice.kind == RestartChoice::part)
                    take = walk.cur.k == choice.value;
                else
                    take = block_number(b) == choice.value;
            } else if (choice.kind == RestartChoice::block && block_number(b) == choice.value) {
                r.lines.push_back(prog.line);
            }
            if (take) {
                found = true;
                r.part = walk.cur.k;
                r.line = prog.line;
                r.number = block_number(b);
                r.block = b;
                r.index = index;
                r.offset = walk.cur.starts[index];
                r.head = walk.head;
                // Copied before st takes the chosen block in: that block is run again by the
                // restart, so its own effect must not be counted yet.
                r.before = st;
                r.lines.push_back(prog.line);
                if (choice.kind != RestartChoice::part && comment_only(b)) want_next = true;
            }
            st.take(b);
        }
        // A part or a line needs no more than its block, and the next block when the chosen one is
        // a comment. A block number needs the whole program to show that it is unique.
        if (found && !want_next && choice.kind != RestartChoice::block) break;
    }
    // Checked ahead of the tests below, because a text cut short by a read error would otherwise
    // pass for a missing block or a changed program.
    if (prog.failed) {
        r.error.set("read", r.program, prog.err ? prog.err : EIO);
        return failed(r, BlockFail::read);
    }
    if (choice.kind == RestartChoice::block) {
        // Every block was read: the part files must end with them.
        std::size_t index = 0;
        if (walk.next(index)) {
            r.line = prog.line + 1;
            r.error.object = part_file(walk.cur.k);
            return failed(r, BlockFail::changed);
        }
        if (!walk.error.what.empty()) {
            r.error = walk.error;
            return failed(r, BlockFail::parts);
        }
    }
    if (!found) {
        if (choice.kind == RestartChoice::part) return failed(r, BlockFail::no_part);
        return failed(r, choice.kind == RestartChoice::block ? BlockFail::no_block
                                                             : BlockFail::no_line);
    }
    // Comes before the comment test: with two blocks of one number it is not settled which was
    // meant, so what the first one holds does not matter.
    if (r.lines.size() > 1) return failed(r, BlockFail::several);
    // Reached for a block number whose first match is a comment, and for a comment line with no
    // other block after it; next_line is then 0.
    if (choice.kind != RestartChoice::part && comment_only(r.block))
        return failed(r, BlockFail::comment);
    // Asked last, so that a choice which is wrong in itself is reported as such and not as a state
    // that cannot be known.
    r.blocker = r.before.unknowable();
    if (r.blocker) return failed(r, BlockFail::unknowable);
    return r;
}

BlockRestart write_block_restart(const BlockPlace &at, const std::string &s,
                                 const std::string &tochka, const std::string &kordw,
                                 const ListingSink &listing) {
    BlockRestart res;
    PartFile f1, part;
    if (Status st = load_part(1, f1); !st) {
        res.error = st.error();
        res.fail = BlockFail::f1;
        return res;
    }
    if (Status st = load_part(at.part, part); !st) {
        res.error = st.error();
        res.fail = BlockFail::parts;
        return res;
    }
    // The files are read afresh here, so the place found earlier is checked again. The line count
    // is tested first, since text() and starts must not be indexed past the end.
    if (at.index >= part.lines() || part.text(at.index) != at.block ||
        part.starts[at.index] != at.offset) {
        res.fail = BlockFail::changed;
        res.error.object = part_file(at.part);
        return res;
    }
    if (listing.start) listing.start();
    std::string content;
    auto add = [&](const std::string &l) {
        content += l;
        content += "\r\n";
        if (listing.line) listing.line(l + "\n");
    };
    // The head of part 1, up to its first linear move or the block chosen.
    std::size_t stop = at.part == 1 ? at.index : std::min(at.head, f1.lines());
    // The last block number used. 2 is set aside for N2XY even when that line is not written: a
    // head of three lines takes 1, 3 and 4, and the W line becomes N5.
    int n = 2;
    if (stop > 0) add(std::string(f1.text(0)));
    if (!s.empty() && s[0] == 'Y') add("N2XY");
    for (std::size_t i = 1; i < stop; i++) {
        std::string_view w = f1.text(i);
        bool g01 = false;
        // The whole word is compared, so G17 or G10 does not end the head as G1 and G01 do.
        scan_word(w, "G", [&](char, std::string_view g) { g01 = g01 || g == "G1" || g == "G01"; });
        if (g01) break;
        add(std::string(w));
        n++;
    }
    n++;
    // One unit above the working W for the approach: an answer of "5" gives W6.0000 here and
    // W5.0000 after the approach.
    add("N" + std::to_string(n) + "W" + fixed(decimal_value(kordw) + 1.0, 4));

    const ModalState &m = at.before;
    // A group the program never set has an empty text and adds neither a line nor a number.
    auto block = [&](const std::string &text) {
        if (text.empty()) return;
        add("N" + std::to_string(++n) + text);
    };
    block(m.units);
    block(m.plane);
    block(m.offset);
    if (m.tool_changed && !m.spindle_tool.empty()) block("T" + m.spindle_tool + "M6");
    // A tool selected but not yet changed in needs its own T. With 3 in the spindle and 5 selected
    // this gives "T3M6" and then "T5"; with 3 in both, "T3M6" is enough.
    if (!m.tool.empty() && (!m.tool_changed || m.tool != m.spindle_tool)) block("T" + m.tool);
    block(m.length);
    block((m.speed.empty() ? "" : "S" + m.speed) + m.turning);
    // Without any coolant word in the program nothing is written; M9 comes only when the program
    // has set the coolant and left both kinds off.
    if (m.coolant_set) {
        if (m.mist) block("M7");
        if (m.flood) block("M8");
        if (!m.mist && !m.flood) block("M9");
    }
    block("G90");
    std::string feed = m.feed.empty() ? "" : "F" + m.feed;
    // The approach numbers its lines from n + 1, and n follows each one, so the blocks after it go
    // on without a gap or a repeat.
    for (const std::string &l : approach_lines(n + 1, m.pos, feed, tochka)) {
        add(l);
        n++;
    }
    // Back to the working W, which the part's own start block is not there to set.
    block("W" + fixed(decimal_value(kordw), 4));
    // Must follow the approach, whose coordinates are absolute. Incremental mode with motion "G1"
    // and feed "200" gives "G91G1F200" in one block.
    block((m.incremental ? "G91" : "") + m.motion + feed);

    // Copied from the raw bytes and not line by line, so the line ends stay as they are and the
    // cut's closing G9 and W blocks come along.
    content.append(part.bytes, at.offset);
    if (Status st = dos_replace("prodol", content); !st) {
        res.error = st.error();
        res.fail = BlockFail::prodol;
        return res;
    }
    res.sha256 = sha256_hex(content);
    // Has to come after the replacement, because it hashes "prodol" from the disk.
    if (Status st = restart_record(true, at.part); !st) {
        res.error = st.error();
        res.fail = BlockFail::record;
    }
    return res;
}

std::string short_number(double v) {
    std::string t = fixed(v, 3);
    // fixed gives three decimals, so the loop stops at the point at the latest: 100 becomes
    // "100.000", then "100." and "100", keeping its own zeros.
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.') t.pop_back();
    // A small negative value such as -0.0001 rounds to "-0.000" and would be left as "-0".
    return t == "-0" ? "0" : t;
}

Status record_prepared(const std::string &input) {
    std::string path = dos_resolve(input);
    if (path.find('/') == std::string::npos) path.insert(0, "./");
    // The record is one line and only its first line is read back, so a name with a line break
    // would return cut short.
    if (path.find_first_of("\r\n") != std::string::npos)
        return error_of("replace", PREPARED_FILE, EINVAL, "a line break in the name");
    return dos_replace(PREPARED_FILE, path + "\r\n");
}

namespace {

Status write_record(const PendingRestart &r) {
    // One line of words, as in "block 3", the digest and perhaps "placed"; pending_restart reads
    // this same form, so the two must change together.
    std::string text = std::string(r.block ? "block " : "part ") + std::to_string(r.part) + " " +
                       r.sha256 + (r.placed ? " placed" : "");
    return dos_replace(RESTART_FILE, text + "\r\n");
}

Result<InputDigest> prodol_digest() {
    return sha256_file(dos_resolve("prodol"));
}

} // namespace

Status restart_record(bool block, int part) {
    PendingRestart r;
    r.block = block;
    r.part = part;
    Result<InputDigest> digest = prodol_digest();
    if (!digest) return error_of("read", "prodol", digest.error().err ? digest.error().err : EIO);
    r.sha256 = digest->hex;
    return write_record(r);
}

bool pending_restart(PendingRestart *r) {
    std::string l = first_line(RESTART_FILE).value_or({});
    char kind[8] = {}, hex[65] = {}, state[8] = {};
    int part = 0;
    // Each width is one less than its array, which leaves room for the closing zero. The fourth
    // word is optional, so 3 and 4 are both good counts.
    int got = std::sscanf(l.c_str(), "%7s %d %64s %7s", kind, &part, hex, state);
    if (got < 3) return false;
    std::string k = kind, st = state;
    // A shorter digest fails the length test. From a longer one the rest lands in the fourth word,
    // which is then not "placed" and is refused below.
    if ((k != "block" && k != "part") || part < 1 || std::string(hex).size() != 64) return false;
    if (got == 4 && st != "placed") return false;
    // The caller's record is touched only once all the words have passed.
    r->block = k == "block";
    r->part = part;
    r->sha256 = hex;
    r->placed = got == 4;
    return true;
}

bool restart_intact(const PendingRestart &r) {
    Result<InputDigest> digest = prodol_digest();
    // A "prodol" that cannot be read counts as changed.
    return digest && digest->hex == r.sha256;
}

Status restart_placed(const PendingRestart &r) {
    // Only the mark changes: the digest stays the one recorded, and "prodol" is not hashed again.
    PendingRestart p = r;
    p.placed = true;
    return write_record(p);
}

void restart_done() {
    std::remove(dos_resolve(RESTART_FILE).c_str());
}
