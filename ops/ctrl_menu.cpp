// The controller work menu: a pull-down of six items under "РАБОТА С ЧПУ".
// Names are asked for in proc; the entry buffers live for one opening, so a
// name typed once is offered again in the next field of its kind. Operations
// that change the controller's storage are followed by a directory refresh.
#include <cstring>
#include <string>

#include "console/ibmpc.h"
#include "journal/journal.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "screen/pulldown.h"
#include "screen/report.h"
#include "screen/windows.h"

using namespace ctrl;

namespace {

const char *const menu2[6] = {"КАТАЛОГ       "_866, "ВЫВОД ИЗ УЧПУ  "_866, "ЗАГРУЗКА УЧПУ  "_866,
                              "УДАЛЕНИЕ      "_866, "ПЕРЕИМЕНОВАНИЕ"_866,  "СОЗДАНИЕ ФАЙЛА"_866};

// Entry buffers; no terminator until a field has been entered (wgetstr
// writes one after the field).
char name[9], nameu[5], nname[9], fname[9], rstr[5], rfile[5];
int16_t ra; // the highlighted item, 0 at each opening

// Prompt in proc and a field right after it. With cut, the entry ends at its
// first space, so that names carry no padding into the commands. false when
// the operator left it with ESC: the operation is cancelled, nothing is sent.
bool enter(const char *prompt, char *buf, int len, int x, bool cut = true) {
    if (!ask_in_proc(prompt, buf, len, x)) return false;
    if (cut) cut_at_space(buf, len);
    return true;
}

bool enter_device() {
    return enter("Имя устройства: "_866, nameu, 4, 17);
}
bool enter_file() {
    return enter("Имя файла: "_866, name, 8, 12);
}

// The listing after an operation that changed the device's storage; it goes
// into scrdir whether or not that window is on screen.
// Not after a lost line: the listing would only wait for the line.
void refresh(Outcome o) {
    if (o == Outcome::lost) return;
    delay(3000);
    DIR(nameu, 0);
}

// The fields of item k, asked in turn; false when one was left with ESC.
bool ask_fields(int item) {
    switch (item) {
    case 0: return enter("Имя устройства: "_866, nameu, 4, 17, false);
    case 1:
    case 3: return enter_file() && enter_device();
    case 2:
        if (!enter_file()) return false;
        std::memcpy(fname, name, sizeof fname); // the same name on both sides
        return enter_device();
    case 4: return enter_file() && enter("Имя нового файла: "_866, nname, 8, 19) && enter_device();
    case 5:
        return enter_file() && enter_device() && enter("Размер строки: "_866, rstr, 4, 15) &&
               enter("Количество строк: "_866, rfile, 4, 18);
    }
    return false;
}

void run_item(int item) {
    if (item != 0) clear_window(scrlist);
    if (!ask_fields(item)) {
        say_cancelled(nothing_sent);
        return;
    }
    switch (item) {
    case 0:
        clear_window(proc);
        clear_window(scrlist);
        hide_window(rabchpu);
        if (scrd == 0) {
            display_window(scrdir);
            scrd = 1;
        }
        journaled(JournalOp::list, nullptr, nameu, nullptr, [] { return DIR(nameu, 1); });
        break;
    case 1:
        hide_window(rabchpu);
        // The listing that receiving asks for first is seen.
        if (scrd == 0) {
            display_window(scrdir);
            scrd = 1;
        }
        journaled(JournalOp::receive, name, nameu, nullptr, [] { return INPUT(name, nameu, 1); });
        break;
    case 2:
        hide_window(rabchpu);
        refresh(journaled(JournalOp::send, fname, nameu, name,
                          [] { return OUTPUT(name, nameu, fname, 1); }));
        break;
    case 3:
        hide_window(rabchpu);
        refresh(journaled(JournalOp::remove, name, nameu, nullptr,
                          [] { return DELET(name, nameu, 1); }));
        break;
    case 4:
        hide_window(rabchpu);
        refresh(journaled(JournalOp::rename, name, nameu, nname,
                          [] { return REMOV(name, nameu, nname, 1); }));
        break;
    case 5:
        hide_window(rabchpu);
        refresh(journaled(JournalOp::create, name, nameu, (std::string(rstr) + " " + rfile).c_str(),
                          [] { return CREAT(name, nameu, rstr, rfile, 1); }));
        break;
    }
}

} // namespace

PulldownEnd Rabchpu() {
    for (char *b : {name, nname, fname})
        std::memset(b, ' ', 9);
    for (char *b : {nameu, rstr, rfile})
        std::memset(b, ' ', 5);
    ra = 0;
    static const Pulldown menu = {
        .wnd = &rabchpu,
        .x = 1,
        .y = 3,
        .h = 8,
        .w = 20,
        .dress = {.border = 2, .colours = {{0, 1, 8}, {0, 2, 0}, {7, 0, 0}, {1, 7, 0}}},
        .items = menu2,
        .count = 6,
        .item = &ra,
        .esc_stays_lit = false,
        .other = &upprog,
        .run = run_item,
    };
    return pulldown(menu);
}
