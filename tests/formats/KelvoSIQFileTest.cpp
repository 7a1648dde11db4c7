#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IQFileInfo.h"
#include "KelvoCArrayTD.h"
#include "KelvoFileUtils.h"
#include "KelvoSIQFile.h"
#include "KernelTesting.h"
#include "SystemTime.h"
#include "FileSizeLimit.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(KELVO_TEST_DATA_DIR) / "siq";

// A header holding the four required items and nothing else.
const std::string kRequiredOnly =
    "RSASIQHT:1024,1\r\nNumberFormat:IQ-Int16\r\nSampleRate:1000.00\r\nDataScale:5.0000000e-01\r\n";

std::string LittleEndianInts(const std::vector<std::int16_t>& values)
{
    std::string bytes(values.size() * 2, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(values[i]);
        bytes[2 * i] = static_cast<char>(v & 0xff);
        bytes[2 * i + 1] = static_cast<char>(v >> 8);
    }
    return bytes;
}

std::vector<std::int16_t> Ints(const std::string& bytes)
{
    std::vector<std::int16_t> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        values[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return values;
}

// The name functions work in place on buffers of the system's path size;
// this one lives on the heap so that a write past its end is caught.
std::wstring ApplyNameRule(void (*rule)(wchar_t*), const std::wstring& name)
{
    std::vector<wchar_t> buffer(kPathBufferChars, L'\0');
    name.copy(buffer.data(), name.size());
    rule(buffer.data());
    return buffer.data();
}

std::unique_ptr<CKelvoCArrayTD> Signal(const std::vector<Complex>& points)
{
    auto a = std::make_unique<CKelvoCArrayTD>();
    a->Set(points.data(), static_cast<std::int32_t>(points.size()), 1000.0, 0.0);
    return a;
}

std::vector<Complex> Points(const CKelvoCArray& a)
{
    return std::vector<Complex>(a.GetData(), a.GetData() + a.GetNumPoints());
}

class SIQFileTest : public ::testing::Test {
protected:
    std::wstring Base(const std::string& name = "rec") const { return test::Wide(dir / name); }
    fs::path Header(const std::string& name = "rec") const { return dir / (name + ".siqh"); }
    fs::path Data(const std::string& name = "rec") const { return dir / (name + ".siqd"); }

    // A recording of the header text and the 16-bit values.
    void MakeRecording(const std::string& header, const std::vector<std::int16_t>& values,
                       const std::string& name = "rec") const
    {
        test::WriteAll(Header(name), header);
        test::WriteAll(Data(name), LittleEndianInts(values));
    }

    // Header read of the recording with the base name.
    void ReadInfo(CKelvoSIQFile& siq, IQFileInfo& info, const std::string& name = "rec") const
    {
        siq.SetFileName(Base(name).c_str());
        siq.GetFileInfo(&info);
    }

    // Writes the values (I, Q, I, Q, ...) as a recording of scale 1 and the
    // rate through the name given: header, then data.
    static void WriteRecording(const fs::path& name, const std::vector<float>& values, double rate)
    {
        CKelvoSIQFile writer;
        writer.SetFileName(test::Wide(name).c_str());
        writer.dataScale = 1.0f;
        writer.sampleRate = rate;
        writer.WriteHeader();
        std::vector<Complex> points(values.size() / 2);
        std::copy(values.begin(), values.end(), reinterpret_cast<float*>(points.data()));
        writer.WriteData(Signal(points).get());
    }

    // The rate and the values of the recording read through the name given.
    struct Recording {
        double rate = 0.0;
        std::vector<float> values;
    };
    static Recording ReadRecording(const fs::path& name)
    {
        CKelvoSIQFile reader;
        reader.SetFileName(test::Wide(name).c_str());
        IQFileInfo info;
        reader.GetFileInfo(&info);
        reader.ReadData();
        const float* first = reinterpret_cast<const float*>(reader.result->GetData());
        return {info.sampleRate, std::vector<float>(first, first + 2 * reader.result->GetNumPoints())};
    }

    test::TempDir dir;
};

// ---- Names --------------------------------------------------------------------------

TEST(SIQNames, BaseHeaderAndDataNamesOfAnyGivenName)
{
    struct Case {
        std::wstring given, base, header, data;
    };
    const Case cases[] = {
        {L"rec.siqd", L"rec", L"rec.siqh", L"rec.siqd"},
        {L"rec.siqh", L"rec", L"rec.siqh", L"rec.siqd"},
        {L"rec", L"rec", L"rec.siqh", L"rec.siqd"},
        // The extensions take the case of the SIQ extension given, letter by
        // letter, so that the name given is always one file of its pair.
        {L"REC.SIQH", L"REC", L"REC.SIQH", L"REC.SIQD"},
        {L"REC.SIQD", L"REC", L"REC.SIQH", L"REC.SIQD"},
        {L"x.SiqH", L"x", L"x.SiqH", L"x.SiqD"},
        {L"x.sIQd", L"x", L"x.sIQh", L"x.sIQd"},
        {L"/data/set.2/Rec.SiQd", L"/data/set.2/Rec", L"/data/set.2/Rec.SiQh", L"/data/set.2/Rec.SiQd"},
        {L"A.SIQD.TXT", L"A.SIQD", L"A.SIQD.SIQH", L"A.SIQD.SIQD"},
        // Of two SIQ extensions, the one nearer the end gives the case.
        {L"a.SIQH.siqd", L"a.SIQH", L"a.SIQH.siqh", L"a.SIQH.siqd"},
        {L"a.siqh.SIQD", L"a.siqh", L"a.siqh.SIQH", L"a.siqh.SIQD"},
        // The cut is made once, at the last '.' of the file's own name,
        // wherever the extension stands in it; a base name that still holds
        // a SIQ extension is not cut again.
        {L"rec.siqh.bak", L"rec.siqh", L"rec.siqh.siqh", L"rec.siqh.siqd"},
        {L"meas.siqd.txt", L"meas.siqd", L"meas.siqd.siqh", L"meas.siqd.siqd"},
        {L"/a.b/rec.siqh.bak", L"/a.b/rec.siqh", L"/a.b/rec.siqh.siqh", L"/a.b/rec.siqh.siqd"},
        // Folders are no part of the name: a SIQ extension or a '.' in them
        // neither makes a SIQ name nor moves the cut out of the folder.
        {L"run.siqd/take1", L"run.siqd/take1", L"run.siqd/take1.siqh", L"run.siqd/take1.siqd"},
        {L"run.siqd.d/out.SIQD", L"run.siqd.d/out", L"run.siqd.d/out.SIQH", L"run.siqd.d/out.SIQD"},
        {L"RUN.SIQD/take1", L"RUN.SIQD/take1", L"RUN.SIQD/take1.siqh", L"RUN.SIQD/take1.siqd"},
        {L"run.siqh/take.bin", L"run.siqh/take.bin", L"run.siqh/take.bin.siqh", L"run.siqh/take.bin.siqd"},
        // Without a SIQ extension the name is its own base name.
        {L"take.bin", L"take.bin", L"take.bin.siqh", L"take.bin.siqd"},
        {L"", L"", L".siqh", L".siqd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kernel::WideToUtf8(c.given));
        EXPECT_EQ(ApplyNameRule(CKelvoSIQFile::MakeBaseFileName, c.given), c.base);
        EXPECT_EQ(ApplyNameRule(CKelvoSIQFile::MakeHeaderFileName, c.given), c.header);
        EXPECT_EQ(ApplyNameRule(CKelvoSIQFile::MakeDataFileName, c.given), c.data);

        CKelvoSIQFile siq;
        siq.SetFileName(c.given.c_str());
        if (c.base.empty()) {
            EXPECT_FALSE(siq.baseName.has_value());
        } else {
            EXPECT_EQ(siq.baseName.value_or(L"<none>"), c.base);
        }
    }
}

TEST(SIQNames, IsSIQFile)
{
    EXPECT_TRUE(CKelvoSIQFile::IsSIQFile(L"X.SiqD"));
    EXPECT_TRUE(CKelvoSIQFile::IsSIQFile(L"a.siqh.txt"));
    EXPECT_TRUE(CKelvoSIQFile::IsSIQFile(L"dir.d/rec.siqh"));
    EXPECT_FALSE(CKelvoSIQFile::IsSIQFile(L"dir.siqh/rec"));
    EXPECT_FALSE(CKelvoSIQFile::IsSIQFile(L"/a.siqd/b.siqh.x/rec.iqtxt"));
    EXPECT_TRUE(CKelvoSIQFile::IsSIQFile((std::wstring(1000, L'a') + L".siqh").c_str()));
    EXPECT_FALSE(CKelvoSIQFile::IsSIQFile(L"a.siq"));
    EXPECT_FALSE(CKelvoSIQFile::IsSIQFile(L"a.siqx"));
    EXPECT_FALSE(CKelvoSIQFile::IsSIQFile(L"asiqh"));
    EXPECT_FALSE(CKelvoSIQFile::IsSIQFile(L""));
    EXPECT_FALSE(CKelvoSIQFile::IsSIQFile(nullptr));
}

TEST(SIQNames, NullNames)
{
    const std::string message = "Null pointer to file name.";
    test::ExpectError([] { CKelvoSIQFile::MakeBaseFileName(nullptr); }, message, "CKelvoSIQFile::MakeBaseFileName\n");
    test::ExpectError([] { CKelvoSIQFile::MakeHeaderFileName(nullptr); }, message,
                      "CKelvoSIQFile::MakeHeaderFileName\n");
    test::ExpectError([] { CKelvoSIQFile::MakeDataFileName(nullptr); }, message, "CKelvoSIQFile::MakeDataFileName\n");

    // A failed SetFileName leaves the object without a name.
    CKelvoSIQFile siq;
    siq.SetFileName(L"rec.siqh");
    test::ExpectError([&] { siq.SetFileName(nullptr); }, message, "CKelvoSIQFile::SetFileName\n");
    EXPECT_FALSE(siq.baseName.has_value());
}

TEST(SIQNames, NamesBeyondThePathLimitAreRefusedWithoutOverrun)
{
    const std::string tooLong = "The SIQ file name is too long.";
    // 254 characters and ".siqh" make exactly the 259 a name may have.
    EXPECT_EQ(ApplyNameRule(CKelvoSIQFile::MakeHeaderFileName, std::wstring(254, L'a')),
              std::wstring(254, L'a') + L".siqh");
    EXPECT_EQ(ApplyNameRule(CKelvoSIQFile::MakeDataFileName, std::wstring(254, L'a') + L".SIQH"),
              std::wstring(254, L'a') + L".SIQD");

    std::vector<wchar_t> buffer(kPathBufferChars, L'\0');
    std::fill_n(buffer.begin(), 255, L'a');
    const std::vector<wchar_t> before = buffer;
    test::ExpectError([&] { CKelvoSIQFile::MakeHeaderFileName(buffer.data()); }, tooLong,
                      "CKelvoSIQFile::MakeHeaderFileName\n");
    test::ExpectError([&] { CKelvoSIQFile::MakeDataFileName(buffer.data()); }, tooLong,
                      "CKelvoSIQFile::MakeDataFileName\n");
    EXPECT_EQ(buffer, before);

    // The pair itself takes a name of any length; only a name the file
    // system refuses (a part longer than 255 bytes) gives the message.
    CKelvoSIQFile siq;
    siq.SetFileName((std::wstring(300, L'a') + L".siqd").c_str());
    ASSERT_TRUE(siq.baseName.has_value());
    EXPECT_EQ(*siq.baseName, std::wstring(300, L'a'));
    test::ExpectError([&] { siq.WriteHeader(); }, tooLong, "CKelvoSIQFile::WriteHeader\n");
    test::ExpectError([&] { siq.CreateDataFile(); }, tooLong, "CKelvoSIQFile::CreateDataFile\n");
    IQFileInfo info;
    test::ExpectError([&] { siq.GetFileInfo(std::wstring(300, L'b').c_str(), &info); }, tooLong,
                      "CKelvoSIQFile::GetFileInfo\n");
}

// ---- TimeRefWallTime ------------------------------------------------------------------

TEST(SIQWallTime, ParsesTheStampOfOneLine)
{
    struct Case {
        std::string line;
        CKelvoDateTime expected;
    };
    const Case cases[] = {
        {"TimeRefWallTime:2017-03-21T10:32:18.123456789-07:00\n", {21, 3, 2017, 10, 32, 18.123456789}},
        {"TimeRefWallTime:2023-7-4T9:05:03Z", {4, 7, 2023, 9, 5, 3.0}},
        // Any non-digits before the year, after the 'T' and after the second ':'.
        {"# TimeRefWallTime = \"2001-12-31T  23:59: +59.5\"", {31, 12, 2001, 23, 59, 59.5}},
        {"TimeRefWallTime:" + std::string(59, '0') + "2017-1-2T3:4:5", {2, 1, 2017, 3, 4, 5.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CKelvoDateTime t;
        ASSERT_TRUE(CKelvoSIQFile::ParseTimeRefWallTime(c.line.c_str(), &t));
        EXPECT_EQ(t.year, c.expected.year);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.hour, c.expected.hour);
        EXPECT_EQ(t.minute, c.expected.minute);
        EXPECT_DOUBLE_EQ(t.seconds, c.expected.seconds);
    }
}

TEST(SIQWallTime, RejectsAnIncompleteStampAndLeavesTheRecord)
{
    const std::string rejected[] = {
        "",
        "TimeRefWallTime:2017-03-21T10:32\n",      // two-part time
        "TimeRefWallTime:2017-03-21t10:32:18\n",   // the 'T' must be capital
        "timerefwalltime:2017-03-21T10:32:18\n",   // so must the key
        "TimeRefWallTime: unknown\n",              // no digit
        "TimeRefWallTime:2017-03-21T10:32:\n",     // no seconds
        "TimeRefWallTime:2017--21T10:32:18\n",     // empty month
        "TimeRefWallTime:2017-03-xxT10:32:18\n",   // day not a number
        "TimeRefWallTime:2017-03-21",              // line ends before the 'T'
        "TimeRefWallTime:" + std::string(60, '0') + "2017-1-2T3:4:5", // year text of 64 characters
        "TimeRefWallTime:2017-1-2T3:" + std::string(64, '4') + ":5",  // minute text of 64 characters
    };
    for (const std::string& line : rejected) {
        SCOPED_TRACE(line);
        CKelvoDateTime t{9, 9, 9, 9, 9, 9.0};
        EXPECT_FALSE(CKelvoSIQFile::ParseTimeRefWallTime(line.c_str(), &t));
        EXPECT_EQ(t, (CKelvoDateTime{9, 9, 9, 9, 9, 9.0}));
    }
    CKelvoDateTime t;
    EXPECT_FALSE(CKelvoSIQFile::ParseTimeRefWallTime(nullptr, &t));
    EXPECT_FALSE(CKelvoSIQFile::ParseTimeRefWallTime("TimeRefWallTime:2017-03-21T10:32:18", nullptr));
}

// ---- Header read ---------------------------------------------------------------------

TEST(SIQFixtures, HeaderWithoutTheOptionalItems)
{
    CKelvoSIQFile siq;
    IQFileInfo info;
    info.dateTimes[0] = info.dateTimes[1] = CKelvoDateTime{1, 1, 1, 1, 1, 1.0};
    info.centerFrequency = info.bandwidth = 7.0;
    siq.SetFileName(test::Wide(kFixtures / "minimal.siqd").c_str());
    siq.GetFileInfo(&info);

    EXPECT_TRUE(info.isComplex);
    EXPECT_EQ(info.numSamples, 3); // 14 bytes: the last two make no sample
    EXPECT_EQ(info.dataScale, 1.2207031e-04f);
    EXPECT_EQ(info.sampleRate, 2e6);
    EXPECT_EQ(info.centerFrequency, 0.0);
    EXPECT_EQ(info.bandwidth, 0.0);
    EXPECT_EQ(info.dateTimes[0], CKelvoDateTime{});
    EXPECT_EQ(info.dateTimes[1], CKelvoDateTime{});
    ASSERT_NE(siq.timeOrigin, nullptr);
    EXPECT_EQ(*siq.timeOrigin, CKelvoDateTime{});

    siq.ReadData();
    ASSERT_EQ(siq.result->GetNumPoints(), 3);
    const float s = 1.2207031e-04f;
    const std::vector<Complex> p = Points(*siq.result);
    EXPECT_EQ(p[0].I, 1 * s);
    EXPECT_EQ(p[0].Q, -1 * s);
    EXPECT_EQ(p[1].I, 32767 * s);
    EXPECT_EQ(p[1].Q, -32768 * s);
    EXPECT_EQ(p[2].I, 0.0f);
    EXPECT_EQ(p[2].Q, 100 * s);
}

TEST(SIQFixtures, RecordingWithWallTime)
{
    CKelvoSIQFile siq;
    IQFileInfo info;
    siq.SetFileName(test::Wide(kFixtures / "walltime").c_str());
    siq.GetFileInfo(&info);

    const CKelvoDateTime wall{21, 3, 2017, 10, 32, 18.123456789};
    EXPECT_EQ(info.numSamples, 4);
    EXPECT_EQ(info.dataScale, 1.0f / 32768.0f);
    EXPECT_EQ(info.sampleRate, 56e6);
    EXPECT_EQ(info.centerFrequency, 2.4e9);
    EXPECT_EQ(info.bandwidth, 40e6);
    EXPECT_EQ(info.dateTimes[0], wall);
    EXPECT_EQ(info.dateTimes[1], wall);
    EXPECT_EQ(siq.numSamples, 4);
    EXPECT_EQ(siq.dataScale, 1.0f / 32768.0f);
    EXPECT_EQ(siq.sampleRate, 56e6);
    EXPECT_EQ(siq.centerFrequency, 2.4e9);
    EXPECT_EQ(siq.bandwidth, 40e6);

    siq.ReadData();
    const CKelvoCArrayTD& r = *siq.result;
    EXPECT_EQ(r.sampleRate, 56e6);
    EXPECT_EQ(r.startTime, 0.0);
    EXPECT_EQ(r.centerFrequency, 2.4e9);
    EXPECT_EQ(r.bandwidth, 0.0); // the result carries no bandwidth
    EXPECT_EQ(r.timeOrigin, wall);
    const std::vector<Complex> p = Points(r);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].I, 0.5f);
    EXPECT_EQ(p[0].Q, -0.5f);
    EXPECT_EQ(p[1].I, 32767.0f / 32768.0f);
    EXPECT_EQ(p[2].I, -1.0f);
    EXPECT_EQ(p[3].Q, -2.0f / 32768.0f);
}

TEST_F(SIQFileTest, ItemsInAnyOrderAmongOtherLines)
{
    MakeRecording("DataEndian:Little\n"
                  "TimeRefWallTime:2020-2-29T23:59:59.25\n"
                  "AcqBandwidth:12.5\n"
                  "DataScale:2.5e-1\n"
                  "Comment: anything at all\n"
                  "SampleRate:8000\n"
                  "CenterFrequency:100e6\n"
                  "NumberFormat:IQ-Int16\n"
                  "RSASIQHT:1024,1", // the last line has no line end
                  {4, -4});
    CKelvoSIQFile siq;
    IQFileInfo info;
    ReadInfo(siq, info);
    EXPECT_EQ(info.numSamples, 1);
    EXPECT_EQ(info.dataScale, 0.25f);
    EXPECT_EQ(info.sampleRate, 8000.0);
    EXPECT_EQ(info.centerFrequency, 100e6);
    EXPECT_EQ(info.bandwidth, 12.5);
    EXPECT_EQ(info.dateTimes[0], (CKelvoDateTime{29, 2, 2020, 23, 59, 59.25}));
}

TEST_F(SIQFileTest, NumbersAfterTheirKeys)
{
    struct Case {
        std::string lines;   // lines holding SampleRate, added to a header with a DataScale
        double sampleRate;
    };
    const Case cases[] = {
        {"SampleRate:+2e6\n", 2e6},
        {"SampleRate: \t 44100.5 Hz\n", 44100.5},
        {"SampleRate:-1.5e3\n", -1500.0},
        {"SampleRate:.5\n", 0.5},
        {"SampleRate:+.25\n", 0.25},
        {"SampleRate:-.5\n", -0.5},
        // A key without a number is looked for again on later lines; the
        // first readable value counts.
        {"SampleRate:\nSampleRate:abc\nSampleRate:5\nSampleRate:7\n", 5.0},
        {"MySampleRateKey=12\n", 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        MakeRecording("RSASIQHT:1\nNumberFormat:IQ-Int16\nDataScale:1\n" + c.lines, {});
        CKelvoSIQFile siq;
        IQFileInfo info;
        ReadInfo(siq, info);
        EXPECT_EQ(info.sampleRate, c.sampleRate);
    }

    // DataScale is read in single precision.
    MakeRecording("RSASIQHT:1\nNumberFormat:IQ-Int16\nSampleRate:1\nDataScale:0.1\n", {});
    CKelvoSIQFile siq;
    IQFileInfo info;
    ReadInfo(siq, info);
    EXPECT_EQ(info.dataScale, 0.1f);
}

TEST_F(SIQFileTest, MissingRequiredItems)
{
    struct Case {
        std::string header;
        std::string message;
    };
    const Case cases[] = {
        {"NumberFormat:IQ-Int16\nSampleRate:1\nDataScale:1\n",
         "The file designation \"RSASIQHT\" was not found in the SIQ file."},
        {"RSASIQHT\nNumberFormat:IQ-Int16\nSampleRate:1\nDataScale:1\n",
         "The file designation \"RSASIQHT\" was not found in the SIQ file."},
        {"RSASIQHT:1\nNumberFormat:IQ-Int32\nSampleRate:1\nDataScale:1\n",
         "The number format was not found, or was not a known format, in the SIQ file."},
        {"RSASIQHT:1\nnumberformat:IQ-Int16\nSampleRate:1\nDataScale:1\n",
         "The number format was not found, or was not a known format, in the SIQ file."},
        {"RSASIQHT:1\nNumberFormat:IQ-Int16\n", "The parameter \"SampleRate\" was not found in the SIQ file."},
        {"RSASIQHT:1\nNumberFormat:IQ-Int16\nSampleRate:none\nDataScale:1\n",
         "The parameter \"SampleRate\" was not found in the SIQ file."},
        {"RSASIQHT:1\nNumberFormat:IQ-Int16\nSampleRate:1\nDatascale:1\n",
         "The parameter \"DataScale\" was not found in the SIQ file."},
        {"", "The file designation \"RSASIQHT\" was not found in the SIQ file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        MakeRecording(c.header, {1, 2});
        CKelvoSIQFile siq;
        siq.SetFileName(Base().c_str());
        IQFileInfo info;
        test::ExpectError([&] { siq.GetFileInfo(&info); }, c.message,
                          "CKelvoSIQFile::GetFileInfo\nCKelvoSIQFile::GetFileInfo\n");
        test::ExpectError([&] { siq.GetFileInfo(test::Wide(Data()).c_str(), &info); }, c.message,
                          "CKelvoSIQFile::GetFileInfo\n");
    }
}

TEST_F(SIQFileTest, HeaderReadFailuresLeaveInfoAndObjectAsTheyWere)
{
    MakeRecording("RSASIQHT:1\nNumberFormat:IQ-Int16\nSampleRate:1000\nDataScale:0.5\nCenterFrequency:3\n"
                  "AcqBandwidth:4\nTimeRefWallTime:2001-2-3T4:5:6\n",
                  {1, 2, 3, 4});
    CKelvoSIQFile siq;
    IQFileInfo first;
    ReadInfo(siq, first);
    siq.startTime = 9.0;

    IQFileInfo info;
    info.isComplex = false;
    info.numSamples = 77;
    info.dataScale = 7.0f;
    info.sampleRate = 7.0;
    info.dateTimes[1] = CKelvoDateTime{7, 7, 7, 7, 7, 7.0};
    const IQFileInfo before = info;
    const auto expectUnchanged = [&] {
        EXPECT_EQ(info.isComplex, before.isComplex);
        EXPECT_EQ(info.numSamples, before.numSamples);
        EXPECT_EQ(info.dataScale, before.dataScale);
        EXPECT_EQ(info.sampleRate, before.sampleRate);
        EXPECT_EQ(info.dateTimes[0], before.dateTimes[0]);
        EXPECT_EQ(info.dateTimes[1], before.dateTimes[1]);
        EXPECT_EQ(siq.numSamples, 2);
        EXPECT_EQ(siq.dataScale, 0.5f);
        EXPECT_EQ(siq.sampleRate, 1000.0);
        EXPECT_EQ(siq.centerFrequency, 3.0);
        EXPECT_EQ(siq.bandwidth, 4.0);
        EXPECT_EQ(siq.startTime, 9.0);
        EXPECT_EQ(*siq.timeOrigin, (CKelvoDateTime{3, 2, 2001, 4, 5, 6.0}));
    };

    // A header that another recording's data file would go with: the data
    // file is named from the stored base name.
    test::WriteAll(Header("other"), "RSASIQHT:1\nNumberFormat:IQ-Int16\nSampleRate:5\nDataScale:5\n");
    siq.SetFileName(Base("other").c_str());
    test::ExpectError([&] { siq.GetFileInfo(&info); }, "Error opening SIQ data file.",
                      "CKelvoSIQFile::GetFileInfo\nCKelvoSIQFile::GetFileInfo\n");
    expectUnchanged();

    siq.SetFileName(Base("absent").c_str());
    test::ExpectError([&] { siq.GetFileInfo(&info); }, "Error opening SIQ header file.",
                      "CKelvoSIQFile::GetFileInfo\nCKelvoSIQFile::GetFileInfo\n");
    expectUnchanged();

    test::WriteAll(Header("bad"), "RSASIQHT:1\nSampleRate:5\nDataScale:5\n");
    test::WriteAll(Data("bad"), "1234");
    siq.SetFileName(Base("bad").c_str());
    test::ExpectError([&] { siq.GetFileInfo(&info); },
                      "The number format was not found, or was not a known format, in the SIQ file.",
                      "CKelvoSIQFile::GetFileInfo\nCKelvoSIQFile::GetFileInfo\n");
    expectUnchanged();
}

TEST_F(SIQFileTest, HeaderNameAndDataNameComeFromDifferentNames)
{
    // The header read takes the header it is given and the data file of the
    // stored base name.
    MakeRecording(kRequiredOnly, {1, 1, 2, 2, 3, 3}, "a");
    test::WriteAll(dir / "b.SIQH", "RSASIQHT:1\nNumberFormat:IQ-Int16\nSampleRate:2\nDataScale:2\n");
    CKelvoSIQFile siq;
    siq.SetFileName(Base("a").c_str());
    IQFileInfo info;
    siq.GetFileInfo((Base("b") + L".SIQD").c_str(), &info);
    EXPECT_EQ(info.sampleRate, 2.0);
    EXPECT_EQ(info.numSamples, 3);
}

TEST_F(SIQFileTest, ArgumentAndOrderErrorsOfTheHeaderRead)
{
    CKelvoSIQFile siq;
    IQFileInfo info;
    test::ExpectError([&] { siq.GetFileInfo(nullptr); }, "Null pointer to file info.", "CKelvoSIQFile::GetFileInfo\n");
    test::ExpectError([&] { siq.GetFileInfo(L"rec.siqh", nullptr); }, "Null pointer to file info.",
                      "CKelvoSIQFile::GetFileInfo\n");
    test::ExpectError([&] { siq.GetFileInfo(nullptr, &info); }, "Null pointer to file name.",
                      "CKelvoSIQFile::GetFileInfo\n");
    const std::string order = "Programming error: file name must be set before calling GetFileInfo().";
    test::ExpectError([&] { siq.GetFileInfo(&info); }, order, "CKelvoSIQFile::GetFileInfo\n");
    // The two-argument form needs the base name for the data file too.
    MakeRecording(kRequiredOnly, {1, 2});
    test::ExpectError([&] { siq.GetFileInfo(test::Wide(Header()).c_str(), &info); }, order,
                      "CKelvoSIQFile::GetFileInfo\n");
    siq.SetFileName(L"");
    test::ExpectError([&] { siq.GetFileInfo(&info); }, order, "CKelvoSIQFile::GetFileInfo\n");
}

TEST_F(SIQFileTest, SampleCountIsTheDataFileSizeOverFour)
{
    for (const std::size_t bytes : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 403u}) {
        SCOPED_TRACE(bytes);
        test::WriteAll(Header(), kRequiredOnly);
        test::WriteAll(Data(), std::string(bytes, '\x01'));
        CKelvoSIQFile siq;
        IQFileInfo info;
        ReadInfo(siq, info);
        EXPECT_EQ(info.numSamples, static_cast<std::int64_t>(bytes / 4));
        EXPECT_EQ(siq.numSamples, static_cast<std::int64_t>(bytes / 4));
    }
}

TEST_F(SIQFileTest, LongLinesAreReadWhole)
{
    // A line longer than the line buffer is examined whole: a key after its
    // first 127 characters is found, and a key and number that straddle
    // character 127 are read as one.
    const std::string filler(127, 'x');
    MakeRecording("RSASIQHT:1\nNumberFormat:IQ-Int16\n" + filler + "SampleRate:44\n" +
                      std::string(120, 'y') + "DataScale:9.25\n" + std::string(5000, 'z') + "\nDataScale:3\n",
                  {});
    CKelvoSIQFile siq;
    IQFileInfo info;
    ReadInfo(siq, info);
    EXPECT_EQ(info.sampleRate, 44.0);
    EXPECT_EQ(info.dataScale, 9.25f);
}

TEST_F(SIQFileTest, AFailingHeaderReadEndsTheScanWithAnError)
{
    // Reading this file fails at once (nothing is mapped at address 0).
    fs::create_symlink("/proc/self/mem", Header());
    test::WriteAll(Data(), "1234");
    CKelvoSIQFile siq;
    IQFileInfo info;
    siq.SetFileName(Base().c_str());
    test::ExpectError([&] { siq.GetFileInfo(&info); }, "Error reading SIQ header file.",
                      "CKelvoSIQFile::GetFileInfo\nCKelvoSIQFile::GetFileInfo\n");
}

TEST_F(SIQFileTest, ReadingLeavesBothFilesUntouched)
{
    MakeRecording(kRequiredOnly + "TimeRefWallTime:2001-2-3T4:5:6\n", {1, 2, 3, 4, 5, 6});
    const auto headerTime = fs::last_write_time(Header());
    const auto dataTime = fs::last_write_time(Data());
    const std::string header = test::ReadAll(Header());
    const std::string data = test::ReadAll(Data());
    {
        CKelvoSIQFile siq;
        IQFileInfo info;
        ReadInfo(siq, info);
        siq.ReadData();
        siq.enabled = true;
        siq.start = -1;
        siq.length = 5;
        siq.ReadData();
    }
    EXPECT_EQ(test::ReadAll(Header()), header);
    EXPECT_EQ(test::ReadAll(Data()), data);
    EXPECT_EQ(fs::last_write_time(Header()), headerTime);
    EXPECT_EQ(fs::last_write_time(Data()), dataTime);
}

// ---- ReadData --------------------------------------------------------------------------

TEST_F(SIQFileTest, ReadDataNeedsTheHeaderRead)
{
    CKelvoSIQFile siq;
    const std::string message =
        "Programming error: ReadHeader() must be called before calling ReadData() for SIQ data files.";
    test::ExpectError([&] { siq.ReadData(); }, message, "CKelvoSIQFile::ReadData\n");
    siq.sampleRate = 1.0;
    test::ExpectError([&] { siq.ReadData(); }, message, "CKelvoSIQFile::ReadData\n");
    siq.sampleRate = 0.0;
    siq.dataScale = 1.0f;
    test::ExpectError([&] { siq.ReadData(); }, message, "CKelvoSIQFile::ReadData\n");
}

TEST_F(SIQFileTest, WholeFileIsReadOncePerOpening)
{
    MakeRecording(kRequiredOnly, {2, 4, 6, 8});
    CKelvoSIQFile siq;
    IQFileInfo info;
    ReadInfo(siq, info);
    siq.ReadData();
    ASSERT_EQ(siq.result->GetNumPoints(), 2);
    EXPECT_EQ(siq.result->GetData()[1].Q, 4.0f);
    // Without the window the next read goes on from the end of the file.
    test::ExpectError([&] { siq.ReadData(); }, "Error reading data from SIQ data file.", "CKelvoSIQFile::ReadData\n");
    // A fresh opening starts from the beginning again.
    siq.OpenDataFile();
    siq.ReadData();
    EXPECT_EQ(siq.result->GetNumPoints(), 2);
}

TEST_F(SIQFileTest, ReadDataFailures)
{
    // No complete sample in the data file.
    MakeRecording(kRequiredOnly, {});
    test::WriteAll(Data(), "abc");
    CKelvoSIQFile siq;
    IQFileInfo info;
    ReadInfo(siq, info);
    test::ExpectError([&] { siq.ReadData(); }, "The SIQ data file holds no samples.", "CKelvoSIQFile::ReadData\n");

    // The data file became shorter after the header read.
    MakeRecording(kRequiredOnly, {1, 2, 3, 4});
    CKelvoSIQFile shrunk;
    ReadInfo(shrunk, info);
    test::WriteAll(Data(), LittleEndianInts({1, 2}));
    test::ExpectError([&] { shrunk.ReadData(); }, "Error reading data from SIQ data file.",
                      "CKelvoSIQFile::ReadData\n");

    // The data file disappeared after the header read.
    CKelvoSIQFile gone;
    ReadInfo(gone, info);
    fs::remove(Data());
    test::ExpectError([&] { gone.ReadData(); }, "Error opening SIQ data file: " + (dir / "rec.siqd").string(),
                      "CKelvoSIQFile::OpenDataFile\nCKelvoSIQFile::ReadData\n");

    // A negative sample rate in the header is refused by the read.
    MakeRecording("RSASIQHT:1\nNumberFormat:IQ-Int16\nSampleRate:-5\nDataScale:1\n", {1, 2});
    CKelvoSIQFile negative;
    ReadInfo(negative, info);
    EXPECT_EQ(info.sampleRate, -5.0);
    test::ExpectError([&] { negative.ReadData(); }, "Invalid sample rate.", "CKelvoSIQFile::ReadData\n");

    // A window of no points.
    CKelvoSIQFile window;
    window.dataScale = 1.0f;
    window.sampleRate = 1.0;
    window.enabled = true;
    test::ExpectError([&] { window.ReadData(); }, "Invalid length of the read window.", "CKelvoSIQFile::ReadData\n");
}

// Header values that cannot give samples or their times are named when the
// samples are read; the header read itself describes the file as it is.
TEST_F(SIQFileTest, HeaderValuesThatCannotBeReadAreNamed)
{
    const std::string kBadScale = "The parameter \"DataScale\" in the SIQ file is not a valid scale factor.";
    const struct {
        const char* rate;
        const char* scale;
        std::string message;
    } cases[] = {
        {"0", "1", "Invalid sample rate."},
        {"1e999", "1", "Invalid sample rate."},
        {"-nan", "1", "Invalid sample rate."},
        {"1000", "0", kBadScale},
        {"1000", "1e99", kBadScale},
        {"1000", "-nan", kBadScale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("SampleRate:") + c.rate + " DataScale:" + c.scale);
        MakeRecording(std::string("RSASIQHT:1\nNumberFormat:IQ-Int16\nSampleRate:") + c.rate + "\nDataScale:" +
                          c.scale + "\n",
                      {1, 2});
        CKelvoSIQFile siq;
        IQFileInfo info;
        ReadInfo(siq, info);
        test::ExpectError([&] { siq.ReadData(); }, c.message, "CKelvoSIQFile::ReadData\n");
    }
}

// A scale or rate that is not finite, as a caller might set from a signal
// holding infinite values, is refused before either file exists: a header
// holding it could not be read back, and with an infinite scale every sample
// would be stored as 0. (The engine gives such a signal a finite scale and
// leaves its samples to be refused when they are written.)
TEST_F(SIQFileTest, InfiniteScaleOrRateIsRefusedBeforeAnythingIsWritten)
{
    const std::string kMessage = "The signal cannot be written to a SIQ file: its scale factor (DataScale) is not a "
                                 "finite number. The signal may hold infinite or NaN values.";
    const auto signal = Signal({{1.0f, INFINITY}});
    CKelvoSIQFile siq;
    siq.SetFileName(Base().c_str());
    siq.sampleRate = 1000.0;
    siq.dataScale = INFINITY / 32767.0f;
    test::ExpectError([&] { siq.WriteHeader(); }, kMessage, "CKelvoSIQFile::WriteHeader\n");
    test::ExpectError([&] { siq.WriteData(signal.get()); }, kMessage, "CKelvoSIQFile::WriteData\n");
    siq.dataScale = 1.0f;
    siq.sampleRate = HUGE_VAL;
    test::ExpectError([&] { siq.WriteHeader(); }, "Invalid sample rate.", "CKelvoSIQFile::WriteHeader\n");
    EXPECT_FALSE(fs::exists(Header()));
    EXPECT_FALSE(fs::exists(Data()));
}

TEST_F(SIQFileTest, ReadWindow)
{
    // Five samples k = 0..4 stored as (k + 1, -(k + 1)).
    MakeRecording(kRequiredOnly, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5});
    struct Case {
        std::int64_t start;
        std::int32_t length;
    };
    const Case cases[] = {{-3, 10}, {0, 5}, {1, 3}, {3, 5}, {-2, 2}, {-5, 3}, {5, 2}, {7, 1}, {0, 1}, {-1, 6}, {4, 1}};
    CKelvoSIQFile siq;
    IQFileInfo info;
    ReadInfo(siq, info);
    siq.startTime = 0.25;
    siq.enabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << ", length " << c.length);
        siq.start = c.start;
        siq.length = c.length;
        siq.ReadData();
        const CKelvoCArrayTD& r = *siq.result;
        ASSERT_EQ(r.GetNumPoints(), c.length);
        EXPECT_DOUBLE_EQ(r.startTime, 0.25 + static_cast<double>(c.start) / 1000.0);
        EXPECT_EQ(r.sampleRate, 1000.0);
        for (std::int32_t i = 0; i < c.length; ++i) {
            const std::int64_t k = c.start + i;
            const float expected = (k >= 0 && k < 5) ? 0.5f * static_cast<float>(k + 1) : 0.0f;
            EXPECT_EQ(r.GetData()[i].I, expected) << "point " << i;
            EXPECT_EQ(r.GetData()[i].Q, -expected) << "point " << i;
        }
    }
}

