// What every writer does with arguments it cannot write, names it cannot
// use and disks that fill up: one typed suite over all of them, each writer
// described by its traits (how it writes a signal, and its own words).

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "KelvoADIDpgTxtFile.h"
#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"
#include "KelvoGenericTxtIQOutputFile.h"
#include "KelvoIQBinFile.h"
#include "KelvoIQTxtFile.h"
#include "KelvoSIQFile.h"
#include "KelvoWriteRSWvFile.h"
#include "MatTestSupport.h"
#include "TestSupport.h"
#include "WWriteMatlabFile.h"

using test::CatchError;
using test::ExpectError;

namespace {

// An error a writer raises: its message, call stack and code.
struct Expected {
    std::string message;
    std::string stack;
    ErrorCode code = ErrorNone;
};

// Signals a writer may refuse.
enum class BadSignal { Null, NoPoints, NoRate, InfiniteRate };

struct Refusal {
    BadSignal signal;
    Expected error;
};

const std::string kNullName = "Null pointer to file name.";

// ---- The writers ----------------------------------------------------------------

struct IQBinWriter {
    using File = CKelvoIQBinFile;
    static constexpr const wchar_t* kExtension = L".iqbin";
    static void Write(File& f, const CKelvoCArrayTD* a) { f.WriteToFile(a); }
    static inline const std::string kSetName = "CKelvoIQBinFile::SetFileName\n";
    static inline const std::string kWrite = "CKelvoIQBinFile::WriteToFile\n";
    static inline const std::vector<Refusal> kRefusals = {
        {BadSignal::Null, {"Null pointer to the input data array.", kWrite}},
        {BadSignal::NoPoints, {"Null pointer to the input data.", kWrite}},
        {BadSignal::NoRate, {"Invalid sample rate.", kWrite}},
        {BadSignal::InfiniteRate, {"Invalid sample rate.", kWrite}},
    };
    static inline const Expected kNoName{kNullName, kWrite};
    static inline const Expected kCannotCreate{"Error creating the output IQ binary file.", kWrite};
    // A small file fails when the stream is flushed at the end, a sample
    // block bigger than the stream's buffer in its own write.
    static inline const Expected kDiskFullSmall{"Error while writing to a file.", kWrite, ErrorWritingFile};
    static inline const Expected kDiskFullLarge{"Error writing the data to an IQ binary file.", kWrite};
};

struct IQTxtWriter {
    using File = CKelvoIQTxtFile;
    static constexpr const wchar_t* kExtension = L".iqtxt";
    static void Write(File& f, const CKelvoCArrayTD* a) { f.WriteToFile(a); }
    static inline const std::string kSetName = "CKelvoIQTxtFile::SetFileName\n";
    static inline const std::string kWrite = "CKelvoIQTxtFile::WriteToFile\n";
    static inline const std::vector<Refusal> kRefusals = {
        {BadSignal::Null, {"Null pointer to the input data array.", kWrite}},
        {BadSignal::NoPoints, {"Null pointer to the input data.", kWrite}},
        {BadSignal::NoRate, {"Invalid sample rate.", kWrite}},
        {BadSignal::InfiniteRate, {"Invalid sample rate.", kWrite}},
    };
    static inline const Expected kNoName{kNullName, kWrite};
    static inline const Expected kCannotCreate{"Error creating the output IQTxt file.", kWrite};
    static inline const Expected kDiskFullSmall{"Error while writing to a file.", kWrite, ErrorWritingFile};
    static inline const Expected kDiskFullLarge = kDiskFullSmall;
};

struct GenericTxtWriter {
    using File = CKelvoGenericTxtIQOutputFile;
    static constexpr const wchar_t* kExtension = L".txt";
    static void Write(File& f, const CKelvoCArrayTD* a)
    {
        f.dataFormat = TxtFormatTimeIQ;
        f.WriteToFile(a);
    }
    static inline const std::string kSetName = "CKelvoGenericTxtIQOutputFile::SetFileName\n";
    static inline const std::string kWrite = "CKelvoGenericTxtIQOutputFile::WriteToFile\n";
    static inline const std::vector<Refusal> kRefusals = {
        {BadSignal::Null, {"Null pointer to an input data array.", kWrite}},
        {BadSignal::NoPoints, {"Invalid number of input points.", kWrite}},
        {BadSignal::NoRate, {"Invalid sample rate.", kWrite}},
        {BadSignal::InfiniteRate, {"Invalid sample rate.", kWrite}},
    };
    static inline const Expected kNoName{kNullName, kWrite};
    static inline const Expected kCannotCreate{"Error opening output file.", kWrite};
    static inline const Expected kDiskFullSmall{"Error writing to output file.", kWrite, ErrorWritingFile};
    static inline const Expected kDiskFullLarge = kDiskFullSmall;
};

struct DpgTxtWriter {
    using File = CKelvoADIDpgTxtFile;
    static constexpr const wchar_t* kExtension = L".txt";
    static void Write(File& f, const CKelvoCArrayTD* a)
    {
        f.fullScale = 32767.0f;
        f.WriteToFile(a, 0.0f);
    }
    static inline const std::string kSetName = "CKelvoADIDpgTxtFile::SetFileName\n";
    static inline const std::string kWrite = "CKelvoADIDpgTxtFile::WriteToFile\n";
    // Only the points are written: a signal without a rate is written too.
    static inline const std::vector<Refusal> kRefusals = {
        {BadSignal::Null, {"Null pointer to an input data array.", kWrite}},
        {BadSignal::NoPoints, {"Invalid number of input points.", kWrite}},
    };
    static inline const Expected kNoName{kNullName, kWrite};
    static inline const Expected kCannotCreate{"Error opening output file.", kWrite};
    static inline const Expected kDiskFullSmall{"Error writing to output file.", kWrite, ErrorWritingFile};
    static inline const Expected kDiskFullLarge = kDiskFullSmall;
};

template <class VSAFile, const char* kName, const char* kCreate, const char* kHeader>
struct VSATxtWriter {
    using File = VSAFile;
    static constexpr const wchar_t* kExtension = L".txt";
    static void Write(File& f, const CKelvoCArrayTD* a) { f.WriteToFile(a); }
    static inline const std::string kSetName = std::string(kName) + "::SetFileName\n";
    static inline const std::string kWrite = std::string(kName) + "::WriteToFile\n";
    // A signal without points is written as a header alone; one without a
    // rate has no "XDelta" to write.
    static inline const std::vector<Refusal> kRefusals = {
        {BadSignal::Null, {"Null pointer to data.", kWrite}},
        {BadSignal::NoRate, {"Invalid sample rate.", kWrite}},
        {BadSignal::InfiniteRate, {"Invalid sample rate.", kWrite}},
    };
    static inline const Expected kNoName{"Programming error: file name must be set before calling WriteToFile().",
                                         kWrite};
    static inline const Expected kCannotCreate{kCreate, kWrite};
    // The header is flushed on its own, so a full disk shows there.
    static inline const Expected kDiskFullSmall{kHeader, kWrite};
    static inline const Expected kDiskFullLarge = kDiskFullSmall;
};
constexpr char kAgilentName[] = "CKelvoAgilentVSATxtFile";
constexpr char kAgilentCreate[] = "Error creating Agilent txt file.";
constexpr char kAgilentHeader[] = "Error writing header to Agilent txt file.";
constexpr char kAdiName[] = "CKelvoADIVSATxtFile";
constexpr char kAdiCreate[] = "Error creating ADI VSA txt file.";
constexpr char kAdiHeader[] = "Error writing header to ADI VSA txt file.";
using AgilentVSAWriter = VSATxtWriter<CKelvoAgilentVSATxtFile, kAgilentName, kAgilentCreate, kAgilentHeader>;
using ADIVSAWriter = VSATxtWriter<CKelvoADIVSATxtFile, kAdiName, kAdiCreate, kAdiHeader>;

struct SIQWriter {
    using File = CKelvoSIQFile;
    static constexpr const wchar_t* kExtension = L".siqh";
    // The header holds the time it was written; the data file is compared.
    static constexpr const wchar_t* kDataExtension = L".siqd";
    static void Write(File& f, const CKelvoCArrayTD* a)
    {
        f.dataScale = 1.0f / 32767.0f;
        f.sampleRate = 1.0e6;
        f.WriteHeader();
        f.WriteData(a);
        f.dataFile.Close();
    }
    static inline const std::string kSetName = "CKelvoSIQFile::SetFileName\n";
    static inline const std::string kHeader = "CKelvoSIQFile::WriteHeader\n";
    // An empty signal adds nothing to the data file; the header carries the rate.
    static inline const std::vector<Refusal> kRefusals = {
        {BadSignal::Null, {"Null pointer to input data.", "CKelvoSIQFile::WriteData\n"}},
    };
    static inline const Expected kNoName{"Programming error: file name must be set before calling WriteHeader().",
                                         kHeader};
    static inline const Expected kCannotCreate{"Error creating SIQ header file.", kHeader};
    static inline const Expected kDiskFullSmall{"Error writing to SIQ header file.", kHeader, ErrorWritingFile};
    static inline const Expected kDiskFullLarge = kDiskFullSmall;
};

struct RSWvWriter {
    using File = CKelvoWriteRSWvFile;
    static constexpr const wchar_t* kExtension = L".wv";
    static void Write(File& f, const CKelvoCArrayTD* a)
    {
        // A fixed date, so that two files written from one signal are alike.
        f.dateTime = std::make_unique<CKelvoDateTime>();
        f.dateTime->year = 2024;
        f.dateTime->month = 6;
        f.dateTime->day = 1;
        f.dateTime->hour = 12;
        f.sampleRate = a != nullptr ? a->sampleRate : 0.0;
        f.WriteHeader();
        // The writer normalises the points it is given.
        CKelvoCArrayTD copy;
        if (a != nullptr) {
            copy.Set(a);
        }
        f.WriteData(a != nullptr ? &copy : nullptr);
    }
    static inline const std::string kSetName = "CKelvoWriteRSWvFile::SetFileName\n";
    static inline const std::string kHeader = "CKelvoWriteRSWvFile::WriteHeader\n";
    // An empty signal writes no samples; the header carries the rate.
    static inline const std::vector<Refusal> kRefusals = {
        {BadSignal::Null, {"Null pointer to input data.", "CKelvoWriteRSWvFile::WriteData\n"}},
    };
    static inline const Expected kNoName{"Programming error: file name must be set before calling WriteHeader().",
                                         kHeader};
    static inline const Expected kCannotCreate{"Error creating R&S wv file.", kHeader};
    static inline const Expected kDiskFullSmall{"Error writing to R&S wv file.", kHeader, ErrorWritingFile};
    static inline const Expected kDiskFullLarge = kDiskFullSmall;
};

struct MatlabWriter {
    using File = CWWriteMatlabFile;
    static constexpr const wchar_t* kExtension = L".mat";
    // The file's descriptive text holds the time it was written; what follows
    // it is compared.
    static constexpr std::size_t kTimeStampedPrefix = 116;
    static void Write(File& f, const CKelvoCArrayTD* a)
    {
        f.format = MatlabFormatKelvo;
        f.WriteToFile(a);
    }
    static inline const std::string kSetName = "CWWriteMatlabFile::SetFileName\n";
    static inline const std::string kWrite = "CWWriteMatlabFile::WriteKelvoFile\nCWWriteMatlabFile::WriteToFile\n";
    // A signal without points writes no file.
    static inline const std::vector<Refusal> kRefusals = {
        {BadSignal::Null, {"Null pointer to input data.", kWrite}},
    };
    static inline const Expected kNoName{"No file name has been set for Matlab output file.", kWrite};
    static inline const Expected kCannotCreate{"Error creating Matlab output file.", kWrite};
    static inline const Expected kDiskFullSmall{"Error writing Matlab output file.", kWrite};
    static inline const Expected kDiskFullLarge = kDiskFullSmall;
};

// ---- Helpers ----------------------------------------------------------------------

// A written file without the part that records when it was written, so that
// two files written from one signal compare equal whatever the clock did.
template <class Writer>
std::string WithoutTimeStamp(const std::string& bytes)
{
    if constexpr (requires { Writer::kTimeStampedPrefix; }) {
        return bytes.size() > Writer::kTimeStampedPrefix ? bytes.substr(Writer::kTimeStampedPrefix) : std::string();
    } else {
        return bytes;
    }
}

std::unique_ptr<CKelvoCArrayTD> Signal(std::size_t n, double rate)
{
    std::vector<Complex> points(n);
    for (std::size_t k = 0; k < n; ++k) {
        points[k] = {0.25f * static_cast<float>(k % 4), -0.5f};
    }
    auto a = std::make_unique<CKelvoCArrayTD>();
    a->Set(points.data(), static_cast<std::int32_t>(n), rate, 0.0);
    return a;
}

std::unique_ptr<CKelvoCArrayTD> Bad(BadSignal kind)
{
    switch (kind) {
    case BadSignal::Null: return nullptr;
    case BadSignal::NoPoints: return std::make_unique<CKelvoCArrayTD>();
    case BadSignal::NoRate:
    case BadSignal::InfiniteRate: {
        auto a = Signal(3, 1.0);
        a->sampleRate = kind == BadSignal::NoRate ? 0.0 : HUGE_VAL;
        return a;
    }
    }
    return nullptr;
}

void ExpectExpected(test::ErrorPtr e, const Expected& want)
{
    ASSERT_NE(e, nullptr) << "no error; expected \"" << want.message << "\"";
    EXPECT_EQ(test::Message(*e), want.message);
    EXPECT_EQ(test::Stack(*e), want.stack);
    EXPECT_EQ(e->GetErrorCode(), want.code);
}

template <class Traits>
class WriterTest : public ::testing::Test {
protected:
    using File = typename Traits::File;

