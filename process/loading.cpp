// Loading a prepared program into the controller part by part, and continuing
// an interrupted loading. The controller's cycle program runs the part "F" on
// MP2 and sends "%" when it is ready for the next one; the PC then replaces
// "F" and sends "CIKLF" with the number of the part placed. "CIKLF" on the PC
// is always replaced in one step and only after the controller's copy: whatever
// stops the program, it names the last part placed or the one before, and the
// controller's copy names the last. A part counts as placed only when every
// step of it completed; a lost line is waited for and the part placed again.
#include <climits>
#include <cstdio>
#include <string>

#include "journal/journal.h"
#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/files.h"
#include "port/uart.h"
#include "prepare/restart_block.h"
#include "process/process.h"
#include "screen/progress.h"
#include "screen/report.h"
#include "screen/windows.h"

using namespace ctrl;

namespace {

// A count or a part number as a 16-bit int: values past its range are held at its ends.
int read_int16(const char *file, bool *opened) {
    long v = dos_read_number(file, opened);
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return static_cast<int>(v);
}

// The number goes to the controller first, from a staging file, and the
// PC's "CIKLF" is replaced only once the controller has acknowledged its
// copy: a stop between the two leaves the PC one part behind, and the
// continuation learns the controller's number from the controller itself.
constexpr const char *staging = "ciklf.new", *scratch = "ciklf.cnc";

std::string number_text(int nn) {
    return std::to_string(nn) + "\r\n";
}

void remove_file(const char *name) {
    std::remove(dos_resolve(name).c_str());
}

// Blocks while the line is lost: true once it is back, false after ESC.
// Other keys are dropped; the wait ends at each attempt to reopen the line.
bool wait_while_lost() {
    while (uart_lost()) {
        if (TakeKey() == 27) return false;
        if (uart_lost()) env().wait(WAIT_KEY, -1);
    }
    return true;
}

// Waits for the controller's "%" (any byte whose low 7 bits are 0x25) or ESC,
// in the link's one wait for a key or a byte. Other bytes and other keys are
// dropped. Returns the last key read, 27 after ESC. A lost line is waited
// for: the signal may come once it is back.
int wait_signal() {
    progress_clear(); // the prompt, not the last step, while the controller has the turn
    Xchg x;
    for (;;) {
        if (RecvCh(x) >= 0) {
            if (x.ch == 0x25) return x.s;
            continue;
        }
        if (x.s == ESC || !wait_while_lost()) {
            DropCh(); // a byte that came with the ESC goes too
            return 27;
        }
        x = Xchg{}; // the line is back: a new wait on it
    }
}

// While the line is lost: "Ожидание связи" until it is back (true) or ESC (false).
bool wait_link() {
    if (!uart_lost()) return true;
    clear_textmes();
    text_message(" Ожидание связи "_866);
    bool back = wait_while_lost();
    clear_textmes();
    return back;
}

// stopped: reported; ended: ESC while waiting for the line, nothing to report.
enum class Placed { yes, stopped, lost, ended };

// Why a part did not arrive, for "Часть N не загружена: ...".
const char *reason(Outcome o) {
    return o == Outcome::aborted ? "команда прервана"_866 : "ошибка файла"_866;
}

// "Часть N не загружена: why", "Нажмите ESC".
Placed not_placed(int nn, const std::string &why) {
    clear_textmes();
    std::string t = "Часть "_866 + std::to_string(nn) + " не загружена: "_866 + why + " ";
    report_failure(t.c_str(), 0);
    return Placed::stopped;
}

// "Файл C не открыт": a "CIKLF" of the PC that cannot be written.
Placed ciklf_unwritten() {
    clear_textmes();
    report_failure("Файл C не открыт"_866, 0);
    return Placed::stopped;
}

// Sends "CIKLF" holding nn to the controller and, once it has its copy,
// writes the PC's. stopped: reported.
Placed send_ciklf(int nn) {
    if (!dos_replace(staging, number_text(nn))) return ciklf_unwritten();
    Outcome o = OUTPUT(staging, "MP0", "CIKLF", 0);
    if (o == Outcome::lost) return Placed::lost;
    if (o != Outcome::done) {
        remove_file(staging);
        return not_placed(nn, reason(o));
    }
    bool ok = dos_replace("CIKLF", number_text(nn));
    remove_file(staging);
    return ok ? Placed::yes : ciklf_unwritten();
}

// The listing of MP0 that closes a placed part, made once the line is back
// when it is lost; false after ESC while waiting for it.
bool list_mp0() {
    delay(5000);
    while (DIR("MP0", 0) == Outcome::lost)
        if (!wait_link()) return false;
    return true;
}

// Replaces the part "F" on MP2 by the PC file F<nn> (or the restart program
// name standing in for it) and sends "CIKLF" holding nn. Only a part whose
// every step completed counts as placed.
Placed place_part(int nn, const std::string &file = {}) {
    std::string name = file.empty() ? std::to_string(nn).insert(0, 1, 'F') : file;
    if (FILE *f = dos_open(name, "rb"))
        std::fclose(f);
    else
        return not_placed(nn, "файл "_866 + name + " не открыт"_866);
    clear_textmes();
    text_message("   Загрузка   "_866);
    clear_window(scrlist);
    Outcome steps[4];
    steps[0] = DIR("MP2", 0);
    delay(5000);
    steps[1] = DELET("F", "MP2", 0);
    delay(5000);
    steps[2] = OUTPUT(name.c_str(), "MP2", "F", 0);
    journal_part(nn, steps[2], file);
    delay(5000);
    steps[3] = DIR("MP2", 0);
    delay(5000);
    for (Outcome o : steps)
        if (o == Outcome::lost) return Placed::lost;
    for (Outcome o : steps)
        if (o != Outcome::done) return not_placed(nn, reason(o));
    Placed p = send_ciklf(nn);
    if (p != Placed::yes) return p;
    return list_mp0() ? Placed::yes : Placed::ended;
}

// Places part nn, again after every loss of the line, until it is placed.
// false when the loading ends: a report, or ESC while waiting for the line.
bool place(int nn, const std::string &file = {}) {
    for (;;) {
        Placed p = place_part(nn, file);
        if (p == Placed::yes) return true;
        if (p != Placed::lost || !wait_link()) return false;
    }
}

// The start's sending of "CIKL", again after every loss of the line.
bool send_cikl() {
    for (;;) {
        DIR("MP0", 0);
        delay(5000);
        Outcome o = OUTPUT("CIKL", "MP0", "CIKL", 0);
        delay(5000);
        DIR("MP0", 0);
        delay(5000);
        if (o != Outcome::lost) return true;
        if (!wait_link()) return false;
    }
}

// The controller's own "CIKLF", read from MP0 into a scratch file: its number,
// or 0 when it has none or does not answer. -1 after ESC while the line is lost.
int controller_ciklf() {
    for (;;) {
        Outcome o = INPUT_quiet("CIKLF", "MP0", scratch, 5000);
        if (o == Outcome::lost) {
            remove_file(scratch);
            if (!wait_link()) return -1;
            continue;
        }
        bool opened = false;
        int v = o == Outcome::done ? read_int16(scratch, &opened) : 0;
        remove_file(scratch);
        return v;
    }
}

// One pass of the continuation: part n placed, after the controller's signal
// once a part has been placed (*nach 1). false when the continuation ends.
bool next_part(int n, int *nach) {
    text_message("   Ожидание   "_866);
    if (*nach == 1) {
        int s = wait_signal();
        if (s != 27) journal_signal();
        progress_pause_for(s == 27 ? "перед концом загрузки"_866
                                   : "перед загрузкой части "_866 + std::to_string(n));
        delay(30000);
        if (s == 27) {
            clear_textmes();
            return false;
        }
    }
    if (!place(n)) return false;
    *nach = 1;
    clear_textmes();
    return true;
}

// A restart written for the continuation: "prodol" placed at once in the
// place of the part it stands in for. false when the continuation ends
// (reported, or ESC); *from is then the part placed next.
bool place_restart(const PendingRestart &r, int ckf, int *from) {
    if (!restart_intact(r)) {
        report_failure("Файл prodol изменен или удален: повторите ПОДГОТОВКА ВВ "_866, 0);
        return false;
    }
    if (r.next() > ckf + 1 || r.stand_in() < 1) {
        report_failure(("Части "_866 + std::to_string(r.part) + " нет, всего частей: "_866 +
                        std::to_string(ckf) + " ")
                           .c_str(),
                       0);
        return false;
    }
    text_message("   Ожидание   "_866);
    if (!place(r.stand_in(), "prodol")) return false;
    clear_textmes();
    Error e;
    if (!restart_placed(r, &e)) {
        report_failure(("Ошибка записи файла "_866 + std::string(RESTART_FILE) + " ").c_str(), 0);
        return false;
    }
    *from = r.next();
    return true;
}

} // namespace

