// The cell array and its dirty rows.
#include "platform/video.h"

#include "platform/cp866.h"

namespace {
uint16_t cells[SCREEN_ROWS][SCREEN_COLS];
// Set by video_put when a cell really changes and by video_invalidate for every row; only
// video_clean resets it.
bool dirty[SCREEN_ROWS];
int cur_col, cur_row;
uint16_t cur_shape = 0x0607;

bool inside(int col, int row) {
    return col >= 0 && col < SCREEN_COLS && row >= 0 && row < SCREEN_ROWS;
}
} // namespace

uint16_t video_get(int col, int row) {
    return inside(col, row) ? cells[row][col] : 0;
}

void video_put(int col, int row, uint16_t cell) {
    // Rewriting the same value returns early, so an unchanged row stays clean.
    if (!inside(col, row) || cells[row][col] == cell) return;
    cells[row][col] = cell;
    dirty[row] = true;
}

void video_fill(uint16_t cell) {
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++)
            video_put(c, r, cell);
}

void video_set_cursor(int col, int row) {
    // Stored without a range check, and no row is marked dirty: a cursor move alone doesn't show
    // in the row flags.
    cur_col = col;
    cur_row = row;
}

void video_get_cursor(int *col, int *row) {
    *col = cur_col;
    *row = cur_row;
}

void video_set_cursor_shape(uint16_t shape) {
    cur_shape = shape;
}
uint16_t video_cursor_shape() {
    return cur_shape;
}
bool video_cursor_visible() {
    // Bit 13 hides the cursor: the initial 0x0607 has it clear, so it is visible; 0x2607 would not
    // be.
    return (cur_shape & 0x2000) == 0;
}

bool video_row_dirty(int row) {
    return row >= 0 && row < SCREEN_ROWS && dirty[row];
}

void video_clean() {
    for (bool &d : dirty)
        d = false;
}

void video_invalidate() {
    for (bool &d : dirty)
        d = true;
}

std::string video_row_text(int row) {
    std::string out;
    // Only the low byte, the character, is converted; colours are lost.
    for (int c = 0; c < SCREEN_COLS; c++)
        out += cp866::glyph_utf8(video_get(c, row) & 0xFF);
    return out;
}

std::string video_dump() {
    std::string out;
    for (int r = 0; r < SCREEN_ROWS; r++)
        out += video_row_text(r) + "\n";
    return out;
}

uint8_t video_attr(int col, int row) {
    // The high byte: cell 0x1F41 gives 0x1F. Off the screen it is 0.
    return video_get(col, row) >> 8;
}
uint8_t video_char(int col, int row) {
    return video_get(col, row) & 0xFF;
}