TEST_F(SIQFileTest, DataFilesBeyondThirtyTwoBitCounts)
{
    // 2^31 samples, as a sparse file: counted in full, refused as a whole,
    // and readable through the window anywhere, also past 4 GiB.
    test::WriteAll(Header(), kRequiredOnly);
    const std::int64_t samples = std::int64_t{1} << 31;
    test::WriteAll(Data(), "");
    fs::resize_file(Data(), static_cast<std::uintmax_t>(samples) * 4);
    {
        std::fstream data(Data(), std::ios::in | std::ios::out | std::ios::binary);
        data.seekp((samples - 1) * 4);
        data << LittleEndianInts({7, -7});
        ASSERT_TRUE(data.good());
    }
    CKelvoSIQFile siq;
    IQFileInfo info;
    ReadInfo(siq, info);
    EXPECT_EQ(info.numSamples, samples);
    test::ExpectError([&] { siq.ReadData(); }, "The SIQ data file holds too many samples to be read at once.",
                      "CKelvoSIQFile::ReadData\n");
    siq.enabled = true;
    siq.start = samples - 2;
    siq.length = 3;
    siq.ReadData();
    const std::vector<Complex> p = Points(*siq.result);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].I, 0.0f);
    EXPECT_EQ(p[1].I, 3.5f);
    EXPECT_EQ(p[1].Q, -3.5f);
    EXPECT_EQ(p[2].I, 0.0f);
}

