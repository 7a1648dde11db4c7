#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "FileStream.h"
#include "NumberFormat.h"
#include "FileSizeLimit.h"
#include "TestSupport.h"
#include "TextLineScan.h"
#include "TextLineSource.h"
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

namespace {

struct SourceLines {
    std::vector<std::string> lines;
    bool failed = false;
    bool tooLong = false;
    std::int64_t lastLine = 0;
};

// Every line a source with the given starting buffer and limit delivers from the file.
SourceLines ReadSource(const std::string& bytes, int bufferSize, std::size_t maxLineChars = TextLineSource::kMaxLineChars)
{
    test::TempDir dir;
    test::WriteAll(dir / "t.txt", bytes);
    TextLineSource source(bufferSize, false, maxLineChars);
    EXPECT_TRUE(source.Open((dir / "t.txt").string().c_str()));
    SourceLines got;
    while (const char* line = source.Next()) {
        got.lines.emplace_back(line);
        got.lastLine = source.LineNumber();
    }
    got.failed = source.Failed();
    got.tooLong = source.LineTooLong();
    if (got.tooLong) {
        got.lastLine = source.LineNumber();
    }
    return got;
}

} // namespace

// LF, CR LF and a lone CR each end a line; a byte-order mark is skipped at
// the start of the file only; lines longer than the starting buffer arrive
// whole, numbers across its end included.
TEST(TextLineSource, LineEndsByteOrderMarkAndLongLines)
{
    using Lines = std::vector<std::string>;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string longLine = std::string(300, ' ') + "1.25 -2.5";
    const struct {
        const char* what;
        std::string bytes;
        Lines want;
    } cases[] = {
        {"LF", "a\nb\n", {"a\n", "b\n"}},
        {"CR LF", "a\r\nb", {"a\n", "b"}},
        {"lone CR", "a\rb\rc", {"a\n", "b\n", "c"}},
        {"lone CR before CR LF and at the end", "a\r\r\nb\r", {"a\n", "\n", "b\n"}},
        {"byte-order mark", bom + "1 2\r3 4\r", {"1 2\n", "3 4\n"}},
        {"byte-order mark only at the start", "x\n" + bom + "y\n", {"x\n", bom + "y\n"}},
        {"long lines whole", longLine + "\r" + longLine + "\r\n" + longLine, {longLine + "\n", longLine + "\n", longLine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int bufferSize : {2, 16, 1024}) {
            SCOPED_TRACE(bufferSize);
            const SourceLines got = ReadSource(c.bytes, bufferSize);
            EXPECT_EQ(got.lines, c.want);
            EXPECT_EQ(got.lastLine, static_cast<std::int64_t>(c.want.size()));
            EXPECT_FALSE(got.failed);
        }
    }
}

// A line beyond the limit is not delivered in pieces: the source stops at it
// and reports a failed read and the line's number.
TEST(TextLineSource, LineBeyondTheLimitStopsTheRead)
{
    const std::string fits(99, '7');
    const SourceLines within = ReadSource("1\n" + fits + "\n2", 8, 100);
    EXPECT_EQ(within.lines, (std::vector<std::string>{"1\n", fits + "\n", "2"}));
    EXPECT_FALSE(within.failed);

    const SourceLines beyond = ReadSource("1\r" + fits + "7\r2\r", 8, 100);
    EXPECT_EQ(beyond.lines, std::vector<std::string>{"1\n"});
    EXPECT_TRUE(beyond.failed);
    EXPECT_TRUE(beyond.tooLong);
    EXPECT_EQ(beyond.lastLine, 2);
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