    std::filesystem::path Path(const std::string& stem, const wchar_t* extension = Traits::kExtension) const
    {
        return dir.path() / (stem + kernel::WideToUtf8(extension));
    }
    std::wstring Name(const std::string& stem) const { return test::Wide(Path(stem)); }
    // The file that holds the samples.
    std::filesystem::path Output(const std::string& stem) const
    {
        if constexpr (requires { Traits::kDataExtension; }) {
            return Path(stem, Traits::kDataExtension);
        } else {
            return Path(stem);
        }
    }
    // The files a write puts in place: the one that holds the samples, and
    // the header of a pair.
    std::vector<std::filesystem::path> Files(const std::string& stem) const
    {
        std::vector<std::filesystem::path> files = {Output(stem)};
        if (Output(stem) != Path(stem)) {
            files.push_back(Path(stem));
        }
        return files;
    }

    test::TempDir dir;
};

using Writers = ::testing::Types<IQBinWriter, IQTxtWriter, GenericTxtWriter, DpgTxtWriter, AgilentVSAWriter,
                                 ADIVSAWriter, SIQWriter, RSWvWriter, MatlabWriter>;
TYPED_TEST_SUITE(WriterTest, Writers);

} // namespace

// A signal the writer cannot write is refused with the writer's own words,
// before the file it names is created.
TYPED_TEST(WriterTest, RefusesSignalsItCannotWrite)
{
    for (const Refusal& refusal : TypeParam::kRefusals) {
        SCOPED_TRACE(refusal.error.message);
        typename TestFixture::File f;
        f.SetFileName(this->Name("refused").c_str());
        const auto signal = Bad(refusal.signal);
        ExpectExpected(CatchError([&] { TypeParam::Write(f, signal.get()); }), refusal.error);
    }
    if (TypeParam::kRefusals.front().error.stack.find("WriteData") == std::string::npos) {
        EXPECT_FALSE(std::filesystem::exists(this->Path("refused")));
    }
}

