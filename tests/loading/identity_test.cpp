// Which part a text read back from the controller is: the blocks compared,
// whatever the exchange dropped or added around them.
#include <gtest/gtest.h>

#include "prepare/part_identity.h"
#include "support/scratch.h"

namespace {

class Identity : public ::testing::Test {
  protected:
    ScratchCwd cwd{"nclnk-identity"};
};

TEST_F(Identity, TheSameBlocksWhateverTheLineEndsAndFraming) {
    write_file("F1", "%\r\nN1G1X10\r\nN2G1Y5 \r\n\x1Athe rest is no text");
    struct Case {
        const char *got;
        bool same;
    };
    const Case cases[] = {
        {"N1G1X10\nN2G1Y5\n", true},           // LF alone, no "%", blanks cut
        {"N1G1X10\r\n\r\n  N2G1Y5\n", true},   // an empty line, blanks before
        {"N1G1X1\xB0\nN2G1Y5\n", true},        // bit 7 of a byte set on the line
        {"%N1G1X10\x12\nN2G1Y5\x14%\n", true}, // framing bytes inside lines
        {"N1G1X10\nN2G1Y6\n", false},          // one digit
        {"N1G1X10\n", false},                  // a block missing
        {"N1G1X10\nN2G1Y5\nN3M30\n", false},   // one more
        {"N2G1Y5\nN1G1X10\n", false},          // the order
        {"N1G1X10N2G1Y5\n", false},            // two blocks as one
        {"", false},
    };
    for (const Case &c : cases) {
        write_file("got", c.got);
        EXPECT_EQ(part_content_matches("got", "F1"), c.same) << c.got;
    }
    EXPECT_FALSE(part_content_matches("got", "F9")) << "a part that cannot be read";
}

TEST_F(Identity, TheBeginningOfAPartCutShort) {
    write_file("F3", "N1G1X10\r\nN2G1Y5\r\nN3M30\r\n");
    using V = std::vector<std::string>;
    EXPECT_TRUE(part_content_begins(V{}, "F3"));
    EXPECT_TRUE(part_content_begins(V{"N1G1X10", "N2G"}, "F3"));
    EXPECT_TRUE(part_content_begins(V{"N1G1X10", "N2G1Y5", "N3M30"}, "F3"));
    EXPECT_FALSE(part_content_begins(V{"N1G1X1", "N2G1Y5"}, "F3")) << "only the last is cut";
    EXPECT_FALSE(part_content_begins(V{"N2G1Y5"}, "F3"));
    EXPECT_FALSE(part_content_begins(V{"N1G1X10", "N2G1Y5", "N3M30", "N4"}, "F3"));
}

TEST_F(Identity, PartsOfEqualContentAreToldApartByTheNumbers) {
    write_file("F1", "N1\r\n");
    write_file("F2", "N5\r\n");
    write_file("F3", "N5\r\n");
    write_file("F4", "N7\r\n");
    using V = std::vector<std::string>;
    EXPECT_EQ(part_identify(V{"N1"}, 4, 0, 0), 1);
    EXPECT_EQ(part_identify(V{"N7"}, 3, 0, 0), 0) << "beyond the count";
    EXPECT_EQ(part_identify(V{"N5"}, 4, 3, 2), 3) << "the controller's number first";
    EXPECT_EQ(part_identify(V{"N5"}, 4, 9, 2), 2) << "then the PC's";
    EXPECT_EQ(part_identify(V{"N5"}, 4, 9, 1), -1) << "neither decides";
    EXPECT_EQ(part_identify(V{"N9"}, 4, 0, 0), 0);
    // The expected content of a part can come from another file.
    write_file("prodol", "N9\r\n");
    auto with_restart = [](int k) { return k == 2 ? std::string("prodol") : part_file(k); };
    EXPECT_EQ(part_identify(V{"N9"}, 4, 0, 0, with_restart), 2);
}

} // namespace
