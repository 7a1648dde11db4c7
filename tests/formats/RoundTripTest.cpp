// Conversions between the formats that carry float samples: a signal is
// written in one format and read back, then written in a second format and
// read back, for every pair of formats and every signal of one table. What
// arrives is checked against what each format keeps: IQBin every bit, text
// files the values as printed (printf's %.6e in IQTxt, %f in generic text),
// the sample rate as each format stores or derives it, and the point count.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KelvoGenericTxtIQInputFile.h"
#include "KelvoGenericTxtIQOutputFile.h"
#include "KelvoIQBinFile.h"
#include "KelvoIQTxtFile.h"
#include "TestSupport.h"

namespace {

using Path = std::filesystem::path;
using Signal = std::unique_ptr<CKelvoCArrayTD>;

// The C library's own printf and strtod/strtof, as the reference for what a
// text file keeps of a number.
double Printed(const char* format, double v)
{
    char text[512];
    std::snprintf(text, sizeof text, format, v);
    return std::strtod(text, nullptr);
}

float PrintedFloat(const char* format, float v)
{
    char text[512];
    std::snprintf(text, sizeof text, format, static_cast<double>(v));
    return std::strtof(text, nullptr);
}

// What a format keeps of a signal's rate and start time; an error message
// when the file it writes cannot be read back as a signal. The rate read
// lies within rateTolerance (relative) of `rate`.
struct Timing {
    std::int32_t n;
    double rate;
    double start;
    double rateTolerance = 0.0;
};
using TimingRule = std::function<std::optional<std::string>(Timing&)>;

struct Format {
    const char* name;
    const char* fileName;
    std::function<void(const Path&, const CKelvoCArrayTD&)> write;
    std::function<Signal(const Path&)> read;
    std::function<float(float)> keeps; // what the file keeps of a sample value
    TimingRule timing;
};

void WriteIQBin(const Path& p, const CKelvoCArrayTD& a)
{
    CKelvoIQBinFile file;
    file.SetFileName(test::Wide(p).c_str());
    file.WriteToFile(&a);
}

Signal ReadIQBin(const Path& p)
{
    CKelvoIQBinFile file;
    file.SetFileName(test::Wide(p).c_str());
    file.ReadFileParams();
    file.ReadFromFile();
    return std::move(file.result);
}

void WriteIQTxt(const Path& p, const CKelvoCArrayTD& a)
{
    CKelvoIQTxtFile file;
    file.SetFileName(test::Wide(p).c_str());
    file.WriteToFile(&a);
}

Signal ReadIQTxt(const Path& p)
{
    CKelvoIQTxtFile file;
    file.SetFileName(test::Wide(p).c_str());
    file.ReadFileParams(file.utf8Name.get());
    file.ReadFromFile();
    return std::move(file.result);
}

std::function<void(const Path&, const CKelvoCArrayTD&)> GenericWriter(TxtDataFormat format)
{
    return [format](const Path& p, const CKelvoCArrayTD& a) {
        CKelvoGenericTxtIQOutputFile file;
        file.SetFileName(test::Wide(p).c_str());
        file.dataFormat = format;
        file.WriteToFile(&a);
    };
}

// The generic reader is itself the signal.
std::function<Signal(const Path&)> GenericReader(TxtDataFormat format)
{
    return [format](const Path& p) {
        auto file = std::make_unique<CKelvoGenericTxtIQInputFile>();
        file->SetFileName(test::Wide(p).c_str());
        file->dataFormat = format;
        file->ReadData();
        return Signal(std::move(file));
    };
}

// Generic text with a time column: the times are printed with %.9E, ten
// significant digits, so the rate read back is the rate written to within
// what that rounding of the first and the last time allows. Times that print
// alike leave no rate. The first time does not become the start time.
std::optional<std::string> TimedText(Timing& t)
{
    const double period = 1.0 / t.rate;
    const double first = t.start;
    const double last = static_cast<double>(t.n - 1) * period + t.start;
    if (!(Printed("%.9E", last) > Printed("%.9E", first))) {
        return "Invalid time values in input file.";
    }
    // Half a unit in the tenth digit of each time, and the double rounding
    // of the times themselves.
    const double timeError = (5e-10 + 8 * DBL_EPSILON) * (std::fabs(first) + std::fabs(last));
    t.rateTolerance = timeError / (last - first - timeError);
    t.start = 0.0;
    return std::nullopt;
}

const std::vector<Format>& Formats()
{
    static const std::vector<Format> formats{
        {"IQBin", "s.iqbin", WriteIQBin, ReadIQBin, [](float v) { return v; },
         [](Timing&) { return std::optional<std::string>(); }},
        {"IQTxt", "s.iqtxt", WriteIQTxt, ReadIQTxt, [](float v) { return PrintedFloat("%.6e", v); },
         [](Timing& t) {
             t.rate = Printed("%.3f", t.rate);
             t.start = 0.0;
             return std::optional<std::string>();
         }},
        {"Time I Q text", "s.txt", GenericWriter(TxtFormatTimeIQ), GenericReader(TxtFormatTimeIQ),
         [](float v) { return PrintedFloat("%f", v); }, TimedText},
        {"Time,I,Q csv", "s.csv", GenericWriter(TxtFormatTimeIQComma), GenericReader(TxtFormatTimeIQ),
         [](float v) { return PrintedFloat("%f", v); }, TimedText},
        // Read as the engine reads a .txt file (time, I and Q) it holds no row;
        // read as I and Q it gives the values but no rate.
        {"I Q text read as time, I, Q", "iq.txt", GenericWriter(TxtFormatIQ), GenericReader(TxtFormatTimeIQ),
         [](float v) { return v; }, [](Timing&) { return std::optional<std::string>("No valid data found in input file."); }},
        {"I Q text read as I, Q", "iq.txt", GenericWriter(TxtFormatIQ), GenericReader(TxtFormatIQ),
         [](float v) { return PrintedFloat("%f", v); },
         [](Timing& t) {
             t.rate = 0.0;
             t.start = 0.0;
             return std::optional<std::string>();
         }},
    };
    return formats;
}

struct SignalCase {
    const char* name;
    std::vector<Complex> points;
    double rate;
    double start;
};

const std::vector<SignalCase>& Signals()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    static const std::vector<SignalCase> signals{
        {"a few points", {{0.5f, -0.25f}, {0.125f, 1.0f}, {-1.0f, 0.75f}}, 1e6, 0.0},
        {"one point", {{0.5f, -0.5f}}, 1e3, 0.0},
        {"many digits", {{0.123456789f, -3.14159265f}, {2.71828182f, 1.0f / 3.0f}, {-0.000123456f, 98765.4321f}},
         44100.0, 0.5},
        {"negative zero", {{-0.0f, 0.0f}, {0.0f, -0.0f}}, 1.0, -0.001},
        {"large and tiny magnitudes", {{3.0e38f, -1.5e-30f}, {-FLT_MAX, 1e-40f}, {12345678.0f, -4e-7f}}, 2.5e9, 0.0},
        {"high rate, late start", {{1, 2}, {3, 4}, {5, 6}}, 2.5e9, 1000.0},
        {"infinities and NaN", {{inf, -inf}, {nan, 1.0f}, {0.25f, -nan}}, 1e3, 0.0},
        {"low rate, early start", {{1, -1}, {0.5f, -0.5f}}, 3.0, -12.25},
    };
    return signals;
}