// A null name is refused by SetFileName; an empty one leaves no name, which
// the write reports.
TYPED_TEST(WriterTest, WritesOnlyToANamedFile)
{
    typename TestFixture::File f;
    ExpectError([&] { f.SetFileName(nullptr); }, kNullName, TypeParam::kSetName);
    f.SetFileName(L"");
    const auto signal = Signal(4, 1.0e6);
    ExpectExpected(CatchError([&] { TypeParam::Write(f, signal.get()); }), TypeParam::kNoName);
    f.SetFileName(L"/nonexistent-folder/x");
    ExpectExpected(CatchError([&] { TypeParam::Write(f, signal.get()); }), TypeParam::kCannotCreate);
}

// A disk that fills up is never reported as a written file: neither when the
// little written fails only at the final flush, nor in the middle of a long
// signal.
TYPED_TEST(WriterTest, FullDiskIsReported)
{
    const auto small = Signal(1, 1.0e6);
    const auto large = Signal(300000, 1.0e6);
    typename TestFixture::File f;
    f.SetFileName(this->Name("full").c_str());
    test::FileSizeLimit noRoom(0);
    ExpectExpected(CatchError([&] { TypeParam::Write(f, small.get()); }), TypeParam::kDiskFullSmall);
    ExpectExpected(CatchError([&] { TypeParam::Write(f, large.get()); }), TypeParam::kDiskFullLarge);
}

