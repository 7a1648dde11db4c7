// What every text reader shares through its line reader: old Mac line ends
// (a lone CR), a UTF-8 byte-order mark and lines far longer than the line
// buffer read a file exactly as its plain LF version reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "IQFileInfo.h"
#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"
#include "KelvoGenericTxtIQInputFile.h"
#include "KelvoIQTxtFile.h"
#include "KelvoSIQFile.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// What a reader made of a file.
struct Reading {
    // Every sample the reader delivered, in file order; operator== compares them exactly, with no
    // tolerance.
    std::vector<Complex> points;
    double sampleRate = 0.0;
    double centerFrequency = 0.0;

    // Exact equality of values, rate and centre frequency, so a variant file must parse to the
    // very same floats as its plain LF version, not merely to close ones.
    bool operator==(const Reading& o) const
    {
        if (points.size() != o.points.size() || sampleRate != o.sampleRate || centerFrequency != o.centerFrequency) {
            return false;
        }
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (points[k].I != o.points[k].I || points[k].Q != o.points[k].Q) {
                return false;
            }
        }
        return true;
    }
};

// Lets gtest print a Reading when a comparison fails; only the count and the first and last points
// are shown, so a reading of hundreds of points stays one line.
std::ostream& operator<<(std::ostream& out, const Reading& r)
{
    out << r.points.size() << " points at " << r.sampleRate << " Hz, centre " << r.centerFrequency;
    if (!r.points.empty()) {
        out << ", first (" << r.points.front().I << ", " << r.points.front().Q << "), last (" << r.points.back().I
            << ", " << r.points.back().Q << ")";
    }
    return out;
}

// Copies GetNumPoints samples starting at GetData, together with the array's rate and centre
// frequency.
Reading FromArray(const CKelvoCArrayTD& a)
{
    return {std::vector<Complex>(a.GetData(), a.GetData() + a.GetNumPoints()), a.sampleRate, a.centerFrequency};
}

template <class Vsa>
Reading ReadVsa(const fs::path& p)
{
    // The header is read before the data, and the samples are taken from file.result afterwards.
    Vsa file;
    file.SetFileName(test::Wide(p).c_str());
    file.ReadHeader();
    file.ReadData();
    return FromArray(*file.result);
}

Reading ReadGeneric(const fs::path& p)
{
    CKelvoGenericTxtIQInputFile file;
    file.SetFileName(test::Wide(p).c_str());
    file.dataFormat = TxtFormatTimeIQ;
    file.ReadData();
    return FromArray(file);
}

Reading ReadIQTxt(const fs::path& p)
{
    CKelvoIQTxtFile file;
    file.SetFileName(test::Wide(p).c_str());
    file.ReadFileParams(p.string().c_str());
    file.ReadFromFile();
    return FromArray(*file.result);
}

// The header goes to p; two samples of stored values (2, -4) and (6, 8) to
// the data file beside it.
Reading ReadSIQ(const fs::path& p)
{
    // Renaming moves the header away from p, so the next write to that path starts a new file, and
    // the data file is written again on each call.
    const fs::path base = p.parent_path() / "rec";
    fs::rename(p, base.string() + ".siqh");
    test::WriteAll(base.string() + ".siqd", std::string("\x02\x00\xfc\xff\x06\x00\x08\x00", 8));
    CKelvoSIQFile file;
    file.SetFileName(test::Wide(base).c_str());
    IQFileInfo info;
    // GetFileInfo is called before ReadData.
    file.GetFileInfo(&info);
    file.ReadData();
    return FromArray(*file.result);
}

std::string TimeIQRows(int n)
{
    std::string rows = "Time (sec)\tI\tQ\n";
    for (int k = 0; k < n; ++k) {
        rows += std::to_string(k * 1e-3) + "\t" + std::to_string(k) + ".5\t-" + std::to_string(k) + ".25\n";
    }
    return rows;
}

std::string IQRows(int n, const char* separator)
{
    std::string rows;
    for (int k = 0; k < n; ++k) {
        // Row k is "k.5", separator, "-k.25"; with k = 2 and a tab, "2.5\t-2.25".
        rows += std::to_string(k) + ".5" + separator + "-" + std::to_string(k) + ".25\n";
    }
    return rows;
}

