// Agilent and ADI VSA text files: header scan, sample reading, writing, the
// messages of both classes with their call stacks, and round trips.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"
#include "FileSizeLimit.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// What the tests expect of each class, spelled out here rather than taken
// from the classes' own tables.
struct Agilent {
    using File = CKelvoAgilentVSATxtFile;
    static constexpr const char* kClass = "CKelvoAgilentVSATxtFile";
    static constexpr const char* kHeaderOpenFailed = "Error opening Agilent txt file.";
    // Agilent uses one message for a failed open in ReadHeader and in ReadData, while ADI's two
    // messages differ, so the tests keep both fields apart.
    static constexpr const char* kDataOpenFailed = "Error opening Agilent txt file.";
    static constexpr const char* kXDeltaMissing = "The parameter \"XDelta\" was not found in the Agilent txt file.";
    static constexpr const char* kHeaderNotRead =
        "Programming error: ReadHeader() must be called before calling ReadData() for Agilent txt files.";
    static constexpr const char* kNoData = "No valid data found in Agilent txt file.";
    static constexpr const char* kTooManySamples = "Too many samples in Agilent txt file.";
    static constexpr const char* kReadFailed = "Error reading Agilent txt file.";
    static constexpr const char* kCreateFailed = "Error creating Agilent txt file.";
    static constexpr const char* kHeaderWriteFailed = "Error writing header to Agilent txt file.";
    static constexpr const char* kDataWriteFailed = "Error writing data to Agilent txt file.";
    static constexpr char kSeparator = '\t';
    // False: Agilent samples come back as written, whatever their size, whereas ADI's true makes
    // the tests expect a scale once any magnitude exceeds 10.
    static constexpr bool kScalesIntegers = false;
};

struct ADI {
    using File = CKelvoADIVSATxtFile;
    static constexpr const char* kClass = "CKelvoADIVSATxtFile";
    static constexpr const char* kHeaderOpenFailed = "Error opening ADI txt file.";
    static constexpr const char* kDataOpenFailed = "Error opening ADI VSA txt file.";
    static constexpr const char* kXDeltaMissing = "The parameter \"XDelta\" was not found in the ADI VSA txt file.";
    static constexpr const char* kHeaderNotRead =
        "Programming error: ReadHeader() must be called before calling ReadData() for ADI VSA txt files.";
    static constexpr const char* kNoData = "No valid data found in ADI VSA txt file.";
    static constexpr const char* kTooManySamples = "Too many samples in ADI VSA txt file.";
    static constexpr const char* kReadFailed = "Error reading ADI VSA txt file.";
    static constexpr const char* kCreateFailed = "Error creating ADI VSA txt file.";
    static constexpr const char* kHeaderWriteFailed = "Error writing header to ADI VSA txt file.";
    static constexpr const char* kDataWriteFailed = "Error writing data to ADI VSA txt file.";
    static constexpr char kSeparator = ',';
    static constexpr bool kScalesIntegers = true;
};

// Fixtures live in the vsa folder under KELVO_TEST_DATA_DIR, which the build supplies.
fs::path Fixture(const std::string& name) { return fs::path(KELVO_TEST_DATA_DIR) / "vsa" / name; }

// The call stack of the names given, innermost first.
std::string Stack(std::initializer_list<std::string> names)
{
    // Each name ends in a newline, so Stack({"A::F", "A::G"}) gives "A::F\nA::G\n", the form
    // test::ExpectError compares against.
    std::string text;
    for (const auto& name : names) {
        text += name + "\n";
    }
    return text;
}

template <class File>
void Name(File& file, const fs::path& path)
{
    // The classes take wide file names, so the path goes through test::Wide first; the temporary
    // lives to the end of the full expression, which covers the call.
    file.SetFileName(test::Wide(path).c_str());
}

std::unique_ptr<CKelvoCArrayTD> Signal(const std::vector<Complex>& points, double rate, double center = 0.0,
                                       double bandwidth = 0.0, double start = 0.0)
{
    auto signal = std::make_unique<CKelvoCArrayTD>();
    // Set is skipped for an empty signal, so the fields are assigned below in every case; an empty
    // signal still carries the rate, centre, bandwidth and start time the writer puts in the
    // header.
    if (!points.empty()) {
        signal->Set(points.data(), static_cast<std::int32_t>(points.size()), rate, start);
    }
    signal->sampleRate = rate;
    signal->startTime = start;
    signal->centerFrequency = center;
    signal->bandwidth = bandwidth;
    return signal;
}

std::vector<Complex> Points(const CKelvoCArrayTD& a)
{
    // Copies the points into a vector so the gmock container matchers can inspect them in order.
    return std::vector<Complex>(a.GetData(), a.GetData() + a.GetNumPoints());
}

MATCHER_P(IsPoint, expected, "")
{
    // Exact float equality: the expected values are chosen so that a reader must produce them bit
    // for bit.
    return arg.I == expected.I && arg.Q == expected.Q;
}

template <class T>
class VSATxtFileTest : public ::testing::Test {
protected:
    using File = typename T::File;

    // Builds "Class::method", the text that each frame of an expected call stack carries.
    std::string Where(const char* method) const { return std::string(T::kClass) + "::" + method; }

    // Writes the text as a file of the folder and names it to the file object.
    fs::path Put(File& file, const std::string& text, const std::string& name = "in.txt")
    {
        // Each test gets its own TempDir, so the default name "in.txt" can be reused without
        // clashing between tests.
        const fs::path path = dir / name;
        test::WriteAll(path, text);
        Name(file, path);
        return path;
    }

    // Fresh for each test; files written by Put and by the write tests land here.
    test::TempDir dir;
};

using Classes = ::testing::Types<Agilent, ADI>;
class ClassNames {
public:
    // Names each instantiation after its class, so a failure reads as the class name rather than
    // an index.
    template <class T>
    static std::string GetName(int) { return T::kClass; }
};
TYPED_TEST_SUITE(VSATxtFileTest, Classes, ClassNames);