// A write that fails half-way (the disk fills up) leaves the file that was
// there as it was, and no partial or temporary file: converting a file onto
// itself cannot destroy it.
TYPED_TEST(WriterTest, FailedWriteLeavesThePreviousFileAndNothingElse)
{
    const auto large = Signal(300000, 1.0e6);
    const std::vector<std::filesystem::path> previous = this->Files("kept");
    for (const auto& p : previous) {
        test::WriteAll(p, "previous " + p.filename().string());
    }
    typename TestFixture::File f;
    f.SetFileName(this->Name("kept").c_str());
    {
        const test::FileSizeLimit room(64 * 1024);
        EXPECT_NE(CatchError([&] { TypeParam::Write(f, large.get()); }), nullptr);
    }
    const auto names = test::FileNamesIn(this->dir.path());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::ReadAll(this->dir / name), "previous " + name);
    }
    EXPECT_EQ(names.size(), previous.size());
}

// A name that cannot be a regular file (a folder, a device) is refused with
// the writer's own words when it is created, and nothing is written there.
TYPED_TEST(WriterTest, NamesThatAreNoRegularFileAreRefused)
{
    const auto signal = Signal(5, 1.0e6);
    std::filesystem::create_directory(this->Path("folder"));
    typename TestFixture::File f;
    f.SetFileName(this->Name("folder").c_str());
    ExpectExpected(CatchError([&] { TypeParam::Write(f, signal.get()); }), TypeParam::kCannotCreate);
    EXPECT_TRUE(std::filesystem::is_empty(this->Path("folder")));
    if (std::filesystem::exists("/dev/full")) {
        typename TestFixture::File device;
        std::filesystem::create_symlink("/dev/full", this->Path("device"));
        device.SetFileName(this->Name("device").c_str());
        ExpectExpected(CatchError([&] { TypeParam::Write(device, signal.get()); }), TypeParam::kCannotCreate);
    }
}

