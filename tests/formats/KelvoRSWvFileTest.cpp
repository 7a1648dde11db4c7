/*
 * Tests a reader and a writer of R&S wv waveform files with gtest. Helpers build file bytes by
 * hand: text tags, then a WAVEFORM block of little-endian 16-bit I/Q pairs after a '#'. The tests
 * compare written bytes, read-back points, header descriptions and reported errors. Reading runs
 * SetFileName, ReadHeader, then ReadData, with GetFileInfo usable before or after ReadHeader.
 * Writing runs SetFileName, WriteHeader, then WriteData, which scales the caller's array in place
 * so its largest component becomes full scale. Both objects keep state between calls, and a
 * swappable allocator, a file size limit and a child process with limited address space reproduce
 * failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "FileStream.h"
#include "KelvoReadRSWvFile.h"
#include "KelvoWriteRSWvFile.h"
#include "KernelTesting.h"
#include "SystemTime.h"
#include "FileSizeLimit.h"
#include "Sanitizers.h"
#include "TestSupport.h"
#include "VectorAllocator.h"

using test::CatchError;
using test::ExpectError;
using test::Wide;

namespace {

// One step of a 16-bit value on a full scale of 32767. A stored value v reads back as exactly v *
// kStep, so the tests can compare read points with EXPECT_EQ rather than a tolerance; 32767 *
// kStep reads as 1.0.
constexpr float kStep = 1.0f / 32767.0f;
// Folder of the prepared fixture files. KELVO_TEST_DATA_DIR is a macro set outside this file.
const std::filesystem::path kFixtures = std::filesystem::path(KELVO_TEST_DATA_DIR) / "wv";

// Encodes each value low byte first, as two's complement through the unsigned cast. For example,
// -1 becomes FF FF and 258 becomes 02 01. The result is a sample block with nothing between
// values, as the writer is expected to produce.
std::string Int16Block(const std::vector<std::int16_t>& values)
{
    std::string bytes;
    for (std::int16_t v : values) {
        const auto u = static_cast<std::uint16_t>(v);
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

// Decodes a block back into values by copying its bytes in the host's byte order. The halved size
// drops an odd trailing byte.
std::vector<std::int16_t> Int16Values(const std::string& bytes)
{
    std::vector<std::int16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
}

// A file of tags followed by the values, with the closing brace.
std::string WvFile(const std::string& tags, const std::vector<std::int16_t>& values)
{
    return tags + "{WAVEFORM-" + std::to_string(4 * values.size() / 2 + 1) + ":#" + Int16Block(values) + "}";
}

// I = k, Q = -k for sample k = 1..n.
std::vector<std::int16_t> Ramp(int n)
{
    std::vector<std::int16_t> values;
    for (int k = 1; k <= n; ++k) {
        values.push_back(static_cast<std::int16_t>(k));
        values.push_back(static_cast<std::int16_t>(-k));
    }
    return values;
}

// Copies the array's points into a vector, so that later changes to the array cannot alter what a
// test compares.
std::vector<Complex> Points(const CKelvoCArray& a) { return {a.GetData(), a.GetData() + a.GetNumPoints()}; }

// Sets the six fields a test names; any other member keeps the default from CKelvoDateTime's
// constructor.
CKelvoDateTime Date(int year, int month, int day, int hour, int minute, double seconds)
{
    CKelvoDateTime d;
    d.year = year;
    d.month = month;
    d.day = day;
    d.hour = hour;
    d.minute = minute;
    d.seconds = seconds;
    return d;
}

// Runs the full read sequence on a fresh reader and returns the reader, so tests can inspect
// result, dateTime and dataOffset. An error from any step leaves this helper and reaches the test.
std::unique_ptr<CKelvoReadRSWvFile> ReadWhole(const std::filesystem::path& path)
{
    auto reader = std::make_unique<CKelvoReadRSWvFile>();
    reader->SetFileName(Wide(path).c_str());
    reader->ReadHeader();
    reader->ReadData();
    return reader;
}

// Uses the overload of GetFileInfo that takes a name, on a reader whose own name is never set.
IQFileInfo InfoOf(const std::filesystem::path& path)
{
    CKelvoReadRSWvFile reader;
    IQFileInfo info;
    reader.GetFileInfo(Wide(path).c_str(), &info);
    return info;
}

// Writes a whole file in the writer's required order. The writer owns its own copy of *date;
// without a date, its dateTime pointer is left as constructed.
void Write(const std::filesystem::path& path, CKelvoCArray& samples, double rate, double frequency,
           const CKelvoDateTime* date = nullptr)
{
    CKelvoWriteRSWvFile writer;
    writer.SetFileName(Wide(path).c_str());
    writer.sampleRate = rate;
    writer.centerFrequency = frequency;
    if (date != nullptr) {
        // A copy of the date is made so the writer never refers to the caller's object.
        writer.dateTime = std::make_unique<CKelvoDateTime>(*date);
    }
    writer.WriteHeader();
    writer.WriteData(&samples);
}

// Builds the array the writer receives. WriteData scales this array in place, and the test's own
// vector of points stays untouched.
std::unique_ptr<CKelvoCArrayTD> Signal(const std::vector<Complex>& points)
{
    auto a = std::make_unique<CKelvoCArrayTD>();
    a->Set(points.data(), static_cast<std::int32_t>(points.size()), 1.0, 0.0);
    return a;
}

// Makes every vector-library allocation after the first `allowed` ones fail.
class FailingAllocator {
public:
    // Installs Allocate as the vector library's raw allocator and keeps the one it replaced. The
    // count is static because Allocate is a plain function with no object to hold it, so two live
    // instances would share one count.
    explicit FailingAllocator(int allowed)
    {
        remaining = allowed;
        previous_ = kelvo::vector::SetRawAllocator(&Allocate);
    }
    // Restores the previous allocator when the scope ends, so allocations fail only inside the
    // block that made the object.
    ~FailingAllocator() { kelvo::vector::SetRawAllocator(previous_); }

private:
    static void* Allocate(std::size_t bytes)
    {
        // Post-decrement: with allowed = 1, the first call sees 1 and allocates, the second sees 0
        // and gets nullptr, and every later call sees a negative count and also gets nullptr.
        return remaining-- > 0 ? std::aligned_alloc(kelvo::vector::kBufferAlignment, bytes) : nullptr;
    }
    static inline int remaining = 0;
    kelvo::vector::RawAllocator previous_;
};

// The tags a signal generator's software writes before the samples: text
// tags the reader does not use, a binary CONTROL LIST and an EMPTYTAG of
// blanks that pads the header; `comment` is the COMMENT tag's text.
std::string GeneratorTags(const std::string& comment = "Test waveform file", std::size_t padding = 222)
{
    // The EMPTYTAG count is the padding plus 1 for its '#'. The default of 222 blanks gives
    // "{EMPTYTAG-223:#", and the block ends right at its '}'. Text tags such as COMMENT carry no
    // count, so a comment that mentions other keys must not be taken for those keys.
    return "{TYPE:SMU-WV,0}{COPYRIGHT:Rohde & Schwarz}{COMMENT:" + comment +
           "}{LEVEL OFFS:2.220703,0.000000}{DATE:2025-07-29;09:43:51}{CLOCK:100000000.0}{SAMPLES:2}"
           "{REFLEVEL:-20.000000}{CONTROL LENGTH:2}{CONTROL LIST WIDTH4-2:#i}{MARKER LIST 1: 0:1;32:0;63:0}"
           "{EMPTYTAG-" +
           std::to_string(padding + 1) + ":#" + std::string(padding, ' ') + "}";
}

// The samples of the generator files.
const std::vector<std::int16_t> kGeneratorValues = {6554, 13107, 19661, 26214};

// Expects the reader to deliver the generator file's samples.
void ExpectGeneratorSamples(const CKelvoCArrayTD& result)
{
    ASSERT_EQ(result.GetNumPoints(), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(result.GetData()[k].I, kGeneratorValues[2 * k] * kStep);
        EXPECT_EQ(result.GetData()[k].Q, kGeneratorValues[2 * k + 1] * kStep);
    }
}

// The text of the LEVEL OFFS tag of a written file.
std::string LevelTag(const std::filesystem::path& path)
{
    // Reads the whole written file. Level tests then pick out the single tag they check.
    const std::string bytes = test::ReadAll(path);
    const std::size_t at = bytes.find("{LEVEL OFFS:");
    // Cuts from the tag's opening brace through the next '}' inclusive. A file without the tag
    // gives an empty string, which then fails the caller's comparison.
    return at == std::string::npos ? std::string() : bytes.substr(at, bytes.find('}', at) + 1 - at);
}

// Two samples whose last byte is missing (and the closing brace).
std::string OneByteShort()
{
    // The whole file ends with the high byte of value 4 and then the closing brace.
    const std::string whole = WvFile("{CLOCK:10}{SAMPLES:2}", {1, 2, 3, 4});
    // Dropping the last 2 characters leaves 7 of the block's 8 sample bytes, while the tag still
    // announces two samples.
    return whole.substr(0, whole.size() - 2);
}

// Limits the address space of this process to what it uses now and `extra`
// bytes more, then reads the file's description: 0 when that succeeds with
// the given rate, 1 otherwise. For a child process only.
int DescribeWithinMoreAddressSpace(const std::filesystem::path& path, long extra, double rate)
{
    // The first field of /proc/self/statm is the process's total size in pages. It stays 0 when
    // the file cannot be read or parsed, and then no limit is set.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    // Current size in bytes plus the allowed growth. Used as both the soft and the hard limit, so
    // the process cannot raise it again.
    const auto limit = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + extra);
    const rlimit address{limit, limit};
    // Failing to measure or to set the limit gives 1, like a failed read, so the test cannot pass
    // without the limit in force.
    if (pages <= 0 || ::setrlimit(RLIMIT_AS, &address) != 0) {
        return 1;
    }
    CKelvoReadRSWvFile reader;
    IQFileInfo info;
    // The error is caught here because the child reports only through its exit code.
    const test::ErrorPtr e = CatchError([&] { reader.GetFileInfo(Wide(path).c_str(), &info); });
    // 0 needs both that GetFileInfo threw nothing within the limit and that it found the expected
    // CLOCK value.
    return e == nullptr && info.sampleRate == rate ? 0 : 1;
}

} // namespace

// ---- Writer: the bytes of the file ------------------------------------------

TEST(RSWvWriter, WritesTheTagsAndLittleEndianBlockWithoutSeparators)
{
    test::TempDir dir;
    const auto path = dir / "out.wv";
    auto a = Signal({{0.25f, -0.125f}, {0.0f, 0.0625f}});
    // The DATE tag holds whole seconds, so 10.9 is written as 10. Month and day are unpadded;
    // hour, minute and second use two digits.
    const CKelvoDateTime date = Date(2023, 5, 7, 8, 9, 10.9);
    Write(path, *a, 1e6, -2.5e9, &date);

    // Peak 0.25 becomes 32767: -0.125 -> -16383.5 (halves to even) and
    // 0.0625 -> 8191.75. The level of those values: mean |x|^2 =
    // (32767^2 + 16384^2 + 8192^2) / 2 / 32767^2, max |x|^2 = (32767^2 +
    // 16384^2) / 32767^2.
    const std::string expected = "{TYPE: SMU-WV,0}{DATE:2023-5-7;08:09:10}{CLOCK:1000000.000000}"
                                 "{LEVEL OFFS:1.829244,-0.969153}{FREQUENCY:-2500000000.000000}{SAMPLES:2}"
                                 "{WAVEFORM-9:#" +
                                 Int16Block({32767, -16384, 0, 8192}) + "}";
    // Comparing the whole file byte for byte fixes several things at once. It fixes the tag order:
    // TYPE, DATE, CLOCK, LEVEL OFFS, FREQUENCY, SAMPLES, WAVEFORM. It fixes the six decimals of
    // each number and the block count 9 = 2 samples * 4 bytes + 1. And it shows there are no line
    // breaks between tags.
    EXPECT_EQ(test::ReadAll(path), expected);
    // The caller's array is normalised in place.
    const auto points = Points(*a);
    // The largest component, 0.25, is scaled to 1, so every point is divided by 0.25. -0.125
    // becomes -0.5 and 0.0625 becomes 0.25.
    EXPECT_EQ(points[0].I, 1.0f);
    EXPECT_EQ(points[0].Q, -0.5f);
    EXPECT_EQ(points[1].Q, 0.25f);
}

TEST(RSWvWriter, EmptyArrayLeavesTheHeaderTagsOnly)
{
    test::TempDir dir;
    const auto path = dir / "empty.wv";
    CKelvoCArrayTD empty;
    const CKelvoDateTime date = Date(2024, 12, 31, 23, 59, 59.9);
    Write(path, empty, 250.5, 0.0, &date);
    // With no points, WriteData adds neither SAMPLES nor WAVEFORM. Both levels are 0 rather than
    // the logarithm of zero.
    EXPECT_EQ(test::ReadAll(path),
              "{TYPE: SMU-WV,0}{DATE:2024-12-31;23:59:59}{CLOCK:250.500000}{LEVEL OFFS:0.000000,0.000000}"
              "{FREQUENCY:0.000000}");
}

TEST(RSWvWriter, AllZeroSignalIsWrittenAsZeros)
{
    test::TempDir dir;
    const auto path = dir / "zeros.wv";
    // A negative zero sits among the zeros. A peak of zero must still leave every value 0, which
    // also rules out NaN, since NaN never equals 0.
    auto a = Signal({{0, 0}, {0, -0.0f}, {0, 0}});
    Write(path, *a, 1000, 0);
    const std::string bytes = test::ReadAll(path);
    // 12 bytes after the first '#' are the 3 samples of 4 bytes. None of the header tags before
    // the block holds a '#'.
    const std::string block = bytes.substr(bytes.find('#') + 1, 12);
    EXPECT_EQ(Int16Values(block), (std::vector<std::int16_t>(6, 0)));
    for (const Complex& p : Points(*a)) {
        EXPECT_EQ(p.I, 0.0f);
        EXPECT_EQ(p.Q, 0.0f);
    }
    auto reader = ReadWhole(path);
    // The all-zero file still reads back with its three points.
    EXPECT_EQ(reader->result->GetNumPoints(), 3);
}

// LEVEL OFFS states the RMS and the peak of the samples as written, in dB
// below full scale (x = (I + jQ) / 32767).
TEST(RSWvWriter, LevelOffsetsAreThoseOfTheWrittenSamples)
{
    std::vector<Complex> sine(1000);
    for (std::size_t k = 0; k < sine.size(); ++k) {
        sine[k] = {static_cast<float>(std::cos(2 * std::numbers::pi * 7 * static_cast<double>(k) / 1000.0)), 0.0f};
    }
    struct Case {
        const char* name;
        std::vector<Complex> points;
        const char* level;
    };
    // Expected tags worked by hand. {1, 1} has |x|^2 = 2 at full scale, so both levels are -10
    // log10(2) = -3.010300. {0, 0.5} is scaled to {0, 1}: mean power 0.5 gives 3.010300 dB and
    // peak 1 gives 0 dB. All zero gives 0 for both.
    const Case cases[] = {
        {"full scale on I", {{1, 0}, {-1, 0}}, "{LEVEL OFFS:0.000000,0.000000}"},
        {"full scale on I and Q", {{1, 1}, {-1, 1}}, "{LEVEL OFFS:-3.010300,-3.010300}"},
        {"half the power", {{0, 0.5f}, {0, 0}}, "{LEVEL OFFS:3.010300,0.000000}"},
        {"all zero", {{0, 0}, {0, 0}}, "{LEVEL OFFS:0.000000,0.000000}"},
        {"real sine", sine, nullptr},
    };
    test::TempDir dir;
    const auto path = dir / "level.wv";
    for (const Case& c : cases) {
        // Names the failing case in gtest's output, since all cases share one loop.
        SCOPED_TRACE(c.name);
        auto a = Signal(c.points);
        Write(path, *a, 1e6, 0.0);
        const std::string level = LevelTag(path);
        if (c.level != nullptr) {
            EXPECT_EQ(level, c.level);
            continue;
        }
        // A real sine: 3 dB, from the values the file holds.
        const std::string bytes = test::ReadAll(path);
        // 4 bytes a point: the 1000 points are 4000 bytes after the '#'.
        const auto values = Int16Values(bytes.substr(bytes.find('#') + 1, 4 * c.points.size()));
        double sum = 0.0;
        double peak = 0.0;
        for (std::size_t k = 0; k < values.size(); k += 2) {
            const double i = values[k] / 32767.0;
            const double q = values[k + 1] / 32767.0;
            const double power = i * i + q * q;
            sum += power;
            peak = std::max(peak, power);
        }
        char expected[64];
        // Recomputed from the 16-bit values in the file rather than from the float cosine, because
        // the tag describes the samples as written. RMS is the mean power over 1000 points and
        // peak is the largest |x|^2.
        std::snprintf(expected, sizeof expected, "{LEVEL OFFS:%.6f,%.6f}", -10 * std::log10(sum / 1000.0),
                      -10 * std::log10(peak) + 0.0);
        EXPECT_EQ(level, expected);
        // The first 12 characters are "{LEVEL OFFS:". What follows is the RMS part, close to the
        // 3.0103 dB of a sine.
        EXPECT_NEAR(std::stod(level.substr(12)), 3.0103, 1e-3);
        EXPECT_EQ(level.substr(level.find(',')), ",0.000000}");
        // The file reads back as before.
        EXPECT_EQ(ReadWhole(path)->result->GetNumPoints(), 1000);
    }

    // Samples appended without a header of this writer carry no level tag.
    test::WriteAll(path, "{CLOCK:10}");
    CKelvoWriteRSWvFile writer;
    writer.SetFileName(Wide(path).c_str());
    auto a = Signal({{1, 0}});
    writer.WriteData(a.get());
    EXPECT_EQ(test::ReadAll(path), "{CLOCK:10}{SAMPLES:1}{WAVEFORM-5:#" + Int16Block({32767, 0}) + "}");
}

// A signal of many blocks: its 16-bit values are written in order, LEVEL
// OFFS is the level of all of them though the peak lies in the last block,
// and the reader's blocks bring them back in order.
TEST(RSWvWriter, SignalOfManyBlocksIsWrittenAndReadInOrder)
{
    constexpr int kPoints = 300001;
    std::vector<Complex> points(kPoints);
    std::vector<std::int16_t> expected;
    std::int64_t sum = 0;
    std::int64_t peak = 0;
    for (int k = 0; k < kPoints; ++k) {
        // Whole numbers, kept as they are: the largest (32767 on I) is the
        // last point's, so the signal is scaled by exactly 1.
        const int i = k + 1 == kPoints ? 32767 : k % 30001 - 15000;
        // Q steps by 7 modulo 20011, giving values from -10005 to 10005 in a scattered order. A
        // block written or read out of order would therefore show up as misplaced values.
        const int q = k * 7 % 20011 - 10005;
        points[static_cast<std::size_t>(k)] = {static_cast<float>(i), static_cast<float>(q)};
        expected.push_back(static_cast<std::int16_t>(i));
        expected.push_back(static_cast<std::int16_t>(q));
        // Squares of up to 32767 summed over 300001 points exceed 32 bits, hence the 64-bit sums.
        sum += std::int64_t{i} * i + std::int64_t{q} * q;
        peak = std::max(peak, std::int64_t{i} * i + std::int64_t{q} * q);
    }
    test::TempDir dir;
    const auto path = dir / "long.wv";
    auto a = Signal(points);
    Write(path, *a, 1e6, 0.0);

    const std::string bytes = test::ReadAll(path);
    // The block starts after the first '#'; 4 bytes a point give its length.
    EXPECT_EQ(Int16Values(bytes.substr(bytes.find('#') + 1, 4 * std::size_t{kPoints})), expected);
    char level[64];
    std::snprintf(level, sizeof level, "{LEVEL OFFS:%.6f,%.6f}",
                  -20 * std::log10(std::sqrt(static_cast<double>(sum) / kPoints) / 32767.0),
                  -20 * std::log10(std::sqrt(static_cast<double>(peak)) / 32767.0));
    EXPECT_EQ(LevelTag(path), level);

    const auto reader = ReadWhole(path);
    ASSERT_EQ(reader->result->GetNumPoints(), kPoints);
    int misplaced = 0;
    for (int k = 0; k < kPoints; ++k) {
        const Complex p = reader->result->GetData()[k];
        // Mismatches are counted into one number instead of 300001 separate expectations.
        misplaced += p.I != expected[2 * static_cast<std::size_t>(k)] * kStep ||
                     p.Q != expected[2 * static_cast<std::size_t>(k) + 1] * kStep;
    }
    EXPECT_EQ(misplaced, 0);
}

// Dates that carry nothing to write are replaced by the current UTC time.
TEST(RSWvWriter, UnsetDatesGiveTheCurrentTime)
{
    // Each date lacks something to write. The first has a time of day of zero, the second a date
    // of zero, and the third a time whose only non-zero part is below one second, so it vanishes
    // in whole seconds.
    const CKelvoDateTime cases[] = {Date(2023, 5, 7, 0, 0, 0.0), Date(0, 0, 0, 8, 9, 10), Date(2023, 5, 7, 0, 0, 5e-10)};
    test::TempDir dir;
    for (const CKelvoDateTime& date : cases) {
        const auto path = dir / "now.wv";
        auto a = Signal({{1, 1}});
        // Clock readings on both sides of the write bound the time the writer may put in the file.
        const kernel::SystemTime before = kernel::GetSystemTime();
        Write(path, *a, 1000, 0, &date);
        const kernel::SystemTime after = kernel::GetSystemTime();
        CKelvoDateTime read;
        // ParseDateTag searches the whole file text for the DATE tag and fills the date from it.
        ASSERT_TRUE(CKelvoReadRSWvFile::ParseDateTag(test::ReadAll(path).c_str(), &read));
        // The written time lies between the two clock readings (whole seconds).
        const auto stamp = [](int y, int mo, int d, int h, int mi, int s) {
            // A key that orders times without calendar arithmetic. Month < 13, day < 32, hour < 24
            // and minute and second < 60, so comparing keys compares the fields in order.
            return ((((static_cast<long long>(y) * 13 + mo) * 32 + d) * 24 + h) * 60 + mi) * 60 + s;
        };
        // Seconds are truncated, matching the whole seconds of the clock readings and of the tag.
        const long long written = stamp(read.year, read.month, read.day, read.hour, read.minute, int(read.seconds));
        EXPECT_LE(stamp(before.year, before.month, before.day, before.hour, before.minute, before.second), written);
        EXPECT_GE(stamp(after.year, after.month, after.day, after.hour, after.minute, after.second), written);
    }
}

// ---- Round trips ------------------------------------------------------------

struct RoundTrip {
    const char* name;
    std::vector<Complex> points;
    double rate;
    double frequency;
    // The date to write; it reads back with its seconds truncated.
    CKelvoDateTime date;
};

std::vector<RoundTrip> RoundTrips()
{
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::vector<Complex> noise(20000); // several blocks of scaled values
    for (Complex& p : noise) {
        p = {value(random), value(random)};
    }
    // The cases cover a single sample with a negative peak and a negative centre frequency. They
    // also cover peaks below 1, the peak on Q, many blocks of noise and all zeros.
    return {
        {"one sample", {{-2.0f, 0.5f}}, 1.0, 0.0, Date(2000, 1, 1, 0, 0, 1)},
        {"negative centre frequency", {{0.1f, 0.2f}, {-0.3f, 0.05f}}, 122.88e6, -1.25e9, Date(2023, 5, 7, 8, 9, 10)},
        {"small peak", {{0.25f, 0.0f}, {0.0f, -0.125f}, {0.01f, 0.02f}}, 48000.0, 2.4e9, Date(1999, 12, 31, 23, 59, 59.9)},
        {"peak on Q", {{0.5f, -4.0f}, {1.0f, 2.0f}}, 3.5, 1e3, Date(2030, 10, 20, 12, 30, 45.25)},
        {"noise", noise, 1e9, 5.8e9, Date(2023, 11, 2, 14, 3, 2)},
        {"all zero", {{0, 0}, {0, 0}}, 10e6, 0.0, Date(2022, 2, 2, 2, 2, 2)},
    };
}

TEST(RSWvRoundTrip, WriterOutputReadsBack)
{
    test::TempDir dir;
    for (const RoundTrip& c : RoundTrips()) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "trip.wv";
        auto a = Signal(c.points);
        Write(path, *a, c.rate, c.frequency, &c.date);
        // After WriteData the array holds the scaled points, which are what the file must read
        // back as.
        const std::vector<Complex> normalised = Points(*a);

        CKelvoReadRSWvFile reader;
        IQFileInfo info;
        reader.SetFileName(Wide(path).c_str());
        reader.ReadHeader();
        // GetFileInfo right after ReadHeader on the same object describes the header just scanned.
        reader.GetFileInfo(&info);
        reader.ReadData();

        // Fractional seconds are not written. The expected date truncates them, so 59.9 becomes 59
        // and 45.25 becomes 45.
        const CKelvoDateTime whole = Date(c.date.year, c.date.month, c.date.day, c.date.hour, c.date.minute,
                                          std::trunc(c.date.seconds));
        EXPECT_EQ(info.numSamples, static_cast<std::int64_t>(c.points.size()));
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.centerFrequency, c.frequency);
        // The description reports 0.8 of the sample rate as bandwidth. The result array's
        // bandwidth stays 0, as checked below.
        EXPECT_DOUBLE_EQ(info.bandwidth, 0.8 * c.rate);
        EXPECT_EQ(info.dateTimes[0], whole);
        EXPECT_EQ(info.dateTimes[1], whole);
        EXPECT_TRUE(info.isComplex);
        EXPECT_EQ(info.dataScale, 1.0f);

        const CKelvoCArrayTD& r = *reader.result;
        EXPECT_EQ(r.sampleRate, c.rate);
        EXPECT_EQ(r.startTime, 0.0);
        EXPECT_EQ(r.centerFrequency, c.frequency);
        EXPECT_EQ(r.bandwidth, 0.0);
        EXPECT_EQ(r.timeOrigin, whole);
        ASSERT_EQ(r.GetNumPoints(), static_cast<int>(c.points.size()));
        float peak = 0.0f;
        for (int k = 0; k < r.GetNumPoints(); ++k) {
            // Rounding to 16 bits moves a value by at most half a step. The factor 1.001 leaves
            // room for float error in the comparison itself.
            EXPECT_NEAR(r.GetData()[k].I, normalised[k].I, kStep / 2 * 1.001f);
            EXPECT_NEAR(r.GetData()[k].Q, normalised[k].Q, kStep / 2 * 1.001f);
            peak = std::max({peak, std::fabs(r.GetData()[k].I), std::fabs(r.GetData()[k].Q)});
        }
        const bool silent = std::all_of(c.points.begin(), c.points.end(), [](Complex p) { return p.I == 0 && p.Q == 0; });
        // Scaling makes the largest |I| or |Q| exactly 1, because 32767 * kStep reads as 1. An
        // all-zero signal stays 0.
        EXPECT_EQ(peak, silent ? 0.0f : 1.0f);
    }
}

// ---- Reader: header scan ----------------------------------------------------

TEST(RSWvReader, ReadsTagsInAnyOrderAmongTagsItDoesNotUse)
{
    const auto path = kFixtures / "reordered.wv";
    // Kept to show, at the end, that reading leaves the fixture's bytes unchanged.
    const std::string before = test::ReadAll(path);
    const IQFileInfo info = InfoOf(path);
    EXPECT_EQ(info.numSamples, 4);
    EXPECT_EQ(info.sampleRate, 2e6);
    EXPECT_EQ(info.centerFrequency, -1.5e9);
    // 0.8 times the CLOCK of 2e6.
    EXPECT_DOUBLE_EQ(info.bandwidth, 1.6e6);
    EXPECT_EQ(info.dateTimes[0], Date(2021, 12, 31, 23, 59, 58.5));

    auto reader = ReadWhole(path);
    // The fixture's 16-bit values in file order. -32768 reads as -32768 * kStep, slightly beyond
    // -1; it is not clamped.
    const std::vector<std::int16_t> stored = {32767, -32767, 16384, 0, -1, 1, 0, -32768};
    const auto points = Points(*reader->result);
    ASSERT_EQ(points.size(), 4u);
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_EQ(points[k].I, stored[2 * k] * kStep);
        EXPECT_EQ(points[k].Q, stored[2 * k + 1] * kStep);
    }
    EXPECT_EQ(reader->result->timeOrigin, Date(2021, 12, 31, 23, 59, 58.5));
    // Reading never changes the file.
    EXPECT_EQ(test::ReadAll(path), before);
}

TEST(RSWvReader, TakesTheCountFromSamplesAloneAndNumbersAfterBlanks)
{
    const auto path = kFixtures / "spaced.wv";
    const IQFileInfo info = InfoOf(path);
    EXPECT_EQ(info.numSamples, 2);
    EXPECT_EQ(info.sampleRate, 1000.0);
    EXPECT_EQ(info.centerFrequency, 0.0);
    // A file without a DATE tag describes its date as a default CKelvoDateTime, and the result's
    // time origin is the same.
    EXPECT_EQ(info.dateTimes[0], CKelvoDateTime{});
    auto reader = ReadWhole(path);
    const auto points = Points(*reader->result);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].I, 300 * kStep);
    EXPECT_EQ(points[1].Q, -400 * kStep);
    EXPECT_EQ(reader->result->timeOrigin, CKelvoDateTime{});
}

// How the number of a tag is found: from the key to the first '-' or digit,
// across the closing brace if need be.
TEST(RSWvReader, NumberSearchAfterTheKey)
{
    struct Case {
        const char* header;
        double clock;
        double frequency;
        std::int64_t samples;
    };
    // A leading '.', '+' or '-' is accepted in a number. An empty FREQUENCY, or a lone '-' for
    // FREQUENCY or SAMPLES, gives 0. A SAMPLES beyond 32 bits is kept in the 64-bit count, and of
    // two CLOCK tags the first wins.
    const Case cases[] = {
        {"{CLOCK:.5}", 0.5, 0.0, 0},
        {"{CLOCK:+.5}", 0.5, 0.0, 0},
        {"{CLOCK:-.5}", -0.5, 0.0, 0},
        {"{CLOCK:+7}", 7.0, 0.0, 0},
        {"{CLOCK:-5}{FREQUENCY:}", -5.0, 0.0, 0},
        {"{FREQUENCY:-}{CLOCK:1e3}{SAMPLES:-}", 1000.0, 0.0, 0},
        {"{SAMPLES:12345678901}{CLOCK:2.5}{FREQUENCY:1E9}", 2.5, 1e9, 12345678901LL},
        {"{CLOCK:1}{CLOCK:2}", 1.0, 0.0, 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // A header alone, with no samples, is enough for a description.
        test::WriteAll(dir / "h.wv", c.header);
        const IQFileInfo info = InfoOf(dir / "h.wv");
        EXPECT_EQ(info.sampleRate, c.clock);
        EXPECT_EQ(info.centerFrequency, c.frequency);
        EXPECT_EQ(info.numSamples, c.samples);
    }
}

// The header is walked however long it is, and bytes between its tags
// (zeros included) are passed over.
TEST(RSWvReader, HeaderIsReadWhateverItsLength)
{
    test::TempDir dir;
    const auto path = dir / "h.wv";
    const std::string clock = "{CLOCK:9}";
    // Fills with 'x', which holds no braces, so the CLOCK tag ends exactly at byte clockEnd. A few
    // bytes follow it.
    const auto padded = [&](std::size_t clockEnd) { return std::string(clockEnd - clock.size(), 'x') + clock + "yyyy"; };

    // End positions at 1024, just past it, and well beyond it.
    for (const std::size_t clockEnd : {std::size_t{1024}, std::size_t{1025}, std::size_t{5000}}) {
        SCOPED_TRACE(clockEnd);
        test::WriteAll(path, padded(clockEnd));
        EXPECT_EQ(InfoOf(path).sampleRate, 9.0);
    }
    // A zero byte between two tags is passed over like any other byte between tags.
    test::WriteAll(path, std::string("{TYPE: SMU-WV,0}") + '\0' + clock);
    EXPECT_EQ(InfoOf(path).sampleRate, 9.0);

    // Blanks between the samples' ':' and its '#', the '#' past byte 1023.
    const std::string tags = "{CLOCK:100}{SAMPLES:1}{WAVEFORM-5:";
    // The '#' lands at 1022, 1023 or 3000 after a run of blanks. dataOffset must be the byte just
    // after it.
    for (const std::size_t hashAt : {std::size_t{1022}, std::size_t{1023}, std::size_t{3000}}) {
        SCOPED_TRACE(hashAt);
        test::WriteAll(path, tags + std::string(hashAt - tags.size(), ' ') + "#" + Int16Block({32767, 2}) + "}");
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        reader.ReadHeader();
        EXPECT_EQ(reader.dataOffset, static_cast<std::int32_t>(hashAt + 1));
        reader.ReadData();
        EXPECT_EQ(reader.result->GetData()[0].I, 1.0f);
    }
}

TEST(RSWvReader, ClockThatCannotTimeSamplesReadsButHasNoData)
{
    // The header describes the file; reading its samples names the CLOCK.
    const struct {
        const char* clock;
        double rate;
    } cases[] = {{"{CLOCK:0}", 0.0}, {"{CLOCK:1e999}", HUGE_VAL}, {"{CLOCK:-5}", -5.0}};
    test::TempDir dir;
    const auto path = dir / "clock.wv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        test::WriteAll(path, WvFile(std::string(c.clock) + "{SAMPLES:1}", {1, 2}));
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        IQFileInfo info;
        // The description still reports the CLOCK as read; only ReadData checks it.
        reader.GetFileInfo(&info);
        EXPECT_EQ(info.sampleRate, c.rate);
        ExpectError([&] { reader.ReadData(); },
                    "The parameter \"CLOCK\" in the R&S wv file is not a valid sample rate.",
                    "CKelvoReadRSWvFile::ReadData\n");
    }
}

// ---- Reader: files of signal generators ----------------------------------------

// The tags are read where tags start, from the start of the file however
// long the header, stepping over binary tags by their byte count: text
// inside another tag never counts, and the samples start at the WAVEFORM
// tag's own '#'.
TEST(RSWvReader, ReadsTagsWhereTagsStart)
{
    // Four bytes: a zero, a closing brace, a zero and an opening brace. They sit inside a binary
    // tag whose count 5 covers the '#' and these four bytes.
    const std::string zeros("\0}\0{", 4);
    struct Case {
        const char* name;
        std::string tags;
        double frequency;
    };
    const Case cases[] = {
        {"as the generator writes it", GeneratorTags(), 0.0},
        {"WAVEFORM in the comment", GeneratorTags("ARB WAVEFORM"), 0.0},
        {"keys in the comment", GeneratorTags("ref CLOCK: 10 MHz, FREQUENCY: 5, SAMPLES: 1, DATE:2000-1-1;00:00:00"),
         0.0},
        {"zero bytes and braces in a binary tag", "{CONTROL LIST WIDTH4-5:#" + zeros + "}" + GeneratorTags(), 0.0},
        {"padding beyond 1023 bytes", GeneratorTags("Test waveform file", 2000), 0.0},
        {"a comment beyond 1023 bytes before CLOCK", GeneratorTags(std::string(1500, 'x')), 0.0},
        {"a blank before the binary tag's '#'", std::string("{EMPTYTAG-3: #\0\n}", 17) + GeneratorTags() + "{FREQUENCY:2.5e9}", 2.5e9},
        {"bytes between the tags", "\r\n" + GeneratorTags() + "\r\n{FREQUENCY:-1}\r\n", -1.0},
        {"a stray brace before a tag", "{{FREQUENCY:7}" + GeneratorTags(), 7.0},
    };
    test::TempDir dir;
    const auto path = dir / "generator.wv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteAll(path, WvFile(c.tags, kGeneratorValues));
        const IQFileInfo info = InfoOf(path);
        EXPECT_EQ(info.sampleRate, 100e6);
        EXPECT_EQ(info.numSamples, 2);
        EXPECT_EQ(info.centerFrequency, c.frequency);
        // The DATE tag that GeneratorTags always writes.
        EXPECT_EQ(info.dateTimes[0], Date(2025, 7, 29, 9, 43, 51));
        auto reader = ReadWhole(path);
        ExpectGeneratorSamples(*reader->result);
        EXPECT_EQ(reader->result->sampleRate, 100e6);
    }

    // One blank between the samples' ':' and '#', as in a binary tag.
    const std::string spaced = GeneratorTags() + "{WAVEFORM-9: #" + Int16Block(kGeneratorValues) + "}";
    test::WriteAll(path, spaced);
    auto reader = ReadWhole(path);
    // The samples start right after the '#': 8 sample bytes and the '}' follow it.
    EXPECT_EQ(reader->dataOffset, static_cast<std::int32_t>(spaced.size() - 9));
    ExpectGeneratorSamples(*reader->result);
}

// A tag's number is read from inside the tag: a tag without one never takes
// the number of the next tag.
TEST(RSWvReader, TagWithoutANumberTakesNoneFromTheNextTag)
{
    test::TempDir dir;
    const auto path = dir / "h.wv";
    // No number in the CLOCK tag: no CLOCK.
    for (const char* clock : {"{CLOCK:}", "{CLOCK:-}", "{CLOCK:MHz}"}) {
        SCOPED_TRACE(clock);
        // The LEVEL OFFS tag right after holds numbers, which an empty CLOCK must not take.
        test::WriteAll(path, WvFile(std::string(clock) + "{LEVEL OFFS:2.220703,0.000000}{SAMPLES:1}", {1, 2}));
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        ExpectError([&] { reader.ReadHeader(); }, "The parameter \"CLOCK\" was not found in the R&S wv file.",
                    "CKelvoReadRSWvFile::ReadHeader\n");
    }
    // A rate that is no number of samples a second.
    for (const char* clock : {"{CLOCK:inf}", "{CLOCK: nan}"}) {
        SCOPED_TRACE(clock);
        test::WriteAll(path, WvFile(std::string(clock) + "{LEVEL OFFS:2.220703,0.000000}{SAMPLES:1}", {1, 2}));
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        IQFileInfo info;
        reader.GetFileInfo(&info);
        EXPECT_FALSE(std::isfinite(info.sampleRate));
        ExpectError([&] { reader.ReadData(); },
                    "The parameter \"CLOCK\" in the R&S wv file is not a valid sample rate.",
                    "CKelvoReadRSWvFile::ReadData\n");
    }
    // FREQUENCY and SAMPLES without a number are 0.
    test::WriteAll(path, WvFile("{FREQUENCY:}{LEVEL OFFS:2.2,0}{SAMPLES:}{CLOCK:5}{DATE:2020-1-2;03:04}{X:6}", {1, 2}));
    const IQFileInfo info = InfoOf(path);
    EXPECT_EQ(info.sampleRate, 5.0);
    EXPECT_EQ(info.centerFrequency, 0.0);
    // An empty SAMPLES counts as 0 in the description. ReadData reports it as not found, as the
    // damaged files test shows.
    EXPECT_EQ(info.numSamples, 0);
    EXPECT_EQ(info.dateTimes[0], CKelvoDateTime{});
}

// A header the walk cannot follow to the samples (it ends, a binary tag runs
// past the end of the file or misses its closing brace, the tag text has no
// end) gives the tags before that point, each number from its own tag, and no
// start of the samples.
TEST(RSWvReader, HeaderThatCannotBeWalkedHasNoSamples)
{
    const std::string data = "{WAVEFORM-9:#" + Int16Block({1, 2, 3, 4}) + "}";
    // The doubled W is the key of encrypted samples.
    const std::string encrypted = "{WWAVEFORM-9:#" + Int16Block({1, 2, 3, 4}) + "}";
    // 17 MiB of text inside one tag.
    const std::string endless(std::size_t{17} << 20, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        const char* scanError; // null when the header reads, with a rate of 5
    };
    const char* noClock = "The parameter \"CLOCK\" was not found in the R&S wv file.";
    // Counts of 999 run past the end of the file. A count of 2 covers '#' and one blank, so the
    // next byte is a blank where its '}' should be. After either, the walk stops, and the tags
    // after that point, CLOCK included, are not seen.
    const Case cases[] = {
        {"no samples tag", "{CLOCK:5}{SAMPLES:2}{EMPTYTAG-3:#  }", nullptr},
        {"binary tag past the end of the file", "{CLOCK:5}{SAMPLES:2}{EMPTYTAG-999:#  }" + data, nullptr},
        {"binary tag past the end, no samples tag", "{CLOCK:5}{SAMPLES:2}{EMPTYTAG-999:#  }", nullptr},
        {"binary tag whose count misses its brace", "{CLOCK:5}{SAMPLES:2}{EMPTYTAG-2:#  }" + data, nullptr},
        {"encrypted samples after a broken binary tag", "{CLOCK:5}{SAMPLES:2}{EMPTYTAG-2:#  }" + encrypted, nullptr},
        {"CLOCK beyond 1023 bytes, no samples tag", "{COMMENT:" + std::string(1100, 'x') + "}{CLOCK:5}", nullptr},
        {"tag text without end", "{CLOCK:5}{SAMPLES:2}{COMMENT:" + endless + "}" + data, nullptr},
        {"empty CLOCK before a tag with a number", "{CLOCK:}{LEVEL OFFS:0.0, 0.0}{SAMPLES:3}", noClock},
        {"CLOCK after the walk broke off", "{SAMPLES:2}{EMPTYTAG-2:#  }{CLOCK:5}", noClock},
    };
    test::TempDir dir;
    const auto path = dir / "h.wv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteAll(path, c.bytes);
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        if (c.scanError != nullptr) {
            ExpectError([&] { reader.ReadHeader(); }, c.scanError, "CKelvoReadRSWvFile::ReadHeader\n");
            continue;
        }
        reader.ReadHeader();
        EXPECT_EQ(reader.sampleRate, 5.0);
        // dataOffset 0 marks that no start of the samples was found.
        EXPECT_EQ(reader.dataOffset, 0);
        ExpectError([&] { reader.ReadData(); },
                    "The start of the samples (\"WAVEFORM\" followed by '#') was not found in the R&S wv file.",
                    "CKelvoReadRSWvFile::ReadData\n");
    }

    // A rate of no number stays the tag's own when the walk breaks off.
    test::WriteAll(path, "{CLOCK:inf}{LEVEL OFFS:2.220703,0.000000}{SAMPLES:1}");
    EXPECT_FALSE(std::isfinite(InfoOf(path).sampleRate));
}

// Encrypted samples ("WWAVEFORM") cannot be converted; they are refused, never
// read as plain values.
TEST(RSWvReader, EncryptedWaveformIsRefused)
{
    const std::string encrypted = "{WWAVEFORM-9:#" + Int16Block(kGeneratorValues) + "}";
    const std::pair<const char*, std::string> cases[] = {
        {"generator file", GeneratorTags() + encrypted},
        {"short header", "{CLOCK:5}{SAMPLES:2}" + encrypted},
    };
    test::TempDir dir;
    const auto path = dir / "encrypted.wv";
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::WriteAll(path, bytes);
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        const std::string message = "The waveform in the R&S wv file is encrypted and cannot be converted.";
        // ReadHeader refuses the file. GetFileInfo reports the refusal through an inner call,
        // hence its name twice on the stack.
        ExpectError([&] { reader.ReadHeader(); }, message, "CKelvoReadRSWvFile::ReadHeader\n");
        IQFileInfo info;
        ExpectError([&] { reader.GetFileInfo(&info); }, message,
                    "CKelvoReadRSWvFile::GetFileInfo\nCKelvoReadRSWvFile::GetFileInfo\n");
        // A refused header counts as no header for ReadData.
        ExpectError([&] { reader.ReadData(); },
                    "Programming error: ReadHeader() must be called before calling ReadData() for R&S wv files.",
                    "CKelvoReadRSWvFile::ReadData\n");
    }
}

// Segments of one clock read as one signal at that clock; segments of
// different clocks have no one sample rate and are refused.
TEST(RSWvReader, MultiSegmentFilesNeedOneClock)
{
    const auto header = [](const std::string& clocks) {
        return "{TYPE:SMU-MWV}{COPYRIGHT:Rohde&Schwarz}{DATE:2023-01-04;15:48:50}{SAMPLES:5}{MWV_SEGMENT_COUNT:2}"
               "{MWV_SEGMENT_LENGTH:2,3}{MWV_SEGMENT_START:0,2}{MWV_SEGMENT_CLOCK_MODE:UNCHANGED}{CLOCK:20000000.0}"
               "{MWV_SEGMENT_CLOCK:" +
               clocks + "}{MWV_SEGMENT_LEVEL_OFFS:3.0,0.0,3.0,0.0}{EMPTYTAG-5:#    }";
    };
    test::TempDir dir;
    const auto path = dir / "segments.wv";
    // Equal clocks, the same clock written as 2e7 after a blank, and a single clock all give one
    // rate.
    for (const char* clocks : {"20000000.0,20000000.0", "20000000.0, 2e7", "20000000.0"}) {
        SCOPED_TRACE(clocks);
        test::WriteAll(path, WvFile(header(clocks), Ramp(5)));
        auto reader = ReadWhole(path);
        EXPECT_EQ(reader->result->sampleRate, 20e6);
        ASSERT_EQ(reader->result->GetNumPoints(), 5);
        // Ramp(5): the fifth sample holds Q = -5.
        EXPECT_EQ(reader->result->GetData()[4].Q, -5 * kStep);
    }
    const std::string message = "The segments of the multi-segment R&S wv file have different clocks "
                                "(\"MWV_SEGMENT_CLOCK\") and cannot be converted as one signal.";
    const std::string differing[] = {
        WvFile(header("10000000.0,20000000.0"), Ramp(5)),
        WvFile(header("20000000.0,20000000.0,1e6"), Ramp(5)),
        // A header that cannot be walked.
        header("10000000.0,20000000.0") + "{EMPTYTAG-2:#  }" + WvFile("", Ramp(5)),
    };
    for (const std::string& bytes : differing) {
        test::WriteAll(path, bytes);
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        IQFileInfo info;
        // The overload that takes a name reports the error with one frame on the stack, unlike the
        // overload that uses the stored name.
        ExpectError([&] { reader.GetFileInfo(Wide(path).c_str(), &info); }, message,
                    "CKelvoReadRSWvFile::GetFileInfo\n");
        ExpectError([&] { reader.ReadHeader(); }, message, "CKelvoReadRSWvFile::ReadHeader\n");
    }
}

// The engine reads the header twice on one object; the values and the one
// date record stay the same.
TEST(RSWvReader, HeaderScannedTwiceGivesTheSameValues)
{
    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(kFixtures / "reordered.wv").c_str());
    reader.ReadHeader();
    // Address of the date record, compared after GetFileInfo to show that the same object is
    // refilled rather than replaced.
    const CKelvoDateTime* record = reader.dateTime.get();
    ASSERT_NE(record, nullptr);
    IQFileInfo info;
    reader.GetFileInfo(&info);
    EXPECT_EQ(reader.dateTime.get(), record);
    EXPECT_EQ(*record, Date(2021, 12, 31, 23, 59, 58.5));
    EXPECT_EQ(reader.numSamples, 4);
    EXPECT_EQ(reader.sampleRate, 2e6);
    EXPECT_EQ(reader.centerFrequency, -1.5e9);
    EXPECT_EQ(info.numSamples, 4);
}

// A failed header scan changes neither the record nor the object.
TEST(RSWvReader, FailedScanKeepsRecordAndEarlierHeader)
{
    test::TempDir dir;
    const auto good = kFixtures / "reordered.wv";
    const auto bad = dir / "bad.wv";
    // A file with no CLOCK, whose one-byte block ends at its '#', so its scan must fail.
    test::WriteAll(bad, "{TYPE: SMU-WV,0}{DATE:2020-1-1;1:1:1}{SAMPLES:9}{WAVEFORM-1:#");
    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(good).c_str());
    reader.ReadHeader();
    IQFileInfo info;
    // Values planted in info so that any partial overwrite would show.
    info.sampleRate = 77.0;
    info.numSamples = 5;
    info.isComplex = false;
    auto e = CatchError([&] { reader.GetFileInfo(Wide(bad).c_str(), &info); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(info.sampleRate, 77.0);
    EXPECT_EQ(info.numSamples, 5);
    EXPECT_FALSE(info.isComplex);
    EXPECT_EQ(reader.numSamples, 4);
    EXPECT_EQ(*reader.dateTime, Date(2021, 12, 31, 23, 59, 58.5));
    // The earlier header of the good file still drives ReadData.
    reader.ReadData();
    EXPECT_EQ(reader.result->GetNumPoints(), 4);
}

// A new name forgets the old header, so that one file is never read with the
// data offset and count of another.
TEST(RSWvReader, NewNameForgetsTheHeader)
{
    test::TempDir dir;
    const auto other = dir / "other.wv";
    test::WriteAll(other, WvFile("{CLOCK:10}{SAMPLES:1}", {5, 6}));
    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(kFixtures / "reordered.wv").c_str());
    reader.ReadHeader();
    reader.SetFileName(Wide(other).c_str());
    // Refused right after the new name, rather than reading other.wv with the offset and count of
    // reordered.wv.
    ExpectError([&] { reader.ReadData(); },
                "Programming error: ReadHeader() must be called before calling ReadData() for R&S wv files.",
                "CKelvoReadRSWvFile::ReadData\n");
    reader.ReadHeader();
    reader.ReadData();
    EXPECT_EQ(reader.result->GetNumPoints(), 1);
}

// A file without DATE read after one with it: the result carries no stale date.
TEST(RSWvReader, DateOfAnEarlierFileIsNotCarriedOver)
{
    test::TempDir dir;
    const auto undated = dir / "undated.wv";
    test::WriteAll(undated, WvFile("{CLOCK:10}{SAMPLES:1}", {5, 6}));
    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(kFixtures / "reordered.wv").c_str());
    reader.ReadHeader();
    reader.ReadData();
    EXPECT_EQ(reader.result->timeOrigin, Date(2021, 12, 31, 23, 59, 58.5));
    reader.SetFileName(Wide(undated).c_str());
    IQFileInfo info;
    reader.GetFileInfo(&info);
    // The undated file's description and result both fall back to a default date.
    EXPECT_EQ(info.dateTimes[0], CKelvoDateTime{});
    reader.ReadData();
    EXPECT_EQ(reader.result->timeOrigin, CKelvoDateTime{});
}

// The WAVEFORM tag's byte count (4 bytes a sample, and 1 for its '#') must
// make room for the SAMPLES samples: what follows a shorter block (later tags,
// padding) is no sample. A longer block, or a tag without a count, gives the
// SAMPLES samples from its start.
TEST(RSWvReader, WaveformBlockMustHoldTheSamplesThatSamplesStates)
{
    const std::string tooShort =
        "The waveform block (\"WAVEFORM\") of the R&S wv file holds fewer samples than \"SAMPLES\" states.";
    // Enough bytes after each block for 100 samples.
    const std::string after = "{MARKER LIST 1:0:1}{EMPTYTAG-401:#" + std::string(400, ' ') + "}";
    struct Case {
        const char* name;
        std::string bytes;
        const char* error; // null: the file reads with `samples` samples
        std::int32_t samples;
    };
    // {WAVEFORM-160} for 40 samples leaves 159 sample bytes after the '#', which is fewer than 40
    // samples, and a count of 0 holds none. A block of 40 under SAMPLES 30 gives its first 30. A
    // count past the end of the file, or no count, leaves the number to SAMPLES.
    const Case cases[] = {
        {"40 samples, SAMPLES 100", WvFile("{CLOCK:10}{SAMPLES:100}", Ramp(40)) + after, tooShort.c_str(), 0},
        {"a count without room for the '#'", "{CLOCK:10}{SAMPLES:40}{WAVEFORM-160:#" + Int16Block(Ramp(40)) + after,
         tooShort.c_str(), 0},
        {"a count of 0", "{CLOCK:10}{SAMPLES:1}{WAVEFORM-0:#" + Int16Block(Ramp(1)) + "}" + after, tooShort.c_str(), 0},
        {"as many as SAMPLES", WvFile("{CLOCK:10}{SAMPLES:40}", Ramp(40)) + after, nullptr, 40},
        {"more than SAMPLES", WvFile("{CLOCK:10}{SAMPLES:30}", Ramp(40)) + after, nullptr, 30},
        {"a count beyond the end of the file", "{CLOCK:10}{SAMPLES:3}{WAVEFORM-999:#" + Int16Block(Ramp(3)) + "}",
         nullptr, 3},
        {"no count", "{CLOCK:10}{SAMPLES:3}{WAVEFORM:#" + Int16Block(Ramp(3)) + "}" + after, nullptr, 3},
    };
    test::TempDir dir;
    const auto path = dir / "block.wv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteAll(path, c.bytes);
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        // The description is that of the header, whatever the block holds.
        IQFileInfo info;
        // Described before ReadData, so the block's size plays no part in the description.
        reader.GetFileInfo(&info);
        EXPECT_EQ(info.sampleRate, 10.0);
        if (c.error != nullptr) {
            ExpectError([&] { reader.ReadData(); }, c.error, "CKelvoReadRSWvFile::ReadData\n");
            // A window inside the block is no way round it.
            reader.enabled = true;
            reader.start = 0;
            reader.length = 1;
            ExpectError([&] { reader.ReadData(); }, c.error, "CKelvoReadRSWvFile::ReadData\n");
            EXPECT_EQ(reader.result, nullptr);
            continue;
        }
        reader.ReadData();
        ASSERT_EQ(reader.result->GetNumPoints(), c.samples);
        EXPECT_EQ(reader.result->GetData()[c.samples - 1].I, c.samples * kStep);
        EXPECT_EQ(reader.result->GetData()[c.samples - 1].Q, -c.samples * kStep);
    }
}

// Binary tags are stepped over within the stream's read buffer: a header of
// very many of them is read with a few reads of the file, each byte once,
// also across buffer boundaries and past a binary tag larger than the buffer.
TEST(RSWvReader, WalkOverManyBinaryTagsReadsTheFileOnce)
{
    // The first binary tag holds three buffers' worth of '{'. It is larger than the stream's
    // buffer and full of would-be tag starts.
    std::string header = "{TYPE:SMU-WV,0}{EMPTYTAG-" + std::to_string(3 * kernel::FileStream::kDefaultBufferSize + 1) +
                         ":#" + std::string(3 * kernel::FileStream::kDefaultBufferSize, '{') + "}";
    for (int k = 0; k < 200000; ++k) {
        // Contents that look like tags and braces, of varying length.
        header += k % 3 == 0 ? "{CONTROL LIST WIDTH4-3:#}{}" : k % 3 == 1 ? "{M-2:#{}" : "{COMMENT:x}";
    }
    header += "{CLOCK:1e6}{SAMPLES:3}{FREQUENCY:2e9}";
    const std::string bytes = WvFile(header, Ramp(3));
    test::TempDir dir;
    const auto path = dir / "many.wv";
    test::WriteAll(path, bytes);

    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(path).c_str());
    // A test hook counts the FileStream reads made by ReadHeader.
    const std::size_t before = kernel::testing::FileStreamReadCount();
    reader.ReadHeader();
    const std::size_t reads = kernel::testing::FileStreamReadCount() - before;
    // About one read per buffer of file, plus a few, so the walk never reads bytes it has already
    // passed.
    EXPECT_LE(reads, bytes.size() / kernel::FileStream::kDefaultBufferSize + 3);
    EXPECT_EQ(reader.sampleRate, 1e6);
    EXPECT_EQ(reader.centerFrequency, 2e9);
    EXPECT_EQ(reader.numSamples, 3);
    // The position after the '#': 12 sample bytes and the '}' follow.
    EXPECT_EQ(reader.dataOffset, static_cast<std::int32_t>(bytes.size() - 4 * 3 - 1));
    reader.ReadData();
    ASSERT_EQ(reader.result->GetNumPoints(), 3);
    EXPECT_EQ(reader.result->GetData()[2].Q, -3 * kStep);
}

// The engine asks for the description after ReadHeader on the same object:
// the file is then not read again. A description of another file, or a new
// name, leads to a scan of the stored file.
TEST(RSWvReader, DescriptionAfterAScanOfTheStoredFileReadsNoMore)
{
    test::TempDir dir;
    const auto other = dir / "other.wv";
    test::WriteAll(other, WvFile("{CLOCK:10}{SAMPLES:1}", {5, 6}));
    const auto reordered = kFixtures / "reordered.wv";
    // Counts the stream reads that a body makes.
    const auto readsOf = [](auto&& body) {
        const std::size_t before = kernel::testing::FileStreamReadCount();
        body();
        return kernel::testing::FileStreamReadCount() - before;
    };

    // The description of the reordered fixture, however it was made.
    const auto expectReordered = [](const IQFileInfo& info) {
        EXPECT_TRUE(info.isComplex);
        EXPECT_EQ(info.dataScale, 1.0f);
        EXPECT_EQ(info.numSamples, 4);
        EXPECT_EQ(info.sampleRate, 2e6);
        EXPECT_DOUBLE_EQ(info.bandwidth, 1.6e6);
        EXPECT_EQ(info.centerFrequency, -1.5e9);
        EXPECT_EQ(info.dateTimes[0], Date(2021, 12, 31, 23, 59, 58.5));
        EXPECT_EQ(info.dateTimes[1], Date(2021, 12, 31, 23, 59, 58.5));
    };

    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(reordered).c_str());
    EXPECT_GT(readsOf([&] { reader.ReadHeader(); }), 0u);
    IQFileInfo info;
    // Planted values that GetFileInfo must overwrite with the file's complex flag and a scale of
    // 1.
    info.isComplex = false;
    info.dataScale = 3.0f;
    // No read: the description comes from the scan just made.
    EXPECT_EQ(readsOf([&] { reader.GetFileInfo(&info); }), 0u);
    expectReordered(info);
    expectReordered(InfoOf(reordered));

    IQFileInfo otherInfo;
    // Describing another file by name leaves the stored name as it was.
    reader.GetFileInfo(Wide(other).c_str(), &otherInfo);
    EXPECT_EQ(otherInfo.sampleRate, 10.0);
    IQFileInfo again;
    // After that, the stored header no longer serves the stored file, so its description reads the
    // file again.
    EXPECT_GT(readsOf([&] { reader.GetFileInfo(&again); }), 0u);
    expectReordered(again);

    reader.SetFileName(Wide(other).c_str());
    // A new name forces a fresh scan too, and other.wv has no date.
    EXPECT_GT(readsOf([&] { reader.GetFileInfo(&again); }), 0u);
    EXPECT_EQ(again.sampleRate, 10.0);
    EXPECT_EQ(again.dateTimes[0], CKelvoDateTime{});
}

// The walk keeps only the tags the reader uses: a header of 16 MiB of empty
// tags is read within far less memory than a string for each tag would take.
TEST(RSWvReader, HeaderOfMillionsOfTagsTakesLittleMemory)
{
    if (test::kAddressSanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit a limit on the address space";
    }
    test::TempDir dir;
    const auto path = dir / "empty-tags.wv";
    std::string bytes = "{CLOCK:5}{SAMPLES:1}";
    // 8 Mi empty tags of 2 bytes each make 16 MiB of header.
    for (std::size_t k = 0; k < (std::size_t{8} << 20); ++k) {
        bytes += "{}";
    }
    test::WriteAll(path, bytes);
    // Releases the test's copy; the child reads the bytes from the file.
    bytes = std::string();
    // In a child process whose address space may grow by 64 MiB at most.
    EXPECT_EXIT(std::_Exit(DescribeWithinMoreAddressSpace(path, 64 << 20, 5.0)), ::testing::ExitedWithCode(0), "");
}

// ---- DATE -------------------------------------------------------------------

TEST(RSWvDate, ParsesTheFieldsBetweenTheirSeparators)
{
    struct Case {
        const char* text;
        bool ok;
        CKelvoDateTime date;
    };
    // 61 blanks and "12" make a field of 63 characters, which parses as month 12. One blank more,
    // 64 characters, does not parse.
    const std::string field63 = std::string(61, ' ') + "12";
    const std::string field64 = std::string(62, ' ') + "12";
    const std::string long63 = "{DATE:2023-" + field63 + "-7;08:09:10}";
    const std::string long64 = "{DATE:2023-" + field64 + "-7;08:09:10}";
    // The failures cover a blank in place of ';', a missing day, an empty month, a day that is not
    // a number, nothing after the last ':', an empty tag, no DATE tag and empty text. With no
    // seconds, the next tag's 1 is taken as the seconds.
    const Case cases[] = {
        {"{DATE:2023-5-7;08:09:10}", true, Date(2023, 5, 7, 8, 9, 10)},
        {"{TYPE: SMU-WV,0}{DATE: 2023-05-07; 8:9:10.75}{CLOCK:1}", true, Date(2023, 5, 7, 8, 9, 10.75)},
        {"{DATE:2023-5-7;08:09:10}{CLOCK:1}", true, Date(2023, 5, 7, 8, 9, 10)},
        {"{DATE:2023-5-7;08:09}{CLOCK:1}", true, Date(2023, 5, 7, 8, 9, 1)},
        {long63.c_str(), true, Date(2023, 12, 7, 8, 9, 10)},
        {long64.c_str(), false, {}},
        {"{DATE:2023-5-7 08:09:10}", false, {}},
        {"{DATE:2023-5;08:09:10}", false, {}},
        {"{DATE:2023--7;08:09:10}", false, {}},
        {"{DATE:2023-5-x;08:09:10}", false, {}},
        {"{DATE:2023-5-7;08:09:}", false, {}},
        {"{DATE:}", false, {}},
        {"{CLOCK:1}", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Planted so that a failed parse can be seen to leave the output untouched.
        CKelvoDateTime out = Date(1, 2, 3, 4, 5, 6);
        EXPECT_EQ(CKelvoReadRSWvFile::ParseDateTag(c.text, &out), c.ok);
        EXPECT_EQ(out, c.ok ? c.date : Date(1, 2, 3, 4, 5, 6));
    }
    CKelvoDateTime out;
    // A null text or a null output gives false rather than an error.
    EXPECT_FALSE(CKelvoReadRSWvFile::ParseDateTag(nullptr, &out));
    EXPECT_FALSE(CKelvoReadRSWvFile::ParseDateTag("{DATE:2023-5-7;08:09:10}", nullptr));
}

TEST(RSWvDate, DamagedDateIsNoDateAndNoError)
{
    test::TempDir dir;
    const auto path = dir / "d.wv";
    test::WriteAll(path, WvFile("{DATE:2023-5;08:09:10}{CLOCK:10}{SAMPLES:1}", {1, 2}));
    const IQFileInfo info = InfoOf(path);
    EXPECT_EQ(info.dateTimes[0], CKelvoDateTime{});
    EXPECT_EQ(info.dateTimes[1], CKelvoDateTime{});
    auto reader = ReadWhole(path);
    // A damaged DATE leaves no date record, and reading still succeeds.
    EXPECT_EQ(reader->dateTime, nullptr);
    EXPECT_EQ(reader->result->timeOrigin, CKelvoDateTime{});
}

// ---- Read window ------------------------------------------------------------

TEST(RSWvReader, ReadWindowPadsWithZerosAndMovesTheStartTime)
{
    struct Case {
        std::int64_t start;
        std::int32_t length;
        std::vector<int> samples; // file sample k+1 for k, 0 for a zero point
    };
    // A window of length n from start s. Positions below 0, or from 10 on, give zero points. For
    // example, {-3, 5} gives three zeros and then samples 1 and 2, and a length of 0 gives no
    // points.
    const Case cases[] = {
        {0, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {2, 3, {3, 4, 5}},
        {-3, 5, {0, 0, 0, 1, 2}},
        {8, 5, {9, 10, 0, 0, 0}},
        {-2, 14, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
        {12, 4, {0, 0, 0, 0}},
        {-6, 5, {0, 0, 0, 0, 0}},
        {10, 1, {0}},
        {-1, 1, {0}},
        {3, 0, {}},
    };
    test::TempDir dir;
    const auto path = dir / "ramp.wv";
    test::WriteAll(path, WvFile("{CLOCK:100}{SAMPLES:10}", Ramp(10)));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        reader.ReadHeader();
        reader.enabled = true;
        reader.start = c.start;
        reader.length = c.length;
        reader.ReadData();
        const auto points = Points(*reader.result);
        ASSERT_EQ(points.size(), c.samples.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(points[k].I, c.samples[k] * kStep);
            EXPECT_EQ(points[k].Q, -c.samples[k] * kStep);
        }
        // The start time moves by start / rate; for example, -3 / 100 = -0.03 seconds.
        EXPECT_DOUBLE_EQ(reader.result->startTime, c.start / 100.0);
        EXPECT_EQ(reader.result->sampleRate, 100.0);
    }
}

// The 16-bit buffer of 2m values stays while its capacity lies between 2m and 4m.
TEST(RSWvReader, WorkBufferIsReusedBetweenTwiceAndFourTimesTheNeed)
{
    test::TempDir dir;
    const auto path = dir / "ramp.wv";
    test::WriteAll(path, WvFile("{CLOCK:100}{SAMPLES:100}", Ramp(100)));
    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(path).c_str());
    reader.ReadHeader();
    reader.enabled = true;
    struct Step {
        std::int32_t samples;
        std::int64_t capacity;
    };
    // 100 -> 200 values; 50 needs 100: 200 <= 200 kept; 49 needs 98: 200 > 196
    // replaced by 98; 98 needs 196: 98 < 196 replaced.
    const Step steps[] = {{100, 200}, {50, 200}, {60, 200}, {49, 98}, {98, 196}, {98, 196}};
    const std::int16_t* previous = nullptr;
    for (const Step& s : steps) {
        reader.length = s.samples;
        reader.ReadData();
        // Capacity counts 16-bit values, two per sample.
        EXPECT_EQ(reader.shortBuffer.Capacity(), s.capacity) << s.samples;
        // Steps that keep a capacity of 200 must also keep the address. For example, 60 samples
        // need 120 values, and 200 lies between 120 and 240.
        if (previous != nullptr && s.capacity == 200 && s.samples != 100) {
            EXPECT_EQ(reader.shortBuffer.Get(), previous);
        }
        previous = reader.shortBuffer.Get();
        EXPECT_EQ(reader.result->GetData()[s.samples - 1].I, s.samples * kStep);
    }
}

TEST(RSWvWriter, WorkBuffersAreReusedBetweenTwiceAndFourTimesTheNeed)
{
    test::TempDir dir;
    const auto path = (dir / "w.wv");
    CKelvoWriteRSWvFile writer;
    writer.SetFileName(Wide(path).c_str());
    writer.sampleRate = 1000.0;
    // Both buffers count values. 10 samples need 20. 5 need 10, and 20 <= 40 keeps the buffer. 4
    // need 8, and 20 > 16 replaces it with 8. 8 need 16, and 8 < 16 replaces it with 16.
    const std::pair<int, std::int64_t> steps[] = {{10, 20}, {5, 20}, {4, 8}, {8, 16}};
    for (const auto& [n, capacity] : steps) {
        auto a = Signal(std::vector<Complex>(static_cast<std::size_t>(n), Complex{1, 1}));
        const float* before = writer.floatBuffer.Get();
        writer.WriteHeader();
        writer.WriteData(a.get());
        EXPECT_EQ(writer.floatBuffer.Capacity(), capacity);
        EXPECT_EQ(writer.shortBuffer.Capacity(), capacity);
        if (n == 5) {
            // The buffer kept at 20 must also keep its address.
            EXPECT_EQ(writer.floatBuffer.Get(), before);
        }
        // Reads back with this pass's n points, so each WriteHeader started the file anew.
        EXPECT_EQ(ReadWhole(path)->result->GetNumPoints(), n);
    }
}

// ---- Errors -----------------------------------------------------------------

TEST(RSWvErrors, ArgumentsAndCallingOrder)
{
    CKelvoReadRSWvFile reader;
    CKelvoWriteRSWvFile writer;
    IQFileInfo info;
    ExpectError([&] { reader.SetFileName(nullptr); }, "Null pointer to file name.", "CKelvoReadRSWvFile::SetFileName\n");
    ExpectError([&] { writer.SetFileName(nullptr); }, "Null pointer to file name.", "CKelvoWriteRSWvFile::SetFileName\n");
    ExpectError([&] { reader.GetFileInfo(nullptr); }, "Null pointer to file info.", "CKelvoReadRSWvFile::GetFileInfo\n");
    ExpectError([&] { reader.GetFileInfo(L"x.wv", nullptr); }, "Null pointer to file info.",
                "CKelvoReadRSWvFile::GetFileInfo\n");
    // With both pointers null, the missing info is reported first.
    ExpectError([&] { reader.GetFileInfo(nullptr, nullptr); }, "Null pointer to file info.",
                "CKelvoReadRSWvFile::GetFileInfo\n");
    ExpectError([&] { reader.GetFileInfo(nullptr, &info); }, "Null pointer to file name.",
                "CKelvoReadRSWvFile::GetFileInfo\n");
    // No name is stored yet.
    ExpectError([&] { reader.GetFileInfo(&info); },
                "Programming error: file name must be set before calling GetFileInfo().",
                "CKelvoReadRSWvFile::GetFileInfo\n");
    // ReadHeader without a stored name reports the name as a null pointer.
    ExpectError([&] { reader.ReadHeader(); }, "Null pointer to file name.", "CKelvoReadRSWvFile::ReadHeader\n");
    ExpectError([&] { reader.ReadData(); },
                "Programming error: ReadHeader() must be called before calling ReadData() for R&S wv files.",
                "CKelvoReadRSWvFile::ReadData\n");
    ExpectError([&] { writer.WriteHeader(); },
                "Programming error: file name must be set before calling WriteHeader().",
                "CKelvoWriteRSWvFile::WriteHeader\n");
    ExpectError([&] { writer.WriteData(nullptr); }, "Null pointer to input data.", "CKelvoWriteRSWvFile::WriteData\n");
    // An empty name clears the stored one.
    reader.SetFileName(Wide(kFixtures / "reordered.wv").c_str());
    reader.SetFileName(L"");
    ExpectError([&] { reader.ReadHeader(); }, "Null pointer to file name.", "CKelvoReadRSWvFile::ReadHeader\n");
}

// Data steps whose name was cleared after the header step report the missing name.
TEST(RSWvErrors, DataStepsWithoutAName)
{
    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(kFixtures / "reordered.wv").c_str());
    reader.ReadHeader();
    reader.SetFileName(L"");
    reader.sampleRate = 2e6; // as if the header were still valid
    reader.dataOffset = 200;
    ExpectError([&] { reader.ReadData(); }, "Null pointer to file name.", "CKelvoReadRSWvFile::ReadData\n");

    CKelvoWriteRSWvFile writer;
    auto a = Signal({{1, 1}});
    // A writer that never got a name fails in WriteData itself.
    ExpectError([&] { writer.WriteData(a.get()); }, "Null pointer to file name.", "CKelvoWriteRSWvFile::WriteData\n");
}

TEST(RSWvErrors, DamagedAndMissingFiles)
{
    test::TempDir dir;
    const auto path = dir / "f.wv";
    const auto missing = dir / "missing.wv";
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case scanCases[] = {
        {"zero bytes", "", "Error reading from R&S wv file."},
        {"no clock", WvFile("{TYPE: SMU-WV,0}{SAMPLES:1}", {1, 2}), "The parameter \"CLOCK\" was not found in the R&S wv file."},
        {"clock without number", "{CLOCK:}{SAMPLES:x}", "The parameter \"CLOCK\" was not found in the R&S wv file."},
        {"clock minus only", "{CLOCK:-}", "The parameter \"CLOCK\" was not found in the R&S wv file."},
    };
    for (const Case& c : scanCases) {
        SCOPED_TRACE(c.name);
        test::WriteAll(path, c.bytes);
        CKelvoReadRSWvFile reader;
        reader.SetFileName(Wide(path).c_str());
        ExpectError([&] { reader.ReadHeader(); }, c.message, "CKelvoReadRSWvFile::ReadHeader\n");
        IQFileInfo info;
        // GetFileInfo on the stored name reports the scan's error through its inner call, so its
        // name appears twice.
        ExpectError([&] { reader.GetFileInfo(&info); }, c.message,
                    "CKelvoReadRSWvFile::GetFileInfo\nCKelvoReadRSWvFile::GetFileInfo\n");
    }

    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(missing).c_str());
    ExpectError([&] { reader.ReadHeader(); }, "Error opening R&S wv file.", "CKelvoReadRSWvFile::ReadHeader\n");
    // A folder fails to open as a file.
    reader.SetFileName(Wide(dir.path()).c_str());
    ExpectError([&] { reader.ReadHeader(); }, "Error opening R&S wv file.", "CKelvoReadRSWvFile::ReadHeader\n");

    // SAMPLES 3 against a block of two samples (count 9), SAMPLES above 2147483647, and CLOCK
    // values that are negative, infinite or NaN. Each of these passes ReadHeader and fails in
    // ReadData.
    const Case dataCases[] = {
        {"samples beyond the data", WvFile("{CLOCK:10}{SAMPLES:3}", {1, 2, 3, 4}),
         "The waveform block (\"WAVEFORM\") of the R&S wv file holds fewer samples than \"SAMPLES\" states."},
        {"no samples", WvFile("{CLOCK:10}", {1, 2}), "The parameter \"SAMPLES\" was not found in the R&S wv file."},
        {"samples without a number", WvFile("{CLOCK:10}{SAMPLES:}", {1, 2}),
         "The parameter \"SAMPLES\" was not found in the R&S wv file."},
        {"one byte short", OneByteShort(), "Error reading data from R&S wv file."},
        {"samples beyond 32 bits", WvFile("{CLOCK:10}{SAMPLES:2147483648}", {1, 2}),
         "The parameter \"SAMPLES\" in the R&S wv file is out of range."},
        {"huge samples", WvFile("{CLOCK:10}{SAMPLES:9223372036854775807}", {1, 2}),
         "The parameter \"SAMPLES\" in the R&S wv file is out of range."},
        {"negative samples", WvFile("{CLOCK:10}{SAMPLES:-4}", {1, 2}),
         "The parameter \"SAMPLES\" in the R&S wv file is out of range."},
        {"negative clock", WvFile("{CLOCK:-10}{SAMPLES:1}", {1, 2}),
         "The parameter \"CLOCK\" in the R&S wv file is not a valid sample rate."},
        {"infinite clock", WvFile("{CLOCK:1e999}{SAMPLES:1}", {1, 2}),
         "The parameter \"CLOCK\" in the R&S wv file is not a valid sample rate."},
        {"nan clock", WvFile("{CLOCK:-nan}{SAMPLES:1}", {1, 2}),
         "The parameter \"CLOCK\" in the R&S wv file is not a valid sample rate."},
    };
    for (const Case& c : dataCases) {
        SCOPED_TRACE(c.name);
        test::WriteAll(path, c.bytes);
        CKelvoReadRSWvFile r;
        r.SetFileName(Wide(path).c_str());
        r.ReadHeader();
        ExpectError([&] { r.ReadData(); }, c.message, "CKelvoReadRSWvFile::ReadData\n");
    }

    // The file vanished between header and data.
    test::WriteAll(path, WvFile("{CLOCK:10}{SAMPLES:1}", {1, 2}));
    CKelvoReadRSWvFile vanished;
    vanished.SetFileName(Wide(path).c_str());
    vanished.ReadHeader();
    // Removed after ReadHeader, so ReadData must open the file again and fail there.
    std::filesystem::remove(path);
    ExpectError([&] { vanished.ReadData(); }, "Error opening R&S wv file.", "CKelvoReadRSWvFile::ReadData\n");
}

// A window far beyond the file never computes a byte position that overflows.
TEST(RSWvErrors, WindowOverAHugeCountReadsOnlyWhatExists)
{
    test::TempDir dir;
    const auto path = dir / "f.wv";
    // A WAVEFORM tag without a byte count leaves the count to SAMPLES alone.
    test::WriteAll(path, "{CLOCK:10}{SAMPLES:2305843009213693951}{WAVEFORM:#" + Int16Block({1, 2}) + "}");
    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(path).c_str());
    reader.ReadHeader();
    reader.enabled = true;
    reader.length = 2;
    reader.start = 0;
    // The file holds one sample, so a window of two from 0 runs past its end.
    ExpectError([&] { reader.ReadData(); }, "Error reading data from R&S wv file.", "CKelvoReadRSWvFile::ReadData\n");
    // At 4 bytes a sample, 2305843009213693951 samples come to 9223372036854775804 bytes, just
    // under the int64 maximum. The window's byte position stays representable, and the read fails
    // on missing bytes.
    reader.start = 2305843009213693000LL;
    ExpectError([&] { reader.ReadData(); }, "Error reading data from R&S wv file.", "CKelvoReadRSWvFile::ReadData\n");
    // From -1, the window is one zero and then the file's only sample, whose Q is 2.
    reader.start = -1;
    reader.ReadData();
    ASSERT_EQ(reader.result->GetNumPoints(), 2);
    EXPECT_EQ(reader.result->GetData()[0].I, 0.0f);
    EXPECT_EQ(reader.result->GetData()[1].Q, 2 * kStep);

    // A count no file could hold is damage, window or not.
    test::WriteAll(path, WvFile("{CLOCK:10}{SAMPLES:2305843009213693952}", {1, 2}));
    // One sample more makes 9223372036854775808 bytes, past the int64 maximum, so the count is
    // refused whatever the window.
    reader.ReadHeader();
    reader.start = -2;
    ExpectError([&] { reader.ReadData(); }, "The parameter \"SAMPLES\" in the R&S wv file is out of range.",
                "CKelvoReadRSWvFile::ReadData\n");
}

// A failure while reading leaves `result` as it was; one while setting it
// leaves it empty.
TEST(RSWvErrors, ResultAfterAFailedRead)
{
    test::TempDir dir;
    const auto path = dir / "f.wv";
    test::WriteAll(path, WvFile("{CLOCK:10}{SAMPLES:2}", {1, 2, 3, 4}));
    CKelvoReadRSWvFile reader;
    reader.SetFileName(Wide(path).c_str());
    reader.ReadHeader();
    reader.ReadData();
    // SAMPLES 3 against a block of two samples.
    test::WriteAll(path, WvFile("{CLOCK:10}{SAMPLES:3}", {1, 2, 3, 4}));
    reader.ReadHeader();
    ExpectError([&] { reader.ReadData(); },
                "The waveform block (\"WAVEFORM\") of the R&S wv file holds fewer samples than \"SAMPLES\" states.",
                "CKelvoReadRSWvFile::ReadData\n");
    // The failed read keeps the 2 points of the earlier successful one.
    EXPECT_EQ(reader.result->GetNumPoints(), 2);
    test::WriteAll(path, OneByteShort());
    reader.ReadHeader();
    ExpectError([&] { reader.ReadData(); }, "Error reading data from R&S wv file.", "CKelvoReadRSWvFile::ReadData\n");
    EXPECT_EQ(reader.result->GetNumPoints(), 2);

    test::WriteAll(path, WvFile("{CLOCK:10}{SAMPLES:3}", {1, 2, 3, 4, 5, 6}));
    reader.ReadHeader();
    FailingAllocator failing(1); // the 16-bit buffer only
    auto e = CatchError([&] { reader.ReadData(); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetErrorCode(), ErrorAllocatingMemory);
    EXPECT_EQ(test::Stack(*e), "CKelvoArrayMath::AllocComplex\nCKelvoCArray::SetSize\nCKelvoReadRSWvFile::ReadData\n");
    // The failure inside SetSize leaves the result empty rather than at its old 2 points.
    EXPECT_EQ(reader.result->GetNumPoints(), 0);
}

TEST(RSWvErrors, WriterFileFailures)
{
    test::TempDir dir;
    const auto nowhere = dir / "no-such-folder" / "x.wv";
    CKelvoWriteRSWvFile writer;
    writer.SetFileName(Wide(nowhere).c_str());
    // The missing folder makes creation fail, and WriteData then fails to open the file.
    ExpectError([&] { writer.WriteHeader(); }, "Error creating R&S wv file.", "CKelvoWriteRSWvFile::WriteHeader\n");
    auto a = Signal({{1, 1}});
    ExpectError([&] { writer.WriteData(a.get()); }, "Error opening R&S wv file to write data.",
                "CKelvoWriteRSWvFile::WriteData\n");

    // Allocation failure of the first work buffer.
    writer.SetFileName(Wide(dir / "alloc.wv").c_str());
    writer.WriteHeader();
    FailingAllocator failing(0);
    auto e = CatchError([&] { writer.WriteData(a.get()); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetErrorCode(), ErrorAllocatingMemory);
    // The first work buffer to be allocated is the float one.
    EXPECT_EQ(test::Stack(*e), "CKelvoArrayMath::AllocFloat\nCKelvoWriteRSWvFile::WriteData\n");
}

// A full disk is reported, never passed off as a written file: for the small
// header tags (which only fail when flushed) and for small and large blocks
// after a header that fitted. The file that was there stays as it was.
TEST(RSWvErrors, FullDiskIsReported)
{
    test::TempDir dir;
    const auto path = dir / "full.wv";
    // The size of the header alone: an empty signal writes no samples.
    CKelvoWriteRSWvFile writer;
    writer.SetFileName(Wide(path).c_str());
    writer.WriteHeader();
    CKelvoCArrayTD empty;
    writer.WriteData(&empty);
    // Size of the header tags alone, measured before any limit.
    const auto headerBytes = std::filesystem::file_size(path);
    // Content that every failed write must leave in place.
    test::WriteAll(path, "previous");

    test::ErrorPtr e;
    {
        // A file size limit of 0 from the test support, lifted when the block ends.
        const test::FileSizeLimit noRoom(0);
        e = CatchError([&] { writer.WriteHeader(); });
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetErrorCode(), ErrorWritingFile);
    EXPECT_EQ(test::Message(*e), "Error writing to R&S wv file.");
    EXPECT_EQ(test::Stack(*e), "CKelvoWriteRSWvFile::WriteHeader\n");

    for (int n : {3, 1 << 20}) {
        SCOPED_TRACE(n);
        auto a = Signal(std::vector<Complex>(static_cast<std::size_t>(n), Complex{0.5f, -0.5f}));
        test::ErrorPtr d;
        {
            // Four bytes beyond the header tags, less than any data step adds: even "{SAMPLES:3}"
            // alone is 11 bytes.
            const test::FileSizeLimit roomForTheHeader(headerBytes + 4);
            writer.WriteHeader();
            d = CatchError([&] { writer.WriteData(a.get()); });
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetErrorCode(), ErrorWritingFile);
        EXPECT_EQ(test::Message(*d), "Error writing data to R&S wv file.");
        EXPECT_EQ(test::Stack(*d), "CKelvoWriteRSWvFile::WriteData\n");
    }
    // After all the failures, the file still holds "previous" and no second file is left in the
    // folder.
    EXPECT_EQ(test::ReadAll(path), "previous");
    EXPECT_EQ(test::FileNamesIn(dir.path()).size(), 1u);
}

// ---- Name test --------------------------------------------------------------

TEST(RSWvName, RecognisesWvAnywhereInTheFilesOwnNameButNotWvdOrWvh)
{
    // Only the file's own name decides. ".wv" in any case counts, even before another extension,
    // unless that name also holds ".wvd" or ".wvh". A dot is needed, so "awv" does not count.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"a.wv", true},        {L"A.WV", true},       {L"a.Wv", true},         {L"x.wv.txt", true},
        {L"/d.wv/file", false}, {L"a.wvd", false},     {L"a.WVH", false},       {L"a.wv.wvd", false},
        {L"a.w", false},        {L"awv", false},       {L"", false},            {L"a.iqbin", false},
        // Only the file's own name counts, for ".WV" and for ".WVD"/".WVH" alike.
        {L"old.wv_files/in.iqbin", false}, {L"/d.wvd/a.wv", true}, {L"/d.wv/a.wvh", false},
    };
    for (const auto& [name, expected] : cases) {
        // The name is printed as UTF-8 to identify a failing case.
        EXPECT_EQ(CKelvoWriteRSWvFile::IsRSWvFile(name), expected) << kernel::WideToUtf8(name);
    }
    // A null name is not a wv file, and it raises no error.
    EXPECT_FALSE(CKelvoWriteRSWvFile::IsRSWvFile(nullptr));
}
