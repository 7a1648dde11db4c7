// The input preview without a dialog: the decimals and units of the value
// displays, the grouped sample count, and the reader chosen for each input
// name and text format, previewing real files of every readable format.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "InputPreview.h"
#include "SignalFiles.h"
#include "TestSupport.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string Utf8(const std::wstring& text) { return kernel::WideToUtf8(text); }
std::string Unit(const ValueDisplay& d) { return d.unit ? Utf8(d.unit) : std::string("<kept>"); }

// Values whose display keeps them unscaled: rates below 1000 sps and times
// of at least one second.
std::string ShownUnscaled(double x)
{
    return Utf8(std::fabs(x) < 1000.0 ? SampleRateDisplay(x).value : TimeDisplay(x).value);
}

TEST(DecimalPlaces, TellingValuesAndTheirTexts)
{
    struct Row {
        double x;
        int decimals;
        const char* shown;
    };
    const Row rows[] = {
        {0.0, 0, "0"},
        {0.00002, 4, "0.0000"},
        {0.5, 1, "0.5"},
        {0.125, 3, "0.125"},
        {3.14159, 4, "3.1416"},
        {30.72, 2, "30.72"},
        {100.0, 0, "100"},
        {1234.5678, 3, "1234.568"},
        {999.999, 0, "1000"},
        // The sign changes neither the decimals nor the digits.
        {-3.14159, 4, "-3.1416"},
        {-1234.5678, 3, "-1234.568"},
        // At most 1e-5 in magnitude: no decimals at all.
        {0.00001, 0, "0"},
        {DBL_MIN, 0, "0"},
        // Beyond the decimals that the loop tries.
        {1.0 / 3.0, 4, "0.3333"},
        {1e12, 0, "1000000000000"},
        // A relative 1e-6 needs no decimals here.
        {123456789.25, 0, "123456789"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(DecimalPlaces(r.x), r.decimals);
        EXPECT_EQ(ShownUnscaled(r.x), r.shown);
    }
    // Values for which the steps have no end are given no decimals.
    EXPECT_EQ(DecimalPlaces(kInf), 0);
    EXPECT_EQ(DecimalPlaces(-kInf), 0);
    EXPECT_EQ(DecimalPlaces(kNaN), 0);
    EXPECT_EQ(DecimalPlaces(DBL_MAX), 0);
}

TEST(ValueDisplays, ScaledValuesUnitsAndValuesThatDoNotFit)
{
    struct Row {
        bool isRate;
        double x;
        const char* value;
        const char* unit;
    };
    const Row rows[] = {
        {true, 0.0, "0", "sps"},
        {true, 1.0, "1", "sps"},
        {true, 2500.0, "2.5", "ksps"},
        {true, 30.72e6, "30.72", "Msps"},
        {true, 1e9, "1", "Gsps"},
        {true, -5e6, "-5", "Msps"},
        // The unit is chosen before the value is rounded.
        {true, 999999.9, "1000", "ksps"},
        {true, kNaN, "0", "<kept>"},
        {true, kInf, "Infinite", "sps"},
        {true, -kInf, "-Infinite", "sps"},
        // Too long for the field in fixed notation: the short general form.
        {true, 1e30, "1e+21", "Gsps"},
        {true, DBL_MAX, "1.79769e+299", "Gsps"},
        {true, -DBL_MAX, "-1.79769e+299", "Gsps"},
        {false, 0.0, "0", "psec"},
        {false, 3e-12, "3", "psec"},
        {false, 2e-9, "2", "nsec"},
        {false, 5e-6, "5", "\u00B5sec"},
        {false, 1e6 / 30.72e6, "32.5521", "msec"},
        {false, -0.25, "-250", "msec"},
        {false, 1.0, "1", "sec"},
        {false, kNaN, "0", "<kept>"},
        {false, kInf, "Infinite", "sec"},
        // 15 characters fit; 16 do not.
        {false, 123456789012345.0, "123456789012345", "sec"},
        {false, 1234567890123456.0, "1.23457e+15", "sec"},
        {false, -12345678901234.0, "-12345678901234", "sec"},
        {false, -123456789012345.0, "-1.23457e+14", "sec"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.isRate ? "rate " : "time ") << r.x);
        const ValueDisplay d = r.isRate ? SampleRateDisplay(r.x) : TimeDisplay(r.x);
        EXPECT_EQ(Utf8(d.value), r.value);
        EXPECT_EQ(Unit(d), r.unit);
        EXPECT_LE(d.value.size(), kValueDisplayChars);
    }
}