// ---- Header scan -----------------------------------------------------------------

TYPED_TEST(VSATxtFileTest, ReadsKeysInAnyOrderBetweenOtherLines)
{
    typename TypeParam::File file;
    Name(file, Fixture("keys_between_lines.txt"));
    // ReadHeader collects the keys up to the first sample line and counts the sample lines;
    // ReadData then builds result from the counted lines.
    file.ReadHeader();
    EXPECT_TRUE(file.headerRead);
    EXPECT_EQ(file.numSamples, 3);
    // The rate is the reciprocal of XDelta, which need not come out exactly as 1e6, hence
    // DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(file.sampleRate, 1e6);
    EXPECT_EQ(file.centerFrequency, 1e9);
    EXPECT_EQ(file.bandwidth, 750000.0); // the span, narrower than the rate
    EXPECT_EQ(file.startTime, 1e-3);

    file.ReadData();
    ASSERT_NE(file.result, nullptr);
    EXPECT_THAT(Points(*file.result), ::testing::ElementsAre(IsPoint(Complex{1.0f, -1.0f}),
                                                             IsPoint(Complex{0.25f, 0.5f}),
                                                             IsPoint(Complex{-3.0f, 4.0f})));
    EXPECT_DOUBLE_EQ(file.result->sampleRate, 1e6);
    EXPECT_EQ(file.result->startTime, 1e-3);
    EXPECT_EQ(file.result->centerFrequency, 1e9);
    EXPECT_EQ(file.result->bandwidth, 750000.0);
    // A VSA text file carries no time stamp, so the origin stays at its default.
    EXPECT_EQ(file.result->timeOrigin, CKelvoDateTime{});
}

TYPED_TEST(VSATxtFileTest, KeysAfterTheFirstSampleLineAreNotSeen)
{
    typename TypeParam::File file;
    Name(file, Fixture("key_after_samples.txt"));
    // The scan still counts all three sample lines, but any key after the first of them keeps its
    // default: start time 0 and a bandwidth equal to the rate.
    file.ReadHeader();
    EXPECT_EQ(file.numSamples, 3);
    EXPECT_DOUBLE_EQ(file.sampleRate, 2e6);
    EXPECT_EQ(file.centerFrequency, 2.4e9);
    EXPECT_EQ(file.startTime, 0.0);
    EXPECT_DOUBLE_EQ(file.bandwidth, 2e6);
    file.ReadData();
    EXPECT_THAT(Points(*file.result), ::testing::ElementsAre(IsPoint(Complex{1.5f, -2.5f}), IsPoint(Complex{}),
                                                             IsPoint(Complex{-1.0f, 1.0f})));
}

// One row of HeaderScanRules: the header text and the rate, centre, bandwidth, start time and
// sample count that the scan must yield from it.
struct HeaderCase {
    const char* what;
    std::string text;
    double rate, center, bandwidth, start;
    std::int64_t samples;
};

TYPED_TEST(VSATxtFileTest, HeaderScanRules)
{
    // 127 characters, the boundary that the cases about character 127 cross: a line that long must
    // still be read as one line, and a key or number beyond it must still be found.
    const std::string longComment(127, 'x');
    // Worked values: XDelta 2e-6 gives a rate of 1/2e-6 = 5e5 and, with no span keys, an equal
    // bandwidth; FreqValidMax 300 with FreqValidMin 100 gives a span of 200, narrower than 1e6,
    // which becomes the bandwidth; a span of 0 or one at least the rate falls back to the rate;
    // XStart 1e-3 becomes a start time of -1e-3; of "1", "2 x" and "3 4 5" only the last, which
    // starts with two numbers, counts.
    const std::vector<HeaderCase> cases = {
        {"only XDelta, no samples", "XDelta\t1e-6\n", 1e6, 0, 1e6, 0, 0},
        {"no final line end", "InputCenter 5\nXDelta 2e-6", 5e5, 5, 5e5, 0, 0},
        {"value anywhere after the key", "XDelta (s) = 1e-6\n1 2\n", 1e6, 0, 1e6, 0, 1},
        {"a point before digits starts the number", "XDelta .5\n", 2.0, 0, 2.0, 0, 0},
        {"so does a signed point", "XDelta +.25\nXStart -.5\n", 4.0, 0, 4.0, 0.5, 0},
        {"unreadable value is looked for again", "XDelta -x\nXDelta 4e-6\n", 2.5e5, 0, 2.5e5, 0, 0},
        {"first value is kept", "XDelta 1e-6\nXDelta 2e-6\n", 1e6, 0, 1e6, 0, 0},
        {"keys are case-sensitive", "xdelta 1e-6\nXDelta 4e-6\n", 2.5e5, 0, 2.5e5, 0, 0},
        {"only FreqValidMin", "XDelta 1e-6\nFreqValidMin 10\n1 1\n", 1e6, 0, 1e6, 0, 1},
        {"span wider than the rate", "XDelta 1e-6\nFreqValidMin -1e6\nFreqValidMax 1e6\n1 1\n", 1e6, 0, 1e6, 0, 1},
        {"equal span ends", "XDelta 1e-6\nFreqValidMin 5\nFreqValidMax 5\n1 1\n", 1e6, 0, 1e6, 0, 1},
        {"narrower span, Max before Min", "XDelta 1e-6\nFreqValidMax 300\nFreqValidMin 100\n1 1\n", 1e6, 0, 200, 0,
         1},
        {"XStart is negated", "XDelta 1e-6\nXStart\t1.0E-03\n", 1e6, 0, 1e6, -1e-3, 0},
        {"keys on the first sample line are not read", "XDelta 1e-6\n1 2 InputCenter 5\n", 1e6, 0, 1e6, 0, 1},
        {"a long line is read whole", "XDelta 1e-6\n" + longComment + "1 2\n", 1e6, 0, 1e6, 0, 0},
        {"a key past the first 127 characters", longComment + "XDelta 4e-6\n", 2.5e5, 0, 2.5e5, 0, 0},
        {"a key and its number across character 127", "XDelta" + std::string(121, ' ') + "1e-6\n", 1e6, 0, 1e6, 0,
         0},
        {"one number is no sample", "XDelta 1e-6\n1\n2 x\n3 4 5\n", 1e6, 0, 1e6, 0, 1},
        {"LF and CR LF mixed", "XDelta 1e-6\r\nInputCenter 7\n1 2\r\n3 4\n", 1e6, 7, 1e6, 0, 2},
    };
    // Each case uses a fresh object, so nothing found in an earlier case can leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        typename TypeParam::File file;
        this->Put(file, c.text);
        file.ReadHeader();
        EXPECT_TRUE(file.headerRead);
        EXPECT_DOUBLE_EQ(file.sampleRate, c.rate);
        EXPECT_EQ(file.centerFrequency, c.center);
        EXPECT_DOUBLE_EQ(file.bandwidth, c.bandwidth);
        EXPECT_EQ(file.startTime, c.start);
        EXPECT_EQ(file.numSamples, c.samples);
    }
}

