#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "IQFileInfo.h"
#include "KelvoGenericTxtIQInputFile.h"
#include "TestSupport.h"

using test::ErrorPtr;
using test::ExpectError;

namespace {

const std::string kReadParams = "CKelvoGenericTxtIQInputFile::ReadFileParams\n";
const std::string kGetInfo = "CKelvoGenericTxtIQInputFile::GetFileInfo\n";
const std::string kReadData = "CKelvoGenericTxtIQInputFile::ReadData\n";

std::filesystem::path Fixture(const char* name) { return std::filesystem::path(KELVO_TEST_DATA_DIR) / "text" / name; }

void Open(CKelvoGenericTxtIQInputFile& reader, const std::filesystem::path& p, TxtDataFormat format)
{
    reader.SetFileName(test::Wide(p).c_str());
    reader.dataFormat = format;
}

std::vector<Complex> Points(const CKelvoGenericTxtIQInputFile& reader)
{
    return std::vector<Complex>(reader.GetData(), reader.GetData() + reader.GetNumPoints());
}

void ExpectPoints(const std::vector<Complex>& got, const std::vector<Complex>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].I, want[k].I) << "point " << k;
        EXPECT_EQ(got[k].Q, want[k].Q) << "point " << k;
    }
}

IQFileInfo Sentinel()
{
    IQFileInfo info;
    info.isComplex = false;
    info.numSamples = -7;
    info.dataScale = 3.0f;
    info.sampleRate = 11.0;
    info.centerFrequency = 12.0;
    info.bandwidth = 13.0;
    info.dateTimes[0].year = 1999;
    info.dateTimes[1].seconds = 14.0;
    return info;
}

void ExpectSameInfo(const IQFileInfo& a, const IQFileInfo& b)
{
    EXPECT_EQ(a.isComplex, b.isComplex);
    EXPECT_EQ(a.numSamples, b.numSamples);
    EXPECT_EQ(a.dataScale, b.dataScale);
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(a.centerFrequency, b.centerFrequency);
    EXPECT_EQ(a.bandwidth, b.bandwidth);
    EXPECT_EQ(a.dateTimes[0], b.dateTimes[0]);
    EXPECT_EQ(a.dateTimes[1], b.dateTimes[1]);
}

} // namespace

