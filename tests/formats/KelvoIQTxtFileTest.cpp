/*
 * Exercises the IQTxt text reader and writer end to end. Each test writes header and sample text
 * to a temporary file, points a CKelvoIQTxtFile at it through SetFileName, and then calls
 * ReadFileParams before ReadFromFile, because the reader requires that order. Tests check the
 * points read, the header values, and the exact error message and call-stack text through
 * ExpectError. Write tests compare against reference files or read their own output back. The read
 * window (enabled, start, length) is checked to pad with zero samples wherever it lies outside the
 * file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KelvoIQTxtFile.h"
#include "TestSupport.h"
#include "VectorAllocatorScopes.h"

using test::CatchError;
using test::ExpectError;

namespace {

// Reference inputs are read from here. The tests expect loose.iqtxt to hold three samples at
// 2500000.5 Hz, and they expect missing.iqtxt not to exist.
const std::filesystem::path kData = std::filesystem::path(KELVO_TEST_DATA_DIR) / "iqtxt";

using PointList = std::vector<std::pair<float, float>>;

PointList Points(const CKelvoCArray& a)
{
    PointList out;
    for (int i = 0; i < a.GetNumPoints(); ++i) {
        out.emplace_back(a.GetData()[i].I, a.GetData()[i].Q);
    }
    return out;
}

// The caller owns the array; tests hand WriteToFile the raw pointer through get().
std::unique_ptr<CKelvoCArrayTD> Signal(const std::vector<Complex>& points, double rate, double start = 0.0,
                                       double center = 0.0)
{
    auto a = std::make_unique<CKelvoCArrayTD>();
    a->Set(points.data(), static_cast<std::int32_t>(points.size()), rate, start);
    a->centerFrequency = center;
    return a;
}

// A valid header for n samples at the given rate, LF line ends.
std::string Header(const std::string& count, const std::string& rate = "1000")
{
    return "IQTxt v1\nNumSamples " + count + "\nSampleRate " + rate + "\nCenterFreq 0\n";
}

// Sample lines k -k for k = 0 .. n - 1.
std::string RampLines(int n)
{
    // For example, RampLines(3) gives "0 0\n1 -1\n2 -2\n".
    std::string lines;
    for (int k = 0; k < n; ++k) {
        lines += std::to_string(k) + " " + std::to_string(-k) + "\n";
    }
    return lines;
}

// Covers both ends inclusively and matches what RampLines yields at those indices: Ramp(8, 9) is
// {8, -8}, {9, -9}.
PointList Ramp(int first, int last)
{
    PointList out;
    for (int k = first; k <= last; ++k) {
        out.emplace_back(static_cast<float>(k), static_cast<float>(-k));
    }
    return out;
}

// The message for a sample line without an I and a Q value.
std::string BadLine(int line)
{
    return "Error reading data from IQTxt file. (Line " + std::to_string(line) + " does not hold an I and a Q value.)";
}

// SetFileName takes a wide string, so the path is widened first; the file then exposes the name
// again as utf8Name.
void SetName(CKelvoIQTxtFile& f, const std::filesystem::path& path) { f.SetFileName(test::Wide(path).c_str()); }

using test::AllocationSpy;

} // namespace

TEST(KelvoIQTxtFile, StartsEmpty)
{
    CKelvoIQTxtFile f;
    // A fresh object has no read window, no parameters read, no name and no result.
    EXPECT_FALSE(f.enabled);
    EXPECT_FALSE(f.paramsRead);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(f.start, 0);
    EXPECT_EQ(f.numSamples, 0);
    EXPECT_EQ(f.sampleRate, 0.0);
    EXPECT_EQ(f.centerFrequency, 0.0);
    EXPECT_EQ(f.utf8Name, nullptr);
    EXPECT_EQ(f.result, nullptr);
}

TEST(KelvoIQTxtFile, WritesTheFormatByteForByte)
{
    test::TempDir dir;
    CKelvoIQTxtFile f;
    SetName(f, dir / "one.iqtxt");
    // The input is one point at 1 MHz with a center frequency of 100; the written bytes must match
    // the reference file exactly.
    f.WriteToFile(Signal({{0.5f, -0.25f}}, 1.0e6, 0.0, 100.0).get());
    EXPECT_EQ(test::ReadAll(dir / "one.iqtxt"), test::ReadAll(kData / "one_point.iqtxt"));
}

TEST(KelvoIQTxtFile, ReadsALooselyWrittenFile)
{
    CKelvoIQTxtFile f;
    IQFileInfo info;
    // These fields are preset to non-default values so the checks below show that GetFileInfo
    // overwrites them all, including both date-times.
    info.isComplex = false;
    info.dataScale = 2.0f;
    info.dateTimes[1].minute = 7;
    SetName(f, kData / "loose.iqtxt");
    f.GetFileInfo(f.utf8Name.get(), &info);
    EXPECT_TRUE(info.isComplex);
    EXPECT_EQ(info.numSamples, 3);
    EXPECT_EQ(info.dataScale, 1.0f);
    EXPECT_EQ(info.sampleRate, 2500000.5);
    EXPECT_EQ(info.centerFrequency, -12.5);
    // The info reports the sample rate as its bandwidth, while the array read below carries a
    // bandwidth of 0.
    EXPECT_EQ(info.bandwidth, 2500000.5);
    EXPECT_EQ(info.dateTimes[0], CKelvoDateTime{});
    EXPECT_EQ(info.dateTimes[1], CKelvoDateTime{});

    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), (PointList{{0.5f, -0.25f}, {1.5f, -2.0f}, {3e-3f, 400.0f}}));
    EXPECT_EQ(f.result->sampleRate, 2500000.5);
    EXPECT_EQ(f.result->startTime, 0.0);
    EXPECT_EQ(f.result->centerFrequency, -12.5);
    EXPECT_EQ(f.result->bandwidth, 0.0);
}

TEST(KelvoIQTxtFile, HeaderErrors)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string kHeader = "Error reading from IQTxt file. (Error reading header.)";
    // Each case pairs a header with its exact message. substr(9) removes the nine characters of
    // "IQTxt v1\n", so only the case of the first line differs. 2147483648 is one past the int32
    // maximum. 4294967297 is 2^32 + 1, which would wrap to 1 and be satisfied by the "1 1" line
    // that follows it.
    const std::vector<Case> cases = {
        {"", "Error reading from IQTxt file. (Error reading first line.)"},
        {"IQTXT V1\n" + Header("1").substr(9) + "1 1\n",
         "File is not a correctly formatted IQTxt file. (First line should be \"IQTxt v1\".)"},
        {"IQTxt v1\n", kHeader},
        {"IQTxt v1\nNumSamples 1\n", kHeader},
        {"IQTxt v1\nNumSamples 1\nSampleRate 5\n", kHeader},
        {"IQTxt v1\nSampleRate 5\nNumSamples 1\nCenterFreq 0\n",
         "Error reading from IQTxt file. (Error reading NumSamples.)"},
        {"IQTxt v1\nnumsamples 1\nSampleRate 5\nCenterFreq 0\n",
         "Error reading from IQTxt file. (Error reading NumSamples.)"},
        {Header(": 10"), "Error reading from IQTxt file. (Error parsing NumSamples.)"},
        {Header("ten"), "Error reading from IQTxt file. (Error parsing NumSamples.)"},
        {"IQTxt v1\nNumSamples 1\nRate 5\nCenterFreq 0\n",
         "Error reading from IQTxt file. (Error reading SampleRate.)"},
        {Header("1", "fast"), "Error reading from IQTxt file. (Error parsing SampleRate.)"},
        {"IQTxt v1\nNumSamples 1\nSampleRate 5\nCenter 0\n",
         "Error reading from IQTxt file. (Error reading CenterFreq.)"},
        {"IQTxt v1\nNumSamples 1\nSampleRate 5\nCenterFreq\n",
         "Error reading from IQTxt file. (Error parsing CenterFreq.)"},
        {Header("-1"), "Invalid number of samples for an IQTxt file."},
        // Counts beyond 32 bits are refused, never wrapped round to a small one.
        {Header("2147483648"), "Invalid number of samples for an IQTxt file."},
        {Header("4294967297") + "1 1\n", "Invalid number of samples for an IQTxt file."},
        {Header("99999999999999999999999"), "Invalid number of samples for an IQTxt file."},
        {Header("1", "0"), "Invalid sample rate for an IQTxt file."},
        {Header("1", "-2.5"), "Invalid sample rate for an IQTxt file."},
        {Header("1", "nan"), "Invalid sample rate for an IQTxt file."},
        {Header("1", "inf"), "Invalid sample rate for an IQTxt file."},
        {Header("1", "1e999"), "Invalid sample rate for an IQTxt file."},
    };
    test::TempDir dir;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "case " << k << ": " << cases[k].text);
        test::WriteAll(dir / "h.iqtxt", cases[k].text);
        const std::string bad = (dir / "h.iqtxt").string();

        CKelvoIQTxtFile f;
        // A good file is loaded first, so the checks after each failure show that the earlier
        // values survive while paramsRead drops to false.
        f.ReadFileParams((kData / "loose.iqtxt").string().c_str());
        ExpectError([&] { f.ReadFileParams(bad.c_str()); }, cases[k].message, "CKelvoIQTxtFile::ReadFileParams\n");
        EXPECT_FALSE(f.paramsRead);
        EXPECT_EQ(f.numSamples, 3);
        EXPECT_EQ(f.sampleRate, 2500000.5);

        IQFileInfo info;
        // Preset to 55 so the check below shows that a failed GetFileInfo leaves numSamples
        // untouched.
        info.numSamples = 55;
        ExpectError([&] { f.GetFileInfo(bad.c_str(), &info); }, cases[k].message,
                    "CKelvoIQTxtFile::ReadFileParams\nCKelvoIQTxtFile::GetFileInfo\n");
        EXPECT_EQ(info.numSamples, 55);
        EXPECT_EQ(info.sampleRate, 0.0);
    }
}

TEST(KelvoIQTxtFile, HeaderValuesAfterTheKey)
{
    // Every form must give 10: tab or repeated spaces as separator, leading blanks, text before
    // the key and after the value, and a leading plus sign. These files also use CR LF line ends.
    const std::vector<std::string> secondLines = {"NumSamples 10", "NumSamples\t10", "NumSamples          10",
                                                  "   NumSamples 10", "xxNumSamples 10 samples", "NumSamples+10"};
    test::TempDir dir;
    for (const std::string& line : secondLines) {
        SCOPED_TRACE(line);
        test::WriteAll(dir / "h.iqtxt", "IQTxt v1\r\n" + line + "\r\nSampleRate 1\r\nCenterFreq 0\r\n");
        CKelvoIQTxtFile f;
        f.ReadFileParams((dir / "h.iqtxt").string().c_str());
        EXPECT_EQ(f.numSamples, 10);
    }
}

TEST(KelvoIQTxtFile, NamesAndCallingOrder)
{
    const std::string kOrder = "Programming error: ReadFileParams() must be called prior to ReadFromFile().";
    CKelvoIQTxtFile f;
    ExpectError([&] { f.SetFileName(nullptr); }, "Null pointer to file name.", "CKelvoIQTxtFile::SetFileName\n");
    ExpectError([&] { f.ReadFileParams(nullptr); }, "Null pointer to file name.", "CKelvoIQTxtFile::ReadFileParams\n");
    ExpectError([&] { f.ReadFromFile(); }, "Null pointer to file name.", "CKelvoIQTxtFile::ReadFromFile\n");
    ExpectError([&] { f.GetFileInfo((kData / "loose.iqtxt").string().c_str(), nullptr); }, "Null pointer to file info.",
                "CKelvoIQTxtFile::GetFileInfo\n");
    ExpectError([&] { f.ReadFileParams((kData / "missing.iqtxt").string().c_str()); },
                "Error opening IQTxt input file.", "CKelvoIQTxtFile::ReadFileParams\n");

    SetName(f, kData / "loose.iqtxt");
    // A name alone is not enough; reading samples before the header has been parsed is refused.
    ExpectError([&] { f.ReadFromFile(); }, kOrder, "CKelvoIQTxtFile::ReadFromFile\n");
    f.ReadFileParams(f.utf8Name.get());
    f.ReadFromFile();
    // Setting a name again clears paramsRead, so the header must be read once more before samples
    // can be read.
    SetName(f, kData / "loose.iqtxt");
    EXPECT_FALSE(f.paramsRead);
    ExpectError([&] { f.ReadFromFile(); }, kOrder, "CKelvoIQTxtFile::ReadFromFile\n");

    // An empty name leaves no name at all.
    f.SetFileName(L"");
    EXPECT_EQ(f.utf8Name, nullptr);
    ExpectError([&] { f.WriteToFile(Signal({{1, 1}}, 1.0).get()); }, "Null pointer to file name.",
                "CKelvoIQTxtFile::WriteToFile\n");
}

TEST(KelvoIQTxtFile, NonAsciiNamesReachTheFileSystemAsUtf8)
{
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / std::filesystem::path(u8"donn\u00e9es \u00b5s.iqtxt");
    CKelvoIQTxtFile f;
    // The name is given as wide characters, and utf8Name must match the path built from the u8
    // literal byte for byte.
    f.SetFileName((test::Wide(dir.path()) + L"/donn\u00e9es \u00b5s.iqtxt").c_str());
    EXPECT_STREQ(f.utf8Name.get(), path.string().c_str());
    f.WriteToFile(Signal({{1, 2}}, 1.0).get());
    ASSERT_TRUE(std::filesystem::exists(path));
    f.ReadFileParams(f.utf8Name.get());
    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), (PointList{{1, 2}}));
}

TEST(KelvoIQTxtFile, SampleLines)
{
    struct Case {
        std::string text;
        PointList points;   // when readable
        std::string message; // when not
    };
    const std::string kShort = "Error reading data from IQTxt file.";
    // This line is 1100 characters, longer than the reader's line buffer.
    const std::string kLong(1100, ' ');
    const std::vector<Case> cases = {
        {Header("3") + RampLines(2), {}, kShort},
        {Header("3") + RampLines(5), Ramp(0, 2), ""},
        {Header("2") + "1 2\n\n5 6\n7 8\n", {}, BadLine(6)},
        {Header("2") + "1\n2 3\n4 5\n", {}, BadLine(5)},
        {Header("1") + "1;2\n", {}, BadLine(5)},
        {Header("2") + "1-2\r\n+3 .5", {{1, -2}, {3, 0.5f}}, ""},
        {Header("3") + "inf -inf\n-0 1e-50\n1e39 0x10\n",
         {{INFINITY, -INFINITY}, {-0.0f, 0.0f}, {INFINITY, 16.0f}}, ""},
        // A line longer than the line buffer is read whole: its blank rest is
        // no line of its own, and the numbers after its first two are no
        // further samples.
        {Header("2") + "1 2" + kLong + "\n3 4\n", {{1, 2}, {3, 4}}, ""},
        {Header("2") + "1 2" + std::string(1019, ' ') + "\nx\n", {}, BadLine(6)},
        {Header("2") + "1 2" + std::string(1018, ' ') + "\r\nx\n", {}, BadLine(6)},
        {Header("2") + "1 2" + std::string(1020, ' ') + "\nx\n", {}, BadLine(6)},
        {Header("2") + "1 2" + std::string(1020, ' ') + "5 6 7 8\nx\n", {}, BadLine(6)},
    };
    test::TempDir dir;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "case " << k);
        test::WriteAll(dir / "d.iqtxt", cases[k].text);
        CKelvoIQTxtFile f;
        SetName(f, dir / "d.iqtxt");
        f.ReadFileParams(f.utf8Name.get());
        if (cases[k].message.empty()) {
            f.ReadFromFile();
            const PointList got = Points(*f.result);
            ASSERT_EQ(got.size(), cases[k].points.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i], cases[k].points[i]) << "point " << i;
                EXPECT_EQ(std::signbit(got[i].first), std::signbit(cases[k].points[i].first)) << "point " << i;
            }
        } else {
            ExpectError([&] { f.ReadFromFile(); }, cases[k].message, "CKelvoIQTxtFile::ReadFromFile\n");
        }
    }
}

TEST(KelvoIQTxtFile, CommaSeparatedSamplesAreRefused)
{
    CKelvoIQTxtFile f;
    SetName(f, kData / "comma.iqtxt");
    f.ReadFileParams(f.utf8Name.get());
    ExpectError([&] { f.ReadFromFile(); }, BadLine(6),
                "CKelvoIQTxtFile::ReadFromFile\n");
}

TEST(KelvoIQTxtFile, CountsTheFileCannotHoldFailWithoutAllocating)
{
    test::TempDir dir;
    CKelvoIQTxtFile f;
    // 400000000 is within the vector library's 2 GiB limit per array: only the
    // size check keeps the reader from allocating 2 x 1.6 GB for three lines.
    for (const char* count : {"400000000", "2147483647"}) {
        SCOPED_TRACE(count);
        test::WriteAll(dir / "big.iqtxt", Header(count) + RampLines(3));
        SetName(f, dir / "big.iqtxt");
        f.ReadFileParams(f.utf8Name.get());
        EXPECT_EQ(f.numSamples, std::stoll(count));
        // Records allocation sizes while in scope. Largest() under 1000 bytes shows the reader
        // rejects the file before allocating sample storage.
        const AllocationSpy spy;
        ExpectError([&] { f.ReadFromFile(); }, "Error reading data from IQTxt file.",
                    "CKelvoIQTxtFile::ReadFromFile\n");
        EXPECT_LT(AllocationSpy::Largest(), 1000u);
    }
    // Lines enough for the count, even at the shortest a sample line can be.
    test::WriteAll(dir / "tight.iqtxt", Header("3") + "1-1\n2 2\n3+3");
    SetName(f, dir / "tight.iqtxt");
    f.ReadFileParams(f.utf8Name.get());
    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), (PointList{{1, -1}, {2, 2}, {3, 3}}));
}

TEST(KelvoIQTxtFile, CountZeroPassesTheHeaderButNotTheRead)
{
    test::TempDir dir;
    test::WriteAll(dir / "zero.iqtxt", Header("0"));
    CKelvoIQTxtFile f;
    IQFileInfo info;
    SetName(f, dir / "zero.iqtxt");
    // The header check allows a count of 0; only the sample read rejects it.
    f.GetFileInfo(f.utf8Name.get(), &info);
    EXPECT_EQ(info.numSamples, 0);
    test::ErrorPtr e = CatchError([&] { f.ReadFromFile(); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetErrorCode(), ErrorAllocatingMemory);
    EXPECT_EQ(test::Message(*e), "Error allocating memory.");
    // The failure comes from the float allocation inside ReadFromFile, not from parsing.
    EXPECT_EQ(test::Stack(*e), "CKelvoArrayMath::AllocFloat\nCKelvoIQTxtFile::ReadFromFile\n");
}

TEST(KelvoIQTxtFile, ReadWindow)
{
    struct Case {
        std::int64_t start;
        std::int32_t length;
        PointList points;
    };
    const PointList z1 = {{0, 0}};
    const auto zeros = [](int n) { return PointList(static_cast<std::size_t>(n), {0.0f, 0.0f}); };
    const auto join = [](PointList a, const PointList& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Against a file of 10 ramp samples: windows before, after, across both ends, and inside the
    // data. The int64 extremes must give zeros without the start arithmetic overflowing.
    const std::vector<Case> cases = {
        {-3, 5, join(zeros(3), Ramp(0, 1))},
        {8, 5, join(Ramp(8, 9), zeros(3))},
        {12, 4, zeros(4)},
        {-6, 5, zeros(5)},
        {3, 2, Ramp(3, 4)},
        {-1, 12, join(join(zeros(1), Ramp(0, 9)), zeros(1))},
        {std::numeric_limits<std::int64_t>::min(), 2, zeros(2)},
        {std::numeric_limits<std::int64_t>::max(), 1, zeros(1)},
    };
    test::TempDir dir;
    // A rate of 2 makes startTime equal start / 2. For example, a start of -3 gives -1.5.
    test::WriteAll(dir / "ten.iqtxt", "IQTxt v1\nNumSamples 10\nSampleRate 2\nCenterFreq 5\n" + RampLines(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
        CKelvoIQTxtFile f;
        SetName(f, dir / "ten.iqtxt");
        f.ReadFileParams(f.utf8Name.get());
        f.enabled = true;
        f.start = c.start;
        f.length = c.length;
        f.ReadFromFile();
        EXPECT_EQ(Points(*f.result), c.points);
        // Window starts are converted to seconds through the sample rate.
        EXPECT_DOUBLE_EQ(f.result->startTime, static_cast<double>(c.start) / 2.0);
        EXPECT_EQ(f.result->sampleRate, 2.0);
        EXPECT_EQ(f.result->centerFrequency, 5.0);
    }
}

TEST(KelvoIQTxtFile, WindowOutsideTheFileDoesNotOpenIt)
{
    test::TempDir dir;
    test::WriteAll(dir / "ten.iqtxt", Header("10") + RampLines(10));
    CKelvoIQTxtFile f;
    SetName(f, dir / "ten.iqtxt");
    f.ReadFileParams(f.utf8Name.get());
    // The file is deleted after its header is read. A window that lies wholly past sample 9 can
    // then succeed only if the reader never opens the file.
    std::filesystem::remove(dir / "ten.iqtxt");
    f.enabled = true;
    f.start = 10;
    f.length = 3;
    f.ReadFromFile();
    EXPECT_EQ(f.result->GetNumPoints(), 3);
    f.start = 9;
    // Moving the start to 9 overlaps the last sample, so the file must be opened, and that fails.
    ExpectError([&] { f.ReadFromFile(); }, "Error opening IQTxt input file.", "CKelvoIQTxtFile::ReadFromFile\n");
    f.length = 0;
    // A length of 0 is rejected before any attempt to open the file, because this message replaces
    // the open error.
    ExpectError([&] { f.ReadFromFile(); }, "Invalid length of the read window.", "CKelvoIQTxtFile::ReadFromFile\n");
}

TEST(KelvoIQTxtFile, WindowPastTheLinesOfAShortFile)
{
    test::TempDir dir;
    // The header promises 10 samples but only 4 lines follow.
    test::WriteAll(dir / "short.iqtxt", Header("10") + RampLines(4));
    CKelvoIQTxtFile f;
    SetName(f, dir / "short.iqtxt");
    f.ReadFileParams(f.utf8Name.get());
    f.enabled = true;
    f.start = 6;
    f.length = 2;
    // Samples 6 and 7 have no lines, so reading fails.
    ExpectError([&] { f.ReadFromFile(); }, "Error reading data from IQTxt file.", "CKelvoIQTxtFile::ReadFromFile\n");
    f.start = 2;
    // Samples 2 and 3 exist; the missing lines beyond the window are never checked.
    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), Ramp(2, 3));
}

// Sample lines of a file large enough to be read in several ranges at once:
// line ends alternate between LF and CR LF, and now and then a sample line
// is longer than the line buffer. Sample k is
// (k, -k / 4); `lineOf` is the file line each sample comes from.
struct LargeFile {
    // The sample text without header, about 13 MiB.
    std::string lines;
    std::vector<Complex> samples;
    // File line of each sample, counted from 5 because Header contributes four lines.
    std::vector<std::int64_t> lineOf;
    std::vector<std::size_t> offsetOf; // of each sample's text in `lines`
};

LargeFile MakeLargeFile()
{
    // The fractional part of k / 4: sample 6 is written "6 -1.5".
    constexpr const char* kQuarters[] = {"", ".25", ".5", ".75"};
    const auto text = [&](int k) {
        return std::to_string(k) + " -" + std::to_string(k / 4) + kQuarters[k % 4];
    };
    LargeFile f;
    std::int64_t line = 5;
    int k = 0;
    // Grows until the text reaches 13 MiB (13 << 20 = 13631488 bytes).
    while (f.lines.size() < (std::size_t{13} << 20)) {
        const auto add = [&](const std::string& piece) {
            // Records the value and position of the sample being appended, then advances k so the
            // next text uses the next index.
            f.samples.push_back({static_cast<float>(k), -static_cast<float>(k) / 4.0f});
            f.lineOf.push_back(line);
            f.offsetOf.push_back(f.lines.size());
            f.lines += piece;
            ++k;
        };
        std::string sample = text(k);
        // Roughly one line in 99991 gets the long form, starting at k = 17.
        if (k % 99991 == 17) {
            // A line longer than the line buffer: the numbers after its
            // sample, past character 1023, are no sample of their own.
            sample.resize(1023, ' ');
            sample += "9 9";
        }
        // Even file lines end in CR LF and odd ones in LF.
        add(sample + (line % 2 == 0 ? "\r\n" : "\n"));
        ++line;
    }
    return f;
}

TEST(KelvoIQTxtFile, LargeFilesReadLikeSmallOnes)
{
    const LargeFile f = MakeLargeFile();
    const auto total = static_cast<std::int64_t>(f.samples.size());
    // Compares each Complex bit for bit as a 64-bit value, so -0 against 0 counts as a difference.
    // Indices outside the file must be zero. Mismatches are counted rather than reported one by
    // one, so a failure does not emit millions of messages.
    const auto expectSamples = [&](const CKelvoCArrayTD& got, std::int64_t first, std::int64_t count) {
        ASSERT_EQ(got.GetNumPoints(), count);
        std::int64_t wrong = 0;
        for (std::int64_t k = 0; k < count; ++k) {
            const Complex want = first + k >= 0 && first + k < total ? f.samples[first + k] : Complex{};
            wrong += std::bit_cast<std::uint64_t>(got.GetData()[k]) != std::bit_cast<std::uint64_t>(want);
        }
        EXPECT_EQ(wrong, 0);
    };
    test::TempDir dir;
    const auto path = dir / "large.iqtxt";
    // Prefixes a header with the given count, reads the parameters, and returns the file ready for
    // ReadFromFile.
    const auto read = [&](const std::string& text, std::int64_t count) {
        test::WriteAll(path, Header(std::to_string(count)) + text);
        auto file = std::make_unique<CKelvoIQTxtFile>();
        SetName(*file, path);
        file->ReadFileParams(file->utf8Name.get());
        return file;
    };

    // Every sample, and fewer than the file holds: the lines after them are not read.
    for (const std::int64_t count : {total, total - 3}) {
        SCOPED_TRACE(count);
        const auto file = read(f.lines + "not a sample\n", count);
        file->ReadFromFile();
        expectSamples(*file->result, 0, count);
    }
    // Read windows that start in a later range and reach past the file's end.
    {
        const auto file = read(f.lines, total);
        file->enabled = true;
        // The first window starts mid-file; the second starts 1000 samples before the end, so
        // 199000 of its samples are padding.
        for (const std::int64_t windowStart : {total / 2 - 5, total - 1000}) {
            SCOPED_TRACE(windowStart);
            file->start = windowStart;
            file->length = 200000;
            file->ReadFromFile();
            expectSamples(*file->result, windowStart, 200000);
        }
    }

    // A bad sample line late in the file is named by its file line; the long
    // lines before it count as one line each.
    const std::size_t bad = f.samples.size() * 9 / 10;
    const auto badCount = static_cast<std::int64_t>(bad);
    ASSERT_EQ(f.lineOf[bad], badCount + 5);
    std::string broken = f.lines;
    broken[f.offsetOf[bad]] = 'x';
    ExpectError([&] { read(broken, total)->ReadFromFile(); }, BadLine(static_cast<int>(f.lineOf[bad])),
                "CKelvoIQTxtFile::ReadFromFile\n");
    {
        // Not reached: the count ends before it, or the window starts after it.
        const auto shorter = read(broken, badCount);
        shorter->ReadFromFile();
        expectSamples(*shorter->result, 0, badCount);
        const auto file = read(broken, total);
        file->enabled = true;
        file->start = badCount + 1;
        file->length = 1000;
        file->ReadFromFile();
        expectSamples(*file->result, badCount + 1, 1000);
    }
    // A bad line comes before the end of a file too short for its count.
    ExpectError([&] { read(broken, total + 1)->ReadFromFile(); }, BadLine(static_cast<int>(f.lineOf[bad])),
                "CKelvoIQTxtFile::ReadFromFile\n");
    // The same count on the unbroken text fails only because the lines run out.
    ExpectError([&] { read(f.lines, total + 1)->ReadFromFile(); }, "Error reading data from IQTxt file.",
                "CKelvoIQTxtFile::ReadFromFile\n");
}

TEST(KelvoIQTxtFile, WriteThenRead)
{
    const std::vector<Complex> points = {{0.5f, -0.25f}, {1234.5f, 1e-3f}, {-3.4028235e38f, 1.0e-45f},
                                         {INFINITY, -INFINITY},  {-0.0f, 7.0f}};
    test::TempDir dir;
    CKelvoIQTxtFile f;
    SetName(f, dir / "rt.iqtxt");
    // The start time is not stored: the signal read back starts at 0.
    f.WriteToFile(Signal(points, 48000.0, 0.5, -1.0e6).get());
    f.ReadFileParams(f.utf8Name.get());
    f.ReadFromFile();
    // Expected values are the inputs at seven significant digits. The largest float returns as the
    // float nearest 3.402823e38, and 1e-45 as 1.401298e-45.
    EXPECT_EQ(Points(*f.result), (PointList{{0.5f, -0.25f},
                                            {1234.5f, 1e-3f},
                                            {-3.402823e38f, 1.401298e-45f},
                                            {INFINITY, -INFINITY},
                                            {-0.0f, 7.0f}}));
    // -0 must keep its sign through the round trip.
    EXPECT_TRUE(std::signbit(f.result->GetData()[4].I));
    EXPECT_EQ(f.result->sampleRate, 48000.0);
    EXPECT_EQ(f.result->startTime, 0.0);
    EXPECT_EQ(f.result->centerFrequency, -1.0e6);

    // NaN is written as nan and read back as NaN.
    f.WriteToFile(Signal({{NAN, -NAN}}, 1.0).get());
    // Sample lines are written with CR LF ends, and a negated NaN is printed with its sign.
    EXPECT_NE(test::ReadAll(dir / "rt.iqtxt").find("\r\nnan -nan\r\n"), std::string::npos);
    f.ReadFileParams(f.utf8Name.get());
    f.ReadFromFile();
    EXPECT_TRUE(std::isnan(f.result->GetData()[0].I));
    EXPECT_TRUE(std::isnan(f.result->GetData()[0].Q));
}

TEST(KelvoIQTxtFile, HeaderNumbersAtTheirExtremes)
{
    test::TempDir dir;
    CKelvoIQTxtFile f;
    SetName(f, dir / "x.iqtxt");
    // Over 300 characters of SampleRate: printed whole and read back exactly.
    f.WriteToFile(Signal({{1, 1}}, 1.0e300, 0.0, -1.0e200).get());
    f.ReadFileParams(f.utf8Name.get());
    EXPECT_EQ(f.sampleRate, 1.0e300);
    EXPECT_EQ(f.centerFrequency, -1.0e200);
    // Below half a millihertz the rate prints as 0.000, which is no rate.
    f.WriteToFile(Signal({{1, 1}}, 0.0004).get());
    // The rate is printed with three decimals, so 0.0004 becomes 0.000, which the reader then
    // rejects.
    EXPECT_NE(test::ReadAll(dir / "x.iqtxt").find("SampleRate 0.000\r\n"), std::string::npos);
    ExpectError([&] { f.ReadFileParams(f.utf8Name.get()); }, "Invalid sample rate for an IQTxt file.",
                "CKelvoIQTxtFile::ReadFileParams\n");
}

TEST(KelvoIQTxtFile, IsIQTxtFile)
{
    struct Case {
        const wchar_t* name;
        bool expected;
    };
    // The match ignores case and looks only at the part after the last slash or backslash.
    // ".iqtxt" followed by another extension still counts, but a shortened ".iqtx" does not. Null
    // and empty names are false.
    const Case cases[] = {
        {L"C:\\x\\a.IqTxt", true}, {L"a.iqtxt.bak", true}, {L"a.txt", false}, {L"", false},
        {nullptr, false},          {L"a.iqtx", false},
        // Only the file's own name counts.
        {L"take.iqtxt.d/out.iqbin", false}, {L"/a.b/c.iqtxt", true},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(CKelvoIQTxtFile::IsIQTxtFile(cases[k].name), cases[k].expected) << "case " << k;
    }
    // Names longer than the system's own are tested whole.
    const std::wstring longName = std::wstring(300, L'a') + L".iqtxt";
    EXPECT_TRUE(CKelvoIQTxtFile::IsIQTxtFile(longName.c_str()));
}