TYPED_TEST(VSATxtFileTest, GetFileInfoDescribesTheFileWithTheRateAsBandwidth)
{
    typename TypeParam::File file;
    Name(file, Fixture("keys_between_lines.txt"));
    IQFileInfo info;
    info.isComplex = false;
    info.dataScale = 3.0f;
    info.bandwidth = 1.0;
    info.dateTimes[0].year = 2001;
    info.dateTimes[1].seconds = 2.0;
    // GetFileInfo reads the header itself and overwrites every preset field: complex, scale 1,
    // both date-times cleared, and the bandwidth reported as the rate 1e6 rather than the 750000
    // span that file.bandwidth holds.
    file.GetFileInfo("any name", &info);
    EXPECT_TRUE(info.isComplex);
    EXPECT_EQ(info.numSamples, 3);
    EXPECT_EQ(info.dataScale, 1.0f);
    EXPECT_DOUBLE_EQ(info.sampleRate, 1e6);
    EXPECT_EQ(info.centerFrequency, 1e9);
    EXPECT_DOUBLE_EQ(info.bandwidth, 1e6);
    EXPECT_EQ(info.dateTimes[0], CKelvoDateTime{});
    EXPECT_EQ(info.dateTimes[1], CKelvoDateTime{});
    EXPECT_TRUE(file.headerRead);
}

// ---- Reading errors --------------------------------------------------------------

TYPED_TEST(VSATxtFileTest, HeaderErrorsKeepTheLastHeaderAndTheRecord)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // All four cases end with the same message: an XDelta that is missing, has no number, appears
    // only after a sample line or sits in an empty file is not found.
    const std::vector<Case> cases = {
        {"no XDelta", "InputCenter 5\nXStart 0.0\n1 2\n"},
        {"XDelta without a number", "XDelta\tnone\n1 2\n"},
        {"XDelta only after the first sample", "InputCenter 5\n1 2\nXDelta 1e-6\n"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        typename TypeParam::File file;
        // Reading the fixture first fills the fields with known values, so the test can check that
        // the failing read leaves them untouched.
        Name(file, Fixture("keys_between_lines.txt"));
        file.ReadHeader();
        this->Put(file, c.text);
        file.headerRead = true; // cleared by the failing read itself, not only by SetFileName
        IQFileInfo info;
        info.numSamples = 77;
        info.sampleRate = 5.0;
        // ReadHeader is innermost in the stack, because GetFileInfo fails through its own call of
        // ReadHeader.
        test::ExpectError([&] { file.GetFileInfo("in.txt", &info); }, TypeParam::kXDeltaMissing,
                          Stack({this->Where("ReadHeader"), this->Where("GetFileInfo")}));
        EXPECT_FALSE(file.headerRead);
        EXPECT_EQ(file.numSamples, 3);
        EXPECT_DOUBLE_EQ(file.sampleRate, 1e6);
        EXPECT_EQ(file.bandwidth, 750000.0);
        EXPECT_EQ(file.startTime, 1e-3);
        // The caller's record keeps its preset values, because nothing is copied into it when the
        // header read fails.
        EXPECT_EQ(info.numSamples, 77);
        EXPECT_EQ(info.sampleRate, 5.0);
    }
}

TYPED_TEST(VSATxtFileTest, ArgumentAndCallingOrderErrors)
{
    using File = typename TypeParam::File;
    const fs::path good = Fixture("keys_between_lines.txt");
    IQFileInfo info;

    // No name has been set, so each entry point refuses to run and appears alone in the stack.
    File unnamed;
    // SetFileName refuses a null name and the object stays unnamed, as the checks that follow rely
    // on.
    test::ExpectError([&] { unnamed.SetFileName(nullptr); }, "Null pointer to file name.",
                      Stack({this->Where("SetFileName")}));
    test::ExpectError([&] { unnamed.ReadHeader(); },
                      "Programming error: file name must be set before calling ReadHeader().",
                      Stack({this->Where("ReadHeader")}));
    test::ExpectError([&] { unnamed.ReadData(); },
                      "Programming error: file name must be set before calling ReadData().",
                      Stack({this->Where("ReadData")}));
    const auto signal = Signal({{1, 2}}, 1e6);
    test::ExpectError([&] { unnamed.WriteToFile(signal.get()); },
                      "Programming error: file name must be set before calling WriteToFile().",
                      Stack({this->Where("WriteToFile")}));

    File emptyName;
    // An empty name counts as no name, so the error comes from ReadHeader as called by
    // GetFileInfo.
    emptyName.SetFileName(L"");
    test::ExpectError([&] { emptyName.GetFileInfo("x", &info); },
                      "Programming error: file name must be set before calling ReadHeader().",
                      Stack({this->Where("ReadHeader"), this->Where("GetFileInfo")}));

    File file;
    Name(file, good);
    test::ExpectError([&] { file.GetFileInfo(nullptr, &info); }, "Null pointer to file name.",
                      Stack({this->Where("GetFileInfo")}));
    test::ExpectError([&] { file.GetFileInfo("x", nullptr); }, "Null pointer to file info.",
                      Stack({this->Where("GetFileInfo")}));
    // The file is named but its header has not been read, and ReadData requires a prior
    // ReadHeader.
    test::ExpectError([&] { file.ReadData(); }, TypeParam::kHeaderNotRead, Stack({this->Where("ReadData")}));
    file.ReadHeader();
    // Setting the name again, even to the same path, clears headerRead, so ReadData needs a new
    // ReadHeader.
    Name(file, good);
    test::ExpectError([&] { file.ReadData(); }, TypeParam::kHeaderNotRead, Stack({this->Where("ReadData")}));
    // With a name set, the null signal is the only fault left to report.
    test::ExpectError([&] { file.WriteToFile(nullptr); }, "Null pointer to data.",
                      Stack({this->Where("WriteToFile")}));
}

