// The MATLAB reader and writer, against files that scipy wrote
// (tests/data/mat/make_fixtures.py, whose formulas WaveformPoint and
// IQDataPoint repeat) and, for the writer, checked by scipy.

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "MatTestSupport.h"
#include "MatioWriter.h"
#include "TestSupport.h"
#include "VectorAllocatorScopes.h"
#include "WReadMatlabFile.h"
#include "WWriteMatlabFile.h"

using test::ExpectError;
using test::Scalar;
using test::WaveStruct;

namespace {

const std::string kReadWavegen = "CWReadMatlabFile::ReadWavegenFile\nCWReadMatlabFile::ReadFromFile\n";
const std::string kReadKelvo = "CWReadMatlabFile::ReadKelvoFile\nCWReadMatlabFile::ReadFromFile\n";
const std::string kInfoKelvo = "CWReadMatlabFile::GetKelvoFileInfo\nCWReadMatlabFile::GetFileInfo\n";
const std::string kInfoWavegen = "CWReadMatlabFile::GetWavegenFileInfo\nCWReadMatlabFile::GetFileInfo\n";
const std::string kWriteKelvo = "CWWriteMatlabFile::WriteKelvoFile\nCWWriteMatlabFile::WriteToFile\n";
const std::string kWriteWavegen = "CWWriteMatlabFile::WriteWavegenFile\nCWWriteMatlabFile::WriteToFile\n";

std::filesystem::path Fixture(const std::string& name)
{
    return std::filesystem::path(KELVO_TEST_DATA_DIR) / "mat" / name;
}

// Row k of the fixtures' waveforms, rounded to single precision as the reader does.
Complex WaveformPoint(int k)
{
    const double i = (k - 500) / 7.0 * 1.5;
    const double q = 1000.0 / (k + 3) - 0.125 * k;
    return {static_cast<float>(i), static_cast<float>(q)};
}

// Element k of the fixtures' IQData (stored in single precision).
Complex IQDataPoint(int k)
{
    const double i = (k - 250) / 3.0;
    const double q = 0.25 * k - 1.0 / (k + 1);
    return {static_cast<float>(i), static_cast<float>(q)};
}

bool SameBits(const Complex& a, const Complex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The indexes of points that differ from expected(k), bit for bit.
template <class Expected>
std::vector<int> Mismatches(const CKelvoCArray& a, Expected expected)
{
    std::vector<int> bad;
    for (int k = 0; k < a.GetNumPoints(); ++k) {
        if (!SameBits(a.GetData()[k], expected(k))) {
            bad.push_back(k);
        }
    }
    return bad;
}

std::unique_ptr<CWReadMatlabFile> ReaderFor(const std::filesystem::path& path, std::int32_t format)
{
    auto reader = std::make_unique<CWReadMatlabFile>();
    reader->SetFileName(test::Wide(path).c_str());
    reader->format = format;
    return reader;
}

IQFileInfo PresetInfo()
{
    IQFileInfo info;
    info.isComplex = false;
    info.numSamples = 77;
    info.dataScale = 3.0f;
    info.sampleRate = 5.0;
    info.centerFrequency = 6.0;
    info.bandwidth = 7.0;
    info.dateTimes[0].year = 2001;
    info.dateTimes[1].minute = 42;
    return info;
}

bool SameInfo(const IQFileInfo& a, const IQFileInfo& b)
{
    return a.isComplex == b.isComplex && a.numSamples == b.numSamples && a.dataScale == b.dataScale &&
           a.sampleRate == b.sampleRate && a.centerFrequency == b.centerFrequency && a.bandwidth == b.bandwidth &&
           a.dateTimes[0] == b.dateTimes[0] && a.dateTimes[1] == b.dateTimes[1];
}

std::unique_ptr<CKelvoCArrayTD> Signal(const std::vector<Complex>& points, double rate, double center,
                                       double bandwidth)
{
    auto a = std::make_unique<CKelvoCArrayTD>();
    a->Set(points.data(), static_cast<std::int32_t>(points.size()), rate, 0.0);
    a->centerFrequency = center;
    a->bandwidth = bandwidth;
    return a;
}

// Points with every kind of float bit pattern: NaNs with payloads, infinities,
// signed zeros, denormals and ordinary values.
std::vector<Complex> AwkwardPoints(int n)
{
    std::mt19937 random(11);
    std::vector<Complex> points(static_cast<std::size_t>(n));
    for (Complex& p : points) {
        const std::uint32_t bits[2] = {static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random())};
        std::memcpy(&p, bits, sizeof p);
    }
    points[0] = {-0.0f, std::numeric_limits<float>::infinity()};
    points[1] = {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN()};
    return points;
}

void Write(const std::filesystem::path& path, const std::unique_ptr<CKelvoCArrayTD>& a,
           std::int32_t format = MatlabFormatKelvo)
{
    CWWriteMatlabFile writer;
    writer.SetFileName(test::Wide(path).c_str());
    writer.format = format;
    writer.WriteToFile(a.get());
}

// ---- Reader, waveform-generator layout ---------------------------------------

class MatlabReadWaveStruct : public testing::TestWithParam<const char*> {};

TEST_P(MatlabReadWaveStruct, DeliversTheWaveformRoundedToSinglePrecision)
{
    const auto reader = ReaderFor(Fixture(GetParam()), MatlabFormatWavegen);
    reader->ReadFromFile();
    ASSERT_NE(reader->result, nullptr);
    const CKelvoCArrayTD& r = *reader->result;
    EXPECT_EQ(r.GetNumPoints(), 1000);
    EXPECT_EQ(r.sampleRate, 1e6);
    EXPECT_EQ(r.startTime, 0.0);
    EXPECT_EQ(r.centerFrequency, 0.0);
    EXPECT_EQ(r.bandwidth, 0.0);
    EXPECT_EQ(Mismatches(r, WaveformPoint), std::vector<int>());
}

// wave_row.mat holds the same 1000 samples as a 1 x 1000 row.
INSTANTIATE_TEST_SUITE_P(PlainCompressedAndRow, MatlabReadWaveStruct,
                         testing::Values("wave.mat", "wave_compressed.mat", "wave_row.mat"));

// The same files in MATLAB's 7.3 layout as other programs write it
// (tests/data/mat/make_hdf5_fixtures.py).
INSTANTIATE_TEST_SUITE_P(Mat73OtherPrograms, MatlabReadWaveStruct,
                         testing::Values("hdf5storage/wave.mat", "hdf5storage/wave_row.mat", "h5py/wave.mat",
                                         "h5py/wave_row.mat", "h5py_no_fields/wave.mat",
                                         "h5py_no_fields/wave_row.mat"));

// An array of more than one row and column holds more than one vector of
// samples (one per channel): it is refused with its size, not read as its
// first column.
TEST(MatlabRead, WaveformMatrixIsRefusedWithItsSize)
{
    const auto reader = ReaderFor(Fixture("wave_matrix.mat"), MatlabFormatWavegen);
    ExpectError([&] { reader->ReadFromFile(); },
                "The waveform in the Matlab input file is a 4x2 array, not a single vector of samples.", kReadWavegen);
}

// So is such an array in a 7.3 file stored in more chunks than one read of
// HDF5 takes (100000 x 2, chunks of 1 x 2, written when the test runs): it
// is read in slices and refused with its size too.
TEST(MatlabRead, WaveformMatrixOfManyChunksIsRefusedWithItsSize)
{
    const test::TempDir dir;
    std::string output;
    const std::string path = test::WriteChunkedWave(dir.path(), "matrix", 100000, output);
    if (path.empty()) {
        ASSERT_EQ(output, "");
        GTEST_SKIP() << "no Python with h5py to write the file";
    }
    const auto reader = ReaderFor(path, MatlabFormatWavegen);
    ExpectError([&] { reader->ReadFromFile(); },
                "The waveform in the Matlab input file is a 100000x2 array, not a single vector of samples.",
                kReadWavegen);
}

TEST(MatlabRead, IntegerFsIsTheSampleRateAndASecondReadReusesTheResult)
{
    const auto reader = ReaderFor(Fixture("wave.mat"), MatlabFormatWavegen);
    reader->ReadFromFile();
    const CKelvoCArrayTD* first = reader->result.get();
    reader->SetFileName(test::Wide(Fixture("wave_int_fs.mat")).c_str());
    reader->ReadFromFile();
    EXPECT_EQ(reader->result.get(), first);
    EXPECT_EQ(reader->result->GetNumPoints(), 16);
    EXPECT_EQ(reader->result->sampleRate, 2e6);
    EXPECT_EQ(Mismatches(*reader->result, WaveformPoint), std::vector<int>());
}

// Reads wave_extremes.mat of the folder: values beyond single precision's
// range and reach saturate, infinities and NaN stay.
void ExpectExtremesSaturate(const std::string& folder)
{
    const auto reader = ReaderFor(Fixture(folder + "wave_extremes.mat"), MatlabFormatWavegen);
    reader->ReadFromFile();
    ASSERT_EQ(reader->result->GetNumPoints(), 4);
    const Complex* p = reader->result->GetData();
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(SameBits(p[0], {kMax, 0.0f}));
    EXPECT_TRUE(SameBits(p[1], {-kMax, std::ldexp(1.0f, -140)}));
    EXPECT_TRUE(SameBits(p[2], {kInf, -kInf}));
    EXPECT_TRUE(std::isnan(p[3].I));
    EXPECT_EQ(p[3].Q, kMax);
}

TEST(MatlabRead, WaveformValuesBeyondSinglePrecisionSaturate) { ExpectExtremesSaturate(""); }

struct WaveStructFailure {
    const char* file;
    std::string message;
    std::string stack;
};

// The waveStruct files that every writer's fixtures hold and the reader refuses.
std::vector<WaveStructFailure> CommonWaveStructFailures()
{
    const std::string notDouble = "The waveform in the Matlab input file is not complex double-precision data.";
    return {
        {"wave_two.mat", "The waveStruct in the Matlab input file, is not correctly formatted.", kReadWavegen},
        {"wave_no_fs.mat", "The Fs field in the Matlab input file was not found.", kReadWavegen},
        {"wave_no_waveform.mat", "The waveform field in the Matlab input file was not found.", kReadWavegen},
        {"no_wavestruct.mat", "Error reading waveStruct from Matlab input file.", kReadWavegen},
        {"wave_real.mat", notDouble, kReadWavegen},
        {"wave_single.mat", notDouble, kReadWavegen},
    };
}

TEST(MatlabRead, WaveStructFailures)
{
    std::vector<WaveStructFailure> cases = CommonWaveStructFailures();
    const WaveStructFailure level5Only[] = {
        {"wave_no_columns.mat", "The waveform in the Matlab input file holds fewer samples than its number of rows.",
         kReadWavegen},
        {"absent.mat", "Error opening Matlab input file.", kReadWavegen},
        {"level4.mat", "Error opening Matlab input file.", kReadWavegen},
        {"damaged_dims.mat", "Error opening Matlab input file.", kReadWavegen},
        {"damaged_dims_compressed.mat", "Error opening Matlab input file.", kReadWavegen},
    };
    cases.insert(cases.end(), std::begin(level5Only), std::end(level5Only));
    for (const WaveStructFailure& c : cases) {
        SCOPED_TRACE(c.file);
        const auto reader = ReaderFor(Fixture(c.file), MatlabFormatWavegen);
        ExpectError([&] { reader->ReadFromFile(); }, c.message, c.stack);
    }
}

// MAT 7.3 files that hdf5storage and plain h5py write in MATLAB's layout
// (null-padded class names, structures without a list of their fields) go
// through the checks of every other waveStruct file, with the same messages.
class MatlabReadMat73OtherPrograms : public testing::TestWithParam<const char*> {
protected:
    std::string Folder() const { return std::string(GetParam()) + "/"; }
};

TEST_P(MatlabReadMat73OtherPrograms, WaveStructChecksAndMessagesAreThoseOfEveryFile)
{
    std::vector<WaveStructFailure> cases = CommonWaveStructFailures();
    cases.push_back({"wave_matrix.mat",
                     "The waveform in the Matlab input file is a 4x2 array, not a single vector of samples.",
                     kReadWavegen});
    for (const WaveStructFailure& c : cases) {
        SCOPED_TRACE(c.file);
        const auto reader = ReaderFor(Fixture(Folder() + c.file), MatlabFormatWavegen);
        ExpectError([&] { reader->ReadFromFile(); }, c.message, c.stack);
    }
}

TEST_P(MatlabReadMat73OtherPrograms, IntegerFsIsTheSampleRateAndExtremesSaturate)
{
    const auto reader = ReaderFor(Fixture(Folder() + "wave_int_fs.mat"), MatlabFormatWavegen);
    reader->ReadFromFile();
    EXPECT_EQ(reader->result->GetNumPoints(), 16);
    EXPECT_EQ(reader->result->sampleRate, 2e6);
    EXPECT_EQ(Mismatches(*reader->result, WaveformPoint), std::vector<int>());
    ExpectExtremesSaturate(Folder());
}

TEST_P(MatlabReadMat73OtherPrograms, WaveformWithoutRowsIsASignalWithoutPoints)
{
    const auto reader = ReaderFor(Fixture(Folder() + "wave_zero_rows.mat"), MatlabFormatWavegen);
    reader->ReadFromFile();
    EXPECT_EQ(reader->result->GetNumPoints(), 0);
    EXPECT_EQ(reader->result->sampleRate, 1e6);
}

INSTANTIATE_TEST_SUITE_P(Writers, MatlabReadMat73OtherPrograms,
                         testing::Values("hdf5storage", "h5py", "h5py_no_fields"));

// 7.3 variables refused unread: complex data whose parts are named otherwise
// than MATLAB names them (such as h5py's default "r" and "i"), which HDF5
// would leave unwritten, and data in another file, which is not opened,
// whether it holds other samples or is a named pipe (whose opening would
// wait for a writer). No samples are delivered.
TEST(MatlabRead, Mat73DataNotInMatlabsLayoutOrInAnotherFileIsRefused)
{
    const std::string notComplex = " in the Matlab input file holds data that is not complex data in MATLAB's layout.";
    const std::string otherFile = "The waveStruct in the Matlab input file refers to data in another file.";
    struct Case {
        std::string file;
        std::int32_t format;
        std::string message;
        std::string stack;
    };
    const std::vector<Case> cases = {
        {"wave_parts_re_im.mat", MatlabFormatWavegen, "The waveStruct" + notComplex, kReadWavegen},
        {"wave_parts_r_i.mat", MatlabFormatWavegen, "The waveStruct" + notComplex, kReadWavegen},
        {"kelvo_parts_r_i.mat", MatlabFormatKelvo, "The IQData" + notComplex, kReadKelvo},
        {"wave_link.mat", MatlabFormatWavegen, otherFile, kReadWavegen},
        {"wave_link_field.mat", MatlabFormatWavegen, otherFile, kReadWavegen},
        {"wave_virtual.mat", MatlabFormatWavegen, otherFile, kReadWavegen},
        {"wave_external_storage.mat", MatlabFormatWavegen, otherFile, kReadWavegen},
    };
    const test::TempDir pipeBeside;
    ASSERT_TRUE(test::CopyLinkFixturesBesideAPipe({"wave_link.mat", "wave_link_field.mat", "wave_virtual.mat"},
                                                  pipeBeside.path()));
    for (const Case& c : cases) {
        for (const std::filesystem::path& folder : {test::LinkFixtures(), pipeBeside.path()}) {
            if (!std::filesystem::exists(folder / c.file)) {
                continue;
            }
            SCOPED_TRACE(folder / c.file);
            const auto reader = ReaderFor(folder / c.file, c.format);
            ExpectError([&] { reader->ReadFromFile(); }, c.message, c.stack);
            EXPECT_EQ(reader->result->GetNumPoints(), 0);
        }
    }
    // The file information of the system's own layout reads IQData too.
    const auto reader = ReaderFor(test::LinkFixtures() / "kelvo_parts_re_im.mat", MatlabFormatKelvo);
    IQFileInfo info = PresetInfo();
    ExpectError([&] { reader->GetFileInfo(&info); }, "The IQData" + notComplex, kInfoKelvo);
    EXPECT_TRUE(SameInfo(info, PresetInfo()));
}

TEST(MatlabRead, WaveformWithoutRowsIsASignalWithoutPoints)
{
    const auto reader = ReaderFor(Fixture("wave_zero_rows.mat"), MatlabFormatWavegen);
    reader->ReadFromFile();
    EXPECT_EQ(reader->result->GetNumPoints(), 0);
    EXPECT_EQ(reader->result->sampleRate, 1e6);
}

// A 7.3 file on which HDF5 loops is given up when its reading runs out of
// time, with a message that says so rather than that the variable is missing.
TEST(MatlabRead, FileThatCannotBeReadInTimeSaysSo)
{
    const test::Mat73BaseTime base(std::chrono::seconds(1));
    const auto reader = ReaderFor(test::LoopingMat73File(), MatlabFormatWavegen);
    ExpectError([&] { reader->ReadFromFile(); }, "The Matlab input file could not be read in time; it may be damaged.",
                kReadWavegen);
}

void PutU32(std::string& out, std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// A compressed MAT level 5 file whose "waveStruct" has one field,
// "waveform": a column of n int8 zeros (n a multiple of 8).
void WriteLevel5ByteWaveform(const std::filesystem::path& path, std::uint32_t n)
{
    constexpr std::uint32_t miINT8 = 1, miINT32 = 5, miUINT32 = 6, miMATRIX = 14, miCOMPRESSED = 15;
    std::string field;
    for (const std::uint32_t word : {miUINT32, 8u, 8u /* int8 */, 0u, miINT32, 8u, n, 1u, miINT8, 0u, miINT8, n}) {
        PutU32(field, word);
    }
    std::string element;
    const auto fieldBytes = static_cast<std::uint32_t>(field.size() + n);
    for (const std::uint32_t word : {miMATRIX, 0u, miUINT32, 8u, 2u /* struct */, 0u, miINT32, 8u, 1u, 1u, miINT8,
                                     10u}) {
        PutU32(element, word);
    }
    element += std::string("waveStruct\0\0\0\0\0\0", 16);
    PutU32(element, miINT32 | 4u << 16);
    PutU32(element, 32);
    PutU32(element, miINT8);
    PutU32(element, 32);
    element += std::string("waveform").append(24, '\0');
    PutU32(element, miMATRIX);
    PutU32(element, fieldBytes);
    const auto matrixBytes = static_cast<std::uint32_t>(element.size() - 8 + field.size() + n);
    std::memcpy(element.data() + 4, &matrixBytes, 4);
    element += field;

    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 1), Z_OK);
    std::string compressed;
    std::vector<unsigned char> out(1 << 20);
    const std::vector<unsigned char> zeros(1 << 20);
    const auto feed = [&](const unsigned char* data, std::size_t size, int flush) {
        stream.next_in = const_cast<unsigned char*>(data);
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(reinterpret_cast<const unsigned char*>(element.data()), element.size(), Z_NO_FLUSH);
    for (std::uint32_t left = n; left > 0;) {
        const std::uint32_t step = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(zeros.size()));
        feed(zeros.data(), step, Z_NO_FLUSH);
        left -= step;
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);

