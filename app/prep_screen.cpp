// The screen procedures of the preparation: Podup (cut a program into
// parts) and Prodol (the restart program), with their dialogs in proc, the
// listing window and the failure reports.
#include <cstring>
#include <string>

#include "app/globals.h"
#include "app/prepare.h"
#include "app/process.h"
#include "app/report.h"
#include "platform/cp866.h"
#include "platform/env.h"

namespace {

// A field of proc edited with wgetstr, starting blank; the answer ends at its first space.
std::string ask_field(int len, int x) {
    // One byte more than the field holds the terminator: len 12 gives twelve spaces and a zero at
    // index 12.
    std::string buf(static_cast<std::size_t>(len) + 1, ' ');
    buf[len] = 0;
    wgetstr(proc, buf.data(), len, x, 1);
    buf.resize(std::strlen(buf.c_str()));
    // An untouched field is all spaces and so comes back empty; "XY  " comes back as "XY".
    std::size_t sp = buf.find(' ');
    if (sp != std::string::npos) buf.resize(sp);
    return buf;
}

// The engines call this once their first output files are open, so a failure to open those is
// reported before the listing window is shown.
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
    // No clearing is needed here: this prompt's 31 characters cover the shorter one and the
    // 12-character field at column 12.
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Введите значение координаты W: "_866);
    std::string kordw = ask_field(8, 33);

    PrepResult r = prepare_program(name, kordw, razch, {listing_start, listing_line});
    switch (r.fail) {
    case PrepFail::none:
        hide_window(scrlist);
        clear_window(proc);
        wcursor(proc, 1, 0);
        // The count starts at 1 and grows by one at each cut, so a program that is never cut
        // reports 1.
        wprintf(proc, "%s%d", "Подготовлено частей: "_866, r.parts);
        return;
    case PrepFail::input: report("   Файл не открыт"_866, 1); return;
    case PrepFail::not_file: report("   Файл "_866 + name + " не обычный файл "_866, 0); return;
    case PrepFail::f1:
    case PrepFail::part:
    case PrepFail::nacht:
        // A clash means the output has the input's device and inode; it was refused before
        // truncation, so the input keeps its data.
        if (r.clash)
            report("   Файл "_866 + r.file + " совпадает с входным файлом "_866, 0);
        else if (r.fail == PrepFail::nacht)
            report("   Файл nacht не открыт"_866, 0);
        else
            report("   Файл2 не открыт"_866, 0);
        return;
    case PrepFail::cikl:
    case PrepFail::ciklf:
        if (r.clash)
            report("   Файл "_866 + r.file + " совпадает с входным файлом "_866, 0);
        else
            report("   Файл "_866 + r.file + " не открыт"_866, 0);
        return;
    case PrepFail::read: report("   Ошибка чтения файла "_866 + name + " ", 1); return;
    case PrepFail::write: report("   Ошибка записи файла "_866 + r.file + " ", 0); return;
    }
}

void Prodol() {
    // The questions vary in length, 39 characters and then 31 for the last two, so each starts on
    // a cleared window.
    auto ask = [](const char *question, int len, int x) {
        clear_window(proc);
        wcursor(proc, 1, 0);
        wprintf(proc, "%s", question);
        return ask_field(len, x);
    };
    // Compared as text with the N values in "nacht": "2" finds N2, "02" does not. Those lines
    // start at N2, so "1" ends in no_part.
    std::string nchast = ask("Введите номер части: "_866, 2, 21);
    // Only a capital Y in first place adds the N2XY block.
    std::string s = ask("Работа от 0 станка Y/N: "_866, 2, 24);
    // Matched exactly against XYZ, XY, XZ and YZ; other answers add no approach block.
    std::string tochka = ask("Введите подход по координатам в точку: "_866, 4, 39);
    // A blank answer counts as 0, giving W1.0000 in "prodol".
    std::string kordw = ask("Введите значение координаты W: "_866, 8, 33);
    clear_window(proc);

    ProdResult r = restart_program(nchast, s, tochka, kordw, {listing_start, listing_line});
    switch (r.fail) {
    case ProdFail::none:
        // Keeps the copied blocks on view before the window goes.
        delay(20000);
        hide_window(scrlist);
        return;
    case ProdFail::f1: report("Файл f1 не открыт"_866, 0); return;
    case ProdFail::prodol: report("Файл prodol не открыт"_866, 0); return;
    case ProdFail::nacht: report("Файл не открыт"_866, 0); return;
    // Also the result when f1 holds no words at all.
    case ProdFail::no_g1: report("В файле f1 нет кадра с G1 или G01 "_866, 0); return;
    case ProdFail::no_part: report("В файле nacht нет части "_866 + nchast + " ", 0); return;
    case ProdFail::read: report("Ошибка чтения файла "_866 + r.file + " ", 0); return;
    case ProdFail::write: report("Ошибка записи файла prodol "_866, 0); return;
    }
}