TYPED_TEST(VSATxtFileTest, OpenFailures)
{
    typename TypeParam::File file;
    // Nothing has been written under this name in the fresh folder, so the open in ReadHeader
    // fails.
    Name(file, this->dir / "missing.txt");
    test::ExpectError([&] { file.ReadHeader(); }, TypeParam::kHeaderOpenFailed, Stack({this->Where("ReadHeader")}));

    const fs::path path = this->Put(file, "XDelta 1e-6\n1 2\n");
    file.ReadHeader();
    // Removing the file after a good header makes the open inside ReadData fail, with a count of
    // one already in place.
    fs::remove(path);
    test::ExpectError([&] { file.ReadData(); }, TypeParam::kDataOpenFailed, Stack({this->Where("ReadData")}));
    ASSERT_NE(file.result, nullptr); // created before the open, kept afterwards
    EXPECT_EQ(file.result->GetNumPoints(), 0);
}

TYPED_TEST(VSATxtFileTest, DataErrors)
{
    using File = typename TypeParam::File;
    {
        File file;
        // "Y" alone holds no two numbers, so the header reads with a count of 0 and ReadData finds
        // no data.
        this->Put(file, "XDelta 1e-6\nY\n");
        file.ReadHeader();
        test::ExpectError([&] { file.ReadData(); }, TypeParam::kNoData, Stack({this->Where("ReadData")}));
    }
    {
        // A rate of 0 is reported, and rejected only when samples are made of it.
        File file;
        this->Put(file, "XDelta 0\n1 2\n");
        IQFileInfo info;
        file.GetFileInfo("in.txt", &info);
        // XDelta 0 is reported as a rate of 0 rather than as an error, and the sample line is
        // still counted.
        EXPECT_EQ(info.sampleRate, 0.0);
        EXPECT_EQ(info.numSamples, 1);
        // The refusal comes from CKelvoCArrayTD::Set, which is innermost in the stack, once
        // ReadData hands it the rate.
        test::ExpectError([&] { file.ReadData(); }, "Invalid sample rate.",
                          Stack({"CKelvoCArrayTD::Set", this->Where("ReadData")}));
    }
    {
        File file;
        // A negative period gives the rate -1e6, which also passes the header and is then refused
        // by Set.
        this->Put(file, "XDelta -1e-6\n1 2\n");
        file.ReadHeader();
        test::ExpectError([&] { file.ReadData(); }, "Invalid sample rate.",
                          Stack({"CKelvoCArrayTD::Set", this->Where("ReadData")}));
    }
    {
        // The reciprocal of a denormal XDelta is infinite: no usable rate.
        File file;
        // 1/1e-320 overflows a double to infinity; the stack shows that ReadData refuses it
        // itself, before Set is reached.
        this->Put(file, "XDelta 1e-320\n1 2\n");
        file.ReadHeader();
        EXPECT_TRUE(std::isinf(file.sampleRate));
        test::ExpectError([&] { file.ReadData(); }, "Invalid sample rate.", Stack({this->Where("ReadData")}));
    }
    {
        // More sample lines than a sample array can count (a file of some
        // 10 GB, so the count is set here) is refused before any allocation.
        File file;
        this->Put(file, "XDelta 1e-6\n1 2\n");
        file.ReadHeader();
        // One past the largest std::int32_t, the type in which Set takes the point count.
        file.numSamples = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        test::ExpectError([&] { file.ReadData(); }, TypeParam::kTooManySamples, Stack({this->Where("ReadData")}));
    }
}

TYPED_TEST(VSATxtFileTest, StoresOnlyTheCountedSamples)
{
    typename TypeParam::File file;
    // Two sample lines are counted here; the file gains a third before ReadData runs.
    const fs::path path = this->Put(file, "XDelta 1e-6\n1 2\n3 4\n");
    file.ReadHeader();
    // ReadData stops after numSamples lines, so the third sample, 5 6, is not stored.
    test::WriteAll(path, "XDelta 1e-6\n1 2\n3 4\n5 6\n");
    file.ReadData();
    EXPECT_THAT(Points(*file.result), ::testing::ElementsAre(IsPoint(Complex{1, 2}), IsPoint(Complex{3, 4})));

    // Sample lines lost since the count fail the read; the result keeps the
    // samples it held. The same holds for a file cut to its header.
    CKelvoCArrayTD* const kept = file.result.get();
    // "7 8 # 9 10" is one sample line, not two, so each variant holds fewer lines than the two
    // counted; the last variant holds none.
    for (const char* shorter : {"XDelta 1e-6\n7 8\n", "XDelta 1e-6\n7 8 # 9 10\n", "XDelta 1e-6\n"}) {
        SCOPED_TRACE(shorter);
        test::WriteAll(path, shorter);
        test::ExpectError([&] { file.ReadData(); }, TypeParam::kReadFailed, Stack({this->Where("ReadData")}));
        // A failed read neither replaces nor empties the array left by the previous read.
        EXPECT_EQ(file.result.get(), kept);
        EXPECT_THAT(Points(*file.result), ::testing::ElementsAre(IsPoint(Complex{1, 2}), IsPoint(Complex{3, 4})));
    }
}

