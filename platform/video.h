// The PC's text video memory: 80 x 25 cells of 16 bits (character code in the
// low byte, attribute in the high byte), the hardware cursor and the bell.
// The window library writes cells here and nowhere else; the presenter reads
// them. An unchanged cell is not marked dirty, so the presenter visits only
// the rows that changed.
#pragma once

#include <cstdint>
#include <string>

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;

// Cell at screen column col, row row; outside the screen: 0 / ignored.
uint16_t video_get(int col, int row);
void video_put(int col, int row, uint16_t cell);
// Every cell becomes cell; the hardware cursor is not moved.
void video_fill(uint16_t cell);

// Hardware cursor: position and shape (0xFFFF, bit 5 of the start line, hides it).
void video_set_cursor(int col, int row);
void video_get_cursor(int *col, int *row);
void video_set_cursor_shape(uint16_t shape);
uint16_t video_cursor_shape();
bool video_cursor_visible();

// Dirty tracking for the presenter.
bool video_row_dirty(int row);
void video_clean();
void video_invalidate(); // every row dirty: after a resize or a resume

// Headless views for tests and diagnostics: a row as UTF-8 text (code 0 and
// control codes as the PC shows them), the whole screen as 25 lines, and the
// attribute of one cell.
std::string video_row_text(int row);
std::string video_dump();
uint8_t video_attr(int col, int row);
uint8_t video_char(int col, int row);
