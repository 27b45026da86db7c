// The screen procedures of the preparation: Podup (cut a program into
// parts) and Prodol (the restart program), with their dialogs in proc, the
// listing window and the failure reports.
#include <algorithm>
#include <cstdio>
#include <string>

#include "journal/journal.h"
#include "link/line.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/files.h"
#include "prepare/plot.h"
#include "prepare/prepare.h"
#include "prepare/restart_block.h"
#include "process/process.h"
#include "process/restart_screen.h"
#include "screen/progress.h"
#include "screen/report.h"
#include "screen/windows.h"

namespace {

// The answer in a field of len characters at column x of proc, starting
// blank and ending at its first space. With a question, proc is cleared and
// the question put first (ask_in_proc); without one, the field follows the
// prompt the caller wrote over what proc shows. false when the operator left
// it with ESC: the status line then says that nothing was written.
bool ask_field(const char *question, int len, int x, std::string *answer) {
    std::string buf(static_cast<std::size_t>(len) + 1, ' ');
    bool entered = question ? ask_in_proc(question, buf.data(), len, x)
                            : wgetstr(proc, buf.data(), len, x, 1) == 13;
    if (!entered) {
        say_cancelled(nothing_written);
        return false;
    }
    cut_at_space(buf.data(), len);
    *answer = buf.c_str();
    return true;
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

// The fields' widths: a file name as long as the status line holds after its
// prompt, and a W value as long as "%.3f" writes one within 12 characters.
constexpr int name_width = 66, w_width = 12;

// The part count of the last preparation ("cikl"), 0 when none is known.
long part_count() {
    return std::max(dos_read_number("cikl").value_or(0), 0L);
}

// Room for every part number: the digits of the count, at least 5.
int part_width(long count) {
    int d = 1;
    for (long n = count; n >= 10; n /= 10)
        d++;
    return std::max(5, d);
}

// The part number typed, as the number's own text; empty after reporting
// why it names no part (not a number, 0, or above the count when known).
std::string part_number(const std::string &typed, long count) {
    bool digits =
        !typed.empty() && typed.size() <= 9 &&
        std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        clear_window(proc);
        report(typed.empty() ? "Номер части не введен "_866
                             : "Номер части "_866 + typed + " не число "_866,
               0);
        return {};
    }
    long k = std::stol(typed);
    if (k < 1 || (count && k > count)) {
        clear_window(proc);
        std::string text = "Части "_866 + std::to_string(k) + " нет"_866;
        if (count) text += ", всего частей: "_866 + std::to_string(count);
        report(text + " ", 0);
        return {};
    }
    return std::to_string(k);
}

} // namespace

void Podup() {
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Имя файла: "_866);
    std::string name, kordw;
    if (!ask_field(nullptr, name_width, 12, &name)) return;
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Введите значение координаты W: "_866);
    if (!ask_field(nullptr, w_width, 33, &kordw)) return;
    JournalPreparation journal(name, kordw);

    // The cut coordinates show while the preparation runs: the screen is
    // brought up to date at least every 100 ms.
    long shown = monotonic_ms() - 100;
    auto progress = [&shown] {
        long now = monotonic_ms();
        if (now - shown < 100) return;
        env().flush();
        shown = now;
    };
    PlotRecord plot;
    ListingSink sink{listing_start, listing_line, progress};
    sink.joined = [](uint64_t line) {
        listing_line("Строки с пробелами соединены в кадры, первая: строка "_866 +
                     std::to_string(line) + "\n");
    };
    sink.ends = [](const LineEnds &e) {
        listing_line("Концы строк: "_866 + line_ends_text(e, " и "_866) + "\n");
    };
    restart_done(); // a restart program for the parts about to be replaced is void
    PrepResult r = prepare_program(name, kordw, razch, sink, &plot);
    journal.digest(r.digest);
    switch (r.fail) {
    case PrepFail::none:
        hide_window(scrlist);
        if (!plot_prepared(plot, name, razch, kordw))
            report("   Ошибка записи файла parts.svg "_866, 0);
        // Without the record a restart can only be for a whole part.
        if (!record_prepared(name))
            report(std::string("   Ошибка записи файла "_866) + PREPARED_FILE + " ", 0);
        clear_window(proc);
        wcursor(proc, 1, 0);
        wprintf(proc, "%s%d", "Подготовлено частей: "_866, r.parts);
        return;
    case PrepFail::input: report("   Файл не открыт"_866, 1); return;
    case PrepFail::not_file: report("   Файл "_866 + name + " не обычный файл "_866, 0); return;
    case PrepFail::f1:
    case PrepFail::part:
    case PrepFail::nacht:
        if (r.clash)
            report("   Файл "_866 + r.error.object + " совпадает с входным файлом "_866, 0);
        else if (r.fail == PrepFail::nacht)
            report("   Файл nacht не открыт"_866, 0);
        else
            report("   Файл2 не открыт"_866, 0);
        return;
    case PrepFail::cikl:
    case PrepFail::ciklf:
        if (r.clash)
            report("   Файл "_866 + r.error.object + " совпадает с входным файлом "_866, 0);
        else
            report("   Файл "_866 + r.error.object + " не открыт"_866, 0);
        return;
    case PrepFail::read: report("   Ошибка чтения файла "_866 + name + " ", 1); return;
    case PrepFail::binary: {
        hide_window(scrlist); // its parts are gone: so are their coordinates
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", r.byte);
        report("   Не текст программы: в строке "_866 + std::to_string(r.line) + " байт "_866 +
                   hex + " ",
               0);
        return;
    }
    case PrepFail::too_long:
        hide_window(scrlist); // its parts are gone: so are their coordinates
        report("   Кадр в строке "_866 + std::to_string(r.line) + " длиннее "_866 +
                   std::to_string(block_limit) + " символов "_866,
               0);
        return;
    case PrepFail::write: report("   Ошибка записи файла "_866 + r.error.object + " ", 0); return;
    }
}

