// Command lines as the PC sends them, and the storage helpers the commands use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "pc.h"
#include "platform/cp866.h"
#include "sim/sim.h"
#include "sim/storage.h"
#include "support/failure.h"

TEST(SimParse, CommandLines) {
    using K = SimCommand::Kind;
    struct Case {
        std::string line;
        K kind;
        std::string name, dev, arg1, arg2;
    } cases[] = {
        {"DIR,/MP0,/TY1", K::Dir, "", "MP0", "", ""},
        {"DIR,/MP ,/TY1", K::Dir, "", "MP", "", ""},
        {std::string("DIR,/MP\0,/TY1", 13), K::Dir, "", "MP", "", ""},
        {std::string("DIR,/\0  ,/TY1", 13), K::Dir, "", "", "", ""},
        {"dir,/mp0,/ty1", K::Dir, "", "mp0", "", ""},
        {"COP,F/MP2,/TY1", K::Input, "F", "MP2", "", ""},
        {"COP,/TY1,F/MP2", K::Output, "F", "MP2", "", ""},
        {"COP,/TY1,/MP0", K::Output, "", "MP0", "", ""},
        {"COP,/,/TY1", K::Input, "", "", "", ""},
        {"DEL,F/MP2", K::Del, "F", "MP2", "", ""},
        {"DEL,F", K::Del, "F", "", "", ""},
        {"REN,A/MP0,B", K::Ren, "A", "MP0", "B", ""},
        {"REN,A/MP0,", K::Ren, "A", "MP0", "", ""},
        {"CRE,A/MP0,80,100", K::Cre, "A", "MP0", "80", "100"},
        {"CRE,A/MP0,,100", K::Cre, "A", "MP0", "", "100"},
        {"CRE,A/MP0,80,", K::Cre, "A", "MP0", "80", ""},
        {"%\x07"
         "DIR,/MP0,/TY1",
         K::Dir, "", "MP0", "", ""},                                // stray bytes before it
        {"HALFCOP,KEEP/MP0,/TY1", K::Input, "KEEP", "MP0", "", ""}, // after a cut-off line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hexs(c.line));
        SimCommand cmd;
        ASSERT_TRUE(sim_parse(c.line, &cmd));
        EXPECT_EQ(cmd.kind, c.kind);
        EXPECT_EQ(cmd.name, c.name);
        EXPECT_EQ(cmd.dev, c.dev);
        EXPECT_EQ(cmd.arg1, c.arg1);
        EXPECT_EQ(cmd.arg2, c.arg2);
    }
    for (std::string bad : {"", "DIR", "DIR,MP0", "XYZ,1", "COP,ABC", "Y", "N1 G01 X10"}) {
        SimCommand cmd;
        EXPECT_FALSE(sim_parse(bad, &cmd)) << bad;
    }
}

TEST(SimStorage, NamesAndLookup) {
    ScratchDir tmp{"nclnk-sim"};
    ASSERT_TRUE(succeeded(storage_init(tmp.str())));
    for (const char *d : {"MP0", "MP1", "MP2", "MP3"})
        EXPECT_TRUE(std::filesystem::is_directory(tmp.path / d));
    std::filesystem::create_directory(tmp.path / "mp7");
    EXPECT_EQ(storage_device(tmp.str(), "MP7"), (tmp.path / "mp7").string());
    EXPECT_EQ(storage_device(tmp.str(), ".."), "");
    EXPECT_EQ(storage_device(tmp.str(), "MP9"), "");
    EXPECT_EQ(storage_dev_name(std::string("MP\0X", 4)), "MP");
    EXPECT_EQ(storage_dev_name("MP 0"), "MP");

    for (std::string ok : {"F", "F1", "CIKLF", "a.b", "X_1-2", "ДЕТ1"_866, "ёлка"_866})
        EXPECT_TRUE(storage_name_ok(ok)) << ok;
    for (const std::string &bad :
         std::vector<std::string>{"", ".", "..", ".hidden", "a/b", "a b", "A*",
                                  std::string(33, 'A'), std::string("\xB0", 1), "Д"})
        EXPECT_FALSE(storage_name_ok(bad)) << bad;

    std::string dev = storage_device(tmp.str(), "MP0");
    write_file(tmp.path / "MP0" / "Cikl", "  12abc\n");
    EXPECT_EQ(storage_find(dev, "CIKL"), (tmp.path / "MP0" / "Cikl").string());
    EXPECT_EQ(storage_number(storage_find(dev, "cikl")), 12);
    write_file(tmp.path / "MP0" / "W", "word 5\n");
    EXPECT_EQ(storage_number(storage_find(dev, "W")), 0);
    EXPECT_EQ(storage_number((tmp.path / "none").string()), -1);

    // Lines: a CR before LF dropped, a last line without LF kept.
    write_file(tmp.path / "MP0" / "T", "A\r\nB\n\nC");
    std::vector<std::string> lines;
    ASSERT_TRUE(storage_read(storage_find(dev, "T"), &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "B", "", "C"}));
    ASSERT_TRUE(succeeded(storage_write(storage_find(dev, "T"), {"X", "Y"})));
    EXPECT_EQ(read_file(tmp.path / "MP0" / "T"), "X\nY\n");

    std::vector<StoredFile> files = storage_list(dev);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "Cikl");
    EXPECT_EQ(files[2].name, "W");
    EXPECT_EQ(files[1].size, 4);
}

