// The six controller operations. Each call owns its exchange state (the abort
// latch and the last byte), sends one command line, waits for ACK and then
// follows the controller's pacing; every wait ends with the awaited byte or
// with ESC. Disk files are named as typed, inside the working directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/files.h"
#include "port/uart.h"
#include "screen/progress.h"
#include "screen/report.h"
#include "screen/windows.h"
#include "settings/settings.h"

namespace ctrl {

namespace {

// A line and a line break, as wprintf "%s\n" would write it but without its
// length limit, so that a long line still ends its row.
void show_line(WINDOW *w, const std::string &line) {
    for (unsigned char c : line)
        wputchar(w, c);
    wputchar(w, '\n');
}

// A name with a '/' would open a file outside the working directory.
bool leaves_workdir(const char *name) {
    return std::strchr(name, '/') != nullptr;
}

// The controller's codes that the emulator gives, in words; other codes are
// shown alone.
const char *code_meaning(const char *code) {
    static const struct {
        const char *code, *words;
    } known[] = {{"3  01", "нет такого файла"_866},
                 {"3  03", "имя уже занято"_866},
                 {"3  05", "неверное имя"_866},
                 {"3  06", "нет такого устройства"_866},
                 {"3  07", "ошибка записи в УЧПУ"_866}};
    for (const auto &k : known)
        if (std::memcmp(code, k.code, 5) == 0) return k.words;
    return nullptr;
}

// A one-line text that the controller sends instead of a file or listing
// when it refuses: its meaning, or null when the line is no refusal.
const char *refusal_text(const std::string &line) {
    auto starts = [&](const char *p) { return line.rfind(p, 0) == 0; };
    auto ends = [&](const std::string &p) {
        return line.size() >= p.size() && line.compare(line.size() - p.size(), p.size(), p) == 0;
    };
    if (starts("NO DEVICE ")) return "нет такого устройства"_866;
    if (starts("FILE ") && ends(" NOT FOUND")) return "нет такого файла"_866;
    if (starts("FILE ") && ends(" CANNOT BE READ")) return "файл не читается"_866;
    return nullptr;
}

// Says a refusal: "   <what> NAME/DEV: <why> " then "Нажмите ESC", with nw
// 1; the words are kept for the journal either way. A text too wide for the
// status line loses its indent first, then the words after the code.
Outcome refused(const std::string &what, const std::string &why, const std::string &more, int nw) {
    std::string words = more.empty() ? why : why + ": " + more;
    set_refusal(words);
    if (nw != 1) return Outcome::refused;
    progress_end();
    constexpr std::size_t room = 78 - 11; // "Нажмите ESC" closes the line
    std::string t = "   " + what + ": " + words + " ";
    if (t.size() > room) t = what + ": " + words + " ";
    if (t.size() > room) t = what + ": " + why + " ";
    report_failure(t.c_str(), 0);
    return Outcome::refused;
}

// Why a disk file could not be opened, in the operator's words.
std::string file_reason(const Error &e) {
    switch (e.err) {
    case 0: return "это не обычный файл"_866;
    case ENOENT: return "нет такого файла"_866;
    case EISDIR: return "это папка"_866;
    case EACCES:
    case EPERM: return "нет прав"_866;
    case ENOSPC: return "нет места на диске"_866;
    default: return e.text866();
    }
}

// "   Файл NAME не открыт: why " for the status line, the reason left out
// where it would not fit (or is not known).
std::string not_opened(const char *name, const Error &e) {
    std::string t = "   Файл "_866 + std::string(name) + " не открыт"_866;
    std::string why = e.what.empty() ? std::string() : ": " + file_reason(e);
    return t.size() + why.size() + 1 > 78 - 11 ? t + " " : t + why + " ";
}

std::string where(const char *name, const char *nameu) {
    return std::string(name) + "/" + nameu;
}

// A reply code other than the one of success.
Outcome refused_code(const char *op, const std::string &at, const char *code, int nw) {
    const char *words = code_meaning(code);
    std::string why = words ? words + std::string(" (код "_866) + code + ")"
                            : std::string("отказ УЧПУ, код "_866) + code;
    return refused(std::string(op) + " " + at, why, "", nw);
}

// Echo of one character sent: the row wraps after 78 characters.
void echo(int c) {
    bool last_col = scrlist->_cr >= 77;
    wputchar(scrlist, c);
    if (last_col && c != '\r' && c != '\n') wputchar(scrlist, '\n');
    progress_sent();
}

// The controller's reply of DELET, REMOV and CREAT: bytes up to an LF, one
// more byte, then eleven of which the last five are the code. false at an abort.
bool ReadReply(Xchg &x, char code[6]) {
    int b;
    do {
        b = RecvCh(x);
        if (b < 0) return false;
    } while (b != 0x0A);
    if (RecvCh(x) < 0) return false;
    for (int i = 0; i < 11; i++) {
        if ((b = RecvCh(x)) < 0) return false;
        if (i >= 6) code[i - 6] = static_cast<char>(b);
    }
    code[5] = 0;
    return true;
}

// The message of an exchange's end, and the outcome it tells. A lost line
// is a failure report of its own (with nw 1); the caller of an automatic
// operation knows what to do about it.
Outcome finish(Xchg &x, bool aborted, int nw, const char *lost_text = nullptr,
               bool show_done = true) {
    if (nw == 1) progress_end(); // the operation's own message stands alone
    if (link_lost(x)) {
        if (nw == 1)
            report_failure(
                lost_text ? lost_text : "   Связь с УЧПУ потеряна, команда не выполнена "_866, 0);
        return Outcome::lost;
    }
    if (x.malformed) {
        if (nw == 1) report_failure("   Ответ УЧПУ искажен: слишком длинная строка "_866, 0);
        return Outcome::malformed;
    }
    if (aborted) {
        ShowAborted(nw);
        return Outcome::aborted;
    }
    if (show_done) ShowDone(nw);
    return Outcome::done;
}

// The common shape of the three short commands; the code goes to
// after_reply, which tells how the operation ended when the exchange did.
template <class F> Outcome short_command(const std::string &com, int nw, F after_reply) {
    Xchg x;
    wcursor(scrlist, 0, 0);
    SendCom(com);
    char code[6] = {};
    bool replied = WaitAck(x) && ReadReply(x, code);
    Outcome o = finish(x, !replied, nw, nullptr, false);
    if (o != Outcome::done) return o;
    o = after_reply(code);
    if (o == Outcome::done) ShowDone(nw);
    return o;
}

// The line of the active port has hung up or is lost: nothing sent reaches
// the controller.
bool line_hung_up(Xchg &x) {
    Line *l = uart_active();
    if (l && l->hung_up()) x.lost = true;
    return link_lost(x);
}

// A key pressed while characters go out, taken as RecvCh takes it; true for ESC.
bool esc_typed(Xchg &x) {
    int k = TakeKey();
    if (k < 0) return false;
    x.s = k;
    return x.s == ESC;
}

// Past this many characters a line is checked for ESC after every character.
constexpr long long_line = 1000;

// The operator's one-character answer to a question of the controller, typed
// right after the question in proc: a space when Enter was pressed at once,
// 0 when the operator left the question with ESC.
char ask_operator(const std::string &question) {
    char y[3] = "  ";
    int x = 1 + static_cast<int>(question.size()); // the field right after the question
    if (!ask_in_proc(question.c_str(), y, 1, x)) return 0;
    return y[0];
}

// The answer goes out unchanged; what it means is the controller's decision.
void send_answer(char y) {
    SendCh(static_cast<uint8_t>(y));
    SendCh(0x0D);
    SendCh(0x0A);
}

} // namespace

namespace {

// The device as the listing command names it: its first three bytes, up to
// a blank or a zero.
std::string dir_device(const char *nameu) {
    std::string d;
    for (int i = 0; i < 3 && nameu[i] && nameu[i] != ' '; i++)
        d += nameu[i];
    return d;
}

// DIR's exchange, the lines kept in lines as well. A listing that is one
// refusal text is refused, said as what; done is shown only with show_done.
Outcome listing(const char *nameu, int nw, std::vector<std::string> *lines, const std::string &what,
                bool show_done) {
    Xchg x;
    std::string com = cmd_dir(nameu);
    clear_window(scrdir);
    wcursor(scrdir, 0, 0);
    if (lines) lines->clear();
    SendCom(com);
    bool whole = WaitAck(x) && RecvText(x, [lines](const std::string &line) {
                     show_line(scrdir, line);
                     lines->push_back(line);
                 });
    WaitEnd(x); // at once after an abort
    Outcome o = finish(x, !whole, nw, nullptr, false);
    if (o != Outcome::done) return o;
    if (lines->size() == 1)
        if (const char *why = refusal_text(lines->front()))
            return refused(what, why, lines->front(), nw);
    if (show_done) ShowDone(nw);
    return o;
}

// The listing holds the file: a line that starts with its name and a blank,
// compared as the name arrives on the line (seven bits, zero bytes left out)
// and in either case of Latin letters.
bool listed(const std::vector<std::string> &lines, const char *name) {
    auto lower = [](std::string t) {
        for (char &c : t)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return t;
    };
    std::string want;
    for (const char *p = name; *p; p++)
        if (*p & 0x7F) want += static_cast<char>(*p & 0x7F);
    want = lower(want);
    for (const std::string &l : lines) {
        std::string t = lower(l);
        if (t.rfind(want, 0) == 0 && (t.size() == want.size() || t[want.size()] == ' '))
            return true;
    }
    return false;
}

} // namespace

Outcome DIR(const char *nameu, int nw, std::vector<std::string> *lines) {
    const Progress step(progress_dir(nameu));
    std::vector<std::string> own;
    if (lines) lines->clear();
    return listing(nameu, nw, lines ? lines : &own, "КАТАЛОГ "_866 + dir_device(nameu), true);
}

namespace {

// INPUT into the disk file disk; shown: the lines in scrlist, else nothing.
// The text goes into a staging file beside disk, renamed over it once the
// whole text came and is no refusal: an older file of that name stays
// untouched by a refusal, an abort or a lost line.
Outcome input(const char *name, const char *nameu, const char *disk, bool shown, int nw,
              int silence_ms, bool *silent = nullptr) {
    const Progress step(progress_input(name, nameu));
    std::string what = "ВЫВОД ИЗ УЧПУ "_866 + where(name, nameu);
    DosReplacement staged;
    Status begun = leaves_workdir(disk) ? Status(Error{}) : dos_replace_begin(staged, disk);
    if (!begun) {
        report_failure(not_opened(disk, begun.error()), 0);
        return Outcome::failed;
    }
    if (shown) {
        // The controller's refusal cannot be told from a file by the text
        // alone: only a name its listing holds is asked for.
        std::vector<std::string> lines;
        Outcome o = listing(nameu, nw, &lines, what, false);
        if (o != Outcome::done) return o;
        if (!listed(lines, name)) return refused(what, "файла нет в каталоге УЧПУ"_866, "", nw);
        delay(1000); // the controller is given a moment between its two commands
        display_window(scrlist);
        clear_window(scrlist);
        wcursor(scrlist, 0, 0);
    }
    Xchg x;
    x.silence_ms = silence_ms;
    SendCom(cmd_input(name, nameu));
    bool failed = false;
    std::string first; // the first line, to tell a refusal text
    long count = 0;
    bool whole = WaitAck(x) && RecvText(x, [&](const std::string &line) {
                     if (shown) show_line(scrlist, line);
                     if (count++ == 0) first = line;
                     if (!failed) failed = !dos_replace_write(staged, line + "\r\n");
                     progress_received(static_cast<long>(line.size()) + 1);
                 });
    if (silent) *silent = x.silent;
    Outcome o = Outcome::failed;
    if (failed) {
        report_failure("   Ошибка записи файла "_866 + std::string(disk) + " ", 0);
    } else {
        o = finish(x, !whole, nw, "   Связь с УЧПУ потеряна, файл принят не полностью "_866, false);
        const char *why = count == 1 ? refusal_text(first) : nullptr;
        if (o == Outcome::done && why) {
            o = refused(what, why, first, nw);
        } else if (o == Outcome::done) {
            if (dos_replace_commit(staged)) {
                ShowDone(nw);
            } else {
                report_failure("   Ошибка записи файла "_866 + std::string(disk) + " ", 0);
                o = Outcome::failed;
            }
        }
    }
    if (shown) hide_window(scrlist);
    return o;
}

} // namespace

Outcome INPUT(const char *name, const char *nameu, int nw) {
    return input(name, nameu, name, true, nw, -1);
}

Outcome INPUT_quiet(const char *name, const char *nameu, const char *disk, int silence_ms,
                    bool *silent) {
    return input(name, nameu, disk, false, 0, silence_ms, silent);
}

Outcome OUTPUT(const char *name, const char *nameu, const char *fname, int nw, std::string *reply) {
    const Progress step(progress_output(name, nameu, fname));
    if (reply) reply->clear();
    Xchg x;
    std::string com = cmd_output(fname, nameu);
    Result<FILE *> opened = leaves_workdir(name) ? Result<FILE *>(Error{}) : dos_open(name, "rb");
    if (!opened) {
        // A FIFO or a device is refused rather than waited on: say why.
        report_failure(not_opened(name, opened.error()), 0);
        return Outcome::failed;
    }
    FILE *f = *opened;
    DosReader in(f);
    progress_send(fileno(f));
    display_window(scrlist);
    clear_window(scrlist);
    wcursor(scrlist, 0, 0);
    SendCom(com);
    bool aborted = !WaitAck(x);
    for (int i = 0; i < 4 && !aborted; i++)
        aborted = RecvCh(x) < 0;

    int n = 0;          // the opening '%' has been sent
    bool konec = false; // the end of the disk file has been reached
    bool kc = false;    // a DC1 is already in hand
    bool cancelled = false;
    char refusal[6] = {}; // the code of a refusal
    while (!aborted && !konec) {
        if (!kc && RecvCh(x) < 0) break;
        if (x.ch == DC1) {
            kc = false;
            if (n == 0) {
                SendCh('%');
                n = 1;
                continue;
            }
            long in_line = 0; // characters of this line sent
            for (;;) {        // one line, each character echoed and paced
                int c = in.get();
                if (c == EOF) {
                    konec = true;
                    break;
                }
                SendCh(static_cast<uint8_t>(c));
                echo(c);
                delay(CharDelay());
                if (c == '\n') break;
                // A line that never ends must not hold the operator: a dead
                // line ends it at once, ESC once it is past ordinary lengths.
                if (line_hung_up(x) || (++in_line > long_line && esc_typed(x))) {
                    aborted = true;
                    break;
                }
            }
        } else if (x.ch != DC3) { // a reply: 6 bytes, then 10 ending in the code
            char code[6] = {};
            for (int i = 0; i < 16 && !aborted; i++) {
                int b = RecvCh(x);
                if (b < 0)
                    aborted = true;
                else if (i >= 11)
                    code[i - 11] = static_cast<char>(b);
            }
            if (aborted) break;
            bool ask = std::memcmp(code, "2  04", 5) == 0;
            if (!ask && reply) reply->assign(code, 5);
            if (ask) {
                char y = 'Y';
                if (nw == 1)
                    y = ask_operator("ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y): "_866);
                else
                    delay(1000);
                // ESC: the controller keeps its file, and nothing more is sent.
                cancelled = y == 0;
                send_answer(cancelled ? 'N' : y);
                if (cancelled) x.s = ESC; // the later waits end at once, as after an abort
            } else {
                // A refusal: the text is closed at once, as after an empty file.
                std::memcpy(refusal, code, sizeof code);
                konec = true;
            }
            if (cancelled) break;
            int b;
            do
                b = RecvCh(x);
            while (b >= 0 && b != DC1);
            if (b < 0) break;
            kc = true;
        }
    }
    aborted = aborted || x.s == ESC || cancelled;
    if (!link_lost(x)) { // else nothing more can come, not even the closing bytes
        WaitSent();      // the 3000 ms of silence count from the last character on the line
        delay(3000);
        if (!aborted) {
            SendCh('%');
            aborted = RecvCh(x) < 0;
        }
        WaitEnd(x);
    }
    Outcome o = Outcome::failed;
    if (cancelled) {
        o = Outcome::cancelled;
        if (nw == 1) say_cancelled("файл в УЧПУ не перезаписан"_866);
    } else if (in.failed()) { // the data ended early: never reported as done
        report_failure("   Ошибка чтения файла "_866 + std::string(name) + " ", 0);
    } else {
        o = finish(x, aborted, nw, nullptr, !refusal[0]);
        if (o == Outcome::done && refusal[0])
            o = refused_code("ЗАГРУЗКА УЧПУ"_866, where(fname, nameu), refusal, nw);
    }
    std::fclose(f);
    hide_window(scrlist);
    return o;
}

Outcome DELET(const char *name, const char *nameu, int nw) {
    const Progress step(progress_delet(name, nameu));
    return short_command(cmd_delet(name, nameu), nw, [&](const char *code) {
        if (std::memcmp(code, "2  02", 5) != 0)
            return refused_code("УДАЛЕНИЕ"_866, where(name, nameu), code, nw);
        char y = 'Y';
        if (nw == 1) {
            y = ask_operator("УДАЛИТЬ ФАЙЛ "_866 + where(name, nameu) + " (Y/N): ");
            if (y == 0) { // the controller's question is answered no
                send_answer('N');
                say_cancelled("файл не удален"_866);
                return Outcome::cancelled;
            }
        }
        delay(1000);
        send_answer(y);
        return Outcome::done;
    });
}

// REN and CRE succeed with the code "0  00".
Outcome success_or_refusal(const char *op, const std::string &at, const char *code, int nw) {
    return std::memcmp(code, "0  00", 5) == 0 ? Outcome::done : refused_code(op, at, code, nw);
}

Outcome REMOV(const char *name, const char *nameu, const char *nname, int nw) {
    const Progress step(progress_remov(name, nameu, nname));
    return short_command(cmd_remov(name, nameu, nname), nw, [&](const char *code) {
        return success_or_refusal("ПЕРЕИМЕНОВАНИЕ"_866, where(name, nameu), code, nw);
    });
}

Outcome CREAT(const char *name, const char *nameu, const char *rstr, const char *rfile, int nw) {
    const Progress step(progress_creat(name, nameu));
    return short_command(cmd_creat(name, nameu, rstr, rfile), nw, [&](const char *code) {
        return success_or_refusal("СОЗДАНИЕ ФАЙЛА"_866, where(name, nameu), code, nw);
    });
}

} // namespace ctrl
