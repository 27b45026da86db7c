// One-line message boxes at the bottom right of the screen. The open box of
// each kind is remembered, so the closing call needs no argument.
#include <cstring>

#include "platform/cp866.h"
#include "platform/env.h"
#include "window/twindowl.h"

namespace {

// Opens a box into var. A failed creation leaves var null and touches no
// window: a null var passed on would otherwise stand for the top window.
void open_box(WINDOW *&var, const char *text, int bg, int fg, const char *title) {
    if (!text) text = "";
    int len = static_cast<int>(std::strlen(text));
    int width = len + 2 < 10 ? 10 : len + 2;
    var = establish_window(50, 22, 3, width);
    if (!var) return;
    set_colors(var, ALL, bg, fg, 8);
    set_title(var, title);
    display_window(var);
    for (const char *p = text; *p; p++)
        wputchar(var, static_cast<unsigned char>(*p));
    env().bell();
}

void close_box(WINDOW *&var) {
    if (var) delete_window(var);
    var = nullptr;
}

} // namespace

void error_message(const char *text) {
    open_box(ewnd, text, 4, 6, " ERROR! ");
}

void text_message(const char *text) {
    open_box(textwnd, text, 6, 7, " СООБЩЕНИЕ "_866);
}

void clear_message() {
    close_box(ewnd);
}

void clear_textmes() {
    close_box(textwnd);
}