// A field that shows at most this many characters.
TextFits AtMost(std::size_t chars)
{
    return [chars](std::wstring_view text) { return text.size() <= chars; };
}

TEST(ValueDisplays, ATextThatDoesNotFitItsFieldIsShortened)
{
    struct Row {
        bool isRate;
        double x;
        std::size_t fieldChars;
        const char* value;
    };
    const Row rows[] = {
        // Fewer decimals first.
        {false, 1234.5678, 8, "1234.568"},
        {false, 1234.5678, 7, "1234.57"},
        {false, 1234.5678, 4, "1235"},
        {false, -1234.5678, 7, "-1234.6"},
        {false, -1234.5678, 6, "-1235"},
        // Then the general form with fewer and fewer digits.
        {false, 1234.5678, 3, "1e+03"},
        {false, 2e12, 13, "2000000000000"},
        {false, 2e12, 12, "2e+12"},
        {true, -DBL_MAX, 12, "-1.7977e+299"},
        {true, -DBL_MAX, 8, "-2e+299"},
        // A field too narrow for anything gets the shortest.
        {false, 2e12, 2, "2e+12"},
        {true, kInf, 3, "Infinite"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << " in " << r.fieldChars);
        const TextFits fits = AtMost(r.fieldChars);
        const ValueDisplay d = r.isRate ? SampleRateDisplay(r.x, fits) : TimeDisplay(r.x, fits);
        EXPECT_EQ(Utf8(d.value), r.value);
    }
}

TEST(SampleCountDisplay, GroupedUnlessTooWideThenShortened)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(Utf8(SampleCountDisplay(kMax)), "9,223,372,036,854,775,807");
    EXPECT_EQ(Utf8(SampleCountDisplay(kMax, AtMost(25))), "9,223,372,036,854,775,807");
    EXPECT_EQ(Utf8(SampleCountDisplay(kMax, AtMost(24))), "9.22337e+18");
    EXPECT_EQ(Utf8(SampleCountDisplay(-1234567, AtMost(8))), "-1.2e+06");
    EXPECT_EQ(Utf8(SampleCountDisplay(-1234567, AtMost(3))), "-1e+06");
    EXPECT_EQ(Utf8(SampleCountDisplay(0, AtMost(1))), "0");
}