TYPED_TEST(VSATxtFileTest, ReadingLeavesTheFileAsItWas)
{
    // For Agilent, adi_integer_commas.txt counts no samples (see the twin tests), and ReadData
    // would then fail with no data, so it runs only when samples were counted.
    for (const char* name : {"keys_between_lines.txt", "adi_integer_commas.txt"}) {
        const std::string before = test::ReadAll(Fixture(name));
        typename TypeParam::File file;
        Name(file, Fixture(name));
        IQFileInfo info;
        file.GetFileInfo("x", &info);
        if (file.numSamples > 0) {
            file.ReadData();
        }
        // The bytes must be the same after reading, so neither class rewrites or truncates what it
        // reads.
        EXPECT_EQ(test::ReadAll(Fixture(name)), before) << name;
    }
}

TYPED_TEST(VSATxtFileTest, ReadFailures)
{
    {
        // A read that fails at once ends the header scan: nothing was found.
        typename TypeParam::File file;
        // The error is the missing XDelta, not a failed open: the scan treats a failed read like
        // the end of the file.
        file.SetFileName(L"/proc/self/mem");
        test::ExpectError([&] { file.ReadHeader(); }, TypeParam::kXDeltaMissing, Stack({this->Where("ReadHeader")}));
    }
    {
        // A pipe is no file: it is refused at once, without waiting for a
        // writer at its other end.
        const fs::path fifo = this->dir / "fifo.txt";
        // mkfifo creates a named pipe in the temporary folder; a plain open for reading would wait
        // for a writer, so the test returns only because the class refuses the pipe first.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        typename TypeParam::File file;
        Name(file, fifo);
        test::ExpectError([&] { file.ReadHeader(); }, TypeParam::kHeaderOpenFailed,
                          Stack({this->Where("ReadHeader")}));
        EXPECT_FALSE(file.headerRead);
    }
}

// A file large enough to be read in several ranges at once, with lines that
// cross the line buffer, CR LF and LF line ends, comments and commas, so that
// range starts fall among all of them.
struct LargeFile {
    // The whole file text, built in memory before it is written.
    std::string text;
    // The samples a reader must return, in file order and before any ADI scaling.
    std::vector<Complex> samples;
    std::size_t halfBytes = 0;   // a line start near the middle
    std::size_t halfSamples = 0; // samples before it
    std::size_t lineOf1000 = 0;  // where the sample line "1000.5 ..." starts
    std::size_t sample1000 = 0;  // and its sample's index
};

LargeFile MakeLargeFile(bool commasAreBlanks)
{
    LargeFile f;
    // A CR LF header with InputCenter 1.5 and XDelta 1e-6; the Y line holds no sample.
    f.text = "InputCenter\t1.5\r\nXDelta\t1e-6\r\nY\r\n";
    const std::string longTail(127, 'x');
    // Lines are added until the text reaches 20 MiB (20 << 20 bytes); the last line added may take
    // it a little past that.
    for (int k = 0; f.text.size() < (std::size_t{20} << 20); ++k) {
        // halfBytes is set once, at the first line start at or past 10 MiB, so cutting the text
        // there drops whole lines and keeps exactly halfSamples samples.
        if (f.halfBytes == 0 && f.text.size() >= (std::size_t{10} << 20)) {
            f.halfBytes = f.text.size();
            f.halfSamples = f.samples.size();
        }
        // Recorded so that a test can later turn just this one sample line into a comment.
        if (k == 1000) {
            f.lineOf1000 = f.text.size();
            f.sample1000 = f.samples.size();
        }
        const auto v = static_cast<float>(k);
        // What follows I and Q is ignored, unless a range started inside it.
        f.text += std::to_string(k) + ".5\t-" + std::to_string(k) + ".25\t1 2" + (k % 2 ? "\r\n" : "\n");
        f.samples.push_back({v + 0.5f, -(v + 0.25f)});
        // k = 0 meets all three conditions, so the very first sample line is followed by a long
        // line, a comment and a comma line.
        if (k % 37 == 0) {
            // A line longer than the line buffer is one sample, whatever its
            // tail holds.
            f.text += "5 6 " + longTail + " 9 10\r\n";
            f.samples.push_back({5.0f, 6.0f});
        }
        if (k % 53 == 0) {
            f.text += "# a comment line that holds no sample\n";
        }
        if (k % 61 == 0) {
            // Agilent counts no sample in "7,8" while ADI reads it as (7, 8), hence the flag.
            f.text += "7,8\r\n";
            if (commasAreBlanks) {
                f.samples.push_back({7.0f, 8.0f});
            }
        }
    }
    return f;
}