namespace {

namespace fs = std::filesystem;

// Names from the line are code page 866: on disk they are UTF-8, a name in
// another case is the same file, and the listing gives them back in 866.
TEST(SimStorage, CyrillicNamesAreUtf8OnDiskAndIgnoreCase) {
    ScratchDir tmp{"nclnk-sim"};
    ASSERT_TRUE(succeeded(storage_init(tmp.str())));
    std::string dev = storage_device(tmp.str(), "MP1");
    ASSERT_FALSE(dev.empty());
    std::string path = storage_new_path(dev, "ВАЛ"_866);
    EXPECT_EQ(path, (tmp.path / "MP1" / "ВАЛ").string());
    ASSERT_TRUE(succeeded(storage_write(path, {"N1"})));
    EXPECT_EQ(storage_find(dev, "вал"_866), path);
    EXPECT_EQ(storage_find(dev, "Вал"_866), path);
    EXPECT_EQ(storage_find(dev, "ВАЛ1"_866), "");
    write_file(tmp.path / "MP1" / "ёж", "x\n");
    EXPECT_EQ(storage_find(dev, "ЁЖ"_866), (tmp.path / "MP1" / "ёж").string());
    std::vector<StoredFile> list = storage_list(dev);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "ВАЛ"_866);
    EXPECT_EQ(list[1].name, "ёж"_866);
    EXPECT_EQ(list[0].size, 3);
}

// A link planted in the storage never leads the line's commands outside it;
// a link that stays inside is an ordinary entry.
TEST(SimStorage, NoLinkIsFollowedOutOfTheStorage) {
    ScratchDir tmp{"nclnk-sim"}, outside{"nclnk-outside"};
    fs::path root = tmp.path / "cnc";
    ASSERT_TRUE(succeeded(storage_init(root.string())));
    write_file(outside.path / "secret", "S\n");
    fs::create_directory(outside.path / "dev");

    // A device folder linked elsewhere is no device.
    fs::create_directory_symlink(outside.path / "dev", root / "MP5");
    EXPECT_EQ(storage_device(root.string(), "MP5"), "");
    // A file linked elsewhere is no file: not found, not listed, and a write
    // under its name replaces the link, not what it leads to.
    std::string mp0 = storage_device(root.string(), "MP0");
    fs::create_symlink(outside.path / "secret", root / "MP0" / "LEAK");
    EXPECT_EQ(storage_find(mp0, "LEAK"), "");
    EXPECT_TRUE(storage_list(mp0).empty());
    ASSERT_TRUE(succeeded(storage_write(storage_new_path(mp0, "LEAK"), {"NEW"})));
    EXPECT_FALSE(fs::is_symlink(root / "MP0" / "LEAK"));
    EXPECT_EQ(read_file(outside.path / "secret"), "S\n");
    // The temporary name of a write, planted as a link, is not written through.
    fs::create_symlink(outside.path / "secret", root / "MP0" / ".P.tmp");
    ASSERT_TRUE(succeeded(storage_write(storage_new_path(mp0, "P"), {"P1"})));
    EXPECT_EQ(read_file(outside.path / "secret"), "S\n");
    EXPECT_EQ(read_file(root / "MP0" / "P"), "P1\n");
    // Appending goes through no link either.
    fs::create_symlink(outside.path / "secret", root / "executed.nc");
    EXPECT_FALSE(storage_append((root / "executed.nc").string(), {"X"}));
    EXPECT_EQ(read_file(outside.path / "secret"), "S\n");
    // A link within the storage stays usable.
    write_file(root / "MP1" / "B", "B1\n");
    fs::create_symlink("../MP1/B", root / "MP0" / "A");
    EXPECT_EQ(storage_find(mp0, "A"), (root / "MP0" / "A").string());
}

} // namespace
