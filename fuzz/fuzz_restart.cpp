// The restart at a block on arbitrary programs: the program prepared into
// parts in a folder of its own, then a block chosen and its restart program
// written.
//
// Input: byte 0 chooses the part size (8 + byte 0 * 2 characters), byte 1
// the choice (bits 0..1: a part, a block number, a line; the rest and byte 2
// its value); the rest is the program.
//
// A program just prepared is always the one its parts were cut from: the
// search never finds it changed nor a part file missing. A block found lies
// where its part file has it, and "prodol" ends with that part file from the
// block on, byte for byte; when nothing is found, nothing is written.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "platform/files.h"
#include "prepare/modal_state.h"
#include "prepare/prepare.h"
#include "prepare/restart_block.h"

namespace {

std::string file_bytes(const std::string &name) {
    std::string out;
    FILE *f = dos_open(name, "rb").value_or(nullptr);
    if (!f) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzsupport::absolute_args(argc, argv);
    fuzzsupport::enter_workdir("restart");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3 || size > 4096) return 0;
    fuzzsupport::clear_workdir();
    int32_t razch = 8 + data[0] * 2;
    RestartChoice c;
    c.kind = static_cast<RestartChoice::Kind>(1 + data[1] % 3);
    c.value = (data[1] >> 2) | (data[2] << 6);
    std::string program(reinterpret_cast<const char *>(data + 3), size - 3);
    FILE *f = dos_open("prog.nc", "wb").value_or(nullptr);
    FUZZ_CHECK(f);
    FUZZ_CHECK(fwrite(program.data(), 1, program.size(), f) == program.size());
    fclose(f);
    if (prepare_program("prog.nc", "10", razch).fail != PrepFail::none) return 0;
    FUZZ_CHECK(record_prepared("prog.nc").ok());

    BlockPlace at = find_restart_block(c);
    FUZZ_CHECK(at.fail != BlockFail::changed && at.fail != BlockFail::parts);
    FUZZ_CHECK(at.fail != BlockFail::no_record && at.fail != BlockFail::program);
    if (at.fail != BlockFail::none) {
        FUZZ_CHECK(!dos_exists("prodol") && !dos_exists(RESTART_FILE));
        return 0;
    }
    std::string part = file_bytes("F" + std::to_string(at.part));
    FUZZ_CHECK(at.offset < part.size());
    FUZZ_CHECK(part.compare(at.offset, at.block.size() + 2, at.block + "\r\n") == 0);
    FUZZ_CHECK(!at.before.unknowable());
    BlockRestart r = write_block_restart(at, "Y", "XYZ", "10");
    FUZZ_CHECK(r.fail == BlockFail::none);
    std::string prodol = file_bytes("prodol");
    std::string tail = part.substr(at.offset);
    FUZZ_CHECK(prodol.size() >= tail.size());
    FUZZ_CHECK(prodol.compare(prodol.size() - tail.size(), tail.size(), tail) == 0);
    PendingRestart p;
    FUZZ_CHECK(pending_restart(&p) && p.block && p.part == at.part && p.sha256 == r.sha256);
    return 0;
}