Signal Make(const SignalCase& c)
{
    auto a = std::make_unique<CKelvoCArrayTD>();
    a->Set(c.points.data(), static_cast<std::int32_t>(c.points.size()), c.rate, c.start);
    return a;
}

// The same value, or both NaN.
bool SameValue(float got, float want)
{
    return std::isnan(want) ? std::isnan(got) : std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want);
}

// Writes `in` in the format and reads it back, checking it against what the
// format keeps; the signal read, or null when the format cannot carry it (the
// read then fails with the expected message).
Signal PassThrough(const Format& format, const CKelvoCArrayTD& in, std::vector<Complex>& expected, Timing& timing,
                   const test::TempDir& dir)
{
    SCOPED_TRACE(format.name);
    const Path path = dir / format.fileName;
    format.write(path, in);
    const std::optional<std::string> failure = format.timing(timing);
    if (failure) {
        test::ErrorPtr e = test::CatchError([&] { format.read(path); });
        EXPECT_NE(e, nullptr) << "expected \"" << *failure << "\"";
        if (e) {
            EXPECT_EQ(test::Message(*e), *failure);
        }
        return nullptr;
    }
    Signal out = format.read(path);
    for (Complex& p : expected) {
        p = {format.keeps(p.I), format.keeps(p.Q)};
    }
    EXPECT_EQ(out->GetNumPoints(), timing.n);
    if (timing.rateTolerance == 0.0) {
        EXPECT_EQ(out->sampleRate, timing.rate);
    } else {
        EXPECT_NEAR(out->sampleRate, timing.rate, timing.rate * timing.rateTolerance);
    }
    EXPECT_EQ(out->startTime, timing.start);
    // The next format is given the rate this one delivered.
    timing.rate = out->sampleRate;
    timing.rateTolerance = 0.0;
    if (out->GetNumPoints() == timing.n) {
        for (std::int32_t k = 0; k < timing.n; ++k) {
            EXPECT_TRUE(SameValue(out->GetData()[k].I, expected[static_cast<std::size_t>(k)].I))
                << "I of point " << k << ": " << out->GetData()[k].I << " for " << expected[static_cast<std::size_t>(k)].I;
            EXPECT_TRUE(SameValue(out->GetData()[k].Q, expected[static_cast<std::size_t>(k)].Q))
                << "Q of point " << k << ": " << out->GetData()[k].Q << " for " << expected[static_cast<std::size_t>(k)].Q;
        }
    }
    return out;
}

} // namespace

TEST(RoundTrip, EverySignalThroughEveryPairOfFormats)
{
    const auto& formats = Formats();
    for (const SignalCase& signal : Signals()) {
        for (const Format& first : formats) {
            for (const Format& second : formats) {
                SCOPED_TRACE(::testing::Message() << signal.name << ": " << first.name << " -> " << second.name);
                test::TempDir dir;
                const Signal source = Make(signal);
                std::vector<Complex> expected = signal.points;
                Timing timing{static_cast<std::int32_t>(signal.points.size()), signal.rate, signal.start};
                const Signal once = PassThrough(first, *source, expected, timing, dir);
                // A signal without a rate (read as I and Q) cannot be written again.
                if (once == nullptr || !(once->sampleRate > 0.0)) {
                    continue;
                }
                PassThrough(second, *once, expected, timing, dir);
            }
        }
    }
}