    std::string file = std::string("MATLAB 5.0 MAT-file").append(116 - 19, ' ').append(8, '\0');
    file += std::string("\0\x01IM", 4);
    PutU32(file, miCOMPRESSED);
    PutU32(file, static_cast<std::uint32_t>(compressed.size()));
    std::ofstream(path, std::ios::binary) << file << compressed;
}

// A variable that states more samples than a signal holds is refused from
// the size it states, before its data is read or allocated, with the
// message that names the limit: a level 5 waveform (whose size libmatio
// would allocate and read before its class is seen), a 7.3 waveform of one
// sample too many and of 2^31 samples (their chunks never written), and a
// 7.3 file of the system's own layout.
TEST(MatlabRead, MoreSamplesThanASignalHoldsAreRefusedFromTheStatedSize)
{
    test::TempDir dir;
    const std::filesystem::path level5 = dir / "level5.mat";
    WriteLevel5ByteWaveform(level5, static_cast<std::uint32_t>(kMaxSignalPoints) + 1);
    struct Case {
        std::filesystem::path path;
        std::int32_t format;
        bool info;
        const std::string& stack;
    };
    const Case cases[] = {
        {level5, MatlabFormatWavegen, false, kReadWavegen},
        {Fixture("h5py_edge/wave_too_many.mat"), MatlabFormatWavegen, false, kReadWavegen},
        {Fixture("h5py_edge/wave_2_31.mat"), MatlabFormatWavegen, false, kReadWavegen},
        {Fixture("h5py_edge/kelvo_too_many.mat"), MatlabFormatKelvo, false, kReadKelvo},
        {Fixture("h5py_edge/kelvo_too_many.mat"), MatlabFormatKelvo, true, kInfoKelvo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string() + (c.info ? " (info)" : ""));
        const auto reader = ReaderFor(c.path, c.format);
        IQFileInfo info = PresetInfo();
        ExpectError([&] { c.info ? reader->GetFileInfo(&info) : reader->ReadFromFile(); }, kTooManySamplesMessage,
                    c.stack);
    }
}

