// The spill: records written once and read back in order, in memory or in
// an unnamed temporary file, and a temporary file that cannot be made.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/spill.h"
#include "support/scratch.h"

namespace {

TEST(Spill, ReadsBackWhatWasWrittenInOrderAsOftenAsAsked) {
    ScratchCwd cwd("nclnk-spill");
    ScopedEnv tmp("TMPDIR", cwd.dir.string());
    // Records of every length up to past a reading piece, so that they
    // straddle the pieces and the limits.
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; i++)
        texts.push_back(
            std::string(static_cast<std::size_t>(i * 37 % 300), static_cast<char>('a' + i % 26)));
    texts.push_back(std::string(70000, 'z'));
    for (std::size_t limit :
         {std::size_t{1} << 30, std::size_t{1} << 20, std::size_t{100}, std::size_t{1}}) {
        SCOPED_TRACE(limit);
        Spill s(limit);
        for (std::size_t i = 0; i < texts.size(); i++) {
            uint64_t n = i;
            ASSERT_TRUE(s.put(&n, sizeof n));
            ASSERT_TRUE(s.put_text(texts[i]));
        }
        // The 300 KB written stay in memory only below the limit.
        EXPECT_EQ(s.spilt(), limit < (1u << 20));
        for (int round = 0; round < 2; round++) {
            ASSERT_TRUE(s.rewind());
            for (std::size_t i = 0; i < texts.size(); i++) {
                uint64_t n = 0;
                std::string t;
                ASSERT_TRUE(s.get(&n, sizeof n));
                ASSERT_TRUE(s.get_text(t));
                ASSERT_EQ(n, i);
                ASSERT_EQ(t, texts[i]);
            }
            uint64_t n;
            EXPECT_FALSE(s.get(&n, sizeof n)); // the end
            EXPECT_FALSE(s.failed());
        }
        // The temporary file has no name another process could open.
        EXPECT_EQ(dir_entries(), std::vector<std::string>{});
    }
}

TEST(Spill, ATemporaryFileThatCannotBeMadeIsTold) {
    ScratchCwd cwd("nclnk-spill");
    ScopedEnv tmp("TMPDIR", (cwd.dir / "gone").string());
    Spill s(16);
    char bytes[8] = {};
    EXPECT_TRUE(s.put(bytes, sizeof bytes)); // still in memory
    EXPECT_FALSE(s.put(bytes, sizeof bytes));
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(s.error().err, ENOENT);
    EXPECT_EQ(s.error().what, "open");
    EXPECT_FALSE(s.put(bytes, sizeof bytes));
    EXPECT_FALSE(s.rewind());
}

} // namespace
