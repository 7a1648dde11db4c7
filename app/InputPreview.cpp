/*
 * Turns the description of an IQ input file into the three texts the preview shows: sample rate,
 * total time and sample count. ReadPreviewFileInfo picks a reader by the file's name and the
 * selected text format, and that reader fills an IQFileInfo. MakePreviewTexts then derives the
 * time as samples over rate and formats each figure. Rate and time go through ScaledDisplay, which
 * picks a unit row by magnitude, and ValueText, which lists candidate texts from most to least
 * precise. FirstThatFits returns the first candidate the caller's TextFits accepts, so the
 * measuring stays with the caller.
 */
#include "InputPreview.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"
#include "KelvoError.h"
#include "KelvoFileUtils.h"
#include "KelvoGenericTxtIQInputFile.h"
#include "KelvoIQBinFile.h"
#include "KelvoIQTxtFile.h"
#include "KelvoReadRSWvFile.h"
#include "KelvoSIQFile.h"
#include "KelvoWriteRSWvFile.h"
#include "NumberFormat.h"
#include "TextConversion.h"
#include "WReadMatlabFile.h"

int DecimalPlaces(double x)
{
    const double a = std::fabs(x);
    if (!std::isfinite(a) || a <= 1e-5) {
        return 0;
    }
    double l = std::log10(a);
    // The nudge keeps exact powers of ten, whose log10 may come out a hair off, on the right side
    // of the truncation below: 1000 gives e = 3 and 0.01 gives e = -2.
    l += a >= 1.0 ? 1e-5 : -1e-5;
    int e = static_cast<int>(l);
    int d = -e;
    double q = a / std::pow(10.0, e);
    // The loop ends at d = 4 at the latest, which caps the result. Example 123.4: e = 2 gives q =
    // 1.234 and d = -2; each pass scales q tenfold until it is whole to 1e-6, here 1234 with d =
    // 1, so one decimal.
    while (d < 4) {
        // q stays below 1e7 here: a quotient of n >= 1e6 always ends the loop.
        const auto n = static_cast<std::int64_t>(q + 1e-5);
        // A q under 1 truncates n to 0 and makes the ratio infinite, so the loop goes on: 0.05
        // moves from q = 0.5 to 5 and returns 2.
        if (std::fabs(q / static_cast<double>(n) - 1.0) < 1e-6) {
            break;
        }
        --e;
        ++d;
        q = a / std::pow(10.0, e);
    }
    return d >= 0 ? d : 0;
}

