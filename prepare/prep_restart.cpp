// The restart program "prodol" (see prepare.h): the head of "f1" up to its
// first G1/G01 word, then the W line and the approach to the position that
// "nacht" records for the part asked for.
#include "prepare/prepare.h"

#include <cassert>
#include <cerrno>
#include <sys/stat.h>

#include "platform/files.h"
#include "prepare/ncword.h"

namespace {

// One run of the restart build: the reader and the writer live here so that a failure at any step
// can go through fail, which closes both. build moves the single reader from "f1" to "nacht", so
// the two are never open together.
struct Restart {
    Restart(const ListingSink &l, RestartFiles *f) : listing(l), files(f) {}

    const ListingSink &listing;
    RestartFiles *files;
    ProdResult res;
    DosReader in;
    DosWriter out;

    // Records the reason first and then closes what is open. The result of dos_close is not looked
    // at, so the first failure stays the one reported.
    ProdResult fail(ProdFail kind, const Error &why) {
        res.fail = kind;
        res.error = why;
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

    // The read size is set at each opening because build puts a fresh DosReader in place between
    // "f1" and "nacht", which loses the earlier setting.
    Result<FILE *> open(const std::string &name, const char *mode) {
        if (files && files->read_size) in.block_size = files->read_size;
        return files ? files->open(name, mode) : dos_open(name, mode);
    }

    // The end of the data where a word was still wanted: a read error, or
    // kind with the reason given.
    ProdResult ended(ProdFail kind, const char *reason) {
        // word_view returns false for a failed read as well as for the end of the data, so the
        // read error is looked for first; otherwise a bad disk would be told as a missing G1 or
        // part.
        if (in.failed()) return fail(ProdFail::read, in.error);
        Error e;
        e.set("read", in.name, 0, reason);
        return fail(kind, e);
    }

    ProdResult build(const std::string &nchast, const std::string &s, const std::string &tochka,
                     double wkoord) {
        Error e;
        in.name = "f1";
        Result<FILE *> f1 = open("f1", "r");
        if (!f1) return fail(ProdFail::f1, f1.error());
        in.f = *f1;
        struct stat st;
        // On Linux fopen with "r" opens a folder and only the reading fails. Found here, it is
        // refused before "prodol" is opened for writing and its old content lost.
        if (fstat(fileno(in.f), &st) == 0 && S_ISDIR(st.st_mode)) {
            e.set("open", "f1", EISDIR);
            return fail(ProdFail::f1, e);
        }
        out.name = "prodol";
        Result<FILE *> prodol = open("prodol", "w");
        if (!prodol) return fail(ProdFail::prodol, prodol.error());
        out.f = *prodol;
        if (listing.start) listing.start();

        std::string_view w;
        if (!in.word_view(w)) return ended(ProdFail::no_g1, "no block with G1 or G01");
        copy(w);
        // Counts on by one for each further word copied, whether or not N2XY is written. A head of
        // five words takes n from 2 to 6, so the W line is N7 and the approach starts at N8.
        int n = 2; // the number of the next block added: N2XY follows the first word
        if (!s.empty() && s[0] == 'Y') {
            out.text("N" + std::to_string(n) + "XY\n");
            if (listing.line) listing.line("N" + std::to_string(n) + "XY\n");
        }
        for (;;) {
            if (!in.word_view(w)) return ended(ProdFail::no_g1, "no block with G1 or G01");
            bool g01 = false;
            scan_word(w, "G", [&](char, std::string_view g) {
                if (g == "G1" || g == "G01") g01 = true;
            });
            if (g01) break;
            copy(w);
            n++;
            // The writes in copy are not checked there; this stops the run at the first failed one
            // instead of reading on through "f1".
            if (out.failed()) return fail(ProdFail::write, out.error);
        }
        fclose(in.f);
        in = DosReader{nullptr, "nacht"};

        Result<FILE *> nacht = open("nacht", "r");
        if (!nacht) return fail(ProdFail::nacht, nacht.error());
        in.f = *nacht;
        if (fstat(fileno(in.f), &st) == 0 && S_ISDIR(st.st_mode)) {
            e.set("open", "nacht", EISDIR);
            return fail(ProdFail::nacht, e);
        }
        std::string line;
        for (;;) {
            if (!in.word_view(w)) return ended(ProdFail::no_part, "no line for the part");
            assert(!w.empty()); // a word is at least one byte
            // Example: in "N12X5" e starts at 2, passes the '2' and stops at 'X', so the value is
            // "12". The cast keeps bytes from 0x80 up from counting as negative and so as below
            // ':'.
            if (w[0] != 'N') continue;
            // The N value as the scanner takes it: the character after N, then those below ':'.
            std::size_t e = w.size() > 1 ? 2 : 1;
            while (e < w.size() && static_cast<unsigned char>(w[e]) < 0x3A)
                e++;
            std::string_view nkadr = w.substr(1, e - 1);
            // Compared as text, not as a number: "02" does not find the line N2. The first line
            // that matches is taken.
            if (nkadr == nchast) {
                line.assign(w);
                break;
            }
        }
        // An axis the "nacht" line does not name stays 0 and is still written in the approach, as
        // a move to 0.
        double at[5] = {0, 0, 0, 0, 0};
        std::string ffunk;
        scan_word(line, "XYZABF", [&](char letter, std::string_view text) {
            if (letter == 'F')
                ffunk.assign(text);
            else
                at[axis_slot(letter)] = decimal_value(text);
        });

        std::string feed = ffunk.empty() ? "" : "F" + ffunk;
        n++;
        std::string text = "N" + std::to_string(n) + "W" + fixed(wkoord + 1.0, 4) + "\n";
        n++;
        for (const std::string &l : approach_lines(n, at, feed, tochka))
            text += l + "\n";
        out.text(text);
        fclose(in.f);
        in.f = nullptr;
        // The W and approach text is not checked when written, so a failure there has to show up
        // at this close.
        if (!dos_close(out)) return fail(ProdFail::write, out.error);
        return res;
    }
};

} // namespace

std::vector<std::string> approach_lines(int n, const double at[5], const std::string &feed,
                                        const std::string &tochka) {
    auto num = [](int k) { return "N" + std::to_string(k); };
    auto c = [&](int i) { return Modal::letter[i] + fixed(at[i], 4); };
    // A, B and the feed go on the first approach line in each case; with "XY" and n = 8, N8 moves
    // X, Y, A and B, and N9 then moves Z alone.
    std::string ab = c(3) + c(4) + feed;
    if (tochka == "XYZ") return {num(n) + "G28G1G9" + c(0) + c(1) + c(2) + ab};
    if (tochka == "XY") return {num(n) + "G28G1G9" + c(0) + c(1) + ab, num(n + 1) + "G9" + c(2)};
    if (tochka == "XZ") return {num(n) + "G28G1G9" + c(0) + c(2) + ab, num(n + 1) + "G9" + c(1)};
    if (tochka == "YZ") return {num(n) + "G28G1G9" + c(1) + c(2) + ab, num(n + 1) + "G9" + c(0)};
    return {};
}

ProdResult restart_program(const std::string &nchast, const std::string &s,
                           const std::string &tochka, const std::string &kordw,
                           const ListingSink &listing, RestartFiles *files) {
    Restart r{listing, files};
    return r.build(nchast, s, tochka, decimal_value(kordw));
}
