// The emulator's bytes for each command, checked byte for byte, and each
// exchange run to its end by the PC model with nothing left on the line.
#include "sim_fixture.h"

#include "platform/cp866.h"
#include "sim/storage.h"

using namespace simtest;

using SimExchange = SimFixture;

TEST_F(SimExchange, ListingGoesOneLinePerBlockPacedByDc1) {
    make();
    put("MP0", "A", "X1\n");
    put("MP0", "B", "");
    EXPECT_EQ(hexs(ask("DIR,/MP0,/TY1\r\n")),
              hexs(ACK + DC2 + "%" + entry("A", 3) + "\r\n" + DC4 + FILL));
    EXPECT_EQ(ask(DC3), ""); // the PC shows the line: nothing until its DC1
    EXPECT_EQ(hexs(ask(DC1)), hexs(DC2 + entry("B", 0) + "\r\n" + DC4 + FILL));
    // The closing block, then one byte that is not 'F' for the closing wait.
    EXPECT_EQ(hexs(ask(DC3 + DC1)), hexs(DC2 + "%" + DC4 + "\r"));
    EXPECT_FALSE(sim->busy());
    EXPECT_EQ(sim->deadline(), -1);
}

TEST_F(SimExchange, EmptyDeviceSendsBothPercentBlocksWithoutWaiting) {
    make();
    // No line in the first block, so the PC sends no DC3/DC1: we must not wait.
    EXPECT_EQ(hexs(ask("DIR,/MP1,/TY1\r\n")),
              hexs(ACK + DC2 + "%" + DC4 + FILL + DC2 + "%" + DC4 + "\r"));
    EXPECT_FALSE(sim->busy());
    EXPECT_TRUE(pc->dir("MP1").empty());
    EXPECT_EQ(pc->linger(), "");
}

TEST_F(SimExchange, DeviceFieldPaddedOrEndedByZeroNamesOneDevice) {
    make();
    put("MP", "SHORT", "1\n");
    put("MP0", "ZERO", "");
    struct Case {
        std::string field;
        std::string first;
    } cases[] = {
        {"MP ", entry("SHORT", 2)}, {std::string("MP\0", 3), entry("SHORT", 2)},
        {"mp ", entry("SHORT", 2)}, {std::string("Mp\0", 3), entry("SHORT", 2)},
        {"MP0", entry("ZERO", 0)},  {"mp0", entry("ZERO", 0)},
        {"XX9", "NO DEVICE XX9"},   {std::string("\0  ", 3), "NO DEVICE "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hexs(c.field));
        std::vector<std::string> lines = pc->dir(c.field);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.first);
        EXPECT_EQ(pc->linger(), "");
    }
}

TEST_F(SimExchange, FileToPcInBlocksWithoutClosingByte) {
    make();
    put("MP0", "P1", "N1G1\nN2X10\n");
    EXPECT_EQ(hexs(ask("COP,P1/MP0,/TY1\r\n")), hexs(ACK + DC2 + "%N1G1\r\n" + DC4 + FILL));
    EXPECT_EQ(hexs(ask(DC3 + DC1)), hexs(DC2 + "N2X10\r\n" + DC4 + FILL));
    EXPECT_EQ(hexs(ask(DC3 + DC1)), hexs(DC2 + "%" + DC4)); // INPUT has no closing wait
    EXPECT_FALSE(sim->busy());
}

TEST_F(SimExchange, RefusedFileToPcIsOneLineOfText) {
    make();
    put("MP0", "EMPTY", "");
    struct Case {
        std::string name, dev;
        std::vector<std::string> lines;
    } cases[] = {
        {"NOPE", "MP0", {"FILE NOPE/MP0 NOT FOUND"}},
        {"P1", "MP7", {"NO DEVICE MP7"}},
        {"../x", "MP0", {"FILE ../x/MP0 NOT FOUND"}},
        {"empty", "mp0", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + "/" + c.dev);
        EXPECT_EQ(pc->input(c.name, c.dev), c.lines);
        EXPECT_EQ(pc->linger(), "");
    }
}

