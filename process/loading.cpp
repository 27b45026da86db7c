// Loading a prepared program into the controller part by part, and continuing
// an interrupted loading. The controller's cycle program runs the part "F" on
// MP2 and sends "%" when it is ready for the next one; the PC then replaces
// "F" and sends "CIKLF" with the number of the part placed.
//
// What the PC trusts: a part counts as placed only when the controller took
// every step of it (the reply codes say so); "CIKLF" on the PC is replaced
// only after the controller's copy. The record "zagruzka" names the part
// being placed from before its first step until it is placed; for part 1 it
// is written before anything is sent, so a loading cut off before its first
// part is known as such and begun again. A continuation knows where the
// controller is by what MP2 holds, read back and compared with the parts,
// never by a number alone.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/digest.h"
#include "platform/env.h"
#include "platform/files.h"
#include "port/uart.h"
#include "prepare/part_identity.h"
#include "prepare/restart_block.h"
#include "process/loading_view.h"
#include "process/process.h"
#include "screen/progress.h"
#include "screen/report.h"
#include "screen/windows.h"
#include "settings/settings.h"

using namespace ctrl;

namespace {

// A count or a part number as a 16-bit int: values past its range are held at its ends.
Result<int> read_int16(const char *file) {
    Result<long> v = dos_read_number(file);
    if (!v) return v.error();
    return static_cast<int>(std::clamp<long>(*v, INT16_MIN, INT16_MAX));
}

// The number goes to the controller first, from a staging file; the
// controller's files are read back into scratch files.
constexpr const char *staging = "ciklf.new", *scratch = "ciklf.cnc", *part_back = "f.cnc",
                     *count_back = "cikl.cnc";
// The part being placed, until it is placed.
constexpr const char *record = "zagruzka";
// A controller that says nothing this long while a file is read back does not answer.
constexpr int silence_ms = 5000;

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

// A sending's end as the loading sees it: the controller took the file only
// when the exchange ran to its end without a refusal. "" when it did.
std::string why_not(Outcome o, const std::string &code) {
    switch (o) {
    case Outcome::done: return code.empty() || code[0] == '0' ? "" : "отказ УЧПУ, код "_866 + code;
    case Outcome::refused:
        return code.empty() ? last_refusal() : std::string("отказ УЧПУ, код "_866) + code;
    case Outcome::aborted:
    case Outcome::cancelled: return "команда прервана"_866;
    case Outcome::lost: return "связь потеряна"_866;
    case Outcome::malformed: return "ответ УЧПУ искажен"_866;
    case Outcome::failed: break;
    }
    return "ошибка файла"_866;
}

// A step of part nn that did not complete: its own journal row with the
// reason, then "Часть N не загружена: why", "Нажмите ESC". file: the disk
// file sent in its place, when not the part's own (the row names it).
Placed not_placed(int nn, const std::string &file, Outcome o, const std::string &step,
                  const std::string &why) {
    journal_part(nn, o == Outcome::done ? Outcome::failed : o, step + ": "_866 + why, file);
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

// The digest of part file nn as the record keeps it; "" when it cannot be read.
std::string part_digest(int nn) {
    Result<InputDigest> d = sha256_file(dos_resolve(part_file(nn)));
    return d ? d->hex : "";
}

// The record that part nn is being placed, with the digest of its file; false,
// reported, when it cannot be written.
bool record_placing(int nn) {
    if (dos_replace(record, number_text(nn) + part_digest(nn) + "\r\n")) return true;
    clear_textmes();
    report_failure("Файл zagruzka не открыт"_866, 0);
    return false;
}

// The part the record names; 0 when there is none, or when it is of another
// preparation (its part file is no longer the one being placed then).
int record_read() {
    Result<FILE *> opened = dos_open(record, "rb");
    if (!opened) return 0;
    FILE *f = *opened;
    DosReader in(f, record);
    std::string number, digest;
    in.word(number);
    in.word(digest);
    std::fclose(f);
    int nn = std::atoi(number.c_str());
    return nn >= 1 && !digest.empty() && digest == part_digest(nn) ? nn : 0;
}

// Sends "CIKLF" holding nn to the controller and, once it has taken its
// copy, writes the PC's. stopped: reported.
Placed send_ciklf(int nn, const std::string &file) {
    if (!dos_replace(staging, number_text(nn))) return ciklf_unwritten();
    std::string code;
    Outcome o = OUTPUT(staging, "MP0", "CIKLF", 0, &code);
    if (o == Outcome::lost) return Placed::lost;
    std::string why = why_not(o, code);
    if (!why.empty()) {
        remove_file(staging);
        return not_placed(nn, file, o, "CIKLF"_866, "CIKLF: "_866 + why);
    }
    bool ok = dos_replace("CIKLF", number_text(nn)).ok();
    remove_file(staging);
    return ok ? Placed::yes : ciklf_unwritten();
}

// The listing of MP0 that closes a placed part, made once the line is back
// when it is lost; false after ESC while waiting for it.
bool list_mp0() {
    delay(StepPause());
    while (DIR("MP0", 0) == Outcome::lost)
        if (!wait_link()) return false;
    return true;
}

// The characters a disk file gives as the line carries it (CR dropped, 0x1A
// ends it): what a read-back of it brings.
long text_size(const std::string &name) {
    Result<FILE *> opened = dos_open(name, "rb");
    if (!opened) return -1;
    FILE *f = *opened;
    DosReader in(f, name);
    long n = 0;
    while (in.get() != EOF)
        n++;
    std::fclose(f);
    return n;
}

// How a file read back from the controller came.
enum class Back { got, esc, silent, lost, failed };

// Reads the controller's name on nameu into the scratch file disk, its
// progress counted against expect characters.
Back read_back(const char *name, const char *nameu, const char *disk, long expect) {
    progress_expect(expect);
    bool silent = false;
    Outcome o = INPUT_quiet(name, nameu, disk, silence_ms, &silent);
    // A run killed in the middle of a command line leaves it torn on the
    // controller, which takes it with our command as one line it cannot
    // answer; the command once more comes on a line of its own.
    if (o == Outcome::aborted && silent) {
        progress_expect(expect);
        o = INPUT_quiet(name, nameu, disk, silence_ms, &silent);
    }
    switch (o) {
    case Outcome::done: return Back::got;
    case Outcome::refused:
        // The controller has no such file: what came of it is nothing.
        return dos_replace(disk, "") ? Back::got : Back::failed;
    case Outcome::aborted: return silent ? Back::silent : Back::esc;
    case Outcome::lost: return Back::lost;
    case Outcome::failed:
    case Outcome::malformed:
    case Outcome::cancelled: break;
    }
    return Back::failed;
}

// Part nn placed under verification: "F" read back and compared with the
// file name. "" when it is the same; the step's failure otherwise (its
// outcome in *o).
std::string compared(const std::string &name, Outcome *o) {
    Back b = read_back("F", "MP2", part_back, text_size(name));
    bool same = b == Back::got && part_content_matches(part_back, name);
    remove_file(part_back);
    *o = b == Back::lost ? Outcome::lost : b == Back::got ? Outcome::done : Outcome::aborted;
    if (b == Back::got) return same ? "" : "прочитанная из УЧПУ часть отличается от "_866 + name;
    return b == Back::silent ? "УЧПУ не отвечает при проверке"_866 : why_not(*o, "");
}

// Replaces the part "F" on MP2 by the PC file F<nn> (replace false: the
// loading's first part, with nothing to delete first), or by the restart
// program file standing in for it, and sends "CIKLF" holding nn. Only a part
// whose every step completed counts as placed.
Placed place_part(int nn, bool replace, const std::string &file = {}) {
    std::string name = file.empty() ? part_file(nn) : file;
    if (Result<FILE *> f = dos_open(name, "rb"))
        std::fclose(*f);
    else
        return not_placed(nn, file, Outcome::failed, name, "файл "_866 + name + " не открыт"_866);
    if (!record_placing(nn)) return Placed::stopped;
    if (replace) { // the start's first part goes without the message
        clear_textmes();
        text_message("   Загрузка   "_866);
        clear_window(scrlist);
    }
    struct Done {
        Outcome o;
        std::string step, why;
    };
    std::vector<Done> steps;
    auto step = [&](Outcome o, const std::string &what, const std::string &code = {}) {
        steps.push_back({o, what, why_not(o, code)});
        return steps.back().why.empty();
    };
    if (replace) {
        step(DIR("MP2", 0), "DIR MP2");
        delay(StepPause());
        // A refusal to delete leaves no "F" in the way of the sending, whose
        // own answer tells whether the part arrived.
        Outcome deleted = DELET("F", "MP2", 0);
        step(deleted == Outcome::refused ? Outcome::done : deleted, "DEL F");
        delay(StepPause());
    }
    std::string code, note;
    bool sent = step(OUTPUT(name.c_str(), "MP2", "F", 0, &code), name, code);
    delay(StepPause());
    if (sent && inte[SET_PART_CHECK] == 1) {
        Outcome o;
        std::string why = compared(name, &o);
        note = "сверена с УЧПУ"_866;
        if (!why.empty() && o == Outcome::done) { // it differs: sent once more
            sent = step(OUTPUT(name.c_str(), "MP2", "F", 0, &code), name, code);
            delay(StepPause());
            note = "сверена с УЧПУ после повторной передачи"_866;
            if (sent) why = compared(name, &o);
        }
        if (sent) steps.push_back({o, "проверка "_866 + name, why});
    }
    step(DIR("MP2", 0), "DIR MP2");
    delay(StepPause());
    for (const Done &d : steps)
        if (d.o == Outcome::lost) return Placed::lost;
    for (const Done &d : steps)
        if (!d.why.empty()) return not_placed(nn, file, d.o, d.step, d.why);
    Placed p = send_ciklf(nn, file);
    if (p != Placed::yes) return p;
    journal_part(nn, Outcome::done, note, file);
    if (!list_mp0()) return Placed::ended;
    // Placed on both sides and listed: the operator may start the cycle now.
    remove_file(record);
    return Placed::yes;
}

// Places part nn, again after every loss of the line, until it is placed.
// false when the loading ends: a report, or ESC while waiting for the line.
bool place(int nn, bool replace = true, const std::string &file = {}) {
    for (;;) {
        Placed p = place_part(nn, replace, file);
        if (p == Placed::yes) return true;
        if (p != Placed::lost || !wait_link()) return false;
        replace = true; // whatever arrived of it is replaced
    }
}

// "CIKL" sent to the controller and taken by it, again after every loss of
// the line; false when the loading stops (reported) or ends (ESC).
bool send_cikl(bool listed) {
    for (;;) {
        if (listed) {
            DIR("MP0", 0);
            delay(StepPause());
        }
        std::string code;
        Outcome o = OUTPUT("CIKL", "MP0", "CIKL", 0, &code);
        delay(StepPause());
        if (listed) {
            DIR("MP0", 0);
            delay(StepPause());
        }
        if (o == Outcome::lost) {
            if (!wait_link()) return false;
            continue;
        }
        std::string why = why_not(o, code);
        if (why.empty()) return true;
        clear_textmes();
        report_failure(("Загрузка остановлена: CIKL: "_866 + why + " ").c_str(), 0);
        return false;
    }
}

// The loading from its start: "CIKL", part 1, the prompt, then a part after
// each signal up to the count ckf. true once the last part is placed.
bool load(int ckf) {
    // Before anything is sent: a loading begun and no part of it placed.
    if (!record_placing(1)) return false;
    loading_context(1, ckf);
    if (!send_cikl(true) || !place(1, false)) return false;
    clear_textmes(); // of a first part placed again after a loss

    progress_clear();
    progress_context(""); // the prompt stands while the controller has the turn
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Подайте команду SPG,START/MP3 и кнопку <ПУСК>"_866);

    // A program of one part is complete once F1 is in place: no signal is
    // awaited for a part that does not exist.
    for (int n = 2; n <= ckf; n++) {
        text_message("  Ожидание  "_866);
        if (wait_signal() == 27) {
            clear_textmes();
            return false;
        }
        journal_signal();
        loading_context(n, ckf);
        progress_pause_for("перед загрузкой части "_866 + std::to_string(n));
        delay(SignalPause());
        if (!place(n)) return false;
        progress_context("");
        clear_textmes();
    }
    clear_textmes();
    show_loading_end(false, ckf < 1 ? 1 : ckf, ckf < 1 ? 1 : ckf); // part 1 went in at the start
    return true;
}

// What the controller holds, as the continuation found it.
struct Found {
    Back back = Back::got;   // how the files came
    int part = 0;            // the part of this preparation MP2 holds; 0 none, -1 several
    bool listed = true;      // MP2's listing names "F"
    bool partial = false;    // MP2's "F" is the beginning of the part being placed
    int ciklf = 0, cikl = 0; // the controller's numbers (0: none)
    std::string file;        // the disk file it is, when not the part's own (the restart)
};

// Whether a listing names the file name: a line whose first word it is.
bool names(const std::vector<std::string> &lines, const char *name) {
    for (const std::string &l : lines) {
        size_t a = l.find_first_not_of(' ');
        if (a == std::string::npos) continue;
        size_t b = l.find(' ', a);
        std::string w = l.substr(a, b == std::string::npos ? std::string::npos : b - a);
        if (cp866::fold_name(w) == cp866::fold_name(name)) return true;
    }
    return false;
}

// Reads back MP2's "F", MP0's "CIKLF" and "CIKL" and finds which part of the
// count ckf the controller holds; placing: the part the record names (0 none).
Found find_controller_part(int ckf, int pc_ciklf, int placing) {
    Found f;
    const char *names_back[3] = {part_back, scratch, count_back};
    const char *files[3] = {"F", "CIKLF", "CIKL"};
    const char *devs[3] = {"MP2", "MP0", "MP0"};
    int near = pc_ciklf >= 1 && pc_ciklf <= ckf ? pc_ciklf : 1;
    for (int i = 0; i < 3; i++) {
        do
            f.back =
                read_back(files[i], devs[i], names_back[i], i ? 8 : text_size(part_file(near)));
        while (f.back == Back::lost && wait_link());
        if (f.back != Back::got) break;
    }
    std::vector<std::string> got;
    if (f.back == Back::got) {
        f.ciklf = std::max(0, read_int16(scratch).value_or(0));
        f.cikl = std::max(0, read_int16(count_back).value_or(0));
        if (!part_blocks(part_back, &got)) {
            report_failure("   Ошибка чтения файла"_866, 0);
            f.back = Back::failed;
        }
    }
    for (const char *n : names_back)
        remove_file(n);
    if (f.back != Back::got) return f;
    f.part = part_identify(got, ckf, f.ciklf, pc_ciklf);
    // A restart program placed before stands in for its part.
    PendingRestart r;
    std::vector<std::string> restart;
    if (f.part == 0 && pending_restart(&r) && r.placed && restart_intact(r) &&
        part_blocks("prodol", &restart) && restart == got) {
        f.part = r.stand_in();
        f.file = "prodol";
    }
    if (f.part != 0) return f;
    // None of the parts: is there an "F" at all, or the start of the part
    // whose placing stopped?
    std::vector<std::string> lines;
    Outcome o;
    while ((o = DIR("MP2", 0, &lines)) == Outcome::lost)
        if (!wait_link()) break;
    if (o != Outcome::done) { // ESC: the listing has no time limit
        f.back = Back::esc;
        return f;
    }
    f.listed = names(lines, "F");
    if (placing >= 2 && placing <= ckf)
        f.partial = !f.listed || part_content_begins(got, part_file(placing));
    return f;
}

// The refusal of a continuation: what was found, both numbers, and the way
// on, in the status line.
void refuse(const Found &f, int pc_ciklf) {
    // Numbers of more than two digits name no part the design holds, and
    // would push the report past the status line.
    auto num = [](int v) { return v >= 0 && v <= 99 ? std::to_string(v) : std::string("?"); };
    std::string what = f.back != Back::got ? "УЧПУ не отвечает"_866
                       : f.part < 0        ? "В MP2 часть неясна"_866
                       : !f.listed         ? "В MP2 нет части"_866
                                           : "В MP2 не часть этой УП"_866;
    std::string ctrl = f.back != Back::got ? std::string("?") : num(f.ciklf);
    std::string t = what + "; CIKLF УЧПУ "_866 + ctrl + ", ПК "_866 + num(pc_ciklf) +
                    "; ЗАГРУЗКА - с части 1 "_866;
    report_failure(t.c_str(), 0);
}

// The count of parts from "CIKL"; false, reported, when it cannot be opened.
bool read_count(int *ckf) {
    Result<int> n = read_int16("CIKL");
    if (!n) report_failure("Файл не открыт"_866, 0);
    *ckf = n.value_or(0);
    return n.ok();
}

// One pass of the continuation: part n of ckf placed, after the
// controller's signal once a part has been placed (*nach 1). false when the
// continuation ends.
bool next_part(int n, int ckf, int *nach) {
    text_message("   Ожидание   "_866);
    progress_context("");
    if (*nach == 1) {
        int s = wait_signal();
        if (s != 27) journal_signal();
        if (s != 27) loading_context(n, ckf);
        progress_pause_for(s == 27 ? "перед концом загрузки"_866
                                   : "перед загрузкой части "_866 + std::to_string(n));
        delay(SignalPause());
        if (s == 27) {
            clear_textmes();
            return false;
        }
    }
    if (*nach == 0) loading_context(n, ckf);
    if (!place(n)) return false;
    *nach = 1;
    clear_textmes();
    return true;
}

// A restart written for the continuation: "prodol" placed at once in the
// place of the part it stands in for, then the parts after it at the
// controller's signals. true once the last part is placed.
bool continue_restart(const PendingRestart &r, int ckf) {
    if (!restart_intact(r)) {
        report_failure("Файл prodol изменен или удален: повторите ПОДГОТОВКА ВВ "_866, 0);
        return false;
    }
    if (r.next() > ckf + 1 || r.stand_in() < 1) {
        std::string t = "Части "_866 + std::to_string(r.part) + " нет, всего частей: "_866 +
                        std::to_string(ckf) + " ";
        report_failure(t.c_str(), 0);
        return false;
    }
    text_message("   Ожидание   "_866);
    if (!place(r.stand_in(), true, "prodol")) return false;
    clear_textmes();
    if (!restart_placed(r)) {
        report_failure(("Ошибка записи файла "_866 + std::string(RESTART_FILE) + " ").c_str(), 0);
        return false;
    }
    // The machine was stopped for the restart: its cycle program is started again.
    progress_clear();
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Подайте команду SPG,START/MP3 и кнопку <ПУСК>"_866);
    int nach = 1;
    for (int n = r.next(); n <= ckf; n++)
        if (!next_part(n, ckf, &nach)) return false;
    clear_textmes();
    return true;
}

} // namespace

void Podkach() {
    JournalLoading journal(false);
    // From the first part: a restart written for the loading before is void.
    restart_done();
    const Progress shown("");
    int ckf = 0;
    if (read_count(&ckf) && load(ckf)) journal.done();
}

void Podcon() {
    JournalLoading journal(true);
    const Progress shown("");
    int ckf = 0;
    if (!read_count(&ckf)) return;
    // The number must come from a file that can also be rewritten.
    Result<FILE *> fc = dos_open("CIKLF", "r+");
    if (fc) fclose(*fc);
    Result<int> placed = fc ? read_int16("CIKLF") : fc.error();
    if (!placed) {
        report_failure("Файл C не открыт"_866, 0);
        return;
    }
    int ckft = *placed;
    PendingRestart restart;
    if (pending_restart(&restart) && !restart.placed) {
        // The restart program decides where the loading goes on.
        if (continue_restart(restart, ckf)) journal.done();
        return;
    }
    int placing = record_read();
    if (placing == 1) {
        // A loading cut off before its first part was placed: whatever MP2
        // holds, even this program's last part from the workpiece before,
        // none of this loading ran.
        if (load(ckf)) journal.done();
        return;
    }
    Found f = find_controller_part(ckf, ckft, placing);
    if (f.back == Back::esc || f.back == Back::failed) return; // ended, or reported
    int k = f.part;
    // Placing stopped after the controller's "F" went: the controller's
    // number still names the part before, which ran.
    if (k == 0 && f.partial && f.ciklf == placing - 1) k = placing - 1;
    if (k <= 0 || f.back != Back::got) {
        refuse(f, ckft);
        return;
    }
    if (f.cikl != ckf && !send_cikl(false)) return;
    // Both numbers name the controller's part before anything else is sent;
    // a part the controller is told of only now is waited for.
    bool told = false;
    if (f.ciklf != k) {
        Placed p;
        while ((p = send_ciklf(k, f.file)) == Placed::lost)
            if (!wait_link()) return;
        if (p != Placed::yes || !list_mp0()) return;
        told = true;
    } else if (ckft != k && !dos_replace("CIKLF", number_text(k))) {
        ciklf_unwritten();
        return;
    }
    remove_file(record);
    if (f.ciklf != k || ckft != k) {
        std::string t = "В MP2 часть "_866 + std::to_string(k) + " (CIKLF УЧПУ "_866 +
                        std::to_string(f.ciklf) + ", ПК "_866 + std::to_string(ckft) +
                        "): продолжение по УЧПУ"_866;
        progress_clear();
        clear_window(proc);
        wcursor(proc, 1, 0);
        wprintf(proc, "%s", t.c_str());
    }
    if (k >= ckf) {
        // Placing a part beyond the count would send a file that preparation never wrote.
        report_failure("Все части уже загружены. "_866, 0);
        return;
    }

    int nach = told ? 1 : 0;
    for (int n = k + 1; n <= ckf; n++)
        if (!next_part(n, ckf, &nach)) return;
    clear_textmes();
    show_loading_end(true, ckf - k, ckf);
    journal.done();
}