TEST_F(SIQFileTest, WorkBuffersAreKeptBetweenTwiceAndFourTimesTheSamples)
{
    MakeRecording(kRequiredOnly, std::vector<std::int16_t>(400, 1));
    CKelvoSIQFile siq;
    IQFileInfo info;
    ReadInfo(siq, info);
    siq.enabled = true;
    siq.start = 0;

    struct Step {
        std::int32_t samples;
        bool reused;
        std::int64_t capacity; // 16-bit values held afterwards
    };
    const Step steps[] = {
        {100, false, 200},
        {60, true, 200},  // 200 values for 120: kept
        {50, true, 200},  // exactly four times the samples: kept
        {49, false, 98},  // more than four times: made anew
        {50, false, 100}, // fewer than twice: made anew
        {200, false, 400},
    };
    const std::int16_t* previous = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.samples);
        siq.length = s.samples;
        siq.ReadData();
        EXPECT_EQ(siq.result->GetNumPoints(), s.samples);
        EXPECT_EQ(siq.shortBuffer.Capacity(), s.capacity);
        if (s.reused) {
            EXPECT_EQ(siq.shortBuffer.Get(), previous);
        }
        previous = siq.shortBuffer.Get();
    }

    // The writer shares the 16-bit buffer under the same rule.
    siq.SetFileName(Base("out").c_str());
    siq.CreateDataFile();
    siq.dataScale = 1.0f;
    const auto a = Signal(std::vector<Complex>(150, Complex{1.0f, 2.0f}));
    siq.WriteData(a.get());
    EXPECT_EQ(siq.shortBuffer.Get(), previous);
    EXPECT_EQ(siq.shortBuffer.Capacity(), 400);
    EXPECT_EQ(siq.floatBuffer.Capacity(), 300);
}