namespace {

// The first text, in the order given, of at most maxChars characters that
// fits its field; the last (the shortest) when none does.
std::wstring FirstThatFits(const std::vector<std::string>& texts, std::size_t maxChars, const TextFits& fits)
{
    for (const std::string& text : texts) {
        // Empty texts come from a failed format in Printed and are passed over, as are texts
        // longer than the limit.
        if (text.empty() || text.size() > maxChars) {
            continue;
        }
        std::wstring wide = kernel::AnsiToWide(text.c_str());
        if (!fits || fits(wide)) {
            return wide;
        }
    }
    // The fallback is returned even when it does not fit; both callers add the six general forms,
    // so the list is never empty and its last entry is the one-digit form.
    return kernel::AnsiToWide(texts.back().c_str());
}

std::string Printed(const kernel::PrintfFormat& format, int precision, double value)
{
    std::array<char, 512> text{};
    const int length = format.Format(text.data(), text.size(), precision, value);
    return length < 0 ? std::string() : std::string(text.data());
}

// The general form with six significant digits down to one.
void AddGeneralForms(std::vector<std::string>& texts, double value)
{
    static const kernel::PrintfFormat general("%.*g");
    for (int digits = 6; digits >= 1; --digits) {
        texts.push_back(Printed(general, digits, value));
    }
}

// The value as "%.*lf" with its decimals; infinities as a word. A text
// longer than the field, or one that does not fit it, is shortened.
std::wstring ValueText(double value, const TextFits& fits)
{
    if (std::isinf(value)) {
        return value > 0 ? L"Infinite" : L"-Infinite";
    }
    static const kernel::PrintfFormat fixed("%.*lf");
    std::vector<std::string> texts;
    // Candidates run from the full decimals down to none: 123.4 gives 123.4, then 123, then the
    // general forms.
    for (int decimals = DecimalPlaces(value); decimals >= 0; --decimals) {
        texts.push_back(Printed(fixed, decimals, value));
    }
    AddGeneralForms(texts, value);
    return FirstThatFits(texts, kValueDisplayChars, fits);
}

struct UnitStep {
    double below; // magnitudes under this take the row
    double scale; // the value shown is the quantity divided by this
    const wchar_t* unit;
};

ValueDisplay ScaledDisplay(double quantity, const UnitStep* steps, std::size_t count,
                           const UnitStep& last, const wchar_t* infiniteUnit, const TextFits& fits)
{
    // NaN, as from a zero count over a zero rate, shows 0 with a null unit, which leaves the unit
    // field as it is.
    if (std::isnan(quantity)) {
        return {L"0", nullptr};
    }
    if (std::isinf(quantity)) {
        return {ValueText(quantity, fits), infiniteUnit};
    }
    const double a = std::fabs(quantity);
    // Rows are tried in order and the first whose bound exceeds the magnitude wins, so each table
    // must be sorted by bound; the sign stays in the value shown. Example: 2.5e6 sps misses 1000
    // and 1e6, takes the 1e9 row and shows 2.5 Msps.
    for (std::size_t i = 0; i < count; ++i) {
        if (a < steps[i].below) {
            return {ValueText(quantity / steps[i].scale, fits), steps[i].unit};
        }
    }
    return {ValueText(quantity / last.scale, fits), last.unit};
}

constexpr UnitStep kRateSteps[] = {
    {1000.0, 1.0, L"sps"},
    {1e6, 1000.0, L"ksps"},
    {1e9, 1e6, L"Msps"},
};
constexpr UnitStep kRateLast = {0.0, 1e9, L"Gsps"};

// "usec" with the micro sign in place of its 'u'.
constexpr wchar_t kMicroSeconds[] = {L'\u00B5', L's', L'e', L'c', L'\0'};

constexpr UnitStep kTimeSteps[] = {
    {1e-9, 1e-12, L"psec"},
    {1e-6, 1e-9, L"nsec"},
    {1e-3, 1e-6, kMicroSeconds},
    {1.0, 1e-3, L"msec"},
};
constexpr UnitStep kTimeLast = {0.0, 1.0, L"sec"};

} // namespace

ValueDisplay SampleRateDisplay(double rate, const TextFits& fits)
{
    return ScaledDisplay(rate, kRateSteps, std::size(kRateSteps), kRateLast, L"sps", fits);
}

ValueDisplay TimeDisplay(double seconds, const TextFits& fits)
{
    return ScaledDisplay(seconds, kTimeSteps, std::size(kTimeSteps), kTimeLast, L"sec", fits);
}

std::wstring GroupedSampleCount(std::int64_t count)
{
    std::array<char, 32> text{};
    kernel::FormatPrintf(text.data(), text.size(), "%I64d", count);
    const std::wstring plain = kernel::AnsiToWide(text.data());
    const std::size_t sign = plain.front() == L'-' ? 1 : 0;
    std::wstring grouped = plain.substr(0, sign);
    const std::size_t digits = plain.size() - sign;
    for (std::size_t i = 0; i < digits; ++i) {
        // A comma goes before each digit that has a multiple of three digits still to its right:
        // 1234567 becomes 1,234,567 and -1000 becomes -1,000.
        if (i > 0 && (digits - i) % 3 == 0) {
            grouped += L',';
        }
        grouped += plain[sign + i];
    }
    return grouped;
}

std::wstring SampleCountDisplay(std::int64_t count, const TextFits& fits)
{
    std::vector<std::string> texts{kernel::WideToUtf8(GroupedSampleCount(count))};
    AddGeneralForms(texts, static_cast<double>(count));
    return FirstThatFits(texts, std::numeric_limits<std::size_t>::max(), fits);
}