TYPED_TEST(VSATxtFileTest, LargeFilesReadLikeSmallOnes)
{
    // kScalesIntegers doubles as the ADI flag, which also decides whether the "7,8" lines are
    // samples.
    const bool adi = TypeParam::kScalesIntegers;
    const LargeFile f = MakeLargeFile(adi);
    // ADI scales every sample here, because k passes 10 within the first lines and so the largest
    // magnitude is far above 10.
    const float scale = adi ? 3.0518509e-05f : 1.0f;
    // Mismatches are counted and reported once, rather than as one failure for each of the many
    // samples.
    const auto expectSamples = [&](const CKelvoCArrayTD& got, std::vector<Complex> want) {
        want.resize(f.samples.size());
        ASSERT_EQ(got.GetNumPoints(), static_cast<std::int32_t>(want.size()));
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < want.size(); ++k) {
            wrong += got.GetData()[k].I != want[k].I * scale || got.GetData()[k].Q != want[k].Q * scale;
        }
        EXPECT_EQ(wrong, 0u);
    };

    typename TypeParam::File file;
    const fs::path path = this->Put(file, f.text);
    file.ReadHeader();
    // The count covers the sample lines of the whole file, including the long lines and, for ADI,
    // the comma lines.
    EXPECT_EQ(file.numSamples, static_cast<std::int64_t>(f.samples.size()));
    EXPECT_EQ(file.centerFrequency, 1.5);
    file.ReadData();
    expectSamples(*file.result, f.samples);

    // Sample lines added since the count are not read.
    test::WriteAll(path, f.text + "1 2\n3 4\n");
    // The two sample lines beyond the count are ignored, as in StoresOnlyTheCountedSamples.
    file.ReadData();
    expectSamples(*file.result, f.samples);

    // A sample line that became a comment, or half of the file lost: fewer
    // sample lines than counted fail the read.
    std::string changed = f.text;
    // A '#' at the start of sample 1000's line turns it into a comment, leaving one sample line
    // fewer than the count.
    changed[f.lineOf1000] = '#';
    // Both texts hold fewer sample lines than counted: the first has one fewer, the second only
    // those before halfBytes.
    for (const std::string& shorter : {changed, f.text.substr(0, f.halfBytes)}) {
        test::WriteAll(path, shorter);
        test::ExpectError([&] { file.ReadData(); }, TypeParam::kReadFailed, Stack({this->Where("ReadData")}));
    }
    // The same sample lines in other places are read anew: a sample line
    // that became a comment and a sample added after the last one.
    test::WriteAll(path, changed + "1 2\n");
    // The trailing "1 2" restores the count, so the read succeeds with sample 1000 gone, every
    // later sample one place earlier and (1, 2) at the end.
    file.ReadData();
    std::vector<Complex> moved = f.samples;
    // Removing the entry at sample1000 shifts every later index down by one, as the reader does.
    moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(f.sample1000));
    moved.push_back({1.0f, 2.0f});
    expectSamples(*file.result, moved);
}

// ---- Writing ---------------------------------------------------------------------

std::string Crlf(const std::string& text)
{
    // The writers end every line with CR LF; expected texts are written with LF and converted
    // here.
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

TYPED_TEST(VSATxtFileTest, WritesTheHeaderAndOneLinePerSample)
{
    const std::string sep(1, TypeParam::kSeparator);
    struct Case {
        const char* what;
        std::unique_ptr<CKelvoCArrayTD> signal;
        std::string expected;
    };
    // First case: with rate 1e6, centre 1e9 and bandwidth 0, the span is the rate, so FreqValidMax
    // = 1e9 + 1e6/2 = 1000500000.0 and FreqValidMin = 999500000.0, while XDelta = 1/1e6 is written
    // with nine decimals.
    Case cases[] = {
        {"no bandwidth, start 0", Signal({{-0.125f, 1.0f}, {0.0f, -3.5e-7f}}, 1e6, 1e9),
         "InputZoom\tTRUE\nInputCenter\t1000000000.0\nXDelta\t1.000000000E-06\nXDomain\t2\nXUnit\tSec\n"
         "FreqValidMax\t1000500000.0\nFreqValidMin\t999500000.0\nXStart\t0.0\nY\n"
         "-1.250000e-01" + sep + "1.000000e+00\n0.000000e+00" + sep + "-3.500000e-07\n"},
        {"bandwidth and start time", Signal({{1.0f, 2.0f}}, 3e6, -5.0, 2e5, 2.5e-6),
         "InputZoom\tTRUE\nInputCenter\t-5.0\nXDelta\t3.333333333E-07\nXDomain\t2\nXUnit\tSec\n"
         "FreqValidMax\t99995.0\nFreqValidMin\t-100005.0\nXStart\t-2.500000000E-06\nY\n"
         "1.000000e+00" + sep + "2.000000e+00\n"},
        {"header lines longer than a sample line", Signal({}, 1e6, 1e20, 32768.0),
         "InputZoom\tTRUE\nInputCenter\t100000000000000000000.0\nXDelta\t1.000000000E-06\nXDomain\t2\n"
         "XUnit\tSec\nFreqValidMax\t100000000000000016384.0\nFreqValidMin\t99999999999999983616.0\n"
         "XStart\t0.0\nY\n"},
        {"no points, negative bandwidth", Signal({}, 1e6, 0.0, -1.0, -1.0),
         "InputZoom\tTRUE\nInputCenter\t0.0\nXDelta\t1.000000000E-06\nXDomain\t2\nXUnit\tSec\n"
         "FreqValidMax\t500000.0\nFreqValidMin\t-500000.0\nXStart\t1.000000000E+00\nY\n"},
    };
    // Second case: bandwidth 2e5 gives FreqValidMax = -5 + 1e5 = 99995.0 and FreqValidMin =
    // -100005.0, XDelta = 1/3e6 = 3.333333333E-07, and XStart is the start negated; a negative
    // bandwidth falls back to the rate, and the start -1 is written as 1.000000000E+00.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        typename TypeParam::File file;
        // The file already holds other text, and the writer must replace it rather than append to
        // it.
        const fs::path path = this->Put(file, "old contents that must go");
        file.WriteToFile(c.signal.get());
        EXPECT_EQ(test::ReadAll(path), Crlf(c.expected));
        // After writing, the object has no header read and no result, like a fresh one.
        EXPECT_FALSE(file.headerRead);
        EXPECT_EQ(file.result, nullptr);
    }
}