TEST_F(SIQFileTest, TimeOriginReachesTheResult)
{
    MakeRecording(kRequiredOnly, {1, 2});
    CKelvoSIQFile siq;
    siq.SetTimeOrigin(nullptr);
    EXPECT_EQ(siq.timeOrigin, nullptr);

    // Without a header read and without a time origin the result's is zero.
    siq.SetFileName(Base().c_str());
    siq.dataScale = 1.0f;
    siq.sampleRate = 10.0;
    siq.numSamples = 1;
    siq.ReadData();
    EXPECT_EQ(siq.result->timeOrigin, CKelvoDateTime{});
    EXPECT_EQ(siq.result->GetData()[0].Q, 2.0f);

    const CKelvoDateTime t{5, 6, 2007, 8, 9, 10.5};
    siq.SetTimeOrigin(&t);
    siq.OpenDataFile();
    siq.ReadData();
    EXPECT_EQ(siq.result->timeOrigin, t);

    // A header read replaces it, here with zeros.
    IQFileInfo info;
    siq.GetFileInfo(&info);
    EXPECT_EQ(*siq.timeOrigin, CKelvoDateTime{});
}

// ---- Writing ---------------------------------------------------------------------------

TEST_F(SIQFileTest, HeaderLinesAreWrittenExactly)
{
    CKelvoSIQFile siq;
    siq.SetFileName((Base() + L".SIQD").c_str());
    siq.centerFrequency = 2.4e9;
    siq.sampleRate = 56e6 + 0.126;
    siq.bandwidth = 40e6;
    siq.dataScale = 3.0517578e-05f;
    const kernel::SystemTime before = kernel::GetSystemTime();
    siq.WriteHeader();
    const kernel::SystemTime after = kernel::GetSystemTime();

    const auto stamp = [](const kernel::SystemTime& t) {
        char text[64];
        std::snprintf(text, sizeof text, "FileDateTime:%d-%d-%dT%02d%02d%02d\r\n", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
        return std::string(text);
    };
    const auto expected = [&](const kernel::SystemTime& t) {
        return "RSASIQHT:1024,1\r\n" + stamp(t) +
               "Hardware:RSA306-Q000004\r\n"
               "Software/Firmware:0.0.0021-V1.7-V1.1-V3\r\n"
               "ReferenceLevel:0.00\r\n"
               "CenterFrequency:2400000000.00\r\n"
               "SampleRate:56000000.13\r\n"
               "AcqBandwidth:40000000.00\r\n"
               "NumberFormat:IQ-Int16\r\n"
               "DataScale:3.0517578e-05\r\n"
               "DataEndian:Little\r\n";
    };
    // The header waits for the data step, which puts it in place; an empty
    // signal adds no samples and creates no data file. The pair's names take
    // the case of the name given.
    const fs::path header = dir / "rec.SIQH";
    EXPECT_FALSE(fs::exists(header));
    const CKelvoCArrayTD none;
    siq.WriteData(&none);
    const std::string written = test::ReadAll(header);
    EXPECT_TRUE(written == expected(before) || written == expected(after)) << written;
    EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"rec.SIQH"});
}