IQFileInfo PreviewDefaults()
{
    IQFileInfo record; // complex, unit scale, zero frequencies and times
    // A rate of one keeps the time division defined, so a record a reader leaves untouched
    // previews as 1 sample and 1 sec.
    record.numSamples = 1;
    record.sampleRate = 1.0;
    return record;
}

namespace {

// Each reader is a local of its function, so that it and everything it holds
// is gone as soon as the description has been read or has failed.

template <class Reader>
void InfoByUtf8Name(const wchar_t* path, IQFileInfo* record)
{
    Reader reader;
    reader.SetFileName(path);
    reader.GetFileInfo(reader.fileName.GetUtf8Name(), record);
}

void GenericTextInfo(const wchar_t* path, IQFileInfo* record)
{
    CKelvoGenericTxtIQInputFile reader;
    reader.SetFileName(path);
    // The same Time I Q reading serves both the .txt Time I Q format and the .csv Time,I,Q format.
    reader.dataFormat = TxtFormatTimeIQ;
    reader.GetFileInfo(record);
}

void IQTxtInfo(const wchar_t* path, IQFileInfo* record)
{
    CKelvoIQTxtFile reader;
    reader.SetFileName(path);
    reader.GetFileInfo(reader.utf8Name.get(), record);
}

[[noreturn]] void Fail(const char* message) { throw new CKelvoError(message); }

} // namespace

void ReadPreviewFileInfo(const wchar_t* path, std::int32_t inputTextFormat, IQFileInfo* record)
{
    // Files recognised by these checks are read by their own reader whatever text format is
    // selected; only other .txt and .csv names depend on the selection.
    if (CKelvoWriteRSWvFile::IsRSWvFile(path)) {
        CKelvoReadRSWvFile reader;
        reader.SetFileName(path);
        reader.GetFileInfo(record);
    } else if (CKelvoSIQFile::IsSIQFile(path)) {
        CKelvoSIQFile reader;
        reader.SetFileName(path);
        reader.GetFileInfo(record);
    } else if (CKelvoIQBinFile::IsIQBinFile(path)) {
        InfoByUtf8Name<CKelvoIQBinFile>(path, record);
    } else if (CKelvoIQTxtFile::IsIQTxtFile(path)) {
        IQTxtInfo(path, record);
    } else if (IsTxtExtension(path)) {
        switch (inputTextFormat) {
        case kPreviewAdiVsaTxt:
            InfoByUtf8Name<CKelvoADIVSATxtFile>(path, record);
            break;
        case kPreviewAgilentVsaTxt:
            InfoByUtf8Name<CKelvoAgilentVSATxtFile>(path, record);
            break;
        case kPreviewTxtTimeIQ:
            GenericTextInfo(path, record);
            break;
        default:
            Fail("The input file extension is txt, but the .txt input file format is csv.");
        }
    } else if (IsCsvExtension(path)) {
        if (inputTextFormat != kPreviewCsvTimeIQ) {
            Fail("The input file extension is csv, but the .txt input file format is not a csv file type.");
        }
        GenericTextInfo(path, record);
    } else if (CWReadMatlabFile::IsMatlabFile(path)) {
        CWReadMatlabFile reader;
        reader.format = MatlabFormatWavegen;
        reader.SetFileName(path);
        reader.GetFileInfo(record);
    } else {
        Fail("The extension of the specified file does not match a supported file format.");
    }
}

PreviewTexts MakePreviewTexts(const IQFileInfo& record, const PreviewFields& fields)
{
    // 1,000,000 samples at 2e6 sps give 0.5 s, shown as 500 msec; a zero rate gives an infinity or
    // NaN, which the displays turn into Infinite or 0.
    const double seconds = static_cast<double>(record.numSamples) / record.sampleRate;
    return {SampleRateDisplay(record.sampleRate, fields.rate), TimeDisplay(seconds, fields.time),
            SampleCountDisplay(record.numSamples, fields.count)};
}
