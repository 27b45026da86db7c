// Loading a prepared program into the controller part by part, and continuing
// an interrupted loading. The controller's cycle program runs the part "F" on
// MP2 and sends "%" when it is ready for the next one; the PC then replaces
// "F" and sends "CIKLF" with the number of the part placed. "CIKLF" on the PC
// is the continuation's only memory, so it is always replaced in one step:
// whatever stops the program, it names the last part placed or the one before.
#include <climits>
#include <string>

#include "app/ctrl.h"
#include "app/globals.h"
#include "app/journal.h"
#include "app/line.h"
#include "app/process.h"
#include "app/report.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/uart.h"

namespace {

// A count or a part number as a 16-bit int: values past its range are held at its ends.
int read_int16(const char *file, bool *opened) {
    long v = dos_read_number(file, opened);
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return static_cast<int>(v);
}

bool write_ciklf(int nn) {
    return dos_replace("CIKLF", std::to_string(nn) + "\r\n");
}

// Waits for the controller's "%" (any byte whose low 7 bits are 0x25) or ESC,
// in the link's one wait for a key or a byte. Other bytes and other keys are
// dropped. Returns the last key read, 27 after ESC.
int wait_signal() {
    Xchg x;
    for (;;) {
        if (RecvCh(x) < 0) {
            inportb(nport); // a byte that came with the ESC goes too
            return 27;
        }
        if (x.ch == 0x25) return x.s;
    }
}

// Replaces the part "F" on MP2 by the PC file F<nn> and sends "CIKLF" holding
// nn. false when "CIKLF" could not be written (reported; the caller ends).
bool place_part(int nn) {
    clear_textmes();
    text_message("   Загрузка   "_866);
    std::string name = std::to_string(nn).insert(0, 1, 'F');
    clear_window(scrlist);
    DIR("MP2", 0);
    delay(5000);
    DELET("F", "MP2", 0);
    delay(5000);
    journal_part(nn, OUTPUT(name.c_str(), "MP2", "F", 0));
    delay(5000);
    DIR("MP2", 0);
    delay(5000);
    if (!write_ciklf(nn)) {
        clear_textmes();
        report_failure("Файл C не открыт"_866, 0);
        return false;
    }
    OUTPUT("CIKLF", "MP0", "CIKLF", 0);
    delay(5000);
    DIR("MP0", 0);
    return true;
}

} // namespace

void Podkach() {
    JournalLoading journal(false);
    DIR("MP0", 0);
    delay(5000);
    OUTPUT("CIKL", "MP0", "CIKL", 0);
    delay(5000);
    DIR("MP0", 0);
    delay(5000);
    journal_part(1, OUTPUT("F1", "MP2", "F", 0));
    delay(5000);
    DIR("MP2", 0);

    bool opened = false;
    int ckf = read_int16("CIKL", &opened);
    if (!opened) {
        report_failure("Файл не открыт"_866, 0);
        return;
    }
    if (!write_ciklf(1)) {
        report_failure("Файл C не открыт"_866, 0);
        return;
    }
    delay(5000);
    OUTPUT("CIKLF", "MP0", "CIKLF", 0);
    delay(5000);
    DIR("MP0", 0);

    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Подайте команду SPG,START/MP3 и кнопку <ПУСК>"_866);

    // A program of one part is complete once F1 is in place: no signal is
    // awaited for a part that does not exist.
    for (int n = 2; n <= ckf; n++) {
        text_message("  Ожидание  "_866);
        if (wait_signal() == 27) {
            clear_textmes();
            return;
        }
        journal_signal();
        delay(30000);
        if (!place_part(n)) return;
        clear_textmes();
    }
    clear_textmes();
    journal.done();
}

void Podcon() {
    JournalLoading journal(true);
    bool opened = false;
    int ckf = read_int16("CIKL", &opened);
    if (!opened) {
        report_failure("Файл не открыт"_866, 0);
        return;
    }
    // The number must come from a file that can also be rewritten.
    FILE *f = dos_open("CIKLF", "r+");
    if (!f) {
        report_failure("Файл C не открыт"_866, 0);
        return;
    }
    fclose(f);
    int ckft = read_int16("CIKLF", &opened);
    if (!opened) {
        report_failure("Файл C не открыт"_866, 0);
        return;
    }
    if (ckft >= ckf) {
        // Placing a part beyond the count would send a file that preparation never wrote.
        report_failure("Все части уже загружены. "_866, 0);
        return;
    }

    int nach = 0;
    for (int n = ckft + 1; n <= ckf; n++) {
        text_message("   Ожидание   "_866);
        if (nach == 1) {
            int s = wait_signal();
            if (s != 27) journal_signal();
            delay(30000);
            if (s == 27) {
                clear_textmes();
                return;
            }
        }
        if (!place_part(n)) return;
        nach = 1;
        clear_textmes();
    }
    clear_textmes();
    journal.done();
}