TEST_F(SIQFileTest, AllZeroSignal)
{
    // The engine's scale of an all-zero signal is 0: the data write is
    // refused, and the header written for it is dropped with it.
    CKelvoSIQFile siq;
    siq.SetFileName(Base().c_str());
    siq.sampleRate = 1.0;
    siq.WriteHeader();
    const auto zeros = Signal(std::vector<Complex>(4));
    test::ExpectError([&] { siq.WriteData(zeros.get()); },
                      "Programming error: Scale factor must be set before calling WriteData() for SIQ data files.",
                      "CKelvoSIQFile::WriteData\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Names longer than another system's 259 characters are used whole.
TEST_F(SIQFileTest, LongPathsAreWrittenAndRead)
{
    fs::path folder = dir.path();
    for (int level = 0; level < 4; ++level) {
        folder /= std::string(80, static_cast<char>('p' + level));
    }
    fs::create_directories(folder);
    const std::wstring base = test::Wide(folder / "recording");
    ASSERT_GT(base.size(), 330u);
    const std::vector<Complex> points = {{1, 2}, {-3, 4}};
    {
        CKelvoSIQFile writer;
        writer.SetFileName((base + L".siqh").c_str());
        writer.dataScale = 1.0f;
        writer.sampleRate = 1000.0;
        writer.WriteHeader();
        writer.WriteData(Signal(points).get());
    }
    CKelvoSIQFile reader;
    reader.SetFileName((base + L".siqd").c_str());
    IQFileInfo info;
    reader.GetFileInfo(&info);
    reader.ReadData();
    const std::vector<Complex> read = Points(*reader.result);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].I, -3.0f);
    EXPECT_EQ(read[1].Q, 4.0f);
}

