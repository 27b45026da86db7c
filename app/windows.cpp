// The six windows that live for the whole run.
#include "app/globals.h"
#include "app/report.h"
#include "app/shell.h"

bool start_windows() {
    mosn = establish_window(0, 0, 3, 80);
    scr = establish_window(0, 3, 17, 80);
    help = establish_window(0, 23, 3, 80);
    proc = establish_window(0, 20, 3, 80);
    scrdir = establish_window(35, 3, 17, 45);
    scrlist = establish_window(0, 12, 8, 80);
    if (!mosn || !scr || !help || !proc) {
        close_all();
        mosn = scr = help = proc = scrdir = scrlist = nullptr;
        return false;
    }
    getstr_refused = field_refused; // every field of the program says why a character is refused
    return true;
}
