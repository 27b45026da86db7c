// The six windows that live for the whole run, and the pull-downs' two.
#include "screen/windows.h"

#include "platform/cp866.h"
#include "platform/state.h"

WINDOW *mosn, *scr, *help, *proc, *scrdir, *scrlist;
WINDOW *rabchpu, *upprog;
int16_t scrd;

namespace {

const StateReset reset_windows([] {
    mosn = scr = help = proc = scrdir = scrlist = nullptr;
    rabchpu = upprog = nullptr;
    scrd = 0;
});

} // namespace

bool start_windows() {
    // scrdir covers columns 35 to 79 of scr over its full height, and scrlist its rows 12 to 19.
    mosn = establish_window(0, 0, 3, 80);
    scr = establish_window(0, 3, 17, 80);
    help = establish_window(0, 23, 3, 80);
    proc = establish_window(0, 20, 3, 80);
    scrdir = establish_window(35, 3, 17, 45);
    scrlist = establish_window(0, 12, 8, 80);
    if (!mosn || !scr || !help || !proc) {
        close_all();
        // close_all has deleted the windows, so no pointer to them may remain.
        mosn = scr = help = proc = scrdir = scrlist = nullptr;
        return false;
    }
    return true;
}

void toggle_scrdir() {
    // scrd is the only record of whether scrdir is shown: code that shows or hides it elsewhere
    // must set scrd too, or the next space does the opposite.
    if (scrd == 1) {
        hide_window(scrdir);
        scrd = 0;
    } else {
        display_window(scrdir);
        scrd = 1;
    }
}

void clear_scrlist() {
    clear_window(scrlist);
    wcursor(scrlist, 0, 0);
}

void main_key_help() {
    wcursor(help, 0, 0);
    // Arrow and Enter glyphs go in as character codes through %c.
    wprintf(help, "    %c%c%c%c - ВЫБОР,   %c%c%c - ПОДТВЕРЖДЕНИЕ,   ESC - ВЫХОД"_866, 24, 25, 26,
            27, 17, 196, 217);
}