// Every data format on one small file each: which lines count, what each
// line gives, the sample rate and the first time.
TEST(GenericTxtInput, ReadsEveryDataFormat)
{
    struct Case {
        const char* what;
        TxtDataFormat format;
        std::string text;
        std::vector<Complex> points;
        double rate;
        double firstTime;
        bool isComplex;
    };
    const float s = 32767.0f;
    const Case cases[] = {
        {"1: one value per line", TxtFormatValue, "Values\n0.5\n\n-0.25 trailing text\n", {{0.5f, 0}, {-0.25f, 0}}, 0.0,
         0.0, false},
        {"2: time and value", TxtFormatTimeValue, "Time (sec)\tValue\n0.5\t1\n0.502,-2\n0.504 3\n",
         {{1, 0}, {-2, 0}, {3, 0}}, 2.0 / (0.504 - 0.5), 0.5, false},
        {"3: I and Q, commas as blanks", TxtFormatIQ, "0.5\t-0.25\n0.125,1\n7\n", {{0.5f, -0.25f}, {0.125f, 1}}, 0.0,
         0.0, true},
        {"4: I block then Q block, odd value dropped", TxtFormatIThenQ, "16384\n10922\n-16384\n0\n99\n",
         {{16384 / s, -16384 / s}, {10922 / s, 0}}, 0.0, 0.0, true},
        {"5: time, I, Q, comma and blank lines", TxtFormatTimeIQ,
         "Time (sec)\tI\tQ\n0.0,0.5,-0.25\n0.0 0.5\n1e-6\t0.125\t1\n3e-6 -1 2\n",
         {{0.5f, -0.25f}, {0.125f, 1}, {-1, 2}}, 2.0 / 3e-6, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::WriteAll(dir / "in.txt", c.text);
        CKelvoGenericTxtIQInputFile reader;
        Open(reader, dir / "in.txt", c.format);
        IQFileInfo info;
        reader.GetFileInfo(&info);
        EXPECT_EQ(info.numSamples, static_cast<std::int64_t>(c.points.size()));
        EXPECT_DOUBLE_EQ(info.sampleRate, c.rate);
        EXPECT_DOUBLE_EQ(info.bandwidth, c.rate);
        EXPECT_EQ(info.centerFrequency, 0.0);
        EXPECT_EQ(info.dataScale, 1.0f);
        EXPECT_EQ(info.isComplex, c.isComplex);
        EXPECT_EQ(info.dateTimes[0].seconds, c.firstTime);
        EXPECT_EQ(info.dateTimes[1].seconds, c.firstTime);
        EXPECT_EQ(info.dateTimes[0].year, 0);

        reader.ReadData();
        ExpectPoints(Points(reader), c.points);
        EXPECT_DOUBLE_EQ(reader.sampleRate, c.rate);
        EXPECT_EQ(reader.startTime, 0.0);
        EXPECT_EQ(reader.timeOrigin.seconds, c.firstTime);
    }
}

// Headings, blank lines, comments, CR LF and LF line ends, a comma-separated
// row, a row with too few numbers and a 2,000-character line that is read
// whole: one row, whose rest (the text of another row at character 1,024
// included) is ignored; the file ends in lines that are no rows, so the last
// time is that of the last row.
TEST(GenericTxtInput, ReadsMixedFileWithLongLineWhole)
{
    CKelvoGenericTxtIQInputFile reader;
    Open(reader, Fixture("mixed_lines.txt"), TxtFormatTimeIQ);
    reader.ReadData();
    ExpectPoints(Points(reader), {{0.5f, -0.25f}, {0.125f, 1.0f}, {-0.75f, 0.0625f}, {0.0f, 0.03125f}});
    EXPECT_DOUBLE_EQ(reader.sampleRate, 3.0 / 4e-6);
    EXPECT_EQ(reader.startTime, 0.0);
}

TEST(GenericTxtInput, FileErrors)
{
    struct Case {
        const char* what;
        TxtDataFormat format;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"headings and blank lines only", TxtFormatTimeIQ, "Time (sec)\tI\tQ\r\n\r\n\nnothing here\n",
         "No valid data found in input file."},
        {"empty file", TxtFormatValue, "", "No valid data found in input file."},
        {"format 4 with a single value", TxtFormatIThenQ, "heading\n5\n", "No valid data found in input file."},
        {"one row: first and last time equal", TxtFormatTimeIQ, "0.5 1 2\n", "Invalid time values in input file."},
        {"times that decrease", TxtFormatTimeIQ, "2 1 1\n1 1 1\n", "Invalid time values in input file."},
        {"format 2, equal times", TxtFormatTimeValue, "1 1\n1 2\n", "Invalid time values in input file."},
        // The rate would be infinite, or zero: no usable rate.
        {"times too close for a finite rate", TxtFormatTimeIQ, "0 1 1\n1e-320 1 1\n",
         "Invalid time values in input file."},
        {"times too far apart for a non-zero rate", TxtFormatTimeIQ, "-1e308 1 1\n1e308 1 1\n",
         "Invalid time values in input file."},
        {"not-a-number times", TxtFormatTimeIQ, "nan 1 1\n1 1 1\n", "Invalid time values in input file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::WriteAll(dir / "in.txt", c.text);
        CKelvoGenericTxtIQInputFile reader;
        Open(reader, dir / "in.txt", c.format);
        ExpectError([&] { reader.ReadFileParams(); }, c.message, kReadParams);
        // Through GetFileInfo and ReadData the first pass's name comes first.
        IQFileInfo info = Sentinel();
        ExpectError([&] { reader.GetFileInfo(&info); }, c.message, kReadParams + kGetInfo);
        ExpectSameInfo(info, Sentinel());
        ExpectError([&] { reader.ReadData(); }, c.message, kReadParams + kReadData);
    }
}

TEST(GenericTxtInput, CallingErrors)
{
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", "1 2\n3 4\n");
    CKelvoGenericTxtIQInputFile reader;
    ExpectError([&] { reader.SetFileName(nullptr); }, "Null pointer to file name.",
                "CKelvoGenericTxtIQInputFile::SetFileName\n");
    reader.dataFormat = TxtFormatIQ;
    ExpectError([&] { reader.ReadFileParams(); },
                "Programming error: File name must be set before calling ReadFileParams().", kReadParams);
    reader.SetFileName(L"");
    IQFileInfo info;
    ExpectError([&] { reader.GetFileInfo(&info); },
                "Programming error: File name must be set before calling ReadFileParams().", kReadParams + kGetInfo);
    ExpectError([&] { reader.GetFileInfo(nullptr); }, "Null pointer to file info.", kGetInfo);

    reader.SetFileName(test::Wide(dir / "in.txt").c_str());
    for (auto format : {TxtFormatNone, TxtFormatTimeIQComma, static_cast<TxtDataFormat>(-1)}) {
        reader.dataFormat = format;
        ExpectError([&] { reader.ReadData(); }, "Programming error: Data format be set before calling ReadFileParams().",
                    kReadParams + kReadData);
    }
    reader.SetFileName(test::Wide(dir / "missing.txt").c_str());
    reader.dataFormat = TxtFormatIQ;
    ExpectError([&] { reader.GetFileInfo(&info); }, "Error opening input file.", kReadParams + kGetInfo);
    // A file that opens but cannot be positioned at its end.
    reader.SetFileName(L"/proc/self/mem");
    ExpectError([&] { reader.GetFileInfo(&info); }, "Error determining total file size.", kReadParams + kGetInfo);
}

// The parameters of the first pass stay until the next SetFileName: the file
// is not read again for them, even when the format changes.
TEST(GenericTxtInput, FirstPassRunsOncePerFileName)
{
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", "0 1 2\n0.5 3 4\n1 5 6\n");
    CKelvoGenericTxtIQInputFile reader;
    Open(reader, dir / "in.txt", TxtFormatTimeIQ);
    IQFileInfo info;
    reader.GetFileInfo(&info);
    EXPECT_EQ(info.numSamples, 3);

    test::WriteAll(dir / "in.txt", "0 1 2\n0.5 3 4\n1 5 6\n1.5 7 8\n");
    reader.GetFileInfo(&info);
    EXPECT_EQ(info.numSamples, 3);
    EXPECT_DOUBLE_EQ(info.sampleRate, 2.0);
    reader.ReadData();
    ExpectPoints(Points(reader), {{1, 2}, {3, 4}, {5, 6}});

    reader.SetFileName(test::Wide(dir / "in.txt").c_str());
    reader.GetFileInfo(&info);
    EXPECT_EQ(info.numSamples, 4);

    // A failed first pass keeps the parameters of the last good one.
    test::WriteAll(dir / "in.txt", "heading only\n");
    ExpectError([&] { reader.ReadFileParams(); }, "No valid data found in input file.", kReadParams);
    reader.GetFileInfo(&info);
    EXPECT_EQ(info.numSamples, 4);
}

// A file that lost rows between the two passes ends the data pass early.
TEST(GenericTxtInput, DataPassReachingEndOfFileEarly)
{
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", "1 2\n3 4\n5 6\n");
    CKelvoGenericTxtIQInputFile reader;
    Open(reader, dir / "in.txt", TxtFormatIQ);
    reader.ReadFileParams();
    test::WriteAll(dir / "in.txt", "1 2\nheading\n3 4\n");
    ExpectError([&] { reader.ReadData(); }, "Error reading data from file.", kReadData);
    std::filesystem::remove(dir / "in.txt");
    ExpectError([&] { reader.ReadData(); }, "Error opening input file.", kReadData);
}

// The format may not be taken away between the passes: the rows could not be
// read and the points would be left undefined.
TEST(GenericTxtInput, DataPassNeedsAFormat)
{
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", "1 2\n3 4\n");
    CKelvoGenericTxtIQInputFile reader;
    Open(reader, dir / "in.txt", TxtFormatIQ);
    reader.ReadFileParams();
    reader.dataFormat = TxtFormatTimeIQComma;
    ExpectError([&] { reader.ReadData(); }, "Programming error: Data format be set before calling ReadFileParams().",
                kReadData);
}

// Rate 1 and first time 0 on ten rows with a heading and blank lines among
// them; the window counts rows only.
TEST(GenericTxtInput, ReadWindowPadsWithZeros)
{
    test::TempDir dir;
    std::string text = "Time (sec)\tI\tQ\n";
    for (int k = 0; k < 10; ++k) {
        for (int value : {k, k + 1, -(k + 1)}) {
            text += std::to_string(value);
            text += value < 0 ? '\n' : '\t';
        }
        if (k % 3 == 0) {
            text += "\n";
        }
    }
    test::WriteAll(dir / "in.txt", text);
    struct Case {
        std::int32_t start;
        std::int32_t length;
        std::vector<int> rows; // -1: a zero point
    };
    const Case cases[] = {
        {-3, 5, {-1, -1, -1, 0, 1}}, {8, 5, {8, 9, -1, -1, -1}}, {12, 4, {-1, -1, -1, -1}},
        {-6, 5, {-1, -1, -1, -1, -1}}, {2, 3, {2, 3, 4}}, {-1, 12, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << ", length " << c.length);
        CKelvoGenericTxtIQInputFile reader;
        Open(reader, dir / "in.txt", TxtFormatTimeIQ);
        reader.enabled = true;
        reader.start = c.start;
        reader.length = c.length;
        reader.ReadData();
        std::vector<Complex> want;
        for (int row : c.rows) {
            want.push_back(row < 0 ? Complex{} : Complex{float(row + 1), float(-(row + 1))});
        }
        ExpectPoints(Points(reader), want);
        EXPECT_DOUBLE_EQ(reader.sampleRate, 1.0);
        EXPECT_DOUBLE_EQ(reader.startTime, c.start);
    }
}

// Format 4 holds every I, then every Q: a window takes its I values from the
// first block and its Q values from the same rows of the second.
TEST(GenericTxtInput, ReadWindowOverIThenQ)
{
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", "10\n20\n30\n40\n-10\n-20\n-30\n-40\n");
    CKelvoGenericTxtIQInputFile reader;
    Open(reader, dir / "in.txt", TxtFormatIThenQ);
    reader.fullScale = 10.0f;
    reader.enabled = true;
    reader.start = 1;
    reader.length = 4;
    reader.ReadData();
    ExpectPoints(Points(reader), {{2, -2}, {3, -3}, {4, -4}, {0, 0}});
    // Without a time column the rate is 0, and the start time stays finite.
    EXPECT_EQ(reader.startTime, 0.0);
}

// Both passes see the same rows in format 4: a row written with a leading
// comma counts in the first pass, so the second must read it as well, or the
// I and Q blocks would be split at the wrong row.
TEST(GenericTxtInput, IThenQCommasReadAlikeInBothPasses)
{
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", "16384\n,32767\n-16384\n0\n5\n");
    CKelvoGenericTxtIQInputFile reader;
    Open(reader, dir / "in.txt", TxtFormatIThenQ);
    reader.ReadData();
    const float s = 32767.0f;
    ExpectPoints(Points(reader), {{16384 / s, -16384 / s}, {1.0f, 0.0f}});
}

// Point counts the vector library cannot hold in one buffer fail as its
// allocation does, before any row is read.
TEST(GenericTxtInput, PointCountsBeyondOneBuffer)
{
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", "1 2\n3 4\n");
    for (std::int32_t length : {0, -5, 268435456, INT32_MAX}) {
        SCOPED_TRACE(length);
        CKelvoGenericTxtIQInputFile reader;
        Open(reader, dir / "in.txt", TxtFormatIQ);
        reader.enabled = true;
        reader.length = length;
        ErrorPtr e = test::CatchError([&] { reader.ReadData(); });
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetErrorCode(), ErrorAllocatingMemory);
        EXPECT_EQ(test::Message(*e), "Error allocating memory.");
        EXPECT_EQ(test::Stack(*e), "CKelvoArrayMath::AllocComplex\n" + kReadData);
    }
}