// A waveStruct whose 1,000-sample waveform sits beside other fields of
// another size (written when the test runs, by make_reference_cases.py)
// reads: a field of 300,000,000 uint8 zeros is no samples, in a 7.3 file
// of 340 KB and a level 5 file that scipy compressed alike, a field of 16
// nested 1 x 1 structure arrays is within the nesting the layer reads, and
// a cell field of 10,000 values in MATLAB's own layout is not read.
// A 1 x 128 waveStruct whose waveform references all name one
// 1,000,000-sample dataset is badly formatted, and said so before any of
// its values is read.
TEST(MatlabRead, WaveStructFieldsBesideTheWaveformAreNoSamples)
{
    const std::string python = test::PythonWith("h5py, scipy.io");
    if (python.empty()) {
        GTEST_SKIP() << "no Python with h5py and scipy to write the files";
    }
    test::TempDir dir;
    const auto write = [&](const std::string& kind, std::size_t n) {
        const std::filesystem::path path = dir / (kind + ".mat");
        const test::CommandResult made =
            test::RunCommand(python + " " + Fixture("make_reference_cases.py").string() + " " + kind + " '" +
                             path.string() + "' " + std::to_string(n));
        EXPECT_EQ(made.status, 0) << made.output;
        return path;
    };
    for (const std::filesystem::path& path :
         {write("bytes", 300000000), write("bytes5", 300000000), write("nested", 16), write("cells+cell", 10000)}) {
        SCOPED_TRACE(path.filename().string());
        const auto reader = ReaderFor(path, MatlabFormatWavegen);
        reader->ReadFromFile();
        ASSERT_NE(reader->result, nullptr);
        EXPECT_EQ(reader->result->GetNumPoints(), 1000);
        EXPECT_EQ(reader->result->sampleRate, 1e6);
        EXPECT_EQ(Mismatches(*reader->result, WaveformPoint), std::vector<int>());
    }
    const auto shared = ReaderFor(write("shared", 128), MatlabFormatWavegen);
    ExpectError([&] { shared->ReadFromFile(); }, "The waveStruct in the Matlab input file, is not correctly formatted.",
                kReadWavegen);
}

