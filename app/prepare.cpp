// Part-program preparation (Podup) and restart preparation (Prodol): the
// engines over files, their screen procedures and the batch form.
#include "app/prepare.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <sys/stat.h>

#include "app/globals.h"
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

// The running values X, Y, Z, A, B and F as the texts last met. Almost
// every word changes them and only a cut reads them, so they stay views into
// the reader's buffers and are copied out only before the reader reuses those.
struct Running {
    std::string_view v[6];
    std::string own[6];
    bool owned[6] = {true, true, true, true, true, true};

    void set(int i, std::string_view t) {
        v[i] = t;
        owned[i] = false;
    }
    void keep() {
        for (int i = 0; i < 6; i++)
            if (!owned[i]) {
                own[i].assign(v[i]);
                v[i] = own[i];
                owned[i] = true;
            }
    }
};

// The device and inode of a file, to tell whether an output would overwrite the input.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
};

FileId id_of(FILE *f) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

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

int32_t part_size(int index) {
    static const int32_t sizes[6] = {2000, 3600, 7000, 14500, 29500, 58000};
    return index >= 0 && index < 6 ? sizes[index] : 0;
}

// ---- Preparation ----------------------------------------------------------

namespace {

struct Preparation {
    Preparation(const ListingSink &l, int32_t size, double w)
        : listing(l), razch(size), dkordw(w) {}

    const ListingSink &listing;
    int32_t razch;
    double dkordw;
    PrepResult res;

    FileId input_id;
    DosFolder folder; // read once: a run may create thousands of part files
    DosReader in;
    DosWriter part;  // the current part file
    DosWriter nacht; // the restart points
    std::string part_name;

    // Running state, carried over from part to part. The coordinates are kept
    // as the texts last met and converted only at a cut, which gives the same
    // numbers at a fraction of the cost.
    Running run; // X Y Z A B, then F (ffunk)
    bool g01 = false;
    std::string nkadr;
    int64_t chz = 0;
    int n = 1;

    PrepResult fail(PrepFail kind, const std::string &file, int err) {
        res.fail = kind;
        res.file = file;
        res.err = err;
        res.parts = n;
        close_all();
        return res;
    }

    void close_all() {
        dos_close(part);
        dos_close(nacht);
        if (in.f) fclose(in.f);
        in.f = nullptr;
    }

    // Opens a part file or "nacht" for writing, refusing to truncate the input.
    FILE *create(const std::string &name) {
        if (is_file(input_id, folder.resolve(name))) {
            res.clash = true;
            errno = EEXIST;
            return nullptr;
        }
        return folder.open(name, "w");
    }

    void first_scan(std::string_view w) {
        static constexpr ScanLetters first("GXYZABF");
        static constexpr struct Slots {
            uint8_t of[256] = {};
            constexpr Slots() {
                const char order[] = "XYZABF";
                for (int i = 0; i < 6; i++)
                    of[static_cast<unsigned char>(order[i])] = i;
            }
        } slots;
        scan_word(w, first, [this](char letter, std::string_view text) {
            if (letter == 'G')
                g01 = linear(text);
            else
                run.set(slots.of[static_cast<unsigned char>(letter)], text);
        });
    }