TYPED_TEST(VSATxtFileTest, WriteErrors)
{
    using File = typename TypeParam::File;
    const auto signalOwner = Signal({{1, 2}, {3, 4}}, 1e6);
    CKelvoCArrayTD& signal = *signalOwner;
    {
        // Without a rate whose reciprocal is a positive finite number there is
        // no XDelta to write; the file is not touched.
        File file;
        const fs::path path = this->Put(file, "keep");
        // For rates 0 and -1 the period 1/rate is not positive, NaN gives NaN, HUGE_VAL gives 0
        // and 1e-320 gives infinity; each is refused before the file is opened.
        for (double rate : {0.0, -1.0, std::nan(""), HUGE_VAL, 1e-320}) {
            signal.sampleRate = rate;
            test::ExpectError([&] { file.WriteToFile(&signal); }, "Invalid sample rate.",
                              Stack({this->Where("WriteToFile")}));
        }
        // "keep" is still there, so no open for writing, which would have truncated it, took
        // place.
        EXPECT_EQ(test::ReadAll(path), "keep");
        signal.sampleRate = 1e6;
    }
    {
        File file;
        // The parent folder does not exist, so the file cannot be created.
        Name(file, this->dir / "no such folder" / "out.txt");
        test::ExpectError([&] { file.WriteToFile(&signal); }, TypeParam::kCreateFailed,
                          Stack({this->Where("WriteToFile")}));
    }
    {
        // A device is no file to write to.
        File file;
        file.SetFileName(L"/dev/full");
        test::ExpectError([&] { file.WriteToFile(&signal); }, TypeParam::kCreateFailed,
                          Stack({this->Where("WriteToFile")}));
    }
    {
        File file;
        Name(file, this->dir / "full.txt");
        // With the test's FileSizeLimit of 0 in force, creating the file still succeeds, but the
        // failure is reported at the header stage.
        const test::FileSizeLimit noRoom(0);
        test::ExpectError([&] { file.WriteToFile(&signal); }, TypeParam::kHeaderWriteFailed,
                          Stack({this->Where("WriteToFile")}));
    }
}

TYPED_TEST(VSATxtFileTest, ADiskThatFillsUpDuringTheSamplesIsReported)
{
    // 100000 sample lines of about 28 bytes each exceed the 64 KiB limit, while the header fits,
    // so the failure comes during the samples.
    std::vector<Complex> points(100000, Complex{0.5f, -0.5f});
    const auto signal = Signal(points, 1e6);
    typename TypeParam::File file;
    const fs::path path = this->dir / "out.txt";
    Name(file, path);
    {
        const test::FileSizeLimit limit(64 * 1024);
        test::ExpectError([&] { file.WriteToFile(signal.get()); }, TypeParam::kDataWriteFailed,
                          Stack({this->Where("WriteToFile")}));
    }
    // A file cut short is not left behind to pass for a whole one.
    EXPECT_FALSE(fs::exists(path));
    // The folder is empty, so no partial file under another name is left behind either.
    EXPECT_TRUE(fs::is_empty(this->dir.path()));
}

// ---- Round trips -----------------------------------------------------------------

struct RoundTrip {
    // One signal for a round trip: its points and the header values that are passed to Signal.
    const char* what;
    std::vector<Complex> points;
    double rate, center, bandwidth, start;
};

const std::vector<RoundTrip>& RoundTrips()
{
    // The cases cover a rate whose period is not exact in decimal, a narrow span, negative and
    // positive start times, and integers above 10 that make ADI scale.
    static const std::vector<RoundTrip> trips = {
        {"unit samples", {{0.5f, -0.5f}, {1.0f, 0.0f}, {-0.999999f, 1e-30f}}, 1e6, 0.0, 0.0, 0.0},
        {"odd rate, narrow span, start", {{0.123456789f, -9.87654321f}, {3.14159265f, -2.71828182f}}, 30.72e6,
         2.45e9, 20e6, -1.25e-3},
        {"small rate, positive start", {{1e-7f, -1e-7f}}, 1234.5678, -1e6, 0.0, 0.5},
        {"integers beyond 10", {{32767.0f, -32767.0f}, {100.0f, -10.0f}, {0.0f, 1.0f}}, 122.88e6, 1e9, 0.0,
         0.0},
    };
    return trips;
}

TYPED_TEST(VSATxtFileTest, RoundTripsThroughWriterAndReader)
{
    for (const RoundTrip& t : RoundTrips()) {
        SCOPED_TRACE(t.what);
        const auto signal = Signal(t.points, t.rate, t.center, t.bandwidth, t.start);
        typename TypeParam::File writer;
        // Every case uses the same path, and the writer replaces the previous case's file.
        const fs::path path = this->dir / "trip.txt";
        Name(writer, path);
        writer.WriteToFile(signal.get());

        typename TypeParam::File reader;
        Name(reader, path);
        reader.ReadHeader();
        reader.ReadData();
        const CKelvoCArrayTD& back = *reader.result;
        // XDelta is written with ten significant digits, so the rate comes back within a relative
        // 1e-9.
        EXPECT_NEAR(back.sampleRate, t.rate, t.rate * 1e-9);
        // InputCenter is written with one decimal, so the centre may be off by up to 0.05.
        EXPECT_NEAR(back.centerFrequency, t.center, 0.05);
        EXPECT_NEAR(back.startTime, t.start, std::fabs(t.start) * 1e-9);
        EXPECT_EQ(std::signbit(back.startTime), std::signbit(t.start)); // "XStart\t0.0" is no -0
        // For 30.72e6 with bandwidth 20e6 the span is 20e6, while a bandwidth of 0 reads back as
        // the rate; the span ends are written with one decimal, hence the 0.1 tolerance.
        const double span = t.bandwidth > 0.0 ? std::min(t.bandwidth, t.rate) : t.rate;
        EXPECT_NEAR(back.bandwidth, span, 0.1);
        ASSERT_EQ(back.GetNumPoints(), static_cast<std::int32_t>(t.points.size()));

        // Only the ADI reader takes samples beyond 10 for integers.
        float peak = 0.0f;
        for (const Complex& p : t.points) {
            peak = std::max({peak, std::fabs(p.I), std::fabs(p.Q)});
        }
        // "integers beyond 10" peaks at 32767, so ADI returns each value times the scale; the
        // other cases stay at or below 10.
        const float scale = TypeParam::kScalesIntegers && peak > 10.0f ? 3.0518509e-05f : 1.0f;
        for (std::size_t k = 0; k < t.points.size(); ++k) {
            // Samples are written with seven significant digits, so a relative tolerance of 1e-6
            // covers the rounding.
            EXPECT_NEAR(back.GetData()[k].I, t.points[k].I * scale, std::fabs(t.points[k].I * scale) * 1e-6);
            EXPECT_NEAR(back.GetData()[k].Q, t.points[k].Q * scale, std::fabs(t.points[k].Q * scale) * 1e-6);
        }
    }
}

// ---- Differences between the twins -----------------------------------------------