TEST(GroupedSampleCount, CommasBetweenGroupsOfThreeAfterTheSign)
{
    const std::pair<std::int64_t, const char*> rows[] = {
        {0, "0"},
        {123, "123"},
        {1234, "1,234"},
        {123456, "123,456"},
        {1000001, "1,000,001"},
        {-123, "-123"},
        {-1234, "-1,234"},
        {-123456, "-123,456"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [count, text] : rows) {
        EXPECT_EQ(Utf8(GroupedSampleCount(count)), text);
    }
}

// ---- reader choice ----------------------------------------------------------------------

using test::SignalFileKind;

struct Previewed {
    std::string rate, rateUnit, time, timeUnit, count;
};

Previewed Preview(const std::filesystem::path& path, std::int32_t textFormat)
{
    IQFileInfo record = PreviewDefaults();
    ReadPreviewFileInfo(test::Wide(path).c_str(), textFormat, &record);
    const PreviewTexts t = MakePreviewTexts(record);
    return {Utf8(t.rate.value), Unit(t.rate), Utf8(t.time.value), Unit(t.time), Utf8(t.count)};
}

class InputPreviewFiles : public testing::Test {
protected:
    test::TempDir dir;
    // 1234 samples at 30.72 MHz: 40.1693 microseconds.
    std::unique_ptr<CKelvoCArrayTD> signal = test::ToneSignal(1234, 30.72e6);
};

TEST_F(InputPreviewFiles, EveryReadableFormatShowsRateTimeAndCount)
{
    struct Row {
        SignalFileKind kind;
        const char* name;
        std::int32_t textFormat; // the input list's choice
    };
    const Row rows[] = {
        {SignalFileKind::IQBin, "a.iqbin", kPreviewAdiVsaTxt},
        {SignalFileKind::IQTxt, "a.iqtxt", kPreviewAdiVsaTxt},
        {SignalFileKind::Wv, "a.wv", kPreviewCsvTimeIQ},
        {SignalFileKind::Siq, "a.siqd", kPreviewAdiVsaTxt},
        {SignalFileKind::AdiVsa, "adi.txt", kPreviewAdiVsaTxt},
        {SignalFileKind::AgilentVsa, "agilent.txt", kPreviewAgilentVsaTxt},
        {SignalFileKind::TimeIQText, "generic.txt", kPreviewTxtTimeIQ},
        {SignalFileKind::TimeIQCsv, "generic.csv", kPreviewCsvTimeIQ},
        // The text tests come after the IQBin test.
        {SignalFileKind::IQBin, "x.iqbin.txt", kPreviewCsvTimeIQ},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        test::WriteSignalFile(r.kind, dir / r.name, *signal);
        const Previewed p = Preview(dir / r.name, r.textFormat);
        EXPECT_EQ(p.rate, "30.72");
        EXPECT_EQ(p.rateUnit, "Msps");
        EXPECT_EQ(p.time, "40.1693");
        EXPECT_EQ(p.timeUnit, "\u00B5sec");
        EXPECT_EQ(p.count, "1,234");
    }
    // The SIQ header file's name previews the same pair.
    EXPECT_EQ(Preview(dir / "a.siqh", kPreviewAdiVsaTxt).count, "1,234");

    // A pair in upper case previews through either of its names.
    std::filesystem::rename(dir / "a.siqh", dir / "B.SIQH");
    std::filesystem::rename(dir / "a.siqd", dir / "B.SIQD");
    EXPECT_EQ(Preview(dir / "B.SIQH", kPreviewAdiVsaTxt).count, "1,234");
    EXPECT_EQ(Preview(dir / "B.SIQD", kPreviewAdiVsaTxt).count, "1,234");
    // A name is cut once: "c.siqd.txt" is the pair "c.siqd.siqh" +
    // "c.siqd.siqd", whatever the pair "c" beside it holds.
    std::filesystem::rename(dir / "B.SIQH", dir / "c.siqd.siqh");
    std::filesystem::rename(dir / "B.SIQD", dir / "c.siqd.siqd");
    test::WriteEmptyRecording(SignalFileKind::Siq, dir / "c.siqh", 30.72e6);
    EXPECT_EQ(Preview(dir / "c.siqd.txt", kPreviewTxtTimeIQ).count, "1,234");
}

// The folders a file sits in do not choose its reader, though the preview
// tests ".WV" first.
TEST_F(InputPreviewFiles, FoldersNamedLikeFormatsDoNotChooseTheReader)
{
    struct Row {
        SignalFileKind kind;
        const char* folder;
        const char* name;
        std::int32_t textFormat;
    };
    const Row rows[] = {
        {SignalFileKind::IQBin, "old.wv_files", "in.iqbin", kPreviewAdiVsaTxt},
        {SignalFileKind::IQBin, "my.material", "in.iqbin", kPreviewAdiVsaTxt},
        {SignalFileKind::IQTxt, "run.siqd.d", "in.iqtxt", kPreviewAdiVsaTxt},
        {SignalFileKind::Siq, "x.iqbin.d", "in.siqh", kPreviewAdiVsaTxt},
        {SignalFileKind::Wv, "take.iqtxt.d", "in.wv", kPreviewAdiVsaTxt},
        {SignalFileKind::TimeIQCsv, "notes.txt.d", "in.csv", kPreviewCsvTimeIQ},
        {SignalFileKind::AgilentVsa, "sheet.csv.d", "in.txt", kPreviewAgilentVsaTxt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.folder) + "/" + r.name);
        std::filesystem::create_directory(dir / r.folder);
        const auto path = dir / r.folder / r.name;
        test::WriteSignalFile(r.kind, path, *signal);
        const Previewed p = Preview(path, r.textFormat);
        EXPECT_EQ(p.rate, "30.72");
        EXPECT_EQ(p.rateUnit, "Msps");
        EXPECT_EQ(p.count, "1,234");
    }
}