namespace {

// A file large enough to be read in several ranges at once: row i holds time
// i, I = i % 10007 and Q = -(i % 331), with a heading and a comment line now
// and then. Integers read back exactly.
constexpr std::int64_t kLargeRows = 400000;

Complex LargeRow(std::int64_t i) { return {float(i % 10007), float(-(i % 331))}; }

// missingRow: that row is turned into a comment line of the same length.
std::string LargeFile(std::int64_t rows, std::int64_t missingRow = -1)
{
    std::string text = "Time (sec)\tI\tQ\r\n";
    text.reserve(static_cast<std::size_t>(rows) * 40);
    for (std::int64_t i = 0; i < rows; ++i) {
        if (i % 50000 == 7) {
            text += "# a comment line, not a row\r\n";
        }
        const std::size_t rowStart = text.size();
        const Complex p = LargeRow(i);
        for (long long value : {static_cast<long long>(i), static_cast<long long>(p.I), static_cast<long long>(p.Q)}) {
            text += std::to_string(value);
            text += '\t';
        }
        text += "padding to make the file larger\r\n";
        if (i == missingRow) {
            text[rowStart] = '#'; // same length, but no row
        }
    }
    return text;
}

} // namespace

// Whole files and windows of large files, where the rows of each range of the
// file are found at the same time and must land in their own places.
TEST(GenericTxtInput, LargeFileWholeAndWindows)
{
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", LargeFile(kLargeRows));
    ASSERT_GT(std::filesystem::file_size(dir / "in.txt"), std::uintmax_t{12} << 20);
    struct Case {
        bool enabled;
        std::int32_t start;
        std::int32_t length;
    };
    for (const Case& c : {Case{false, 0, 0}, Case{true, 123456, 200000}, Case{true, -10, 20}, Case{true, 399990, 20}}) {
        SCOPED_TRACE(::testing::Message() << "window " << c.enabled << " " << c.start << " " << c.length);
        CKelvoGenericTxtIQInputFile reader;
        Open(reader, dir / "in.txt", TxtFormatTimeIQ);
        reader.enabled = c.enabled;
        reader.start = c.start;
        reader.length = c.length;
        reader.ReadData();
        const std::int64_t first = c.enabled ? c.start : 0;
        const std::int64_t n = c.enabled ? c.length : kLargeRows;
        ASSERT_EQ(reader.GetNumPoints(), n);
        EXPECT_DOUBLE_EQ(reader.sampleRate, 1.0);
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int64_t row = first + k;
            const Complex want = row >= 0 && row < kLargeRows ? LargeRow(row) : Complex{};
            ASSERT_EQ(reader.GetData()[k].I, want.I) << "point " << k;
            ASSERT_EQ(reader.GetData()[k].Q, want.Q) << "point " << k;
        }
    }
}

