// The restart at a block on the screen: the block found for an answer N<n>
// or L<n> shown in proc before the other questions, "prodol" written, and the
// reports of what went wrong, on the status line's width.
#include "process/restart_screen.h"

#include <cstdio>

#include "console/ibmpc.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "screen/report.h"
#include "screen/windows.h"

namespace {

// Room for a report's text before "Нажмите ESC" on the status line.
constexpr std::size_t room = 78 - 11 - 1;

// text cut to n characters, with ".." when it was longer.
std::string clip(const std::string &text, std::size_t n) {
    if (text.size() <= n) return text;
    return n < 3 ? text.substr(0, n) : text.substr(0, n - 2) + "..";
}

std::string blocker_866(const Blocker &b) {
    switch (b.kind) {
    case Blocker::none: break;
    case Blocker::parameters: return "параметры (#)"_866;
    case Blocker::o_word: return "подпрограмма (O)"_866;
    case Blocker::subprogram: return "подпрограмма "_866 + b.code;
    case Blocker::macro: return "вызов макро "_866 + b.code;
    case Blocker::cycle: return "действует цикл "_866 + b.code;
    case Blocker::compensation: return "действует коррекция "_866 + b.code;
    case Blocker::transform: return "действует преобразование "_866 + b.code;
    case Blocker::shift: return "смещение "_866 + b.code;
    case Blocker::position: return "положение "_866 + b.code + " неизвестно"_866;
    }
    return {};
}

// What was asked, as the report names it: "Кадр N120" or "Строка 35".
std::string asked_866(const RestartChoice &c) {
    return (c.kind == RestartChoice::block ? "Кадр N"_866 : "Строка "_866) +
           std::to_string(c.value);
}

std::string failure_866(const RestartChoice &c, const BlockPlace &at) {
    switch (at.fail) {
    case BlockFail::none: break;
    case BlockFail::no_record:
        return "Нет записи о подготовленной программе: повторите ПОДГОТОВКА УП "_866;
    case BlockFail::program: return "Программа "_866 + clip(at.program, 30) + " не открыта "_866;
    case BlockFail::read: return "Ошибка чтения файла "_866 + clip(at.error.object, 30) + " ";
    case BlockFail::parts: return "Файл "_866 + clip(at.error.object, 30) + " не открыт "_866;
    case BlockFail::changed:
        return "Программа изменена после подготовки, строка "_866 + std::to_string(at.line) + " ";
    case BlockFail::no_block: return asked_866(c) + " в программе нет "_866;
    case BlockFail::several: {
        std::string t = "Кадров N"_866 + std::to_string(c.value) + " несколько, строки"_866;
        std::string more = " и др. "_866;
        for (std::size_t i = 0; i < at.lines.size(); i++) {
            std::string l = " " + std::to_string(at.lines[i]);
            if (t.size() + l.size() + more.size() > room) return t + more;
            t += l;
        }
        return t + " ";
    }
    case BlockFail::no_line:
        return "В программе нет кадра со строки "_866 + std::to_string(c.value) + " ";
    case BlockFail::comment: {
        // A comment or a blank line: the next block offered, as much of it as fits.
        std::string t = asked_866(c) + " не кадр"_866;
        if (at.next_line == 0) return t + ", дальше кадров нет "_866;
        t += "; следующий: L"_866 + std::to_string(at.next_line);
        if (t.size() + 4 < room) t += " " + clip(at.next_block, room - t.size() - 2);
        return t + " ";
    }
    case BlockFail::no_part: return "Части нет"_866;
    case BlockFail::unknowable:
        return "Нельзя продолжить с кадра: "_866 + blocker_866(at.blocker) + " ";
    case BlockFail::f1: return "Файл f1 не открыт"_866;
    case BlockFail::prodol: return "Ошибка записи файла prodol "_866;
    case BlockFail::record: return "Ошибка записи файла "_866 + std::string(RESTART_FILE) + " ";
    }
    return {};
}

void report(const std::string &text) {
    clear_window(proc);
    report_failure(text.c_str(), 0);
}

} // namespace

std::string restart_place_866(const BlockPlace &at, std::size_t width) {
    std::string pos = ", из X"_866 + short_number(at.before.pos[0]) + " Y" +
                      short_number(at.before.pos[1]) + " Z" + short_number(at.before.pos[2]);
    std::string t =
        "Часть "_866 + std::to_string(at.part) + ", строка "_866 + std::to_string(at.line);
    std::string n = at.number >= 0 ? ", N" + std::to_string(at.number) : "";
    // The block's number is the first to go where the line is short of room.
    return t.size() + n.size() + pos.size() <= width ? t + n + pos : t + pos;
}

bool restart_at_block(const std::string &typed, BlockPlace *at) {
    RestartChoice c = restart_choice(typed);
    if (c.kind == RestartChoice::bad) {
        report("Ответ "_866 + clip(typed, 12) + ": ни номер части, ни N<кадр>, ни L<строка> "_866);
        return false;
    }
    *at = find_restart_block(c);
    if (at->fail != BlockFail::none) {
        report(failure_866(c, *at));
        return false;
    }
    // The choice shown before the other questions: ESC takes it back.
    clear_window(proc);
    wcursor(proc, 1, 0);
    std::string esc = "ESC-отмена"_866;
    wprintf(proc, "%s ", restart_place_866(*at, 78 - 2 - esc.size()).c_str());
    proc->wcolor[NORMAL] = proc->wcolor[ACCENT];
    wprintf(proc, "%s", esc.c_str());
    proc->wcolor[NORMAL] = proc->_pn;
    int key = get_char();
    clear_window(proc);
    return key != 27;
}

bool restart_block_written(const BlockPlace &at, const std::string &s, const std::string &tochka,
                           const std::string &kordw, const ListingSink &listing) {
    BlockRestart r = write_block_restart(at, s, tochka, kordw, listing);
    if (r.fail == BlockFail::none) return true;
    BlockPlace failed = at;
    failed.fail = r.fail;
    failed.error = r.error;
    report(failure_866({RestartChoice::line, static_cast<long>(at.line)}, failed));
    return false;
}
