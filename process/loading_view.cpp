#include "process/loading_view.h"

#include <sys/stat.h>

#include "platform/cp866.h"
#include "platform/files.h"
#include "prepare/prep_parts.h"
#include "screen/progress.h"
#include "screen/windows.h"
#include "settings/settings.h"

namespace {

// The characters of part file F<k> as they go on the line (its size: a
// little more, by its CR bytes, which is what an estimate can afford).
int64_t part_chars(int k) {
    struct stat s;
    std::string path = dos_resolve(part_file(k));
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) ? s.st_size : 0;
}

// The fixed waits of placing one part besides the loading's pauses: the 3 s
// before the closing "%" of F and of CIKLF, the deletion's second.
constexpr int64_t closing_us = (3000 + 3000 + 1000) * 1000LL;
// "CIKLF" on the line: a number and its line end.
constexpr int64_t ciklf_chars = 4;

} // namespace

int64_t loading_left_us(int from, int count) {
    const int64_t per_char_us = CharDelay() * 1000LL + 10000000LL / LineBaud();
    int64_t us = 0;
    for (int k = from < 1 ? 1 : from; k <= count; k++) {
        us += (part_chars(k) + ciklf_chars) * per_char_us;
        us += 5LL * StepPause() * 1000 + closing_us;
        if (k > from) us += SignalPause() * 1000LL;
    }
    return us;
}

void loading_context(int nn, int count) {
    progress_context("Часть "_866 + std::to_string(nn) + " из "_866 + std::to_string(count) +
                         ", ещё ~"_866,
                     loading_left_us(nn, count));
}

std::string parts_text(int n) {
    int d = n % 10, h = n % 100;
    const char *word = d == 1 && h != 11                        ? " часть"_866
                       : d >= 2 && d <= 4 && (h < 12 || h > 14) ? " части"_866
                                                                : " частей"_866;
    return std::to_string(n) + word;
}

void show_loading_end(bool continuation, int placed, int count) {
    std::string t = continuation ? "Продолжение завершено: "_866 + parts_text(placed) +
                                       ", всего "_866 + std::to_string(count)
                                 : "Загрузка завершена: "_866 + parts_text(count);
    progress_clear();
    clear_window(proc);
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", t.c_str());
}