struct Format {
    const char* name;
    std::string text; // LF line ends
    std::function<Reading(const fs::path&)> read;
    std::size_t points;
    double sampleRate;
};

std::vector<Format> Formats()
{
    // The generic rate is written as 199 / 0.199 because its 200 rows span 0 to 0.199 s, which is
    // 199 intervals of 1 ms, or 1000 Hz; the SIQ entry reads 2 points, taken from the data file
    // ReadSIQ writes.
    return {
        {"generic time, I, Q", TimeIQRows(200), ReadGeneric, 200, 199 / 0.199},
        {"Agilent VSA", "InputCenter\t5\nXDelta\t1e-3\nY\n" + IQRows(200, "\t"), ReadVsa<CKelvoAgilentVSATxtFile>,
         200, 1e3},
        {"ADI VSA", "InputCenter\t5\nXDelta\t1e-3\nY\n" + IQRows(200, ","), ReadVsa<CKelvoADIVSATxtFile>, 200, 1e3},
        {"IQTxt", "IQTxt v1\nNumSamples 200\nSampleRate 1000\nCenterFreq 5\n" + IQRows(200, " "), ReadIQTxt, 200,
         1e3},
        {"SIQ header", "RSASIQHT:1024,1\nCenterFrequency:5\nSampleRate:1000\nNumberFormat:IQ-Int16\nDataScale:0.5\n",
         ReadSIQ, 2, 1e3},
    };
}

// The text with every '\n' replaced by `end`.
std::string WithLineEnds(const std::string& text, const std::string& end)
{
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? end : std::string(1, c);
    }
    return out;
}

// Each line followed by far more than a line buffer holds: blanks, then
// numbers that are no part of the line's values.
std::string WithLongTails(const std::string& text)
{
    // 3000 blanks and then 2000 copies of " 9 9" add 11000 characters before each line end, so
    // each reader must stop after its own values on a line.
    std::string tail(3000, ' ');
    for (int k = 0; k < 2000; ++k) {
        tail += " 9 9";
    }
    return WithLineEnds(text, tail + "\n");
}

} // namespace

TEST(TextReaders, LineEndsByteOrderMarkAndLongLinesReadLikePlainLines)
{
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> make;
    } variants[] = {
        {"lone CR", [](const std::string& t) { return WithLineEnds(t, "\r"); }},
        {"lone CR, no final line end", [](const std::string& t) { return WithLineEnds(t.substr(0, t.size() - 1), "\r"); }},
        {"byte-order mark, CR LF", [](const std::string& t) { return "\xEF\xBB\xBF" + WithLineEnds(t, "\r\n"); }},
        {"byte-order mark, lone CR", [](const std::string& t) { return "\xEF\xBB\xBF" + WithLineEnds(t, "\r"); }},
        {"long lines", WithLongTails},
    };
    test::TempDir dir;
    for (const Format& format : Formats()) {
        SCOPED_TRACE(format.name);
        const fs::path plainPath = dir / "plain.txt";
        test::WriteAll(plainPath, format.text);
        const Reading plain = format.read(plainPath);
        ASSERT_EQ(plain.points.size(), format.points);
        EXPECT_DOUBLE_EQ(plain.sampleRate, format.sampleRate);
        // The generic time, I, Q text has no centre frequency line and reads as 0; every other
        // format declares 5.
        EXPECT_EQ(plain.centerFrequency, format.name == std::string("generic time, I, Q") ? 0.0 : 5.0);
        for (const auto& variant : variants) {
            SCOPED_TRACE(variant.what);
            const fs::path path = dir / "variant.txt";
            test::WriteAll(path, variant.make(format.text));
            // An error the reader raises is caught here instead of ending the test, so the
            // remaining variants and formats still run.
            test::ErrorPtr e = test::CatchError([&] { EXPECT_EQ(format.read(path), plain); });
            // gtest evaluates the streamed message only when the expectation fails, which happens
            // only when e is not null, so *e is never read through a null pointer.
            EXPECT_EQ(e, nullptr) << test::Message(*e);
        }
    }
}