TEST_F(SIQFileTest, StoredIntegersAreRoundedAndLimitedToPlusMinus32767)
{
    const std::vector<Complex> points = {{1.4f, 1.6f},         {-2.5f, 2.5f},    {3.5f, -0.49f},
                                         {40000.0f, -40000.0f}, {32767.4f, -32767.6f}, {-32768.0f, 1e30f}};
    const std::vector<std::int16_t> expected = {1, 2, -2, 2, 4, 0, 32767, -32767, 32767, -32767, -32767, 32767};
    CKelvoSIQFile siq;
    siq.SetFileName(Base().c_str());
    siq.dataScale = 1.0f;
    const auto a = Signal(points);
    siq.WriteData(a.get());
    siq.dataFile.Close();
    EXPECT_EQ(Ints(test::ReadAll(Data())), expected);

    // With the engine's scale the peak is stored as 32767 or -32767.
    CKelvoSIQFile engine;
    engine.SetFileName(Base("peak").c_str());
    const auto b = Signal({{0.25f, -1.5f}, {0.5f, 0.0f}});
    engine.dataScale = 1.5f / 32767.0f;
    engine.WriteData(b.get());
    engine.dataFile.Close();
    EXPECT_EQ(Ints(test::ReadAll(Data("peak"))), (std::vector<std::int16_t>{5461, -32767, 10922, 0}));
}

TEST_F(SIQFileTest, WriteDataAppendsAndSkipsEmptyArrays)
{
    CKelvoSIQFile siq;
    siq.SetFileName(Base().c_str());
    siq.dataScale = 1.0f;
    const CKelvoCArrayTD empty;
    siq.WriteData(&empty);
    EXPECT_FALSE(fs::exists(Data()));
    const auto a = Signal({{1, 2}, {3, 4}});
    const auto b = Signal({{5, 6}});
    siq.WriteData(a.get());
    siq.WriteData(b.get());
    // Each write reaches the file before the call returns.
    EXPECT_EQ(Ints(test::ReadAll(Data())), (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6}));
    // A new CreateDataFile starts the file again.
    siq.CreateDataFile();
    siq.WriteData(b.get());
    EXPECT_EQ(Ints(test::ReadAll(Data())), (std::vector<std::int16_t>{5, 6}));

    test::ExpectError([&] { siq.WriteData(nullptr); }, "Null pointer to input data.", "CKelvoSIQFile::WriteData\n");
}

TEST_F(SIQFileTest, OrderAndOpeningErrorsOfTheWriter)
{
    CKelvoSIQFile siq;
    test::ExpectError([&] { siq.WriteHeader(); },
                      "Programming error: file name must be set before calling WriteHeader().",
                      "CKelvoSIQFile::WriteHeader\n");
    test::ExpectError([&] { siq.OpenDataFile(); },
                      "Programming error: file name must be set before calling OpenDataFile().",
                      "CKelvoSIQFile::OpenDataFile\n");
    test::ExpectError([&] { siq.CreateDataFile(); },
                      "Programming error: file name must be set before calling CreateDataFile().",
                      "CKelvoSIQFile::CreateDataFile\n");

    // The data file's name, non-ASCII letters included, is part of the message.
    const fs::path missing = dir / "no such folder" / "récépissé";
    siq.SetFileName(test::Wide(missing).c_str());
    siq.dataScale = 1.0f;
    const auto a = Signal({{1, 2}});
    test::ExpectError([&] { siq.WriteData(a.get()); }, "Error creating SIQ data file: " + missing.string() + ".siqd",
                      "CKelvoSIQFile::CreateDataFile\nCKelvoSIQFile::WriteData\n");
    test::ExpectError([&] { siq.OpenDataFile(); }, "Error opening SIQ data file: " + missing.string() + ".siqd",
                      "CKelvoSIQFile::OpenDataFile\n");
    test::ExpectError([&] { siq.WriteHeader(); }, "Error creating SIQ header file.", "CKelvoSIQFile::WriteHeader\n");
}

TEST_F(SIQFileTest, WriteFailuresAreReported)
{
    // A full disk, for the header and then for data after a header that fitted.
    CKelvoSIQFile siq;
    siq.SetFileName(Base().c_str());
    siq.dataScale = 1.0f;
    const auto a = Signal(std::vector<Complex>(2000, Complex{1, 2}));
    test::ErrorPtr e;
    {
        const test::FileSizeLimit noRoom(0);
        e = test::CatchError([&] { siq.WriteHeader(); });
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test::Message(*e), "Error writing to SIQ header file.");
    EXPECT_EQ(test::Stack(*e), "CKelvoSIQFile::WriteHeader\n");
    EXPECT_EQ(e->GetErrorCode(), ErrorWritingFile);
    {
        const test::FileSizeLimit roomForTheHeader(4096);
        siq.WriteHeader();
        e = test::CatchError([&] { siq.WriteData(a.get()); });
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test::Message(*e), "Error writing data to SIQ data file.");
    EXPECT_EQ(test::Stack(*e), "CKelvoSIQFile::WriteData\n");
    EXPECT_EQ(e->GetErrorCode(), ErrorWritingFile);
    // Neither file of the pair was put in place.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A later section that does not fit is taken back off the data file.
    siq.WriteHeader();
    siq.WriteData(Signal({{1, 2}, {3, 4}}).get());
    {
        const test::FileSizeLimit roomForLittleMore(16);
        e = test::CatchError([&] { siq.WriteData(a.get()); });
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test::Message(*e), "Error writing data to SIQ data file.");
    EXPECT_EQ(Ints(test::ReadAll(Data())), (std::vector<std::int16_t>{1, 2, 3, 4}));
    EXPECT_TRUE(fs::exists(Header()));

    // The samples are written a stretch at a time: a NaN sample well after
    // the point where the disk filled up (past the stream's 1 MiB buffer)
    // is still what is reported.
    std::vector<Complex> late(400000, Complex{1, 2});
    late[390000].Q = std::numeric_limits<float>::quiet_NaN();
    siq.SetFileName(Base("late").c_str());
    siq.WriteHeader();
    {
        const test::FileSizeLimit roomForTheHeader(4096);
        e = test::CatchError([&] { siq.WriteData(Signal(late).get()); });
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test::Message(*e), "The signal cannot be written to a SIQ file: it holds an infinite or NaN sample, "
                                 "which the file's 16-bit integers cannot store.");
    EXPECT_FALSE(fs::exists(Header("late")));
    EXPECT_FALSE(fs::exists(Data("late")));
}

// File-system faults of the file layer, switched off again at the end of the scope.
struct FileFaults {
    FileFaults(void (*set)(const std::string&), const std::string& nameEnd, bool noHardLinks)
    {
        if (set != nullptr) {
            set(nameEnd);
        }
        kernel::testing::SetHardLinksFail(noHardLinks);
    }
    ~FileFaults()
    {
        kernel::testing::SetCloseFailsFor("");
        kernel::testing::SetRenameFailsFor("");
        kernel::testing::SetHardLinksFail(false);
    }
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;
};

