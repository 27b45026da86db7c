// The watch over the line: its losses as the exchanges see them, and the
// loss or return told in the status window as it happens.
#include "link/line.h"

#include "platform/state.h"
#include "port/uart.h"
#include "screen/progress.h"
#include "screen/windows.h"

unsigned link_losses() {
    return uart_loss_count();
}

bool link_lost(Xchg &x) {
    if (!x.lost && (uart_lost() || uart_loss_count() != x.losses)) x.lost = true;
    return x.lost;
}

namespace {

void (*told)(int p, bool up);
const StateReset reset_told([] { told = nullptr; });

// The loss or return of the line, written over row 0 of proc whatever it
// held, with proc's cursor and colour left as they were (a field or a report
// may be waiting there).
void link_event(int p, PortEvent ev) {
    if (told) told(p, ev == PortEvent::back);
    WINDOW *w = proc;
    if (!w || !verify_wnd(&w)) return; // the windows are gone: the program ends
    progress_end();
    int16_t col = proc->_cr, row = proc->_wsp, normal = proc->wcolor[NORMAL];
    proc->wcolor[NORMAL] = proc->_pn;
    clear_window(proc);
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", uart_link_message(p, ev).c_str());
    proc->wcolor[NORMAL] = normal;
    wcursor(proc, col, row);
}

} // namespace

void link_watch_start(void (*on_event)(int p, bool up)) {
    told = on_event;
    uart_on_event(link_event);
}
