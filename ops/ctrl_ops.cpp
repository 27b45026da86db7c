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
Outcome finish(Xchg &x, bool aborted, int nw, const char *lost_text = nullptr) {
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
    ShowDone(nw);
    return Outcome::done;
}

// The common shape of the three short commands; the code goes to after_reply.
template <class F> Outcome short_command(const std::string &com, int nw, F after_reply) {
    Xchg x;
    wcursor(scrlist, 0, 0);
    SendCom(com);
    char code[6] = {};
    bool replied = WaitAck(x) && ReadReply(x, code);
    if (replied) after_reply(code);
    return finish(x, !replied, nw);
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
// right after the question in proc: a space when Enter was pressed at once.
char ask_operator(const char *question, int x) {
    char y[3] = "  ";
    ask_in_proc(question, y, 1, x);
    return y[0];
}

// The answer goes out unchanged; what it means is the controller's decision.
void send_answer(char y) {
    SendCh(static_cast<uint8_t>(y));
    SendCh(0x0D);
    SendCh(0x0A);
}

} // namespace

Outcome DIR(const char *nameu, int nw, std::vector<std::string> *lines) {
    const Progress step(progress_dir(nameu));
    Xchg x;
    std::string com = cmd_dir(nameu);
    clear_window(scrdir);
    wcursor(scrdir, 0, 0);
    if (lines) lines->clear();
    SendCom(com);
    bool whole = WaitAck(x) && RecvText(x, [lines](const std::string &line) {
                     show_line(scrdir, line);
                     if (lines) lines->push_back(line);
                 });
    WaitEnd(x); // at once after an abort
    return finish(x, !whole, nw);
}

namespace {

// INPUT into the disk file disk; shown: the lines in scrlist, else nothing.
Outcome input(const char *name, const char *nameu, const char *disk, bool shown, int nw,
              int silence_ms, bool *silent = nullptr) {
    const Progress step(progress_input(name, nameu));
    Xchg x;
    x.silence_ms = silence_ms;
    std::string com = cmd_input(name, nameu);
    FILE *f = leaves_workdir(disk) ? nullptr : dos_open(disk, "wb");
    if (!f) {
        report_failure("   Файл не открыт"_866, 0);
        return Outcome::failed;
    }
    if (shown) {
        display_window(scrlist);
        clear_window(scrlist);
        wcursor(scrlist, 0, 0);
    }
    SendCom(com);
    // Written unbuffered: a failed write is seen at its line, and the file is
    // cut back to the complete lines before it, which stay.
    int fd = fileno(f);
    off_t good = 0;
    bool failed = false;
    bool whole = WaitAck(x) && RecvText(x, [&](const std::string &line) {
                     if (shown) show_line(scrlist, line);
                     if (failed) return; // later lines would leave a gap in the file
                     std::string rec = line + "\r\n";
                     if (dos_write_all(fd, rec.data(), rec.size())) {
                         good += static_cast<off_t>(rec.size());
                     } else {
                         failed = true;
                         int r =
                             ftruncate(fd, good); // best effort: the file is reported either way
                         (void)r;
                     }
                     progress_received(static_cast<long>(line.size()) + 1);
                 });
    if (silent) *silent = x.silent;
    if (std::fclose(f) != 0) failed = true;
    Outcome o = Outcome::failed;
    if (failed)
        report_failure("   Ошибка записи файла"_866, 0);
    else
        o = finish(x, !whole, nw, "   Связь с УЧПУ потеряна, файл принят не полностью "_866);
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
    Error e;
    FILE *f = leaves_workdir(name) ? nullptr : dos_open(name, "rb", &e);
    if (!f) {
        // A FIFO or a device is refused rather than waited on (no errno): say why.
        bool refused = !e.what.empty() && e.err == 0;
        report_failure(refused ? "   Файл 3 не открыт: это не обычный файл "_866
                               : "   Файл 3 не открыт"_866,
                       0);
        return Outcome::failed;
    }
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
                    y = ask_operator("ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y): "_866, 38);
                else
                    delay(1000);
                send_answer(y);
            }
            int b;
            do
                b = RecvCh(x);
            while (b >= 0 && b != DC1);
            if (b < 0) break;
            kc = true;
        }
    }
    aborted = aborted || x.s == ESC;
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
    if (in.failed()) // the data ended early: never reported as done
        report_failure("   Ошибка чтения файла"_866, 0);
    else
        o = finish(x, aborted, nw);
    std::fclose(f);
    hide_window(scrlist);
    return o;
}

Outcome DELET(const char *name, const char *nameu, int nw) {
    const Progress step(progress_delet(name, nameu));
    return short_command(cmd_delet(name, nameu), nw, [nw](const char *code) {
        if (std::memcmp(code, "2  02", 5) != 0) return;
        char y = nw == 1 ? ask_operator("УДАЛИТЬ ФАЙЛ (Y/N): "_866, 21) : 'Y';
        delay(1000);
        send_answer(y);
    });
}

Outcome REMOV(const char *name, const char *nameu, const char *nname, int nw) {
    const Progress step(progress_remov(name, nameu, nname));
    return short_command(cmd_remov(name, nameu, nname), nw, [](const char *) {});
}

Outcome CREAT(const char *name, const char *nameu, const char *rstr, const char *rfile, int nw) {
    const Progress step(progress_creat(name, nameu));
    return short_command(cmd_creat(name, nameu, rstr, rfile), nw, [](const char *) {});
}

} // namespace ctrl