// A file replaced keeps its permission bits, but never set-user-ID,
// set-group-ID or sticky bits: the new file belongs to whoever writes it,
// and must not run with, or hand out, rights of its own.
TYPED_TEST(WriterTest, ReplacedFilesKeepTheirPermissionsButNoSetIdOrStickyBits)
{
    const auto signal = Signal(5, 1.0e6);
    for (const mode_t mode : {07777, 06755, 01640}) {
        SCOPED_TRACE(mode);
        for (const auto& p : this->Files("planted")) {
            test::WriteAll(p, "planted");
            ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        }
        typename TestFixture::File f;
        f.SetFileName(this->Name("planted").c_str());
        TypeParam::Write(f, signal.get());
        for (const auto& p : this->Files("planted")) {
            SCOPED_TRACE(p.filename().string());
            struct stat st {};
            ASSERT_EQ(::stat(p.c_str(), &st), 0);
            EXPECT_NE(test::ReadAll(p), "planted");
            EXPECT_EQ(st.st_mode & 07777, mode & 0777);
        }
    }
}

// In a shared folder (sticky, writable by all) a user may not replace
// another user's files, even files writable by all: the write fails with
// the writer's words, and the files stay as they were with nothing beside
// them, for a pair too, whose data file is kept under a second name while
// its header takes its name. The write runs as the user "nobody" in a
// forked copy of the test.
TYPED_TEST(WriterTest, AnotherUsersFilesInASharedFolderStayAsTheyWereWithNothingBeside)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "writing as another user needs root";
    }
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chmod(this->dir.path().c_str(), 01777), 0);
    const std::vector<std::filesystem::path> theirs = this->Files("theirs");
    for (const auto& p : theirs) {
        test::WriteAll(p, "theirs " + p.filename().string());
        ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
    }
    const auto signal = Signal(5, 1.0e6);
    test::ChildReport report;
    const test::ForkedProcess child([&] {
        std::string outcome = "no error";
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            outcome = "could not become nobody";
        } else {
            try {
                typename TestFixture::File f;
                f.SetFileName(this->Name("theirs").c_str());
                TypeParam::Write(f, signal.get());
            } catch (CKelvoError* e) {
                outcome = test::Message(*e);
                delete e;
            }
        }
        report.Send(outcome);
        ::_exit(0);
    });
    int status = 0;
    const std::string outcome = report.Receive(child, status);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(outcome, "no error");
    EXPECT_NE(outcome, "could not become nobody");
    if constexpr (requires { TypeParam::kDataExtension; }) {
        EXPECT_EQ(outcome, "Error writing data to SIQ data file.");
    }
    std::vector<std::string> names;
    for (const auto& p : theirs) {
        names.push_back(p.filename().string());
        EXPECT_EQ(test::ReadAll(p), "theirs " + p.filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(test::FileNamesIn(this->dir.path()), names);
}

// Writing over a longer file leaves exactly the new file.
TYPED_TEST(WriterTest, WritingReplacesALongerFile)
{
    const auto signal = Signal(5, 1.0e6);
    typename TestFixture::File fresh;
    fresh.SetFileName(this->Name("fresh").c_str());
    TypeParam::Write(fresh, signal.get());

    test::WriteAll(this->Output("over"), std::string(100000, 'x'));
    typename TestFixture::File over;
    over.SetFileName(this->Name("over").c_str());
    TypeParam::Write(over, signal.get());
    const std::string written = test::ReadAll(this->Output("over"));
    EXPECT_LT(written.size(), 100000u);
    EXPECT_EQ(WithoutTimeStamp<TypeParam>(written), WithoutTimeStamp<TypeParam>(test::ReadAll(this->Output("fresh"))));
}

// ---- Writers of integers ---------------------------------------------------------

namespace {

// An infinite or NaN sample has no integer value: the writers that store
// integers refuse the signal that holds one.
template <class Traits>
class IntegerWriterTest : public WriterTest<Traits> {};

struct SIQIntegers : SIQWriter {
    static inline const Expected kNotFinite{
        "The signal cannot be written to a SIQ file: it holds an infinite or NaN sample, which the file's 16-bit "
        "integers cannot store.",
        "CKelvoSIQFile::WriteData\n"};
};
struct RSWvIntegers : RSWvWriter {
    static inline const Expected kNotFinite{
        "The signal cannot be written to an R&S wv file: it holds an infinite or NaN sample, which the file's 16-bit "
        "integers cannot store.",
        "CKelvoWriteRSWvFile::WriteData\n"};
};

struct DpgIntegers : DpgTxtWriter {
    static inline const Expected kNotFinite{
        "The signal cannot be written to an ADI DPG text file: it holds an infinite or NaN sample, which the file's "
        "integers cannot store.",
        kWrite};
};
// Every I, then every Q: the values of a point lie far apart in the file.
struct DpgBlockedIntegers : DpgIntegers {
    static void Write(File& f, const CKelvoCArrayTD* a)
    {
        f.dataFormat = DpgFormatBlocked;
        DpgIntegers::Write(f, a);
    }
};

using IntegerWriters = ::testing::Types<SIQIntegers, RSWvIntegers, DpgIntegers, DpgBlockedIntegers>;
TYPED_TEST_SUITE(IntegerWriterTest, IntegerWriters);

} // namespace

// One infinite or NaN value anywhere (in I or Q, in the first or a later
// block the writer scales) is refused; the files of that name keep their old
// contents and nothing else is left beside them.
TYPED_TEST(IntegerWriterTest, RefusesASignalHoldingAnInfiniteOrNaNSample)
{
    // More points than any of the writers scales or formats in one block.
    constexpr std::size_t kPoints = 70000;
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::size_t point;
        bool inQ;
        float value;
    };
    const Case cases[] = {
        {"+inf, first I", 0, false, kInf},
        {"-inf, Q of a later block", 40000, true, -kInf},
        {"NaN, last Q", kPoints - 1, true, kNaN},
        {"NaN, I in the middle", 30000, false, -kNaN},
    };
    std::vector<std::filesystem::path> previous = {this->Output("kept")};
    if (this->Output("kept") != this->Path("kept")) {
        previous.push_back(this->Path("kept")); // the header of a pair
    }
    for (const auto& p : previous) {
        test::WriteAll(p, "previous " + p.filename().string());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto signal = Signal(kPoints, 1.0e6);
        Complex& p = signal->GetData()[c.point];
        (c.inQ ? p.Q : p.I) = c.value;
        typename TestFixture::File f;
        f.SetFileName(this->Name("kept").c_str());
        ExpectExpected(CatchError([&] { TypeParam::Write(f, signal.get()); }), TypeParam::kNotFinite);
        const auto names = test::FileNamesIn(this->dir.path());
        for (const auto& name : names) {
            EXPECT_TRUE(test::ReadAll(this->dir / name) == "previous " + name) << name << " changed";
        }
        EXPECT_EQ(names.size(), previous.size());
    }
    // The same signal without the bad value is written.
    const auto clean = Signal(kPoints, 1.0e6);
    typename TestFixture::File f;
    f.SetFileName(this->Name("kept").c_str());
    TypeParam::Write(f, clean.get());
    EXPECT_TRUE(test::ReadAll(this->Output("kept")) != "previous " + this->Output("kept").filename().string());
}