void Prodol() {
    long count = part_count();
    std::string typed, s, tochka, kordw;
    // Room for N or L and a block or line number too.
    if (!ask_field("Введите номер части: "_866, std::max(part_width(count), 10), 21, &typed))
        return;
    JournalRestart journal(typed);
    BlockPlace at;
    std::string nchast;
    if (!typed.empty() && restart_choice(typed).kind != RestartChoice::part) {
        if (!restart_at_block(typed, &at)) return;
        journal.chosen(at.part, at.line, at.block);
    } else {
        nchast = part_number(typed, count);
        if (nchast.empty()) return;
    }
    if (!ask_field("Работа от 0 станка Y/N: "_866, 2, 24, &s) ||
        !ask_field("Введите подход по координатам в точку: "_866, 4, 39, &tochka) ||
        !ask_field("Введите значение координаты W: "_866, w_width, 33, &kordw)) {
        journal.cancelled();
        return;
    }
    clear_window(proc);
    journal.answers(s, tochka, kordw);

    if (at.part) {
        if (!restart_block_written(at, s, tochka, kordw, {listing_start, listing_line})) return;
        delay(20000);
        hide_window(scrlist);
        return;
    }
    ProdResult r = restart_program(nchast, s, tochka, kordw, {listing_start, listing_line});
    switch (r.fail) {
    case ProdFail::none: {
        if (!restart_record(false, std::stoi(nchast)))
            report(std::string("Ошибка записи файла "_866) + RESTART_FILE + " ", 0);
        // What was written stays in the status line; the twenty seconds in
        // which the listing stands count down over it.
        std::string t = "prodol записан: часть "_866 + nchast;
        if (!tochka.empty()) t += ", подход в точку "_866 + tochka;
        clear_window(proc);
        wcursor(proc, 1, 0);
        wprintf(proc, "%s", ("Файл "_866 + t).c_str());
        {
            const Progress shown("");
            progress_pause_for("- "_866 + t);
            delay(20000);
        }
        hide_window(scrlist);
        return;
    }
    case ProdFail::f1: report("Файл f1 не открыт"_866, 0); return;
    case ProdFail::prodol: report("Файл prodol не открыт"_866, 0); return;
    case ProdFail::nacht: report("Файл не открыт"_866, 0); return;
    case ProdFail::no_g1: report("В файле f1 нет кадра с G1 или G01 "_866, 0); return;
    case ProdFail::no_part: report("В файле nacht нет части "_866 + nchast + " ", 0); return;
    case ProdFail::read: report("Ошибка чтения файла "_866 + r.error.object + " ", 0); return;
    case ProdFail::write: report("Ошибка записи файла prodol "_866, 0); return;
    }
}