// A 7.3 waveform of 4 samples in a chunk of 32 MiB is refused as needing
// more memory than its data, before HDF5 unpacks the chunk.
TEST(MatlabRead, ChunkFarLargerThanItsDataIsRefusedAsNeedingTooMuchMemory)
{
    const auto reader = ReaderFor(Fixture("h5py_edge/wave_big_chunk.mat"), MatlabFormatWavegen);
    ExpectError([&] { reader->ReadFromFile(); },
                "The Matlab input file could not be read within the memory its data needs; it may be damaged.",
                kReadWavegen);
}

TEST(MatlabRead, WaveStructFileInformationIsZerosAndDoesNotOpenTheFile)
{
    const test::MissingMatLibrary missing;
    const auto reader = ReaderFor(Fixture("absent.mat"), MatlabFormatWavegen);
    IQFileInfo info = PresetInfo();
    reader->GetFileInfo(&info);
    IQFileInfo expected = PresetInfo();
    expected.isComplex = true;
    expected.numSamples = 0;
    expected.dataScale = 1.0f;
    expected.sampleRate = 0.0;
    expected.centerFrequency = 0.0;
    expected.bandwidth = 0.0;
    EXPECT_TRUE(SameInfo(info, expected));
}

TEST(MatlabRead, MissingLibraryIsReportedByTheFirstOpen)
{
    const test::MissingMatLibrary missing;
    const std::string message = "The Matlab DLL libmat.dll was not found.";
    const auto wavegen = ReaderFor(Fixture("wave.mat"), MatlabFormatWavegen);
    ExpectError([&] { wavegen->ReadFromFile(); }, message, kReadWavegen);
    const auto kelvo = ReaderFor(Fixture("kelvo.mat"), MatlabFormatKelvo);
    IQFileInfo info;
    ExpectError([&] { kelvo->GetFileInfo(&info); }, message, kInfoKelvo);
    ExpectError([&] { kelvo->ReadFromFile(); }, message, kReadKelvo);
}