TEST_F(SIQFileTest, BothFilesTakeTheirNamesTogetherOrNeitherDoes)
{
    const char* const kData = "Error writing data to SIQ data file.";
    const char* const kHeader = "Error writing to SIQ header file.";
    struct Case {
        const char* what;
        void (*fault)(const std::string&);
        const char* nameEnd;
        bool noHardLinks;
        const char* message; // null: the write succeeds
    };
    const Case cases[] = {
        {"no fault", nullptr, "", false, nullptr},
        {"no hard links", nullptr, "", true, nullptr},
        {"the data file's close fails", kernel::testing::SetCloseFailsFor, ".siqd", false, kData},
        {"the header's close fails", kernel::testing::SetCloseFailsFor, ".siqh", false, kHeader},
        {"the data file's rename fails", kernel::testing::SetRenameFailsFor, ".siqd", false, kData},
        {"the header's rename fails", kernel::testing::SetRenameFailsFor, ".siqh", false, kHeader},
        {"no hard links, the data file's rename fails", kernel::testing::SetRenameFailsFor, ".siqd", true, kData},
        {"no hard links, the header's rename fails", kernel::testing::SetRenameFailsFor, ".siqh", true, kHeader},
    };
    const auto signal = Signal({{1, 2}, {3, 4}});
    int folderNumber = 0;
    for (const bool oldPair : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (oldPair ? ", over an old pair" : ", no old pair"));
            const fs::path folder = dir / std::to_string(++folderNumber);
            fs::create_directory(folder);
            const fs::path header = folder / "rec.siqh";
            const fs::path data = folder / "rec.siqd";
            if (oldPair) {
                test::WriteAll(header, "old header");
                test::WriteAll(data, "old data");
            }
            CKelvoSIQFile siq;
            siq.SetFileName(test::Wide(folder / "rec").c_str());
            siq.dataScale = 1.0f;
            siq.sampleRate = 1000.0;
            siq.WriteHeader();
            test::ErrorPtr e;
            {
                const FileFaults faults(c.fault, c.nameEnd, c.noHardLinks);
                e = test::CatchError([&] { siq.WriteData(signal.get()); });
            }
            if (c.message == nullptr) {
                ASSERT_EQ(e, nullptr) << test::Message(*e);
                EXPECT_EQ(test::FileNamesIn(folder), (std::vector<std::string>{"rec.siqd", "rec.siqh"}));
                EXPECT_EQ(Ints(test::ReadAll(data)), (std::vector<std::int16_t>{1, 2, 3, 4}));
                EXPECT_EQ(test::ReadAll(header).rfind("RSASIQHT:", 0), 0u);
                continue;
            }
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(test::Message(*e), c.message);
            EXPECT_EQ(test::Stack(*e), "CKelvoSIQFile::WriteData\n");
            EXPECT_EQ(e->GetErrorCode(), ErrorWritingFile);
            // Both names show what they showed before, and no temporary file is left.
            if (oldPair) {
                EXPECT_EQ(test::FileNamesIn(folder), (std::vector<std::string>{"rec.siqd", "rec.siqh"}));
                EXPECT_EQ(test::ReadAll(header), "old header");
                EXPECT_EQ(test::ReadAll(data), "old data");
            } else {
                EXPECT_TRUE(test::FileNamesIn(folder).empty());
            }
        }
    }

    // A header written again after the first section: when it cannot take
    // its name, the section written with it is taken off the data file.
    CKelvoSIQFile siq;
    siq.SetFileName(Base().c_str());
    siq.dataScale = 1.0f;
    siq.WriteHeader();
    siq.WriteData(signal.get());
    const std::string firstHeader = test::ReadAll(Header());
    siq.centerFrequency = 5.0;
    siq.WriteHeader();
    test::ErrorPtr e;
    {
        const FileFaults faults(kernel::testing::SetRenameFailsFor, ".siqh", false);
        e = test::CatchError([&] { siq.WriteData(Signal({{5, 6}}).get()); });
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test::Message(*e), kHeader);
    EXPECT_EQ(Ints(test::ReadAll(Data())), (std::vector<std::int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(test::ReadAll(Header()), firstHeader);
}

// ---- Round trips -------------------------------------------------------------------------

TEST_F(SIQFileTest, RoundTripsWriterToReader)
{
    struct Case {
        const char* name;
        std::function<Complex(int)> point;
        int numPoints;
        int writes;       // WriteData calls the points are split into
        float scale;      // 0: the engine's scale, peak / 32767
        double sampleRate, centerFrequency, bandwidth;
    };
    const Case cases[] = {
        {"one point", [](int) { return Complex{0.5f, -0.25f}; }, 1, 1, 0.0f, 1.0, 0.0, 0.0},
        {"sine",
         [](int i) {
             return Complex{std::cos(0.01f * static_cast<float>(i)), std::sin(0.01f * static_cast<float>(i))};
         },
         10000, 1, 0.0f, 56e6, 2.4e9, 40e6},
        {"large values", [](int i) { return Complex{1e6f * static_cast<float>(i % 7 - 3), -3e5f}; }, 700, 3, 0.0f,
         123456.78, -5e6, 1e3},
        {"tiny values", [](int i) { return Complex{1e-30f * static_cast<float>(i), 0.0f}; }, 50, 2, 0.0f, 8000.0,
         0.0, 8000.0},
        // More values than the writer scales in one pass.
        {"long", [](int i) { return Complex{static_cast<float>(i % 1001) - 500.0f, static_cast<float>(i % 777)}; },
         70001, 1, 0.0f, 2e6, 1e9, 1.6e6},
        // More values than the reader converts in one block, the largest in the last one.
        {"longer", [](int i) { return Complex{static_cast<float>(i % 1001) - 500.0f, static_cast<float>(i) / 1e3f}; },
         300001, 2, 0.0f, 2e6, 1e9, 1.6e6},
        // A scale smaller than the engine's: what does not fit is limited.
        {"clipped", [](int i) { return Complex{static_cast<float>(i) - 50.0f, 40.0f}; }, 100, 1, 1.0f / 1024.0f,
         1e3, 1.5, 2.25},
        // Scales so small that their single-precision reciprocal overflows:
        // the values are still stored in proportion, and limited beyond
        // full scale, infinitely far beyond it included.
        {"the smallest floats over the smallest scale",
         [](int i) {
             return Complex{static_cast<float>(i % 15 - 7) * FLT_TRUE_MIN, static_cast<float>(i) * FLT_TRUE_MIN};
         },
         40, 2, FLT_TRUE_MIN, 1e3, 0.0, 0.0},
        {"tiny values over a subnormal scale",
         [](int i) { return Complex{static_cast<float>(i - 500) * 2e-42f, -1e-39f}; }, 1000, 1, 1e-39f / 32767.0f,
         1e3, 0.0, 0.0},
        {"values far beyond a subnormal scale: limited",
         [](int i) { return Complex{i % 2 == 0 ? 3e38f : -1e-30f, static_cast<float>(i) * 1e-42f}; }, 30, 1, 1e-44f,
         1e3, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Complex> points(static_cast<std::size_t>(c.numPoints));
        float peak = 0.0f;
        for (int i = 0; i < c.numPoints; ++i) {
            points[static_cast<std::size_t>(i)] = c.point(i);
            peak = std::max({peak, std::fabs(c.point(i).I), std::fabs(c.point(i).Q)});
        }
        const float scale = c.scale != 0.0f ? c.scale : peak / 32767.0f;
        {
            CKelvoSIQFile writer;
            writer.SetFileName(Base(c.name).c_str());
            writer.dataScale = scale;
            writer.sampleRate = c.sampleRate;
            writer.centerFrequency = c.centerFrequency;
            writer.bandwidth = c.bandwidth;
            writer.WriteHeader();
            const int per = (c.numPoints + c.writes - 1) / c.writes;
            for (int first = 0; first < c.numPoints; first += per) {
                const int n = std::min(per, c.numPoints - first);
                const auto part =
                    Signal(std::vector<Complex>(points.begin() + first, points.begin() + first + n));
                writer.WriteData(part.get());
            }
        }
        CKelvoSIQFile reader;
        IQFileInfo info;
        reader.SetFileName((Base(c.name) + L".siqh").c_str());
        reader.GetFileInfo(&info);
        EXPECT_EQ(info.numSamples, c.numPoints);
        EXPECT_EQ(info.sampleRate, c.sampleRate);
        EXPECT_EQ(info.centerFrequency, c.centerFrequency);
        EXPECT_EQ(info.bandwidth, c.bandwidth);
        EXPECT_NEAR(info.dataScale, scale, std::fabs(scale) * 2e-7);
        EXPECT_EQ(info.dateTimes[0], CKelvoDateTime{}); // the writer puts no TimeRefWallTime
        reader.ReadData();
        ASSERT_EQ(reader.result->GetNumPoints(), c.numPoints);
        EXPECT_EQ(reader.result->sampleRate, c.sampleRate);
        const float limit = 32767.0f * info.dataScale;
        const auto expect = [&](float got, float sent) {
            const float clamped = std::clamp(sent, -limit, limit);
            EXPECT_NEAR(got, clamped, scale * 0.51f + std::fabs(clamped) * 1e-6f);
        };
        for (int i = 0; i < c.numPoints; ++i) {
            expect(reader.result->GetData()[i].I, points[static_cast<std::size_t>(i)].I);
            expect(reader.result->GetData()[i].Q, points[static_cast<std::size_t>(i)].Q);
        }
    }
}

// ---- Names on disk ---------------------------------------------------------------------

// Each name writes and reads its own pair, whatever the pairs beside it:
// the name is cut once, and the pair takes the case of its SIQ extension.
TEST_F(SIQFileTest, EachNameWritesAndReadsItsOwnPairOnly)
{
    struct Case {
        const char* given;
        const char* header;
        const char* data;
        std::vector<std::string> others; // files beside the pair, each kept as it was
    };
    const Case cases[] = {
        // The natural name of a text export of "meas.siqd" is no name of "meas".
        {"meas.siqd.txt", "meas.siqd.siqh", "meas.siqd.siqd", {"meas.siqh", "meas.siqd"}},
        {"rec.siqh.bak", "rec.siqh.siqh", "rec.siqh.siqd", {"rec.siqh", "rec.siqd"}},
        {"REC.SIQH", "REC.SIQH", "REC.SIQD", {"REC.siqh", "REC.siqd"}},
        {"REC.SIQD", "REC.SIQH", "REC.SIQD", {"REC.siqh", "REC.siqd"}},
        {"x.SiqH", "x.SiqH", "x.SiqD", {"x.siqh", "x.siqd", "x.SIQH", "x.SIQD"}},
        {"rec.siqd", "rec.siqh", "rec.siqd", {"REC.SIQH", "REC.SIQD", "rec.siqh.siqh"}},
        {"rec", "rec.siqh", "rec.siqd", {"rec.SIQH", "rec.SIQD"}},
    };
    const std::vector<float> written = {1, 2, -3, 4, 5, -6};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const fs::path folder = dir / std::to_string(index++);
        fs::create_directory(folder);
        // The pair named holds an old recording too: it is replaced.
        for (const std::string& name : c.others) {
            test::WriteAll(folder / name, "old " + name);
        }
        test::WriteAll(folder / c.header, kRequiredOnly);
        test::WriteAll(folder / c.data, LittleEndianInts({9, 9, 9, 9}));

        WriteRecording(folder / c.given, written, 1234.0);

        std::map<std::string, std::string> expected;
        for (const std::string& name : c.others) {
            expected[name] = "old " + name;
        }
        std::map<std::string, std::string> state = test::FolderState(folder);
        ASSERT_EQ(state.count(c.header), 1u);
        ASSERT_EQ(state.count(c.data), 1u);
        expected[c.header] = state[c.header];
        expected[c.data] = LittleEndianInts({1, 2, -3, 4, 5, -6});
        EXPECT_EQ(state, expected);
        for (const char* name : {c.given, c.header, c.data}) {
            SCOPED_TRACE(std::string("read through ") + name);
            const Recording read = ReadRecording(folder / name);
            EXPECT_EQ(read.rate, 1234.0);
            EXPECT_EQ(read.values, written);
        }
    }
}

// A name that is nothing but a SIQ extension, given without a folder, names
// the pair ".siqh" + ".siqd" in the working folder, for writing and reading.
TEST_F(SIQFileTest, BareExtensionNamesThePairInTheWorkingFolder)
{
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const std::vector<float> written = {1, -2, 3, -4};
    for (const char* name : {".siqh", ".SIQD"}) {
        SCOPED_TRACE(name);
        const std::string header = name[1] == 's' ? ".siqh" : ".SIQH";
        const std::string data = name[1] == 's' ? ".siqd" : ".SIQD";
        WriteRecording(name, written, 50.0);
        EXPECT_TRUE(fs::is_regular_file(dir.path() / header));
        EXPECT_EQ(test::ReadAll(dir.path() / data), LittleEndianInts({1, -2, 3, -4}));
        const Recording read = ReadRecording(name);
        EXPECT_EQ(read.rate, 50.0);
        EXPECT_EQ(read.values, written);
    }
    fs::current_path(previous);
}

// Links that lead the two names to files of different pairs are refused
// before anything is written, whether the write starts with the header or
// with the data: every file and link stays as it was.
TEST_F(SIQFileTest, LinksThatWouldMixTwoPairsAreRefused)
{
    struct Link {
        const char* name;
        const char* target;
    };
    struct Case {
        const char* what;
        std::vector<Link> links;
        std::vector<std::string> plain; // plain files of the written pair
    };
    const Case cases[] = {
        {"a link on the header's name only", {{"ln.siqh", "real.siqh"}}, {}},
        {"a link on the data's name only", {{"ln.siqd", "real.siqd"}}, {"ln.siqh"}},
        {"a link on the data's name, no header", {{"ln.siqd", "real.siqd"}}, {}},
        {"a link on the header's name beside a plain data file", {{"ln.siqh", "real.siqh"}}, {"ln.siqd"}},
        {"links to two pairs", {{"ln.siqh", "real.siqh"}, {"ln.siqd", "other.siqd"}}, {}},
        {"links crossed", {{"ln.siqh", "real.siqd"}, {"ln.siqd", "real.siqh"}}, {}},
        {"links to one file", {{"ln.siqh", "real.siqd"}, {"ln.siqd", "real.siqd"}}, {}},
        {"links to files that are no pair", {{"ln.siqh", "real.bin"}, {"ln.siqd", "real.bin.siqd"}}, {}},
        {"a dangling link beside a link", {{"ln.siqh", "gone.siqh"}, {"ln.siqd", "real.siqd"}}, {}},
        {"links to a pair of another case", {{"ln.siqh", "REAL.SIQH"}, {"ln.siqd", "REAL.siqd"}}, {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / std::to_string(index++);
        fs::create_directory(folder);
        for (const char* name : {"real.siqh", "real.siqd", "other.siqd", "real.bin", "real.bin.siqd", "REAL.SIQH",
                                 "REAL.siqd"}) {
            test::WriteAll(folder / name, std::string("old ") + name);
        }
        for (const std::string& name : c.plain) {
            test::WriteAll(folder / name, "old " + name);
        }
        for (const Link& link : c.links) {
            fs::create_symlink(link.target, folder / link.name);
        }
        const std::map<std::string, std::string> before = test::FolderState(folder);

        // The message names where each name leads.
        const auto leadsTo = [&](const char* name) {
            const fs::path path = folder / name;
            return fs::is_symlink(path) && fs::exists(path) ? fs::canonical(path).string() : path.string();
        };
        const std::string message =
            "The SIQ header and data files cannot be written: through a symbolic link,\ntheir names lead to \"" +
            leadsTo("ln.siqh") + "\"\nand \"" + leadsTo("ln.siqd") +
            "\",\nwhich are not the two files of one SIQ pair. Writing them would mix two recordings.";
        {
            CKelvoSIQFile writer;
            writer.SetFileName(test::Wide(folder / "ln.siqh").c_str());
            writer.dataScale = 1.0f;
            writer.sampleRate = 5.0;
            test::ExpectError([&] { writer.WriteHeader(); }, message, "CKelvoSIQFile::WriteHeader\n");
            const auto a = Signal({{1, 2}});
            test::ExpectError([&] { writer.WriteData(a.get()); }, message,
                              "CKelvoSIQFile::CreateDataFile\nCKelvoSIQFile::WriteData\n");
            test::ExpectError([&] { writer.CreateDataFile(); }, message, "CKelvoSIQFile::CreateDataFile\n");
        }
        EXPECT_EQ(test::FolderState(folder), before);
    }
}

// A link that cannot be followed to its end (here a loop) is refused by the
// open of its own file, in the writer's words for that file, and nothing
// is written.
TEST_F(SIQFileTest, LinksThatCannotBeFollowedAreRefusedByTheirOpen)
{
    const std::string header = "Error creating SIQ header file.";
    const std::string data = "Error creating SIQ data file: " + (dir / "ln.siqd").string();
    struct Case {
        const char* loop;
        const std::string& message;
        const char* stack;
    };
    const Case cases[] = {
        {"ln.siqh", header, "CKelvoSIQFile::WriteHeader\n"},
        {"ln.siqd", data, "CKelvoSIQFile::CreateDataFile\nCKelvoSIQFile::WriteData\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        fs::create_symlink(c.loop, dir / c.loop);
        const auto before = test::FolderState(dir.path());
        {
            CKelvoSIQFile writer;
            writer.SetFileName(test::Wide(dir / "ln.siqh").c_str());
            writer.dataScale = 1.0f;
            writer.sampleRate = 5.0;
            const auto a = Signal({{1, 2}});
            test::ExpectError(
                [&] {
                    writer.WriteHeader();
                    writer.WriteData(a.get());
                },
                c.message, c.stack);
        }
        EXPECT_EQ(test::FolderState(dir.path()), before);
        fs::remove(dir / c.loop);
    }
}

// Links on both names that lead to the two files of one pair are written
// through (the links stay, the pair they lead to takes the recording); a
// dangling link is replaced by the file written, as any name is.
TEST_F(SIQFileTest, LinksThatLeadToOnePairAreWrittenThrough)
{
    const std::vector<float> written = {7, -8};
    struct Case {
        const char* what;
        const char* headerTarget; // null: no link on that name
        const char* dataTarget;
        std::vector<std::string> recording; // the pair that reads as written
    };
    const Case cases[] = {
        {"links to one pair", "real.siqh", "real.siqd", {"real.siqh", "real.siqd"}},
        {"links to one pair in another folder", "sub/s.siqh", "sub/s.siqd", {"sub/s.siqh", "sub/s.siqd"}},
        {"links to an upper-case pair", "REAL.SIQH", "REAL.SIQD", {"REAL.SIQH", "REAL.SIQD"}},
        {"links to a pair cut once", "real.siqd.siqh", "real.siqd.siqd", {"real.siqd.siqh", "real.siqd.siqd"}},
        {"dangling links", "gone.siqh", "gone.siqd", {"ln.siqh", "ln.siqd"}},
        {"a dangling link on the header's name", "gone.siqh", nullptr, {"ln.siqh", "ln.siqd"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / std::to_string(index++);
        fs::create_directories(folder / "sub");
        for (const std::string& name : c.recording) {
            if (name.rfind("ln.", 0) != 0) {
                test::WriteAll(folder / name, "old");
            }
        }
        // Links with targets that exist are kept; a dangling one is replaced.
        std::map<std::string, std::string> links;
        for (const auto& [name, target] : {std::pair{"ln.siqh", c.headerTarget}, std::pair{"ln.siqd", c.dataTarget}}) {
            if (target != nullptr) {
                fs::create_symlink(target, folder / name);
                if (fs::exists(folder / name)) {
                    links[name] = target;
                }
            }
        }

        WriteRecording(folder / "ln.siqh", written, 50.0);

        for (const auto& [name, target] : links) {
            EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
            EXPECT_EQ(fs::read_symlink(folder / name), target);
        }
        EXPECT_FALSE(fs::exists(folder / "gone.siqh"));
        EXPECT_FALSE(fs::exists(folder / "gone.siqd"));
        const Recording read = ReadRecording(folder / c.recording[0]);
        EXPECT_EQ(read.rate, 50.0);
        EXPECT_EQ(read.values, written);
        EXPECT_EQ(test::ReadAll(folder / c.recording[1]), LittleEndianInts({7, -8}));
    }
}

} // namespace