TEST(VSATxtTwinsTest, CommaSeparatedSamplesAreSamplesOnlyForADI)
{
    // Agilent finds the header of this fixture but no sample line in it, while ADI counts three.
    const fs::path path = Fixture("adi_integer_commas.txt");
    CKelvoAgilentVSATxtFile agilent;
    Name(agilent, path);
    IQFileInfo info;
    agilent.GetFileInfo("x", &info);
    EXPECT_EQ(info.numSamples, 0);
    EXPECT_DOUBLE_EQ(info.sampleRate, 1e6);
    EXPECT_EQ(info.centerFrequency, 1e8);
    test::ExpectError([&] { agilent.ReadData(); }, "No valid data found in Agilent txt file.",
                      "CKelvoAgilentVSATxtFile::ReadData\n");

    CKelvoADIVSATxtFile adi;
    Name(adi, path);
    adi.GetFileInfo("x", &info);
    EXPECT_EQ(info.numSamples, 3);
    adi.ReadData();
    // ADI applies its scale once any magnitude exceeds 10; the peak here is 32767.
    const float k = 3.0518509e-05f;
    EXPECT_THAT(Points(*adi.result),
                ::testing::ElementsAre(IsPoint(Complex{32767.0f * k, -32767.0f * k}), IsPoint(Complex{16384.0f * k, 0.0f}),
                                       IsPoint(Complex{-8192.0f * k, 4096.0f * k})));
    EXPECT_EQ(adi.result->bandwidth, 1e6);
}

TEST(VSATxtTwinsTest, ADIScalesAllOrNothingAboveTen)
{
    struct Case {
        const char* what;
        std::string samples;
        float scale;
    };
    const Case cases[] = {
        {"largest magnitude exactly 10", "10,-10\n-2.5,1\n", 1.0f},
        {"just above 10", "1.0000001e1,0\n-2.5,1\n", 3.0518509e-05f},
        {"negative peak", "0,-11\n-2.5,1\n", 3.0518509e-05f},
        {"peak in a later line", "-2.5,1\n0,0\n4096,1\n", 3.0518509e-05f},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "adi.txt";
        // The header line uses a comma after XDelta as well, which ADI accepts.
        test::WriteAll(path, "XDelta,1e-6\n" + c.samples);
        CKelvoADIVSATxtFile adi;
        Name(adi, path);
        adi.ReadHeader();
        adi.ReadData();
        CKelvoAgilentVSATxtFile unscaled; // the same values, read as they stand
        // The same samples with tabs, so Agilent yields the unscaled values to compare against.
        test::WriteAll(dir / "tab.txt", "XDelta\t1e-6\n" + [&] {
            std::string s = c.samples;
            std::replace(s.begin(), s.end(), ',', '\t');
            return s;
        }());
        Name(unscaled, dir / "tab.txt");
        unscaled.ReadHeader();
        unscaled.ReadData();
        ASSERT_EQ(adi.result->GetNumPoints(), unscaled.result->GetNumPoints());
        for (std::int32_t k = 0; k < adi.result->GetNumPoints(); ++k) {
            // Exact equality: ADI's result must be the plain value times the scale, computed as a
            // float product.
            EXPECT_EQ(adi.result->GetData()[k].I, unscaled.result->GetData()[k].I * c.scale);
            EXPECT_EQ(adi.result->GetData()[k].Q, unscaled.result->GetData()[k].Q * c.scale);
        }
    }
}

TEST(VSATxtTwinsTest, ADIRateMultiplier)
{
    test::TempDir dir;
    const fs::path path = dir / "adi.txt";
    test::WriteAll(path, "XDelta\t1.000000000E-06\nFreqValidMin\t-1e6\nFreqValidMax\t1e6\n1,2\n");
    CKelvoADIVSATxtFile adi;
    // The default multiplier of 1 leaves the rate at 1/XDelta.
    EXPECT_EQ(adi.rateMultiplier, 1.0);
    Name(adi, path);
    IQFileInfo info;
    adi.GetFileInfo("x", &info);
    EXPECT_DOUBLE_EQ(info.sampleRate, 1e6);
    // The multiplier takes effect on the next header read, and GetFileInfo reads the header again.
    adi.rateMultiplier = 2.0;
    adi.GetFileInfo("x", &info);
    EXPECT_DOUBLE_EQ(info.sampleRate, 2e6);
    // At rate 1e6 the span 2e6 is wider, so the bandwidth was the rate; at rate 2e6 the span is no
    // longer narrower, so the bandwidth is again the rate, now 2e6.
    EXPECT_DOUBLE_EQ(adi.bandwidth, 2e6); // the span now equals the rate
    adi.ReadData();
    // ReadData carries the multiplied rate into the result.
    EXPECT_DOUBLE_EQ(adi.result->sampleRate, 2e6);
}

TEST(VSATxtTwinsTest, EachReadsTheOthersTabFileButNotItsCommas)
{
    test::TempDir dir;
    const auto signal = Signal({{0.25f, -0.75f}, {1.0f, 2.0f}}, 2e6, 1e6);
    CKelvoAgilentVSATxtFile agilent;
    Name(agilent, dir / "agilent.txt");
    agilent.WriteToFile(signal.get());
    CKelvoADIVSATxtFile adi;
    Name(adi, dir / "agilent.txt");
    adi.ReadHeader();
    adi.ReadData();
    EXPECT_THAT(Points(*adi.result),
                ::testing::ElementsAre(IsPoint(Complex{0.25f, -0.75f}), IsPoint(Complex{1.0f, 2.0f})));

    Name(adi, dir / "adi.txt");
    // Both classes write the same tab-separated header, so Agilent reads ADI's rate, but ADI's
    // comma sample lines stay uncounted.
    adi.WriteToFile(signal.get());
    Name(agilent, dir / "adi.txt");
    agilent.ReadHeader();
    EXPECT_EQ(agilent.numSamples, 0);
    EXPECT_DOUBLE_EQ(agilent.sampleRate, 2e6);
}

} // namespace