// Format 4 over a large file: the I block and the Q block lie in different
// ranges of the file.
TEST(GenericTxtInput, LargeFileIThenQ)
{
    const std::int64_t n = 1200000;
    std::string text;
    text.reserve(static_cast<std::size_t>(n) * 16);
    for (int block = 0; block < 2; ++block) {
        for (std::int64_t i = 0; i < n; ++i) {
            text += std::to_string(block == 0 ? i % 32768 : -(i % 1000));
            text += "\r\n";
        }
    }
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", text);
    ASSERT_GT(text.size(), std::size_t{12} << 20);
    for (bool window : {false, true}) {
        CKelvoGenericTxtIQInputFile reader;
        Open(reader, dir / "in.txt", TxtFormatIThenQ);
        reader.fullScale = 1.0f;
        reader.enabled = window;
        reader.start = 700000;
        reader.length = 600000;
        reader.ReadData();
        const std::int64_t first = window ? 700000 : 0;
        ASSERT_EQ(reader.GetNumPoints(), window ? 600000 : n);
        for (std::int64_t k = 0; k < reader.GetNumPoints(); ++k) {
            const std::int64_t row = first + k;
            const Complex want = row < n ? Complex{float(row % 32768), float(-(row % 1000))} : Complex{};
            ASSERT_EQ(reader.GetData()[k].I, want.I) << "point " << k;
            ASSERT_EQ(reader.GetData()[k].Q, want.Q) << "point " << k;
        }
    }
}