TEST_F(SimExchange, FileFromPcLinePerDc1AndPercentWithSilenceCloses) {
    make();
    EXPECT_EQ(hexs(ask("COP,/TY1,NEW/MP0\r\n")), hexs(ACK + "OK\r\n" + DC1));
    EXPECT_EQ(hexs(ask("%")), hexs(DC1)); // a new file: no question
    EXPECT_EQ(ask("G1"), "");
    EXPECT_EQ(hexs(ask("\n")), hexs(DC1));
    EXPECT_EQ(ask("%"), "");
    long at = pc->now;
    sim->tick(at + cfg.close_ms - 1);
    EXPECT_EQ(sim->take(), "");
    EXPECT_EQ(sim->deadline(), at + cfg.close_ms);
    sim->tick(at + cfg.close_ms);
    // One byte the PC drops, 'F' bytes and one other byte for its closing wait.
    EXPECT_EQ(hexs(sim->take()), hexs("\rFF\n"));
    EXPECT_FALSE(sim->busy());
    EXPECT_EQ(read_file(file("MP0", "NEW")), "G1\n");
}

TEST_F(SimExchange, ExistingFileAsksAndOverwritesOnlyOnYes) {
    make();
    put("MP0", "OLD", "OLD\n");
    ask("COP,/TY1,old/MP0\r\n");
    std::string r = ask("%");
    ASSERT_EQ(r.size(), 17u) << hexs(r);
    EXPECT_NE(r[0] & 0x7F, 0x11);
    EXPECT_NE(r[0] & 0x7F, 0x13);
    EXPECT_EQ(r.substr(12), "2  04");
    EXPECT_EQ(ask("Y\r"), "");
    EXPECT_EQ(hexs(ask("\n")), hexs(DC1));

    struct Case {
        uint8_t answer;
        bool replaced;
    } cases[] = {{'Y', true},  {'y', true},  {0x84, true},  {0xA4, true}, // Д and д in cp866
                 {'N', false}, {' ', false}, {0x8D, false}, {0x04, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        write_file(file("MP0", "OLD"), "OLD\n");
        pc->output("NEW1\r\nNEW2\r\n", "OLD", "MP0", static_cast<char>(c.answer));
        EXPECT_EQ(pc->last_code, "2  04");
        EXPECT_EQ(read_file(file("MP0", "OLD")), c.replaced ? "NEW1\nNEW2\n" : "OLD\n");
        EXPECT_EQ(pc->linger(), "");
        EXPECT_FALSE(std::filesystem::exists(file("MP0", "old")));
    }
}

TEST_F(SimExchange, RefusedFileFromPcIsPassedOverAndThrownAway) {
    make();
    struct Case {
        std::string name, dev, code;
    } cases[] = {{"X", "MP9", "3  06"}, {"A*B", "MP0", "3  05"}, {"", "MP0", "3  05"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + "/" + c.dev);
        pc->output("L1\n", c.name, c.dev);
        EXPECT_EQ(pc->last_code, c.code);
        EXPECT_EQ(pc->linger(), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path / "MP0"));
}

TEST_F(SimExchange, DeletionAsksForExistingFileOnly) {
    make();
    struct Case {
        std::string name;
        bool exists;
        uint8_t answer;
        std::string code;
        bool deleted;
    } cases[] = {
        {"F", true, 'Y', "2  02", true},   {"f", true, 'y', "2  02", true},
        {"F", true, 0x84, "2  02", true},  {"F", true, 0xA4, "2  02", true},
        {"F", true, 'N', "2  02", false},  {"F", true, ' ', "2  02", false},
        {"F", false, 'Y', "3  01", false}, {"A/B", false, 'Y', "3  05", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.answer));
        std::filesystem::remove(file("MP2", "F"));
        if (c.exists) put("MP2", "F", "G0\n");
        EXPECT_EQ(pc->delet(c.name, "MP2", static_cast<char>(c.answer)), c.code);
        EXPECT_FALSE(sim->busy()); // nothing more is awaited either way
        EXPECT_EQ(std::filesystem::exists(file("MP2", "F")), c.exists && !c.deleted);
        EXPECT_EQ(pc->linger(), "");
    }
    EXPECT_EQ(pc->delet("F", "MP8"), "3  06");
}