TEST(MatlabRead, CallerMistakes)
{
    const std::string unknown = "Unknown file format for a Matlab input file.";
    for (const std::int32_t format : {0, 3}) {
        const auto reader = ReaderFor(Fixture("wave.mat"), format);
        IQFileInfo info;
        ExpectError([&] { reader->GetFileInfo(&info); }, unknown, "CWReadMatlabFile::GetFileInfo\n");
        ExpectError([&] { reader->ReadFromFile(); }, unknown, "CWReadMatlabFile::ReadFromFile\n");
    }

    CWReadMatlabFile fresh;
    ExpectError([&] { fresh.SetFileName(nullptr); }, "Null pointer to file name.", "CWReadMatlabFile::SetFileName\n");
    const std::string noName = "No file name has been set for Matlab input file.";
    IQFileInfo info;
    for (const bool emptyName : {false, true}) {
        CWReadMatlabFile unnamed;
        if (emptyName) {
            unnamed.SetFileName(L"");
        }
        unnamed.format = MatlabFormatWavegen;
        ExpectError([&] { unnamed.GetFileInfo(&info); }, noName, kInfoWavegen);
        ExpectError([&] { unnamed.ReadFromFile(); }, noName, kReadWavegen);
        unnamed.format = MatlabFormatKelvo;
        ExpectError([&] { unnamed.GetFileInfo(&info); }, noName, kInfoKelvo);
        ExpectError([&] { unnamed.ReadFromFile(); }, noName, kReadKelvo);
    }
    for (const std::int32_t format : {MatlabFormatKelvo, MatlabFormatWavegen}) {
        const auto named = ReaderFor(Fixture("kelvo.mat"), format);
        ExpectError([&] { named->GetFileInfo(nullptr); }, "Null pointer to file info.",
                    format == MatlabFormatKelvo ? kInfoKelvo : kInfoWavegen);
    }
}

TEST(MatlabRead, IsMatlabFileLooksForDotMatAnywhereInTheFilesOwnName)
{
    struct Case {
        const wchar_t* name;
        bool expected;
    };
    const std::wstring longName = std::wstring(300, L'x') + L".mat";
    const Case cases[] = {
        {L"a.mat", true},        {L"b.MAT", true}, {L"c.MaT", true}, {L"a.matrix.txt", true}, {L"dir.mat/x.iqbin", false},
        {L"my.material/in.iqbin", false}, {L"/runs.d/a.mat", true},
        {L"a.ma", false},        {L"amat", false}, {L"", false},     {nullptr, false},        {L"a.m\u00c0t", false},
        {longName.c_str(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CWReadMatlabFile::IsMatlabFile(c.name), c.expected) << (c.name ? c.name : L"(null)");
    }
}

// ---- Reader, files libmatio writes: level 5 and 7.3, waveforms of any shape ---

struct MatioFile {
    const char* label;
    mat_ft version;
    bool compressed;
};

std::ostream& operator<<(std::ostream& out, const MatioFile& f) { return out << f.label; }

// A waveform of the fixtures' values (WaveformPoint) with n elements, stored
// in that shape.
test::MatioValue Waveform(std::vector<std::size_t> dims, int n)
{
    test::MatioValue waveform;
    waveform.name = "waveform";
    waveform.dims = std::move(dims);
    for (int k = 0; k < n; ++k) {
        waveform.real.push_back((k - 500) / 7.0 * 1.5);
        waveform.imag.push_back(1000.0 / (k + 3) - 0.125 * k);
    }
    return waveform;
}

class MatlabReadMatioFiles : public testing::TestWithParam<MatioFile> {
protected:
    std::filesystem::path Write(const std::vector<test::MatioValue>& variables)
    {
        const std::filesystem::path path = dir / "matio.mat";
        std::filesystem::remove(path);
        EXPECT_TRUE(test::WriteWithMatio(path.string(), GetParam().version, variables, GetParam().compressed));
        return path;
    }
    test::TempDir dir;
};

// Any array with at most one dimension above 1 is one vector of samples.
TEST_P(MatlabReadMatioFiles, WaveformOfOneLongDimensionIsOneVector)
{
    constexpr int n = 300;
    const std::vector<std::vector<std::size_t>> shapes = {{n, 1}, {1, n}, {1, 1, n}, {n, 1, 1}, {1, n, 1}, {1, 1, 1, n}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::PrintToString(shape));
        const auto path = Write({WaveStruct({Scalar("Fs", 2.5e6), Waveform(shape, n), Scalar("Fc", 1e9)})});
        const auto reader = ReaderFor(path, MatlabFormatWavegen);
        reader->ReadFromFile();
        EXPECT_EQ(reader->result->GetNumPoints(), n);
        EXPECT_EQ(reader->result->sampleRate, 2.5e6);
        EXPECT_EQ(Mismatches(*reader->result, WaveformPoint), std::vector<int>());
    }
}

// A waveform with a dimension of 0 holds no samples: it is read as a signal
// without points, at its rate, and a reused result loses its old points.
TEST_P(MatlabReadMatioFiles, EmptyWaveformIsASignalWithoutPoints)
{
    const auto full = Write({WaveStruct({Scalar("Fs", 1e6), Waveform({8, 1}, 8)})});
    const auto reader = ReaderFor(full, MatlabFormatWavegen);
    reader->ReadFromFile();
    ASSERT_EQ(reader->result->GetNumPoints(), 8);
    for (const std::vector<std::size_t>& shape : {std::vector<std::size_t>{0, 1}, {1, 0}, {0, 0}}) {
        SCOPED_TRACE(testing::PrintToString(shape));
        const auto path = Write({WaveStruct({Scalar("Fs", 2e6), Waveform(shape, 0)})});
        reader->SetFileName(test::Wide(path).c_str());
        reader->ReadFromFile();
        EXPECT_EQ(reader->result->GetNumPoints(), 0);
        EXPECT_EQ(reader->result->GetData(), nullptr);
        EXPECT_EQ(reader->result->sampleRate, 2e6);
    }
}