// A large file that changed between the two passes (a row in its middle
// turned into a comment of the same length, one more row at its end) is read
// as it now is, from its start: its first numSamples rows, none put in
// another row's place.
TEST(GenericTxtInput, LargeFileChangedBetweenPasses)
{
    test::TempDir dir;
    test::WriteAll(dir / "in.txt", LargeFile(kLargeRows));
    CKelvoGenericTxtIQInputFile reader;
    Open(reader, dir / "in.txt", TxtFormatTimeIQ);
    reader.ReadFileParams();
    const std::int64_t missing = 150000;
    test::WriteAll(dir / "in.txt", LargeFile(kLargeRows + 1, missing));
    reader.ReadData();
    ASSERT_EQ(reader.GetNumPoints(), kLargeRows);
    for (std::int64_t k = 0; k < kLargeRows; ++k) {
        const Complex want = LargeRow(k < missing ? k : k + 1);
        ASSERT_EQ(reader.GetData()[k].I, want.I) << "point " << k;
        ASSERT_EQ(reader.GetData()[k].Q, want.Q) << "point " << k;
    }
    // Fewer rows than counted: the end of the file comes too early.
    test::WriteAll(dir / "in.txt", LargeFile(kLargeRows - 1));
    ExpectError([&] { reader.ReadData(); }, "Error reading data from file.", kReadData);
}
