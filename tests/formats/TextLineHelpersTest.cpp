#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "FileStream.h"
#include "NumberFormat.h"
#include "FileSizeLimit.h"
#include "TestSupport.h"
#include "TextLineScan.h"
#include "TextLineWriter.h"

TEST(TextLineScan, CommasBecomeBlanks)
{
    char line[] = ",0.5,,-0.25, x,\n";
    CommasToBlanks(line);
    EXPECT_STREQ(line, " 0.5  -0.25  x \n");
    float i = 0.0f;
    float q = 0.0f;
    const kernel::ScanfFormat iq("%f%f");
    EXPECT_TRUE(ScanAllNumbers(iq, line, &i, &q));
    EXPECT_EQ(i, 0.5f);
    EXPECT_EQ(q, -0.25f);
    EXPECT_FALSE(ScanAllNumbers(iq, "0.5 x", &i, &q));
}

// Rows formatted block by block on several threads arrive in row order, after
// the text written before them; a line longer than the room kept for one line
// is written whole.
TEST(TextLineWriter, RowsKeepTheirOrder)
{
    test::TempDir dir;
    kernel::FileStream file;
    ASSERT_TRUE(file.Open((dir / "rows.txt").string().c_str(), "wb"));
    TextLineWriter out(file, "Error writing to output file.");
    out.Text("heading\n");
    const kernel::PrintfFormat row("%lld\n");
    const std::int64_t n = 300001;
    out.Rows(n, [&](LineBlock& block, std::int64_t first, std::int64_t last) {
        for (std::int64_t r = first; r < last; ++r) {
            block.Line(row, static_cast<long long>(r));
        }
    });
    out.Line(kernel::PrintfFormat("%.700f\n"), 1.0);
    out.Finish();

    std::string want = "heading\n";
    for (std::int64_t r = 0; r < n; ++r) {
        want += std::to_string(r);
        want += '\n';
    }
    want += "1." + std::string(700, '0') + "\n";
    EXPECT_EQ(test::ReadAll(dir / "rows.txt"), want);
}

// An error raised while rows are formatted ends the writing and reaches the
// caller; errors of other blocks are dropped without leaking.
TEST(TextLineWriter, FormattingErrorReachesTheCaller)
{
    test::TempDir dir;
    kernel::FileStream file;
    ASSERT_TRUE(file.Open((dir / "rows.txt").string().c_str(), "wb"));
    TextLineWriter out(file, "Error writing to output file.");
    std::atomic<int> thrown{0};
    test::ErrorPtr e = test::CatchError([&] {
        out.Rows(1 << 22, [&](LineBlock& block, std::int64_t first, std::int64_t) {
            if (first >= (1 << 17)) {
                ++thrown;
                throw new CKelvoError("Error allocating memory.");
            }
            block.Text("x\n");
        });
    });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test::Message(*e), "Error allocating memory.");
    EXPECT_GE(thrown.load(), 1);
}

TEST(TextLineWriter, FailedWriteRaisesTheWritersMessage)
{
    test::TempDir dir;
    kernel::FileStream file;
    ASSERT_TRUE(file.Open((dir / "full.txt").c_str(), "w"));
    const test::FileSizeLimit noRoom(0);
    TextLineWriter out(file, "Error writing to SIQ header file.");
    test::ErrorPtr e = test::CatchError([&] {
        out.Text("short\n");
        out.Finish();
    });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test::Message(*e), "Error writing to SIQ header file.");
    EXPECT_EQ(e->GetErrorCode(), ErrorWritingFile);
}