void Podkach() {
    JournalLoading journal(false);
    // From the first part: a restart written for the loading before is void.
    restart_done();
    const Progress shown("");
    if (!send_cikl()) return;
    Outcome f1 = OUTPUT("F1", "MP2", "F", 0);
    journal_part(1, f1);
    delay(5000);
    DIR("MP2", 0);

    bool opened = false;
    int ckf = read_int16("CIKL", &opened);
    if (!opened) {
        report_failure("Файл не открыт"_866, 0);
        return;
    }
    delay(5000);
    // Part 1 counts as placed once F1 and then "CIKLF" have arrived whole.
    Placed p = f1 == Outcome::lost   ? Placed::lost
               : f1 != Outcome::done ? not_placed(1, reason(f1))
                                     : send_ciklf(1);
    if (p == Placed::stopped) return;
    if (p == Placed::lost) {
        if (!wait_link() || !place(1)) return;
    } else if (!list_mp0()) {
        return;
    }

    progress_clear();
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Подайте команду SPG,START/MP3 и кнопку <ПУСК>"_866);

    // A program of one part is complete once F1 is in place: no signal is
    // awaited for a part that does not exist.
    for (int n = 2; n <= ckf; n++) {
        text_message("  Ожидание  "_866);
        if (wait_signal() == 27) {
            clear_textmes();
            return;
        }
        journal_signal();
        progress_pause_for("перед загрузкой части "_866 + std::to_string(n));
        delay(30000);
        if (!place(n)) return;
        clear_textmes();
    }
    clear_textmes();
    journal.done();
}