TEST_P(MatlabReadMatioFiles, WaveformOfTwoLongDimensionsIsRefusedWithItsSize)
{
    struct Case {
        std::vector<std::size_t> dims;
        const char* size;
    };
    const Case cases[] = {{{100, 2}, "100x2"}, {{2, 100}, "2x100"}, {{2, 3, 4}, "2x3x4"}, {{1, 3, 2}, "1x3x2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        int n = 1;
        for (const std::size_t d : c.dims) {
            n *= static_cast<int>(d);
        }
        const auto path = Write({WaveStruct({Scalar("Fs", 1e6), Waveform(c.dims, n)})});
        const auto reader = ReaderFor(path, MatlabFormatWavegen);
        ExpectError([&] { reader->ReadFromFile(); },
                    std::string("The waveform in the Matlab input file is a ") + c.size +
                        " array, not a single vector of samples.",
                    kReadWavegen);
    }
}

// The checks and messages of the scipy-written level 5 fixtures hold for
// every version libmatio writes.
TEST_P(MatlabReadMatioFiles, WaveStructFailures)
{
    test::MatioValue real = Waveform({16, 1}, 16);
    real.imag.clear();
    test::MatioValue single = Waveform({16, 1}, 16);
    single.classId = MAT_C_SINGLE;
    struct Case {
        const char* label;
        std::vector<test::MatioValue> variables;
        std::string message;
        std::string stack;
    };
    const std::string notDouble = "The waveform in the Matlab input file is not complex double-precision data.";
    const Case cases[] = {
        {"two elements",
         {WaveStruct({Scalar("Fs", 1e6), Waveform({4, 1}, 4)}, {1, 2})},
         "The waveStruct in the Matlab input file, is not correctly formatted.",
         kReadWavegen},
        {"no Fs", {WaveStruct({Waveform({8, 1}, 8)})}, "The Fs field in the Matlab input file was not found.",
         kReadWavegen},
        {"no waveform",
         {WaveStruct({Scalar("Fs", 1e6)})},
         "The waveform field in the Matlab input file was not found.",
         kReadWavegen},
        {"no waveStruct",
         {Waveform({4, 1}, 4), Scalar("Fs", 1e6)},
         "Error reading waveStruct from Matlab input file.",
         kReadWavegen},
        {"real", {WaveStruct({Scalar("Fs", 1e6), real})}, notDouble, kReadWavegen},
        {"single", {WaveStruct({Scalar("Fs", 1e6), single})}, notDouble, kReadWavegen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto reader = ReaderFor(Write(c.variables), MatlabFormatWavegen);
        ExpectError([&] { reader->ReadFromFile(); }, c.message, c.stack);
    }
}

// The system's own layout, as another program writes it in either version.
TEST_P(MatlabReadMatioFiles, KelvoLayout)
{
    test::MatioValue iqData;
    iqData.name = "IQData";
    iqData.classId = MAT_C_SINGLE;
    iqData.dims = {500, 1};
    for (int k = 0; k < 500; ++k) {
        iqData.real.push_back(IQDataPoint(k).I);
        iqData.imag.push_back(IQDataPoint(k).Q);
    }
    const auto path = Write({Scalar("KelvoFileFormat", 1), Scalar("NumSamples", 500), Scalar("SampleRate", 2.5e6),
                             Scalar("CenterFreq", 9.15e8), Scalar("ValidSpan", 2e6), iqData});
    const auto reader = ReaderFor(path, MatlabFormatKelvo);
    IQFileInfo info;
    reader->GetFileInfo(&info);
    EXPECT_EQ(info.numSamples, 500);
    EXPECT_EQ(info.bandwidth, 2e6);
    reader->ReadFromFile();
    EXPECT_EQ(reader->result->centerFrequency, 9.15e8);
    EXPECT_EQ(Mismatches(*reader->result, IQDataPoint), std::vector<int>());
}

INSTANTIATE_TEST_SUITE_P(Versions, MatlabReadMatioFiles,
                         testing::Values(MatioFile{"Level5", MAT_FT_MAT5, false},
                                         MatioFile{"Level5Compressed", MAT_FT_MAT5, true},
                                         MatioFile{"Hdf5", MAT_FT_MAT73, false},
                                         MatioFile{"Hdf5Compressed", MAT_FT_MAT73, true}),
                         [](const testing::TestParamInfo<MatioFile>& info) { return info.param.label; });

// ---- Reader, the system's own layout -----------------------------------------

class MatlabReadKelvo : public testing::TestWithParam<const char*> {};

TEST_P(MatlabReadKelvo, ReadsTheLayoutAsAnotherProgramWroteIt)
{
    const auto reader = ReaderFor(Fixture(GetParam()), MatlabFormatKelvo);
    IQFileInfo info = PresetInfo();
    reader->GetFileInfo(&info);
    IQFileInfo expected = PresetInfo();
    expected.isComplex = true;
    expected.numSamples = 500;
    expected.dataScale = 1.0f;
    expected.sampleRate = 2.5e6;
    expected.centerFrequency = 9.15e8;
    expected.bandwidth = 2e6;
    EXPECT_TRUE(SameInfo(info, expected));

    reader->ReadFromFile();
    const CKelvoCArrayTD& r = *reader->result;
    EXPECT_EQ(r.GetNumPoints(), 500);
    EXPECT_EQ(r.sampleRate, 2.5e6);
    EXPECT_EQ(r.centerFrequency, 9.15e8);
    EXPECT_EQ(r.startTime, 0.0);
    EXPECT_EQ(r.bandwidth, 0.0);
    EXPECT_EQ(Mismatches(r, IQDataPoint), std::vector<int>());
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, MatlabReadKelvo, testing::Values("kelvo.mat", "kelvo_compressed.mat"));
INSTANTIATE_TEST_SUITE_P(Mat73OtherPrograms, MatlabReadKelvo,
                         testing::Values("hdf5storage/kelvo.mat", "h5py/kelvo.mat"));

TEST(MatlabRead, KelvoLayoutFailuresLeaveTheRecordAsItWas)
{
    struct Case {
        const char* file;
        bool info; // GetFileInfo, else ReadFromFile
        std::string message;
    };
    const Case cases[] = {
        {"kelvo_version2.mat", true, "The KelvoFileFormat in the Matlab input file, is not a handled version."},
        {"kelvo_no_KelvoFileFormat.mat", true, "Error reading KelvoFileFormat from Matlab input file."},
        {"kelvo_no_NumSamples.mat", true, "Error reading NumSamples from Matlab input file."},
        {"kelvo_no_SampleRate.mat", true, "Error reading SampleRate from Matlab input file."},
        {"kelvo_no_CenterFreq.mat", true, "Error reading CenterFreq from Matlab input file."},
        {"kelvo_no_ValidSpan.mat", true, "Error reading ValidSpan from Matlab input file."},
        {"kelvo_no_IQData.mat", true, "Error reading IQData from Matlab input file."},
        {"kelvo_no_NumSamples.mat", false, "Error reading NumSamples from Matlab input file."},
        {"kelvo_no_SampleRate.mat", false, "Error reading SampleRate from Matlab input file."},
        {"kelvo_no_CenterFreq.mat", false, "Error reading CenterFreq from Matlab input file."},
        {"kelvo_no_IQData.mat", false, "Error reading IQData from Matlab input file."},
        {"kelvo_iq_double.mat", false, "The IQData in the Matlab input file is not complex single-precision data."},
        {"kelvo_iq_short.mat", false, "The IQData in the Matlab input file holds fewer samples than NumSamples."},
        {"wave.mat", true, "Error reading KelvoFileFormat from Matlab input file."},
        {"damaged_dims.mat", true, "Error opening Matlab input file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto reader = ReaderFor(Fixture(c.file), MatlabFormatKelvo);
        IQFileInfo info = PresetInfo();
        if (c.info) {
            ExpectError([&] { reader->GetFileInfo(&info); }, c.message, kInfoKelvo);
        } else {
            ExpectError([&] { reader->ReadFromFile(); }, c.message, kReadKelvo);
        }
        EXPECT_TRUE(SameInfo(info, PresetInfo()));
    }
}

TEST(MatlabRead, KelvoSamplesNeedNeitherVersionNorSpanAndRoundTheCount)
{
    struct Case {
        const char* file;
        int points;
    };
    const Case cases[] = {
        {"kelvo_version2.mat", 500},
        {"kelvo_no_KelvoFileFormat.mat", 4},
        {"kelvo_no_ValidSpan.mat", 4},
        {"kelvo_round.mat", 100}, // NumSamples 99.6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto reader = ReaderFor(Fixture(c.file), MatlabFormatKelvo);
        reader->ReadFromFile();
        EXPECT_EQ(reader->result->GetNumPoints(), c.points);
        EXPECT_EQ(Mismatches(*reader->result, IQDataPoint), std::vector<int>());
    }
    const auto reader = ReaderFor(Fixture("kelvo_round.mat"), MatlabFormatKelvo);
    IQFileInfo info;
    reader->GetFileInfo(&info);
    EXPECT_EQ(info.numSamples, 100);
}

// ---- Writer ------------------------------------------------------------------

TEST(MatlabWrite, ScipyReadsTheSystemLayout)
{
    const std::string python = test::PythonWithScipy();
    if (python.empty()) {
        GTEST_SKIP() << "python3 with scipy is not installed";
    }
    const test::TempDir dir;
    const std::vector<Complex> points = AwkwardPoints(1000);
    Write(dir / "out.mat", Signal(points, 2e6, 1e9, 1.5e6));

    // What scipy has to find: rate, centre frequency, span, then the points.
    std::string expected(24, '\0');
    const double scalars[3] = {2e6, 1e9, 1.5e6};
    std::memcpy(expected.data(), scalars, sizeof scalars);
    expected.append(reinterpret_cast<const char*>(points.data()), points.size() * sizeof(Complex));
    test::WriteAll(dir / "expected.bin", expected);

    const std::string command = python + " " + Fixture("check_written.py").string() + " " +
                                (dir / "out.mat").string() + " " + (dir / "expected.bin").string();
    const test::CommandResult result = test::RunCommand(command);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "OK\n");
}

TEST(MatlabWrite, RoundTripThroughTheReaderIsBitExact)
{
    const test::TempDir dir;
    const std::vector<Complex> points = AwkwardPoints(4097);
    Write(dir / "round.mat", Signal(points, 3.84e6, -2.5e5, 3e6));

    const auto reader = ReaderFor(dir / "round.mat", MatlabFormatKelvo);
    IQFileInfo info;
    reader->GetFileInfo(&info);
    EXPECT_EQ(info.numSamples, 4097);
    EXPECT_EQ(info.sampleRate, 3.84e6);
    EXPECT_EQ(info.centerFrequency, -2.5e5);
    EXPECT_EQ(info.bandwidth, 3e6);
    reader->ReadFromFile();
    EXPECT_EQ(reader->result->sampleRate, 3.84e6);
    EXPECT_EQ(reader->result->centerFrequency, -2.5e5);
    EXPECT_EQ(Mismatches(*reader->result, [&](int k) { return points[static_cast<std::size_t>(k)]; }),
              std::vector<int>());
}

TEST(MatlabWrite, SpanBelowOneHertzIsWrittenAsTheSampleRate)
{
    const test::TempDir dir;
    struct Case {
        double bandwidth;
        double span;
    };
    const Case cases[] = {{0.0, 2e6}, {0.5, 2e6}, {-3.0, 2e6}, {1.0, 1.0}, {1.5e6, 1.5e6}};
    for (const Case& c : cases) {
        Write(dir / "span.mat", Signal(AwkwardPoints(8), 2e6, 1e9, c.bandwidth));
        const auto reader = ReaderFor(dir / "span.mat", MatlabFormatKelvo);
        IQFileInfo info;
        reader->GetFileInfo(&info);
        EXPECT_EQ(info.bandwidth, c.span) << "bandwidth " << c.bandwidth;
    }
}

TEST(MatlabWrite, EitherLayoutValueWritesTheSameFileAndAnEmptySignalNone)
{
    const test::TempDir dir;
    const auto a = Signal(AwkwardPoints(100), 1e6, 0.0, 0.0);
    Write(dir / "kelvo.mat", a, MatlabFormatKelvo);
    Write(dir / "wavegen.mat", a, MatlabFormatWavegen);
    // The 116-byte header text holds the time of writing; everything after it is the same.
    EXPECT_EQ(test::ReadAll(dir / "kelvo.mat").substr(116), test::ReadAll(dir / "wavegen.mat").substr(116));

    Write(dir / "empty.mat", std::make_unique<CKelvoCArrayTD>());
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.mat"));
}

TEST(MatlabWrite, ReplacesAnExistingFile)
{
    const test::TempDir dir;
    Write(dir / "again.mat", Signal(AwkwardPoints(1000), 1e6, 0.0, 0.0));
    Write(dir / "again.mat", Signal(AwkwardPoints(10), 5e6, 0.0, 0.0));
    const auto reader = ReaderFor(dir / "again.mat", MatlabFormatKelvo);
    reader->ReadFromFile();
    EXPECT_EQ(reader->result->GetNumPoints(), 10);
    EXPECT_EQ(reader->result->sampleRate, 5e6);
}

// The handler of a signal that ends the process removes the temporary file
// at whatever moment the signal comes; here it is removed at the moment
// libmatio is about to open it. The library must not make the file again
// under its name (it would be left behind): the write fails instead, and
// the earlier file of the target's name stays as it was, alone.
TEST(MatlabWrite, ATemporaryFileRemovedBeforeTheLibraryOpensItIsNotMadeAgain)
{
    const test::TempDir dir;
    const auto earlier = dir / "out.mat";
    Write(earlier, Signal(AwkwardPoints(10), 1e6, 0.0, 0.0));
    const std::string earlierBytes = test::ReadAll(earlier);
    int removed = 0;
    matfile::testing::SetBeforeCreate([&](const char*) {
        for (const std::string& name : test::FileNamesIn(dir.path())) {
            if (name.starts_with(".kelvo-")) {
                removed += std::filesystem::remove(dir / name) ? 1 : 0;
            }
        }
    });
    const test::ErrorPtr error = test::CatchError([&] { Write(earlier, Signal(AwkwardPoints(100), 2e6, 0.0, 0.0)); });
    matfile::testing::SetBeforeCreate(nullptr);
    EXPECT_EQ(removed, 1);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(test::Message(*error), "Error writing Matlab output file.");
    EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"out.mat"});
    EXPECT_EQ(test::ReadAll(earlier), earlierBytes);
}

