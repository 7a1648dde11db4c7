/*
 * Tests for the generic text IQ writer. Each test fills a signal with Fill, hands it to a writer
 * with a file name and a TxtDataFormat, then checks one of three things: the exact bytes written,
 * the error raised, or what the matching text reader gets back. Errors are checked through
 * ExpectError or CatchError by message, code and stack of function names, each name ended by a
 * newline. Every write goes into a fresh temporary folder, so no test sees another's files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "IQFileInfo.h"
#include "KelvoGenericTxtIQInputFile.h"
#include "KelvoGenericTxtIQOutputFile.h"
#include "FileSizeLimit.h"
#include "TestSupport.h"

using test::ErrorPtr;
using test::ExpectError;

namespace {

// Expected error stack when WriteToFile alone raises the error: one function name per line, each
// ended by a newline.
const std::string kWrite = "CKelvoGenericTxtIQOutputFile::WriteToFile\n";

// Loads the points with the given sample rate and start time in seconds. The count is narrowed to
// 32 bits; the largest signal here, 200003 points, fits.
void Fill(CKelvoCArrayTD& a, const std::vector<Complex>& points, double rate, double start = 0.0)
{
    a.Set(points.data(), static_cast<std::int32_t>(points.size()), rate, start);
}

// Writes the signal in the format and returns the file's bytes.
std::string Written(const CKelvoCArrayTD& a, TxtDataFormat format)
{
    // The file is read back inside this scope, while the temporary folder still exists.
    test::TempDir dir;
    CKelvoGenericTxtIQOutputFile writer;
    writer.SetFileName(test::Wide(dir / "out.txt").c_str());
    // The layout is chosen by setting the public dataFormat field before the write.
    writer.dataFormat = format;
    writer.WriteToFile(&a);
    return test::ReadAll(dir / "out.txt");
}

} // namespace

// The exact bytes of every layout, CR LF line ends included.
TEST(GenericTxtOutput, WritesEveryLayout)
{
    CKelvoCArrayTD two;
    // Rate 1e6 makes the second row's time 1.000000000E-06. Times are expected in nine-digit
    // scientific notation and values with six decimals.
    Fill(two, {{0.5f, -0.25f}, {0.125f, 1.0f}}, 1e6);
    CKelvoCArrayTD integers;
    // Format 4 scales each value by 32767 and rounds it. 0.5 gives 16383.5 and is written 16384,
    // 1/3 gives about 10922.3 and is written 10922, and -0.5 gives -16384.
    Fill(integers, {{0.5f, -0.5f}, {1.0f / 3.0f, 0.0f}}, 1e6);
    CKelvoCArrayTD early;
    // Rate 1e3 with start -0.001 puts the first row at -1.000000000E-03 and the second at
    // 0.000000000E+00.
    Fill(early, {{0.5f, -0.25f}, {0.125f, 1.0f}}, 1e3, -0.001);
    struct Case {
        const char* what;
        const CKelvoCArrayTD* a;
        TxtDataFormat format;
        std::string bytes;
    };
    const Case cases[] = {
        {"1: I only", &two, TxtFormatValue, "0.500000\r\n0.125000\r\n"},
        {"2: time and I", &two, TxtFormatTimeValue,
         "Time (sec)\tValue\r\n0.000000000E+00\t0.500000\r\n1.000000000E-06\t0.125000\r\n"},
        {"3: I and Q, no heading", &two, TxtFormatIQ, "0.500000\t-0.250000\r\n0.125000\t1.000000\r\n"},
        {"4: integers, I block then Q block", &integers, TxtFormatIThenQ, "16384\r\n10922\r\n-16384\r\n0\r\n"},
        {"5: time, I, Q", &two, TxtFormatTimeIQ,
         "Time (sec)\tI\tQ\r\n0.000000000E+00\t0.500000\t-0.250000\r\n1.000000000E-06\t0.125000\t1.000000\r\n"},
        {"6: comma-separated", &two, TxtFormatTimeIQComma,
         "Time(sec),I,Q\r\n0.000000000E+00,0.500000,-0.250000\r\n1.000000000E-06,0.125000,1.000000\r\n"},
        {"5: negative start time", &early, TxtFormatTimeIQ,
         "Time (sec)\tI\tQ\r\n-1.000000000E-03\t0.500000\t-0.250000\r\n0.000000000E+00\t0.125000\t1.000000\r\n"},
    };
    // Each case writes its own file, so one failing layout does not hide the others, and
    // SCOPED_TRACE names the one that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written(*c.a, c.format), c.bytes);
    }
}

// Format 4 values whose scaled value lies beyond the 32-bit range give the
// nearest end of the range (65538 x 32767 rounds to 2^31 in single
// precision); NaN gives 0.
TEST(GenericTxtOutput, IntegersBeyondRangeSaturate)
{
    const float inf = std::numeric_limits<float>::infinity();
    CKelvoCArrayTD a;
    Fill(a, {{1e6f, -1e6f}, {inf, -inf}, {std::nanf(""), 65538.0f}}, 1.0);
    EXPECT_EQ(Written(a, TxtFormatIThenQ),
              "2147483647\r\n2147483647\r\n0\r\n-2147483648\r\n-2147483648\r\n2147483647\r\n");
}

// Every check comes before the file is touched: an existing file keeps its
// contents.
TEST(GenericTxtOutput, ChecksBeforeTouchingTheFile)
{
    test::TempDir dir;
    const auto path = dir / "out.txt";
    // Known contents that every failing case below must leave in place.
    test::WriteAll(path, "keep me");
    CKelvoCArrayTD good;
    Fill(good, {{1, 2}}, 10.0);
    CKelvoCArrayTD empty;
    CKelvoCArrayTD noRate;
    Fill(noRate, {{1, 2}}, 10.0);
    // The rate is cleared after Fill, so the array keeps its one point and only the rate check can
    // fail.
    noRate.sampleRate = 0.0;
    CKelvoCArrayTD nanRate;
    Fill(nanRate, {{1, 2}}, 10.0);
    nanRate.sampleRate = std::nan("");
    struct Case {
        const char* what;
        const CKelvoCArrayTD* a;
        TxtDataFormat format;
        bool named;
        const char* message;
    };
    // The empty array fails on its count even with format 0, so the point check runs before the
    // format check. A good array with an empty name fails on the name.
    const Case cases[] = {
        {"null array", nullptr, TxtFormatTimeIQ, true, "Null pointer to an input data array."},
        {"no points, even without a format", &empty, TxtFormatNone, true, "Invalid number of input points."},
        {"rate 0", &noRate, TxtFormatTimeIQ, true, "Invalid sample rate."},
        {"rate NaN", &nanRate, TxtFormatTimeIQ, true, "Invalid sample rate."},
        {"no name", &good, TxtFormatTimeIQ, false, "Null pointer to file name."},
        {"format 0", &good, TxtFormatNone, true, "Invalid data format."},
        {"format 7", &good, static_cast<TxtDataFormat>(7), true, "Invalid data format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKelvoGenericTxtIQOutputFile writer;
        // An empty name is reported the same way as a null one.
        writer.SetFileName(c.named ? test::Wide(path).c_str() : L"");
        writer.dataFormat = c.format;
        ExpectError([&] { writer.WriteToFile(c.a); }, c.message, kWrite);
        // The file still holds its old bytes, so no failing check opened it for writing.
        EXPECT_EQ(test::ReadAll(path), "keep me");
    }
    CKelvoGenericTxtIQOutputFile writer;
    // SetFileName itself refuses null, and only its own name is on the stack.
    ExpectError([&] { writer.SetFileName(nullptr); }, "Null pointer to file name.",
                "CKelvoGenericTxtIQOutputFile::SetFileName\n");
    writer.dataFormat = TxtFormatIQ;
    // This name passes every check, so only opening a file in a folder that does not exist can
    // fail.
    writer.SetFileName(test::Wide(dir / "no such folder" / "out.txt").c_str());
    ExpectError([&] { writer.WriteToFile(&good); }, "Error opening output file.", kWrite);
}

// A write that fails (here on a full disk) is reported, not taken for a
// written file.
TEST(GenericTxtOutput, FailedWriteIsAnError)
{
    test::TempDir dir;
    CKelvoCArrayTD a;
    // 100000 rows. In format 3 each row "0.500000\t-0.500000\r\n" is 20 bytes, about 2 MB in all,
    // far beyond the 64 KiB allowed below.
    Fill(a, std::vector<Complex>(100000, Complex{0.5f, -0.5f}), 1e6);
    for (TxtDataFormat format : {TxtFormatIQ, TxtFormatTimeIQ}) {
        CKelvoGenericTxtIQOutputFile writer;
        writer.SetFileName(test::Wide(dir / "full.txt").c_str());
        writer.dataFormat = format;
        // The limit lives for one loop pass, so each format meets the same 64 KiB ceiling.
        const test::FileSizeLimit noRoom(64 * 1024);
        ErrorPtr e = test::CatchError([&] { writer.WriteToFile(&a); });
        // ASSERT ends this pass when no error came back, since the lines after it dereference e.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(test::Message(*e), "Error writing to output file.");
        EXPECT_EQ(e->GetErrorCode(), ErrorWritingFile);
        EXPECT_EQ(test::Stack(*e), kWrite);
    }
}

// A signal of many points crosses the writer's block boundaries; every row
// arrives in order and the reader finds them all with the written rate.
TEST(GenericTxtOutput, ManyRowsReadBack)
{
    const std::int32_t n = 200003;
    std::vector<Complex> points(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        points[static_cast<std::size_t>(i)] = {static_cast<float>(i % 1000) / 1000.0f, static_cast<float>(-i % 7)};
    }
    CKelvoCArrayTD a;
    // Rate 1e3 and start 5.0 must come back from the written file.
    Fill(a, points, 1e3, 5.0);
    test::TempDir dir;
    for (TxtDataFormat format : {TxtFormatTimeIQ, TxtFormatTimeIQComma}) {
        CKelvoGenericTxtIQOutputFile writer;
        writer.SetFileName(test::Wide(dir / "out.txt").c_str());
        writer.dataFormat = format;
        writer.WriteToFile(&a);

        CKelvoGenericTxtIQInputFile reader;
        reader.SetFileName(test::Wide(dir / "out.txt").c_str());
        // The comma file is also read with the tab layout; the test expects this reader to accept
        // both separators.
        reader.dataFormat = TxtFormatTimeIQ;
        reader.ReadData();
        ASSERT_EQ(reader.GetNumPoints(), n);
        // The rate is compared with a tolerance, while the start time must match exactly.
        EXPECT_NEAR(reader.sampleRate, 1e3, 1e-6);
        EXPECT_DOUBLE_EQ(reader.timeOrigin.seconds, 5.0);
        for (std::int32_t i = 0; i < n; ++i) {
            // ASSERT stops at the first row that differs, and << i prints its index.
            ASSERT_EQ(reader.GetData()[i].I, points[static_cast<std::size_t>(i)].I) << i;
            ASSERT_EQ(reader.GetData()[i].Q, points[static_cast<std::size_t>(i)].Q) << i;
        }
    }
}