TEST_F(SimExchange, DeletionReplyLayout) {
    make();
    put("MP2", "F", "G0\n");
    std::string r = ask("DEL,F/MP2\r\n");
    ASSERT_GE(r.size(), 14u);
    EXPECT_EQ(r[0], '\x06');
    size_t lf = r.find('\n');
    ASSERT_NE(lf, std::string::npos);
    EXPECT_EQ(r.size(), lf + 1 + 1 + 11) << hexs(r); // the line, one byte, eleven bytes
    EXPECT_EQ(r.substr(r.size() - 5), "2  02");
}

TEST_F(SimExchange, RenameAndCreateReplyWithCodes) {
    make();
    put("MP0", "A", "1\n");
    put("MP0", "B", "2\n");
    struct Case {
        std::string cmd, code;
        std::vector<std::string> files; // on MP0 afterwards
    } cases[] = {
        {"REN,A/MP0,B", "3  03", {"A", "B"}},
        {"REN,Q/MP0,R", "3  01", {"A", "B"}},
        {"REN,A/MP0,", "3  05", {"A", "B"}},
        {"REN,A/MP0,../X", "3  05", {"A", "B"}},
        {"REN,A/MP7,C", "3  06", {"A", "B"}},
        {"REN,a/mp0,C", "0  00", {"B", "C"}},
        {"REN,C/MP0,c", "0  00", {"B", "c"}},
        {"CRE,NEW/MP0,80,100", "0  00", {"B", "NEW", "c"}},
        {"CRE,new/MP0,80,100", "3  03", {"B", "NEW", "c"}},
        {"CRE,E/MP0,,", "0  00", {"B", "E", "NEW", "c"}},
        {"CRE,X/MP0,8O,1", "3  05", {"B", "E", "NEW", "c"}},
        {"CRE,X/MP5,1,1", "3  06", {"B", "E", "NEW", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(pc->command(c.cmd), c.code);
        EXPECT_FALSE(sim->busy());
        EXPECT_EQ(pc->linger(), "");
        std::vector<std::string> names;
        for (auto &e : std::filesystem::directory_iterator(tmp.path / "MP0"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.files);
    }
    EXPECT_EQ(read_file(file("MP0", "NEW")), "");
    EXPECT_EQ(read_file(file("MP0", "B")), "2\n");
}

TEST_F(SimExchange, UnknownOrMalformedCommandGetsNoAnswer) {
    make();
    for (std::string line : {"XYZ,1\r\n", "COP,ABC\r\n", "DIR,MP0\r\n", "HELLO\n", "\r\n"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ask(line), "");
        EXPECT_FALSE(sim->busy());
        EXPECT_EQ(sim->deadline(), -1);
    }
    EXPECT_TRUE(logged("unknown command \"XYZ,1\""));
    put("MP0", "A", "");
    EXPECT_EQ(pc->dir("MP0"), std::vector<std::string>{entry("A", 0)});
}

TEST_F(SimExchange, StrayBytesBeforeACommandAreSkipped) {
    make();
    put("MP0", "A", "");
    // For example the PC's closing '%' of a text we closed early, or line noise.
    EXPECT_EQ(ask("%\x07zz"), "");
    EXPECT_EQ(pc->dir("MP0"), std::vector<std::string>{entry("A", 0)});
    EXPECT_EQ(pc->linger(), "");
}

TEST_F(SimExchange, NoAckTakesCommandsAndNeverAnswers) {
    cfg.no_ack = true;
    make();
    for (std::string cmd : {"DIR,/MP0,/TY1\r\n", "COP,/TY1,A/MP0\r\n", "DEL,A/MP0\r\n"}) {
        EXPECT_EQ(ask(cmd), "");
        EXPECT_FALSE(sim->busy());
    }
    EXPECT_THROW(pc->dir("MP0"), Hang);
    EXPECT_TRUE(logged("not acknowledged"));
}

TEST_F(SimExchange, NoiseOnlyWhereThePcDropsIt) {
    cfg.noise = 9;
    make();
    put("MP0", "A", "N1\n");
    std::string r = ask("DIR,/MP0,/TY1\r\n");
    ASSERT_EQ(r.size(), 9 + 1 + 9 + 1 + 1 + entry("A", 3).size() + 3 + 10) << hexs(r);
    EXPECT_EQ(r[9], '\x06');  // noise, ACK
    EXPECT_EQ(r[19], '\x12'); // noise, the first block
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18}) {
        int b = static_cast<unsigned char>(r[static_cast<size_t>(i)]) & 0x7F;
        for (int bad : {0x06, 0x0A, 0x0D, 0x11, 0x12, 0x13, 0x14, 0x25, 0x46})
            EXPECT_NE(b, bad);
    }
    ask(DC3 + DC1);

    // Every exchange still ends cleanly on the PC's side.
    EXPECT_EQ(pc->dir("MP0"), std::vector<std::string>{entry("A", 3)});
    EXPECT_EQ(pc->input("A", "MP0"), std::vector<std::string>{"N1"});
    pc->output("B1\n", "B", "MP0");
    pc->output("B2\n", "B", "MP0");
    EXPECT_EQ(read_file(file("MP0", "B")), "B2\n");
    EXPECT_EQ(pc->delet("B", "MP0"), "2  02");
    EXPECT_EQ(pc->command("CRE,C/MP0,1,1"), "0  00");
    EXPECT_EQ(pc->command("REN,C/MP0,D"), "0  00");
    EXPECT_EQ(pc->linger(), "");
    EXPECT_FALSE(std::filesystem::exists(file("MP0", "B")));
    EXPECT_TRUE(std::filesystem::exists(file("MP0", "D")));
}

TEST_F(SimExchange, NewCommandRestartsAnAbandonedExchange) {
    make();
    put("MP0", "A", "1\n");
    put("MP0", "B", "2\n");
    put("MP0", "KEEP", "OLD\n");

    // Listing abandoned after its first block: the PC stops reading, sends nothing.
    pc->send_com("DIR,/MP0,/TY1");
    pc->wait_ack();
    pc->recv();
    EXPECT_TRUE(sim->busy());
    std::vector<std::string> full = {entry("A", 2), entry("B", 2), entry("KEEP", 4)};
    EXPECT_EQ(pc->dir("MP0"), full); // the unread bytes meet the next wait for ACK
    EXPECT_EQ(pc->linger(), "");

    // Sending abandoned in the middle of a line.
    pc->send_com("COP,/TY1,KEEP/MP0");
    pc->wait_ack();
    pc->send("%");
    pc->send_spaced("Y\r\n", 30);
    pc->send_spaced("HALF", 30);
    EXPECT_EQ(pc->input("KEEP", "MP0"), std::vector<std::string>{"OLD"});
    EXPECT_EQ(read_file(file("MP0", "KEEP")), "OLD\n");

    // Sending abandoned at the overwrite question.
    pc->send_com("COP,/TY1,KEEP/MP0");
    pc->wait_ack();
    pc->send("%");
    EXPECT_EQ(sim->state, SimState::OutAnswer);
    EXPECT_EQ(pc->dir("MP0"), full);

    // Deletion abandoned at its question: nothing deleted.
    pc->send_com("DEL,A/MP0");
    pc->wait_ack();
    EXPECT_EQ(sim->state, SimState::DelAnswer);
    EXPECT_EQ(pc->dir("MP0"), full);

    // Input abandoned at once.
    pc->send_com("COP,A/MP0,/TY1");
    pc->wait_ack();
    EXPECT_EQ(pc->input("B", "MP0"), std::vector<std::string>{"2"});
    EXPECT_EQ(pc->linger(), "");
    EXPECT_TRUE(logged("exchange given up"));
}

TEST_F(SimExchange, SilentExchangeIsGivenUpInTime) {
    cfg.abandon_ms = 5000;
    make();
    put("MP0", "A", "1\n");
    ask("DIR,/MP0,/TY1\r\n");
    EXPECT_TRUE(sim->busy());
    EXPECT_EQ(sim->deadline(), pc->now + 5000);
    sim->tick(pc->now + 5000);
    EXPECT_FALSE(sim->busy());
    EXPECT_EQ(sim->take(), "");
}

TEST_F(SimExchange, StorageRoundTripKeepsContent) {
    make();
    const std::string disk = "N1 G90 G21\r\nN2 G0 X10.5 Y-3\r\n\r\nN4 M30\r\n";
    pc->output(disk, "RT", "MP0");
    const std::string stored = "N1 G90 G21\nN2 G0 X10.5 Y-3\n\nN4 M30\n";
    EXPECT_EQ(read_file(file("MP0", "RT")), stored);
    EXPECT_EQ(pc->dir("MP0"),
              std::vector<std::string>{entry("RT", static_cast<long>(stored.size()))});
    std::string back;
    for (const std::string &l : pc->input("rt", "mp0"))
        back += l + "\r\n"; // as the PC writes it
    EXPECT_EQ(back, disk);
    EXPECT_EQ(pc->linger(), "");
}

TEST_F(SimExchange, PercentInsideTheTextIsData) {
    make();
    struct Case {
        std::string disk, stored;
        long gap;
    } cases[] = {
        {"%\nN1 (50%)\nABC%\n", "%\nN1 (50%)\nABC%\n", 30},
        {"AB\nC%D\n%\n", "AB\nC%D\n%\n", 300}, // a slowed PC: the silence grows with its pace
        {"A\nLAST", "A\nLAST\n", 30},          // a last line without LF
        {"", "", 30},
        {"X\x1Aignored\n", "X\n", 30},
        {"%\n", "%\n", 0}, // no pause at all between characters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hexs(c.disk));
        pc->output(c.disk, "P", "MP0", 'Y', c.gap, c.gap == 0 ? 0 : 3000);
        EXPECT_EQ(read_file(file("MP0", "P")), c.stored);
        EXPECT_EQ(pc->linger(), "");
    }
}

TEST_F(SimExchange, LinesAreSentWithoutBytesThatBreakTheBlocks) {
    make();
    put("MP0", "G",
        "%\nN1 (50%)\nA\rB\x12"
        "C\x14\n\n" +
            std::string("N2\0X\n", 5) + "%\n");
    // '%' lines are left out, the framing bytes dropped, an empty line kept.
    EXPECT_EQ(pc->input("G", "MP0"), (std::vector<std::string>{"N1 (50)", "ABC", "", "N2X"}));
    EXPECT_EQ(pc->linger(), "");
}

namespace {

// Cyrillic names from the line: ВАЛ then вал sent from the PC is one file,
// named in UTF-8 on disk, listed and read back in code page 866.
TEST_F(SimExchange, CyrillicNamesFromTheLineAreOneFileInUtf8) {
    make();
    pc->output("N1\r\n", "ВАЛ"_866, "MP1");
    pc->output("N2\r\n", "вал"_866, "MP1", 'Y');
    EXPECT_EQ(pc->last_code, "2  04") << "the second is the same file: the controller asks";
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(tmp.path / "MP1"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ВАЛ"});
    EXPECT_EQ(read_file(file("MP1", "ВАЛ")), "N2\n");
    // The listing holds it once, under its code page 866 name (the PC keeps
    // seven bits of each byte it reads, as the line's protocol has it).
    EXPECT_EQ(pc->dir("MP1").size(), 1u);
    std::vector<StoredFile> listed = storage_list((tmp.path / "MP1").string());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "ВАЛ"_866);
    EXPECT_EQ(pc->input("Вал"_866, "MP1"), std::vector<std::string>{"N2"});
    EXPECT_EQ(pc->linger(), "");
    EXPECT_TRUE(logged("stored ")) << "the log tells of the file";
    for (const std::string &l : logs)
        for (unsigned char c : l)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "the log stays plain text: " << l;
}

// A device folder linked out of the storage is no device for the line.
TEST_F(SimExchange, ALinkedDeviceFolderIsNoDevice) {
    ScratchDir outside{"nclnk-outside"};
    make();
    std::filesystem::create_directory_symlink(outside.path, tmp.path / "MP7");
    pc->output("N1\r\n", "X", "MP7");
    EXPECT_TRUE(std::filesystem::is_empty(outside.path));
    EXPECT_EQ(pc->dir("MP7"), std::vector<std::string>{"NO DEVICE MP7"});
    EXPECT_EQ(pc->linger(), "");
}

} // namespace