TEST(MatlabWrite, Failures)
{
    const test::TempDir dir;
    const auto a = Signal(AwkwardPoints(16), 1e6, 0.0, 0.0);
    auto writerFor = [&](const std::filesystem::path& path, std::int32_t format) {
        auto writer = std::make_unique<CWWriteMatlabFile>();
        writer->SetFileName(test::Wide(path).c_str());
        writer->format = format;
        return writer;
    };
    for (const std::int32_t format : {0, 3}) {
        const auto writer = writerFor(dir / "unknown.mat", format);
        ExpectError([&] { writer->WriteToFile(a.get()); }, "Unknown file format for a Matlab output file.",
                    "CWWriteMatlabFile::WriteToFile\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "unknown.mat"));

    const auto nowhere = writerFor(dir / "no-such-folder" / "x.mat", MatlabFormatKelvo);
    ExpectError([&] { nowhere->WriteToFile(a.get()); }, "Error creating Matlab output file.", kWriteKelvo);
    nowhere->format = MatlabFormatWavegen;
    ExpectError([&] { nowhere->WriteToFile(a.get()); }, "Error creating Matlab output file.", kWriteWavegen);

    {
        const test::MissingMatLibrary missing;
        const auto writer = writerFor(dir / "nolib.mat", MatlabFormatKelvo);
        ExpectError([&] { writer->WriteToFile(a.get()); }, "The Matlab DLL libmat.dll was not found.", kWriteKelvo);
        EXPECT_FALSE(std::filesystem::exists(dir / "nolib.mat"));
    }

    const auto named = writerFor(dir / "null.mat", MatlabFormatKelvo);
    ExpectError([&] { named->WriteToFile(nullptr); }, "Null pointer to input data.", kWriteKelvo);
    CWWriteMatlabFile unnamed;
    unnamed.format = MatlabFormatKelvo;
    ExpectError([&] { unnamed.WriteToFile(a.get()); }, "No file name has been set for Matlab output file.", kWriteKelvo);
    ExpectError([&] { unnamed.SetFileName(nullptr); }, "Null pointer to file name.", "CWWriteMatlabFile::SetFileName\n");
}

// Address space that cannot be touched: reading or writing a point of a
// buffer from here ends the process. Never released (ippsFree could not).
void* Untouchable(std::size_t bytes)
{
    void* block = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

// IQData of more points than a level 5 variable holds is refused with the
// limit named, before the file is made and before a point is read: the
// signal's 2 GB of points lie in untouchable address space, in a forked
// copy of the test that ends without releasing them. An earlier file of the
// name stays as it was.
TEST(MatlabWrite, SignalPastTheVariableLimitIsRefusedBeforeAnythingIsWritten)
{
    const test::TempDir dir;
    const auto earlier = dir / "out.mat";
    Write(earlier, Signal(AwkwardPoints(10), 1e6, 0.0, 0.0));
    const std::string earlierBytes = test::ReadAll(earlier);
    test::ChildReport report;
    const test::ForkedProcess child([&] {
        const test::RawAllocatorScope untouchable(&Untouchable);
        // Outside the try block: the process ends before it could be released.
        const auto signal = std::make_unique<CKelvoCArrayTD>();
        std::string outcome = "no error";
        try {
            signal->SetSize(268'435'447);
            signal->sampleRate = 1e6;
            Write(earlier, signal);
        } catch (CKelvoError* e) {
            outcome = test::Message(*e) + "\n" + test::Stack(*e);
        }
        report.Send(outcome);
        ::_exit(0);
    });
    int status = 0;
    const std::string outcome = report.Receive(child, status);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(outcome, "The signal cannot be written to a Matlab file: its IQData would pass the file's limit of "
                       "2,147,483,647 bytes per variable (at most 268,435,446 samples).\n" + kWriteKelvo);
    EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"out.mat"});
    EXPECT_EQ(test::ReadAll(earlier), earlierBytes);
}

// A failed write that the MAT-file library does not notice (a full disk) must
// not be reported as a success.
TEST(MatlabWrite, FullDiskIsReported)
{
    const test::TempDir dir;
    const auto a = Signal(AwkwardPoints(100000), 1e6, 0.0, 0.0);
    CWWriteMatlabFile writer;
    writer.SetFileName(test::Wide(dir / "full.mat").c_str());
    writer.format = MatlabFormatKelvo;
    test::ErrorPtr error;
    {
        const test::FileSizeLimit limit(64 * 1024);
        error = test::CatchError([&] { writer.WriteToFile(a.get()); });
    }
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(test::Message(*error), "Error writing Matlab output file.");
    EXPECT_EQ(test::Stack(*error), kWriteKelvo);
}

} // namespace