    // The crossing word w closes the current part and opens the next one.
    bool cut(std::string_view w) {
        double from[5], own[5] = {0, 0, 0, 0, 0};
        for (int i = 0; i < 5; i++)
            from[i] = decimal_value(run.v[i]);
        std::string iffunk;
        scan_word(w, "NGXYZABF", [&](char letter, std::string_view text) {
            switch (letter) {
            case 'N': nkadr.assign(text); break;
            case 'G': g01 = linear(text); break;
            case 'F':
                run.set(5, text);
                iffunk = integer_text(text);
                break;
            default: own[axis_index(letter)] = decimal_value(text);
            }
        });
        if (g01) {
            std::string block = nkadr.empty() ? "G9" : "N" + nkadr + "G9";
            for (int i = 0; i < 5; i++)
                if (own[i] != 0) block += axes[i] + fixed(own[i], 4);
            if (!iffunk.empty()) block += "F" + iffunk;
            block += "\nN1W" + fixed(dkordw + 1.0, 3) + "\n";
            part.text(block);
            if (listing.line)
                listing.line("TX=" + fixed(own[0], 6) + " TY=" + fixed(own[1], 6) +
                             " TZ=" + fixed(own[2], 6) + " \n");
        }
        n++;
        chz = 0;
        if (!dos_close(part)) {
            fail(PrepFail::write, part_name, part.err);
            return false;
        }
        part = DosWriter{};
        part_name = "F" + std::to_string(n);
        part.f = create(part_name);
        if (!part.f) {
            fail(PrepFail::part, part_name, errno_or(EIO));
            return false;
        }
        if (g01) {
            part.text("N1W" + fixed(dkordw, 3) + "\n");
            if (listing.line)
                listing.line("X=" + fixed(from[0], 6) + " Y=" + fixed(from[1], 6) +
                             " Z=" + fixed(from[2], 6) + " \n");
        }
        std::string line = "N" + std::to_string(n);
        for (int i = 0; i < 5; i++)
            line += axes[i] + fixed(from[i], 4);
        if (!run.v[5].empty()) {
            line += "F";
            line += run.v[5];
        }
        line += "\n";
        nacht.text(line);
        if (nacht.failed) {
            fail(PrepFail::write, "nacht", nacht.err);
            return false;
        }
        return true;
    }

    PrepResult run_all(const std::string &input) {
        errno = 0;
        in.f = dos_open(input, "r");
        if (!in.f) return fail(PrepFail::input, input, errno_or(ENOENT));
        struct stat st;
        if (fstat(fileno(in.f), &st) == 0 && S_ISDIR(st.st_mode))
            return fail(PrepFail::input, input, EISDIR);
        input_id = id_of(in.f);
        folder.scan();
        in.on_reuse = [](void *p) { static_cast<Preparation *>(p)->run.keep(); };
        in.reuse_ctx = this;

        part_name = "F1";
        part.f = create(part_name);
        if (!part.f) return fail(PrepFail::f1, part_name, errno_or(EIO));
        nacht.f = create("nacht");
        if (!nacht.f) return fail(PrepFail::nacht, "nacht", errno_or(EIO));
        if (listing.start) listing.start();

        std::string_view w;
        while (in.word_view(w)) {
            first_scan(w);
            chz += static_cast<int64_t>(w.size());
            if (chz > razch && !cut(w)) return res;
            part.line(w);
            if (part.failed) return fail(PrepFail::write, part_name, part.err);
        }
        if (in.failed) return fail(PrepFail::read, input, in.err);
        if (!dos_close(part)) return fail(PrepFail::write, part_name, part.err);
        if (!dos_close(nacht)) return fail(PrepFail::write, "nacht", nacht.err);
        fclose(in.f);
        in.f = nullptr;

        if (!dos_replace("cikl", std::to_string(n) + "\r\n"))
            return fail(PrepFail::cikl, "cikl", errno_or(EIO));
        if (!dos_replace("ciklf", "1\r\n")) return fail(PrepFail::ciklf, "ciklf", errno_or(EIO));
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

namespace {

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
    ListingSink sink{nullptr, [&out](const std::string &l) { out << l; }};
    PrepResult r = prepare_program(file, w, size, sink);
    switch (r.fail) {
    case PrepFail::none:
        out << "parts: " << r.parts << "\n";
        out.flush();
        if (!out) {
            err << "nclnk: cannot write the listing to standard output\n";
            return 1;
        }
        return 0;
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

    PrepResult r = prepare_program(name, kordw, razch, {listing_start, listing_line});
    switch (r.fail) {
    case PrepFail::none: hide_window(scrlist); return;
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