void Podcon() {
    JournalLoading journal(true);
    const Progress shown("");
    bool opened = false;
    int ckf = read_int16("CIKL", &opened);
    if (!opened) {
        report_failure("Файл не открыт"_866, 0);
        return;
    }
    // The number must come from a file that can also be rewritten.
    FILE *f = dos_open("CIKLF", "r+");
    if (!f) {
        report_failure("Файл C не открыт"_866, 0);
        return;
    }
    fclose(f);
    int ckft = read_int16("CIKLF", &opened);
    if (!opened) {
        report_failure("Файл C не открыт"_866, 0);
        return;
    }
    int nach = 0;
    PendingRestart restart;
    if (pending_restart(&restart) && !restart.placed) {
        // The restart program decides where the loading goes on.
        int from = 0;
        if (!place_restart(restart, ckf, &from)) return;
        nach = 1;
        for (int n = from; n <= ckf; n++)
            if (!next_part(n, &nach)) return;
        clear_textmes();
        journal.done();
        return;
    }
    // The controller's copy is the later word: a stop after the controller
    // took its "CIKLF" and before the PC wrote its own leaves them apart.
    int cn = controller_ciklf();
    if (cn < 0) return;
    if (cn >= 1 && cn <= ckf && cn != ckft) {
        std::string t = "В УЧПУ CIKLF = "_866 + std::to_string(cn) + ", на ПК "_866 +
                        std::to_string(ckft) + ": продолжение по УЧПУ"_866;
        progress_clear();
        clear_window(proc);
        wcursor(proc, 1, 0);
        wprintf(proc, "%s", t.c_str());
        ckft = cn;
        // The PC agrees with the controller from now on, even when nothing is
        // left to place: a later continuation whose controller does not answer
        // must not place the controller's last part a second time.
        if (!dos_replace("CIKLF", number_text(ckft))) {
            report_failure("Файл C не открыт"_866, 0);
            return;
        }
    }
    if (ckft >= ckf) {
        // Placing a part beyond the count would send a file that preparation never wrote.
        report_failure("Все части уже загружены. "_866, 0);
        return;
    }

    for (int n = ckft + 1; n <= ckf; n++)
        if (!next_part(n, &nach)) return;
    clear_textmes();
    journal.done();
}
