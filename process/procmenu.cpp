// The processing menu: the pull-down under "ОБРАБОТКА УП". Its window is made
// at the first opening and afterwards only shown and hidden; the highlighted
// item survives between openings.
#include "console/ibmpc.h"
#include "platform/cp866.h"
#include "platform/state.h"
#include "process/process.h"
#include "screen/pulldown.h"
#include "screen/windows.h"

int16_t na;
const StateReset reset_na([] { na = 0; });

namespace {

const char *const menu1[4] = {"ПОДГОТОВКА УП"_866, "ПОДГОТОВКА ВВ"_866, "ЗАГРУЗКА     "_866,
                              "ПРОДОЛЖЕНИЕ  "_866};

void run_item(int k) {
    hide_window(upprog); // the operations use the screen below it
    switch (k) {
    case 0: Podup(); break;
    case 1: Prodol(); break;
    case 2: Podkach(); break;
    case 3: Podcon(); break;
    }
}

} // namespace

PulldownEnd Upprog() {
    static const Pulldown menu = {
        .wnd = &upprog,
        .x = 17,
        .y = 3,
        .h = 6,
        .w = 17,
        .dress = {.border = 2, .colours = {{0, 1, 8}, {0, 2, 0}, {7, 0, 0}, {1, 7, 0}}},
        .items = menu1,
        .count = 4,
        .item = &na,
        .esc_stays_lit = true,
        .other = &rabchpu,
        .run = run_item,
    };
    return pulldown(menu);
}