// A recording that states no samples (which a conversion refuses) is still
// previewed: its rate, no time and a count of 0.
TEST_F(InputPreviewFiles, RecordingsWithoutSamplesShowACountOfZero)
{
    struct Row {
        SignalFileKind kind;
        const char* name;
        std::int32_t textFormat;
    };
    const Row rows[] = {
        {SignalFileKind::IQBin, "a.iqbin", kPreviewAdiVsaTxt},
        {SignalFileKind::IQTxt, "a.iqtxt", kPreviewAdiVsaTxt},
        {SignalFileKind::Wv, "a.wv", kPreviewAdiVsaTxt},
        {SignalFileKind::Siq, "a.siqh", kPreviewAdiVsaTxt},
        {SignalFileKind::AdiVsa, "adi.txt", kPreviewAdiVsaTxt},
        {SignalFileKind::AgilentVsa, "agilent.txt", kPreviewAgilentVsaTxt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        test::WriteEmptyRecording(r.kind, dir / r.name, 30.72e6);
        const Previewed p = Preview(dir / r.name, r.textFormat);
        EXPECT_EQ(p.rate, "30.72");
        EXPECT_EQ(p.rateUnit, "Msps");
        EXPECT_EQ(p.time, "0");
        EXPECT_EQ(p.count, "0");
    }
}

TEST_F(InputPreviewFiles, MatlabFilesShowNoRateNoTimeAndNoSamples)
{
    // The waveform generator's description does not look into the file: 0
    // samples at rate 0, and 0 / 0 leaves the time unit as it was.
    test::WriteSignalFile(SignalFileKind::Matlab, dir / "a.mat", *signal);
    const Previewed p = Preview(dir / "a.mat", kPreviewAdiVsaTxt);
    EXPECT_EQ(p.rate, "0");
    EXPECT_EQ(p.rateUnit, "sps");
    EXPECT_EQ(p.time, "0");
    EXPECT_EQ(p.timeUnit, "<kept>");
    EXPECT_EQ(p.count, "0");
}

TEST_F(InputPreviewFiles, NamesThatFitNoReaderAndUnreadableFiles)
{
    struct Row {
        const char* name;
        std::int32_t textFormat;
        const char* message; // null: any reader's own error
    };
    const Row rows[] = {
        {"a.txt", kPreviewCsvTimeIQ, "The input file extension is txt, but the .txt input file format is csv."},
        {"a.csv", kPreviewAdiVsaTxt,
         "The input file extension is csv, but the .txt input file format is not a csv file type."},
        {"a.csv", kPreviewTxtTimeIQ,
         "The input file extension is csv, but the .txt input file format is not a csv file type."},
        // The text tests come before the MATLAB test.
        {"x.mat.txt", kPreviewCsvTimeIQ, "The input file extension is txt, but the .txt input file format is csv."},
        {"a.dat", kPreviewAdiVsaTxt, "The extension of the specified file does not match a supported file format."},
        // Folders do not give a name a type.
        {"old.wv_files/a.dat", kPreviewAdiVsaTxt,
         "The extension of the specified file does not match a supported file format."},
        {"notes.txt.d/a.csv", kPreviewTxtTimeIQ,
         "The input file extension is csv, but the .txt input file format is not a csv file type."},
        {"", kPreviewAdiVsaTxt, "The extension of the specified file does not match a supported file format."},
        {"missing.iqbin", kPreviewAdiVsaTxt, nullptr},
        {"missing.wv", kPreviewAdiVsaTxt, nullptr},
        {"missing.txt", kPreviewTxtTimeIQ, nullptr},
        {"missing.txt", kPreviewAgilentVsaTxt, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::wstring name = *r.name ? test::Wide(dir / r.name) : std::wstring();
        IQFileInfo record = PreviewDefaults();
        test::ErrorPtr e = test::CatchError([&] { ReadPreviewFileInfo(name.c_str(), r.textFormat, &record); });
        ASSERT_NE(e, nullptr);
        if (r.message != nullptr) {
            EXPECT_EQ(test::Message(*e), r.message);
        }
        // The record keeps the preview's own defaults.
        EXPECT_EQ(record.numSamples, 1);
        EXPECT_EQ(record.sampleRate, 1.0);
    }
}

TEST(InputPreviewRecord, DefaultsAndTheDisplaysOfAReset)
{
    const IQFileInfo d = PreviewDefaults();
    EXPECT_TRUE(d.isComplex);
    EXPECT_EQ(d.numSamples, 1);
    EXPECT_EQ(d.dataScale, 1.0f);
    EXPECT_EQ(d.sampleRate, 1.0);
    EXPECT_EQ(d.centerFrequency, 0.0);

    // One sample at 1 Hz.
    const PreviewTexts t = MakePreviewTexts(d);
    EXPECT_EQ(Utf8(t.rate.value) + " " + Unit(t.rate), "1 sps");
    EXPECT_EQ(Utf8(t.time.value) + " " + Unit(t.time), "1 sec");
    EXPECT_EQ(Utf8(t.count), "1");

    // A rate of 0 with samples: an infinite time, shown as a word.
    IQFileInfo noRate = d;
    noRate.sampleRate = 0.0;
    noRate.numSamples = 1000000;
    const PreviewTexts u = MakePreviewTexts(noRate);
    EXPECT_EQ(Utf8(u.time.value) + " " + Unit(u.time), "Infinite sec");
    EXPECT_EQ(Utf8(u.count), "1,000,000");
}

} // namespace
