/*
 * Tests for the IQ binary file reader and writer, with files built by hand through FileBytes. A
 * file has a 32-byte header (version, point count, sample rate, start time, center frequency),
 * then a 1024-byte header extra for version 2 only, then 8 bytes per point. Reading goes
 * SetFileName, then ReadFileParams or GetFileInfo, which load the header and set paramsRead, then
 * ReadFromFile into result. That read can be limited to a window through enabled, start and
 * length. Writing through the same object carries a header extra read earlier into the written
 * file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KelvoIQBinFile.h"
#include "TestSupport.h"
#include "VectorAllocatorScopes.h"

using test::CatchError;
using test::ExpectError;

namespace {

// Fixture files live in the iqbin subfolder of the directory named by KELVO_TEST_DATA_DIR.
const std::filesystem::path kData = std::filesystem::path(KELVO_TEST_DATA_DIR) / "iqbin";

// The signal of the fixtures v1.iqbin and v2.iqbin (see make_fixtures.py).
const std::vector<Complex> kFixturePoints = {{0.5f, -0.25f}, {1.0e-3f, 3.0e4f}, {-1.0f, 0.0f}, {0.125f, -7.5f}};
// Header values stored in both fixtures; the reader must return them unchanged.
constexpr double kFixtureRate = 1.0e6;
constexpr double kFixtureStart = 0.25;
constexpr double kFixtureCenter = 2.4e9;

template <class T>
void Put(std::string& bytes, T value)
{
    // Appends the raw bytes of value in the host's byte order.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <class T>
T Get(const std::string& bytes, std::size_t offset)
{
    T value;
    // memcpy reads the value from any offset, with no alignment needed.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// A file of the given version: header, header extra (zeros) for version 2,
// then the points.
std::string FileBytes(std::int32_t version, std::int32_t count, double rate, const std::vector<Complex>& points = {},
                      double start = 0.0, double center = 0.0)
{
    std::string bytes;
    Put(bytes, version);
    Put(bytes, count);
    Put(bytes, rate);
    Put(bytes, start);
    Put(bytes, center);
    // Only version 2 gets the extra. Data then starts at byte 1056 for version 2 and at byte 32
    // for any other version, including the invalid ones used below.
    if (version == 2) {
        bytes.append(1024, '\0');
    }
    for (const Complex& p : points) {
        Put(bytes, p.I);
        Put(bytes, p.Q);
    }
    return bytes;
}

// Points 0, 1, ... n - 1 as (k, -k).
std::vector<Complex> Ramp(int n)
{
    std::vector<Complex> points;
    for (int k = 0; k < n; ++k) {
        points.push_back({static_cast<float>(k), static_cast<float>(-k)});
    }
    return points;
}

// Turns the points into pairs, which EXPECT_EQ can compare and print on failure.
std::vector<std::pair<float, float>> Points(const CKelvoCArray& a)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < a.GetNumPoints(); ++i) {
        out.emplace_back(a.GetData()[i].I, a.GetData()[i].Q);
    }
    return out;
}

std::vector<std::pair<float, float>> Points(const std::vector<Complex>& v)
{
    std::vector<std::pair<float, float>> out;
    for (const Complex& p : v) {
        out.emplace_back(p.I, p.Q);
    }
    return out;
}

// The points of v from index first on.
std::vector<std::pair<float, float>> Tail(const std::vector<Complex>& v, std::size_t first)
{
    // Copies from index first to the end; first must not exceed v.size().
    return Points(std::vector<Complex>(v.begin() + static_cast<std::ptrdiff_t>(first), v.end()));
}

// A reader whose header has been read from the file.
void OpenAndReadParams(CKelvoIQBinFile& f, const std::filesystem::path& path)
{
    f.SetFileName(test::Wide(path).c_str());
    f.ReadFileParams();
}

void WriteSignal(CKelvoIQBinFile& f, const std::filesystem::path& path, const CKelvoCArrayTD& a)
{
    f.SetFileName(test::Wide(path).c_str());
    f.WriteToFile(&a);
}

std::unique_ptr<CKelvoCArrayTD> Signal(const std::vector<Complex>& points, double rate, double start = 0.0,
                                       double center = 0.0)
{
    // Set takes the points, count, rate and start, so the center frequency is assigned afterwards.
    auto a = std::make_unique<CKelvoCArrayTD>();
    a->Set(points.data(), static_cast<std::int32_t>(points.size()), rate, start);
    a->centerFrequency = center;
    return a;
}

using test::AllocationSpy;

} // namespace

TEST(KelvoIQBinFile, StartsEmpty)
{
    // A new object has no window, no header read, no name, no header extra and no result.
    CKelvoIQBinFile f;
    EXPECT_FALSE(f.enabled);
    EXPECT_FALSE(f.paramsRead);
    EXPECT_EQ(f.start, 0);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(f.numSamples, 0);
    EXPECT_EQ(f.sampleRate, 0.0);
    EXPECT_EQ(f.fileName.GetUtf8Name(), nullptr);
    EXPECT_EQ(f.headerExtra, nullptr);
    EXPECT_EQ(f.result, nullptr);
}

TEST(KelvoIQBinFile, VersionOneAndTwoDeliverTheSameSignal)
{
    // Both fixtures hold the same signal; version 2 only adds the extra block.
    for (const char* name : {"v1.iqbin", "v2.iqbin"}) {
        SCOPED_TRACE(name);
        CKelvoIQBinFile f;
        OpenAndReadParams(f, kData / name);
        EXPECT_TRUE(f.paramsRead);
        EXPECT_EQ(f.numSamples, 4);
        EXPECT_EQ(f.startTime, kFixtureStart);
        f.ReadFromFile();
        ASSERT_NE(f.result, nullptr);
        EXPECT_EQ(Points(*f.result), Points(kFixturePoints));
        EXPECT_EQ(f.result->sampleRate, kFixtureRate);
        EXPECT_EQ(f.result->startTime, kFixtureStart);
        EXPECT_EQ(f.result->centerFrequency, kFixtureCenter);
        // The read signal carries bandwidth 0, whereas GetFileInfo reports the sample rate as
        // bandwidth.
        EXPECT_EQ(f.result->bandwidth, 0.0);
    }
}

TEST(KelvoIQBinFile, GetFileInfoFillsTheRecord)
{
    const std::string path = (kData / "v2.iqbin").string();
    IQFileInfo info;
    // The record is preset to values the call must overwrite: complex, scale 1, and both
    // date-times reset to their defaults.
    info.isComplex = false;
    info.dataScale = 3.0f;
    info.dateTimes[0].year = 1999;
    info.dateTimes[1].seconds = 4.5;
    CKelvoIQBinFile f;
    f.GetFileInfo(path.c_str(), &info);
    EXPECT_TRUE(f.paramsRead);
    EXPECT_TRUE(info.isComplex);
    EXPECT_EQ(info.numSamples, 4);
    EXPECT_EQ(info.dataScale, 1.0f);
    EXPECT_EQ(info.sampleRate, kFixtureRate);
    EXPECT_EQ(info.centerFrequency, kFixtureCenter);
    EXPECT_EQ(info.bandwidth, kFixtureRate);
    EXPECT_EQ(info.dateTimes[0], CKelvoDateTime{});
    EXPECT_EQ(info.dateTimes[1], CKelvoDateTime{});
    EXPECT_EQ(f.startTime, kFixtureStart);
}

TEST(KelvoIQBinFile, HeaderErrors)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // Version 2 with one point is 32 + 1024 + 8 = 1064 bytes. Cut to 1055, it keeps the whole
    // 32-byte header but ends one byte short of the extra, which needs 1056.
    std::string shortExtra = FileBytes(2, 1, 1.0, {{1, 1}});
    shortExtra.resize(1055);
    // 31 bytes is one short of the header. Versions 0 and 3 sit on either side of the accepted 1
    // and 2. Rates that are zero, negative, NaN or infinite are all refused.
    const std::vector<Case> cases = {
        {"empty file", "", "Error reading the header from an IQ binary file."},
        {"31 bytes", FileBytes(1, 0, 1.0).substr(0, 31), "Error reading the header from an IQ binary file."},
        {"version 0", FileBytes(0, 1, 1.0, {{1, 1}}), "Invalid file version for an IQ binary file."},
        {"version 3", FileBytes(3, 1, 1.0, {{1, 1}}), "Invalid file version for an IQ binary file."},
        {"short extra", shortExtra, "Error reading the header extra from an IQ binary file."},
        {"count -1", FileBytes(1, -1, 1.0), "Invalid number of data points for an IQ binary file."},
        {"rate 0", FileBytes(1, 1, 0.0, {{1, 1}}), "Invalid sample rate for an IQ binary file."},
        {"rate -5", FileBytes(2, 1, -5.0, {{1, 1}}), "Invalid sample rate for an IQ binary file."},
        {"rate NaN", FileBytes(1, 1, std::nan(""), {{1, 1}}), "Invalid sample rate for an IQ binary file."},
        {"rate +inf", FileBytes(2, 1, HUGE_VAL, {{1, 1}}), "Invalid sample rate for an IQ binary file."},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / "h.iqbin";
        test::WriteAll(path, c.bytes);

        // A good header read first: a failed one must clear paramsRead and
        // keep the header values it had.
        CKelvoIQBinFile f;
        IQFileInfo info;
        // A good header is read first, so the test can show what a failed read keeps.
        f.GetFileInfo((kData / "v1.iqbin").string().c_str(), &info);
        IQFileInfo untouched;
        untouched.numSamples = 77;
        // seen starts with numSamples 77. It still holds 77 and rate 0 after the failure, so
        // GetFileInfo writes nothing into the record when the header is bad.
        IQFileInfo seen = untouched;
        ExpectError([&] { f.GetFileInfo(path.string().c_str(), &seen); }, c.message, "CKelvoIQBinFile::GetFileInfo\n");
        EXPECT_FALSE(f.paramsRead);
        EXPECT_EQ(seen.numSamples, 77);
        EXPECT_EQ(seen.sampleRate, 0.0);
        // The object keeps the v1 fixture's 4 points and its rate, but paramsRead is cleared.
        EXPECT_EQ(f.numSamples, 4);
        EXPECT_EQ(f.sampleRate, kFixtureRate);

        f.SetFileName(test::Wide(path).c_str());
        // ReadFileParams fails with the same message, with its own name on the stack.
        ExpectError([&] { f.ReadFileParams(); }, c.message, "CKelvoIQBinFile::ReadFileParams\n");
        EXPECT_FALSE(f.paramsRead);
    }
}

TEST(KelvoIQBinFile, HeaderExtraIsReadBeforeTheCountOnlyByGetFileInfo)
{
    test::TempDir dir;
    // Version 2 with count -1, cut to 100 bytes: the header is whole but the extra is not. Which
    // error appears shows which check runs first.
    std::string bytes = FileBytes(2, -1, 1.0);
    bytes.resize(100);
    test::WriteAll(dir / "x.iqbin", bytes);
    CKelvoIQBinFile f;
    IQFileInfo info;
    // GetFileInfo reports the short extra, so it reads the extra before it checks the count.
    ExpectError([&] { f.GetFileInfo((dir / "x.iqbin").string().c_str(), &info); },
                "Error reading the header extra from an IQ binary file.", "CKelvoIQBinFile::GetFileInfo\n");
    f.SetFileName(test::Wide(dir / "x.iqbin").c_str());
    // ReadFileParams reports the count, so it checks the count before it reads the extra.
    ExpectError([&] { f.ReadFileParams(); }, "Invalid number of data points for an IQ binary file.",
                "CKelvoIQBinFile::ReadFileParams\n");
}

TEST(KelvoIQBinFile, MissingNamesAndFiles)
{
    CKelvoIQBinFile f;
    IQFileInfo info;
    // Without a name, every reading call fails on the name.
    ExpectError([&] { f.SetFileName(nullptr); }, "Null pointer to file name.", "CKelvoIQBinFile::SetFileName\n");
    ExpectError([&] { f.ReadFileParams(); }, "Null pointer to file name.", "CKelvoIQBinFile::ReadFileParams\n");
    ExpectError([&] { f.ReadFromFile(); }, "Null pointer to file name.", "CKelvoIQBinFile::ReadFromFile\n");
    ExpectError([&] { f.GetFileInfo(nullptr, &info); }, "Null pointer to file name.", "CKelvoIQBinFile::GetFileInfo\n");
    const std::string v1 = (kData / "v1.iqbin").string();
    // A null record pointer is refused with its own message.
    ExpectError([&] { f.GetFileInfo(v1.c_str(), nullptr); }, "Null pointer to file info.",
                "CKelvoIQBinFile::GetFileInfo\n");
    ExpectError([&] { f.GetFileInfo((kData / "missing.iqbin").string().c_str(), &info); },
                "Error opening IQ binary input file.", "CKelvoIQBinFile::GetFileInfo\n");
    // An empty name counts as no name.
    f.SetFileName(L"");
    ExpectError([&] { f.ReadFileParams(); }, "Null pointer to file name.", "CKelvoIQBinFile::ReadFileParams\n");
}

TEST(KelvoIQBinFile, ReadFromFileNeedsAHeaderReadOfTheCurrentName)
{
    const std::string kMessage = "Programming error: ReadFileParams() must be called prior to ReadFromFile().";
    CKelvoIQBinFile f;
    f.SetFileName(test::Wide(kData / "v1.iqbin").c_str());
    // A name alone is not enough: the header must have been read.
    ExpectError([&] { f.ReadFromFile(); }, kMessage, "CKelvoIQBinFile::ReadFromFile\n");
    f.ReadFileParams();
    f.ReadFromFile();
    // Setting a new name clears paramsRead, so the header read from v1 cannot be used to read v2.
    f.SetFileName(test::Wide(kData / "v2.iqbin").c_str());
    EXPECT_FALSE(f.paramsRead);
    ExpectError([&] { f.ReadFromFile(); }, kMessage, "CKelvoIQBinFile::ReadFromFile\n");
}

TEST(KelvoIQBinFile, DataShorterOrLongerThanItsCount)
{
    test::TempDir dir;
    CKelvoIQBinFile f;
    // One sample missing.
    test::WriteAll(dir / "short.iqbin", FileBytes(2, 4, 1.0, Ramp(3)));
    OpenAndReadParams(f, dir / "short.iqbin");
    ExpectError([&] { f.ReadFromFile(); }, "Error reading the data from an IQ binary file.",
                "CKelvoIQBinFile::ReadFromFile\n");
    // A count far beyond the file fails the same way, without trying to
    // allocate room for it.
    for (std::int32_t count : {200000000, std::numeric_limits<std::int32_t>::max()}) {
        test::WriteAll(dir / "huge.iqbin", FileBytes(1, count, 1.0, Ramp(2)));
        OpenAndReadParams(f, dir / "huge.iqbin");
        EXPECT_EQ(f.numSamples, count);
        // The spy records allocations while it lives. The largest must stay under 1000 bytes, so
        // the shortfall has to be found without a buffer sized for the count.
        const AllocationSpy spy;
        ExpectError([&] { f.ReadFromFile(); }, "Error reading the data from an IQ binary file.",
                    "CKelvoIQBinFile::ReadFromFile\n");
        EXPECT_LT(AllocationSpy::Largest(), 1000u);
    }
    // Half a sample more than the count, and two more: ignored.
    std::string longer = FileBytes(1, 3, 1.0, Ramp(5));
    test::WriteAll(dir / "long.iqbin", longer + "abcd");
    OpenAndReadParams(f, dir / "long.iqbin");
    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), Points(Ramp(3)));
}

TEST(KelvoIQBinFile, CountZeroPassesTheHeaderButNotTheRead)
{
    test::TempDir dir;
    // Count 0 with version 2 passes every header check.
    test::WriteAll(dir / "zero.iqbin", FileBytes(2, 0, 1.0));
    CKelvoIQBinFile f;
    OpenAndReadParams(f, dir / "zero.iqbin");
    EXPECT_EQ(f.numSamples, 0);
    test::ErrorPtr e = CatchError([&] { f.ReadFromFile(); });
    ASSERT_NE(e, nullptr);
    // The read then fails in the float allocation, which refuses a size of zero, with
    // ErrorAllocatingMemory.
    EXPECT_EQ(e->GetErrorCode(), ErrorAllocatingMemory);
    EXPECT_EQ(test::Message(*e), "Error allocating memory.");
    // The allocation that a count of 0 cannot pass is named first.
    EXPECT_EQ(test::Stack(*e), "CKelvoArrayMath::AllocFloat\nCKelvoIQBinFile::ReadFromFile\n");
}

TEST(KelvoIQBinFile, ReadWindow)
{
    struct Case {
        std::int64_t start;
        std::int32_t length;
        std::vector<std::pair<float, float>> points;
    };
    // Positions outside 0 to 9 come back as (0, 0). For start -3 and length 5 the positions are -3
    // to 1: three zeros, point 0, which is itself (0, 0), then (1, -1). The int64 extremes must
    // neither overflow nor read data.
    const std::vector<Case> cases = {
        {-3, 5, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, -1}}},
        {8, 5, {{8, -8}, {9, -9}, {0, 0}, {0, 0}, {0, 0}}},
        {12, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {-6, 5, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {3, 2, {{3, -3}, {4, -4}}},
        {-1, 12,
         {{0, 0}, {0, 0}, {1, -1}, {2, -2}, {3, -3}, {4, -4}, {5, -5}, {6, -6}, {7, -7}, {8, -8}, {9, -9}, {0, 0}}},
        {10, 1, {{0, 0}}},
        {-1, 1, {{0, 0}}},
        {std::numeric_limits<std::int64_t>::min(), 2, {{0, 0}, {0, 0}}},
        {std::numeric_limits<std::int64_t>::max(), 1, {{0, 0}}},
    };
    test::TempDir dir;
    // Rate 2 and start time 100: a window start s delivers start time 100 + s / 2.
    test::WriteAll(dir / "ten1.iqbin", FileBytes(1, 10, 2.0, Ramp(10), 100.0, 5.0));
    test::WriteAll(dir / "ten2.iqbin", FileBytes(2, 10, 2.0, Ramp(10), 100.0, 5.0));
    for (const Case& c : cases) {
        for (const char* name : {"ten1.iqbin", "ten2.iqbin"}) {
            SCOPED_TRACE(testing::Message() << name << " start " << c.start << " length " << c.length);
            CKelvoIQBinFile f;
            OpenAndReadParams(f, dir / name);
            // The window takes effect only while enabled is true.
            f.enabled = true;
            f.start = c.start;
            f.length = c.length;
            f.ReadFromFile();
            EXPECT_EQ(Points(*f.result), c.points);
            // For start -3 this is 100 + (-3) / 2 = 98.5, even though those positions lie before
            // the data.
            EXPECT_DOUBLE_EQ(f.result->startTime, 100.0 + static_cast<double>(c.start) / 2.0);
            EXPECT_EQ(f.result->sampleRate, 2.0);
            EXPECT_EQ(f.result->centerFrequency, 5.0);
        }
    }
}

TEST(KelvoIQBinFile, WindowWithoutLengthIsRefused)
{
    CKelvoIQBinFile f;
    OpenAndReadParams(f, kData / "v1.iqbin");
    f.enabled = true;
    // A zero or negative length is refused while the window is on.
    for (std::int32_t length : {0, -4}) {
        f.length = length;
        ExpectError([&] { f.ReadFromFile(); }, "Invalid length of the read window.", "CKelvoIQBinFile::ReadFromFile\n");
    }
}

TEST(KelvoIQBinFile, RepeatedReadsOnOneObject)
{
    test::TempDir dir;
    test::WriteAll(dir / "ten.iqbin", FileBytes(2, 10, 1.0, Ramp(10)));
    CKelvoIQBinFile f;
    OpenAndReadParams(f, dir / "ten.iqbin");
    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), Points(Ramp(10)));
    f.enabled = true;
    // Start 4 with length 5 gives points 4 to 8.
    f.start = 4;
    f.length = 5;
    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), Tail(Ramp(9), 4));
    f.length = 4;
    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), Tail(Ramp(8), 4));
    // A window wholly past the 10 points still gives its full length of 4, all zeros.
    f.start = 20;
    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), (std::vector<std::pair<float, float>>(4, {0.0f, 0.0f})));
    f.enabled = false;
    // With the window off, all 10 points come back with start time 0, so earlier window values
    // leave no trace.
    f.ReadFromFile();
    EXPECT_EQ(Points(*f.result), Points(Ramp(10)));
    EXPECT_EQ(f.result->startTime, 0.0);
}

TEST(KelvoIQBinFile, WriteThenReadGivesTheSameBits)
{
    // Values whose bits a conversion would change: NaN payloads, -0,
    // infinities, denormals, extremes.
    const std::vector<std::uint32_t> bits = {0x7fc00001u, 0xffa00000u, 0x80000000u, 0x7f800000u,
                                             0xff800000u, 0x00000001u, 0x807fffffu, 0x7f7fffffu};
    std::vector<Complex> points;
    for (std::size_t k = 0; k + 1 < bits.size(); k += 2) {
        points.push_back({std::bit_cast<float>(bits[k]), std::bit_cast<float>(bits[k + 1])});
    }
    const auto a = Signal(points, 3.0e6, -1.5, 915.0e6);
    test::TempDir dir;
    CKelvoIQBinFile writer;
    // A fresh writer has read no header, so its extra is expected to be all zeros.
    WriteSignal(writer, dir / "out.iqbin", *a);

    const std::string bytes = test::ReadAll(dir / "out.iqbin");
    // The writer is expected to write version 2: 1056 header bytes plus 8 per point, 1088 in all
    // for 4 points.
    ASSERT_EQ(bytes.size(), 1056u + 8u * points.size());
    EXPECT_EQ(Get<std::int32_t>(bytes, 0), 2);
    EXPECT_EQ(Get<std::int32_t>(bytes, 4), 4);
    // Rate, start and center frequency are doubles at offsets 8, 16 and 24, after the version at 0
    // and the count at 4. The extra follows at 32.
    EXPECT_EQ(Get<double>(bytes, 8), 3.0e6);
    EXPECT_EQ(Get<double>(bytes, 16), -1.5);
    EXPECT_EQ(Get<double>(bytes, 24), 915.0e6);
    EXPECT_EQ(bytes.substr(32, 1024), std::string(1024, '\0'));

    CKelvoIQBinFile reader;
    IQFileInfo info;
    reader.SetFileName(test::Wide(dir / "out.iqbin").c_str());
    // GetFileInfo on the object's own UTF-8 name also marks the header read, which lets
    // ReadFromFile run next.
    reader.GetFileInfo(reader.fileName.GetUtf8Name(), &info);
    EXPECT_EQ(info.bandwidth, 3.0e6);
    reader.ReadFromFile();
    ASSERT_EQ(reader.result->GetNumPoints(), 4);
    // memcmp compares bits, so NaN payloads and -0 count. EXPECT_EQ on floats would fail on any
    // NaN and could not tell -0 from 0.
    EXPECT_EQ(std::memcmp(reader.result->GetData(), points.data(), 8 * points.size()), 0);
    EXPECT_EQ(reader.result->sampleRate, 3.0e6);
    EXPECT_EQ(reader.result->startTime, -1.5);
    EXPECT_EQ(reader.result->centerFrequency, 915.0e6);
}

TEST(KelvoIQBinFile, HeaderExtraOfEachKindIsCarriedToTheWrittenFile)
{
    test::TempDir dir;
    // Each kind has an input fixture and a 96-byte file holding the record the write must carry.
    for (int kind : {3, 4, 5, 7, 8, 9, 10}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const auto in = kData / ("extra_kind" + std::to_string(kind) + ".iqbin");
        const std::string expected = test::ReadAll(kData / ("extra_kind" + std::to_string(kind) + ".expected"));
        ASSERT_EQ(expected.size(), 96u);
        // Both header reads carry the record.
        for (bool viaInfo : {false, true}) {
            CKelvoIQBinFile f;
            f.SetFileName(test::Wide(in).c_str());
            if (viaInfo) {
                IQFileInfo info;
                f.GetFileInfo(f.fileName.GetUtf8Name(), &info);
            } else {
                f.ReadFileParams();
            }
            ASSERT_NE(f.headerExtra, nullptr);
            EXPECT_EQ(f.headerExtra->Kind(), kind);
            f.ReadFromFile();
            CKelvoCArrayTD copy;
            // The result is copied into a separate array and written through the same object that
            // read the header.
            copy.Set(f.result.get());
            WriteSignal(f, dir / "out.iqbin", copy);
            const std::string bytes = test::ReadAll(dir / "out.iqbin");
            // One point, so 1056 + 8 = 1064 bytes.
            ASSERT_EQ(bytes.size(), 1064u);
            EXPECT_EQ(bytes.substr(32, 96), expected);
            // Bytes 32 to 127 hold the record and bytes 128 to 1055 are zeros: 96 + 928 = 1024.
            EXPECT_EQ(bytes.substr(128, 928), std::string(928, '\0'));
        }
    }
}

TEST(KelvoIQBinFile, HeaderExtraAfterAVersionOneFileIsTheResetRecord)
{
    CKelvoIQBinFile f;
    // A record from a version-2 file first: the next header read resets it.
    OpenAndReadParams(f, kData / "extra_kind5.iqbin");
    OpenAndReadParams(f, kData / "v1.iqbin");
    f.ReadFromFile();
    test::TempDir dir;
    CKelvoCArrayTD copy;
    copy.Set(f.result.get());
    WriteSignal(f, dir / "out.iqbin", copy);
    const std::string bytes = test::ReadAll(dir / "out.iqbin");
    // The reset record is 1024 bytes, the first set to 1 and the rest zero.
    std::string expected(1024, '\0');
    expected[0] = 1;
    EXPECT_EQ(bytes.substr(32, 1024), expected);
}

TEST(KelvoIQBinFile, HeaderExtraCopyOfNullChangesNothing)
{
    IQBinHeaderExtra record;
    record.bytes[50] = 9;
    // Copying from null leaves byte 50 as it was, and the default first byte stays 1.
    record.Copy(nullptr);
    EXPECT_EQ(record.bytes[50], 9);
    EXPECT_EQ(record.bytes[0], 1);
}

TEST(KelvoIQBinFile, IsIQBinFile)
{
    struct Case {
        const wchar_t* name;
        bool expected;
    };
    // The match ignores case and need not end the name, as a.IqBin.txt shows. Only the part after
    // the last '/' is searched, so a folder called x.iqbin.d does not count.
    const Case cases[] = {
        {L"D:\\data\\a.iqbin", true}, {L"a.IqBin.txt", true}, {L"/x/.IQBIN", true}, {L"a.iqb", false},
        {L"", false},                 {nullptr, false},        {L"a.iq bin", false},
        // Only the file's own name counts.
        {L"x.iqbin.d/a.dat", false},  {L"my.material/out.iqbin", true},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(CKelvoIQBinFile::IsIQBinFile(cases[k].name), cases[k].expected) << "case " << k;
    }
    // Longer than the system's names: still tested whole.
    const std::wstring longName = std::wstring(400, L'a') + L".iqbin";
    // The extension at the end of a 406-character name must still be found.
    EXPECT_TRUE(CKelvoIQBinFile::IsIQBinFile(longName.c_str()));
}
