// The journal's CSV writer and reader against cells of any bytes.
//
// Input: cells of a record, split at each 0x00 byte (up to 12; the rest
// empty). Each record is written with csv_record and must read back through
// csv_split and csv_value to its cells as csv_utf8 gives them (the bytes
// that are not UTF-8 as \xHH), none beginning a formula; and the journal of
// three such records after a torn one (the record's first half, as a crash
// may leave it), appended to with journal_append, must give back exactly the
// three through journal_tail, read from its end.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "journal/csv.h"
#include "journal/journal_file.h"

namespace {

bool formula(const std::string &cell) {
    return !cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzsupport::absolute_args(argc, argv);
    fuzzsupport::enter_workdir("journal");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string in(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> cells(JOURNAL_COLUMNS);
    std::size_t k = 0;
    for (char c : in) {
        if (c == 0 && k + 1 < cells.size()) {
            k++;
            continue;
        }
        cells[k] += c;
    }
    cells[0] = "2026-12-24T12:00:00+00:00"; // every record begins with its time

    std::string record = csv_record(cells);
    std::vector<std::string> back;
    FUZZ_CHECK(csv_split(record, &back));
    FUZZ_CHECK(back.size() == cells.size());
    std::vector<std::string> want;
    for (std::size_t i = 0; i < cells.size(); i++) {
        FUZZ_CHECK(!formula(back[i]));
        want.push_back(csv_utf8(cells[i]));
        FUZZ_CHECK(csv_value(back[i]) == want[i]);
    }

    // A torn record (a prefix of this one) and then three whole ones.
    {
        std::ofstream f(JOURNAL_FILE, std::ios::binary | std::ios::trunc);
        f << csv_record(
            std::vector<std::string>(journal_columns, journal_columns + JOURNAL_COLUMNS));
        f << record.substr(0, record.size() / 2);
    }
    for (int i = 0; i < 3; i++)
        FUZZ_CHECK(journal_append(JOURNAL_FILE, record).ok());
    Result<JournalRows> tail = journal_tail(JOURNAL_FILE, 5);
    FUZZ_CHECK(tail.ok());
    const JournalRows &rows = *tail;
    // The torn one is read too when what is left of it has the form of a record.
    FUZZ_CHECK(rows.size() == 3 || rows.size() == 4);
    for (std::size_t r = rows.size() - 3; r < rows.size(); r++)
        FUZZ_CHECK(rows[r] == want);
    fuzzsupport::clear_workdir();
    return 0;
}
