// Moving a window (a copy at the new place takes over the caller's record) and
// showing or hiding it with an empty frame that grows out of its centre or
// shrinks back to it. Frames are ordinary short-lived windows.
#include <cmath>

#include "platform/env.h"
#include "window/twindowl.h"

namespace {

// A frame in the animated window's dress, shown on top of the stack.
WINDOW *open_frame(const WINDOW *wnd, int col, int row, int hei, int wid) {
    WINDOW *f = establish_window(col, row, hei, wid);
    if (!f) return nullptr;
    f->_pn = wnd->_pn;
    f->_wv = wnd->_wv;
    f->_hd = wnd->_hd;
    f->_tl = wnd->_tl;
    f->btype = wnd->btype;
    for (int a = 0; a < 4; a++)
        f->wcolor[a] = wnd->wcolor[a];
    redraw(f);
    display_window(f);
    return f;
}

struct Steps {
    int kx, ky, sk;
};

// Edge movement per step from the aspect ratio, scaled by skx and sky.
Steps steps(const WINDOW *wnd, int skx, int sky) {
    Steps st{};
    st.sk = wnd->_ww < 10 && wnd->_wh < 10 ? 1000 : 0;
    float k = static_cast<float>(wnd->_ww) / static_cast<float>(wnd->_wh);
    if (k >= 0.8f) {
        st.kx = static_cast<int>(std::lround(k)) * skx;
        if (st.kx > 20) st.kx = 20;
        st.ky = sky;
    } else {
        k = static_cast<float>(wnd->_wh) / static_cast<float>(wnd->_ww);
        st.ky = static_cast<int>(std::lround(k)) * sky;
        if (st.ky == 0) st.ky = sky;
        if (st.ky > 6) st.ky = 6;
        st.kx = skx;
    }
    return st;
}

// The pause between frames: only the first step of a small window waits,
// briefly enough to be seen.
void frame_pause(int &sk) {
    if (sk <= 0) return;
    delay(10);
    sk = 0;
}

// Null or a pointer that is not a window of the list.
bool not_a_window(WINDOW *wnd) {
    return !wnd || !verify_wnd(&wnd);
}

} // namespace

void repos_wnd(WINDOW *wnd, int x, int y, int z) {
    if (!verify_wnd(&wnd)) return;
    WINDOW *t = establish_window(wnd->_wx + x, wnd->_wy + y, wnd->_wh, wnd->_ww);
    if (!t) return;
    t->_tl = wnd->_tl;
    t->btype = wnd->btype;
    for (int a = 0; a < 4; a++)
        t->wcolor[a] = wnd->wcolor[a];
    t->_wsp = wnd->_wsp;
    t->_cr = wnd->_cr;
    if (z != 1) {
        remove_list(t);
        if (z == 0)
            insert_list(t, wnd);
        else
            beg_list(t);
    }
    for (int r = 0; r < wnd->_wh; r++)
        for (int c = 0; c < wnd->_ww; c++) {
            int v = dget(wnd, c, r);
            displ(t, c, r, v & 0xFF, v >> 8);
        }
    t->_wv = 1;
    vswap(t);
    hide_window(wnd);
    delete[] wnd->_ws;
    remove_list(wnd);
    *wnd = *t; // the caller's pointer now names the moved window
    insert_list(wnd, t);
    remove_list(t);
    delete t;
}

void display1_window(WINDOW *wnd) {
    if (not_a_window(wnd)) return;
    if (wnd->_ww < 3 || wnd->_wh < 2 || wnd->_ww > 60 || wnd->_wh > 20) {
        display_window(wnd);
        return;
    }
    if (wnd->_wv) return;
    int skx = 1, sky = 1;
    if (wnd->_ww > 30) skx = sky = 2;
    if (wnd->_wh > 15) skx = sky = 2;
    Steps st = steps(wnd, skx, sky);
    int colbuf = wnd->_wx + wnd->_ww / 2 - 1, rowbuf = wnd->_wy + wnd->_wh / 2 - 1;
    int widbuf = 3, heibuf = 3;
    WINDOW *wnd1 = open_frame(wnd, colbuf, rowbuf, heibuf, widbuf);
    if (!wnd1) {
        display_window(wnd);
        return;
    }
    while (wnd->_wx < colbuf || wnd->_wy < rowbuf) {
        if (wnd->_wx < colbuf - st.kx) {
            colbuf -= st.kx;
            widbuf += 2 * st.kx;
        } else {
            colbuf = wnd->_wx;
            widbuf = wnd->_ww;
        }
        if (wnd->_wy < rowbuf - st.ky) {
            rowbuf -= st.ky;
            heibuf += 2 * st.ky;
        } else {
            rowbuf = wnd->_wy;
            heibuf = wnd->_wh;
        }
        WINDOW *wnd2 = open_frame(wnd, colbuf, rowbuf, heibuf, widbuf);
        delete_window(wnd1);
        if (!wnd2) {
            display_window(wnd);
            return;
        }
        wnd1 = wnd2;
        frame_pause(st.sk);
    }
    delete_window(wnd1);
    display_window(wnd);
}

void hide1_window(WINDOW *wnd) {
    if (not_a_window(wnd)) return;
    if (wnd->_ww < 3 || wnd->_wh < 3 || wnd->_ww > 60 || wnd->_wh > 20) {
        hide_window(wnd);
        return;
    }
    if (!wnd->_wv) return;
    int skx = 1, sky = 1;
    if (wnd->_ww > 30) skx = sky = 2;
    if (wnd->_ww > 50) {
        skx = 4;
        sky = 3;
    }
    if (wnd->_wh > 15) skx = sky = 2;
    Steps st = steps(wnd, skx, sky);
    hide_window(wnd);
    int colbuf = wnd->_wx, rowbuf = wnd->_wy, widbuf = wnd->_ww, heibuf = wnd->_wh;
    WINDOW *wnd1 = open_frame(wnd, colbuf, rowbuf, heibuf, widbuf);
    if (!wnd1) return;
    int vx = wnd->_wx + wnd->_ww / 2 - 1, vy = wnd->_wy + wnd->_wh / 2 - 1;
    while (colbuf < vx || rowbuf < vy) {
        if (colbuf + st.kx < vx) {
            colbuf += st.kx;
            widbuf -= 2 * st.kx;
        } else {
            colbuf = vx;
            widbuf = 3;
        }
        if (rowbuf + st.ky < vy) {
            rowbuf += st.ky;
            heibuf -= 2 * st.ky;
        } else {
            rowbuf = vy;
            heibuf = 3;
        }
        WINDOW *wnd2 = open_frame(wnd, colbuf, rowbuf, heibuf, widbuf);
        delete_window(wnd1);
        if (!wnd2) return;
        wnd1 = wnd2;
        frame_pause(st.sk);
    }
    delete_window(wnd1);
}

void delete1_window(WINDOW *wnd) {
    if (not_a_window(wnd)) return;
    hide1_window(wnd);
    delete_window(wnd);
}
