#include "KelvoGenericTxtIQOutputFile.h"

#include <cstddef>
#include <cstdint>

#include "FileStream.h"
#include "KelvoError.h"
#include "NumberFormat.h"
#include "SignalToWrite.h"
#include "TextLineWriter.h"

namespace {

// The heading line and the line of one point for each layout. Lines end in
// CR LF; the file is written as bytes, so the formatting threads produce the
// finished text and no line has to be translated on its way to the file.
struct TxtLayout {
    const char* heading; // null: no heading line
    const char* row;
};

constexpr TxtLayout kLayouts[] = {
    {nullptr, "%f\r\n"},                                // TxtFormatValue: I
    {"Time (sec)\tValue\r\n", "%.9lE\t%f\r\n"},         // TxtFormatTimeValue: t, I
    {nullptr, "%f\t%f\r\n"},                            // TxtFormatIQ: I, Q
    {nullptr, "%d\r\n"},                                // TxtFormatIThenQ: every I, then every Q
    {"Time (sec)\tI\tQ\r\n", "%.9lE\t%f\t%f\r\n"},      // TxtFormatTimeIQ: t, I, Q
    {"Time(sec),I,Q\r\n", "%.9lE,%f,%f\r\n"},           // TxtFormatTimeIQComma: t, I, Q
};

constexpr bool IsWritableFormat(TxtDataFormat format)
{
    return format >= TxtFormatValue && format <= TxtFormatTimeIQComma;
}

void WriteRows(TextLineWriter& out, TxtDataFormat format, const CKelvoCArrayTD& a, float fullScale)
{
    const TxtLayout& layout = kLayouts[format - 1];
    if (layout.heading != nullptr) {
        out.Text(layout.heading);
    }
    const kernel::PrintfFormat row(layout.row);
    const Complex* points = a.GetData();
    const std::int64_t n = a.GetNumPoints();
    // The time of point i is i times the sample period, plus the start time.
    const double period = 1.0 / a.sampleRate;
    const double startTime = a.startTime;
    switch (format) {
    case TxtFormatValue:
        out.Rows(n, [&](LineBlock& block, std::int64_t first, std::int64_t last) {
            for (std::int64_t i = first; i < last; ++i) {
                block.Line(row, points[i].I);
            }
        });
        break;
    case TxtFormatTimeValue:
        out.Rows(n, [&](LineBlock& block, std::int64_t first, std::int64_t last) {
            for (std::int64_t i = first; i < last; ++i) {
                block.Line(row, static_cast<double>(i) * period + startTime, points[i].I);
            }
        });
        break;
    case TxtFormatIQ:
        out.Rows(n, [&](LineBlock& block, std::int64_t first, std::int64_t last) {
            for (std::int64_t i = first; i < last; ++i) {
                block.Line(row, points[i].I, points[i].Q);
            }
        });
        break;
    case TxtFormatIThenQ:
        // Rows 0 to n - 1 hold every I, rows n to 2n - 1 every Q.
        out.Rows(2 * n, [&](LineBlock& block, std::int64_t first, std::int64_t last) {
            for (std::int64_t r = first; r < last; ++r) {
                const float v = r < n ? points[r].I : points[r - n].Q;
                block.Line(row, RoundToFullScaleInteger(v * fullScale));
            }
        });
        break;
    default: // TxtFormatTimeIQ, TxtFormatTimeIQComma
        out.Rows(n, [&](LineBlock& block, std::int64_t first, std::int64_t last) {
            for (std::int64_t i = first; i < last; ++i) {
                block.Line(row, static_cast<double>(i) * period + startTime, points[i].I, points[i].Q);
            }
        });
        break;
    }
}

} // namespace

void CKelvoGenericTxtIQOutputFile::SetFileName(const wchar_t* name)
{
    Traced("CKelvoGenericTxtIQOutputFile::SetFileName", [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        fileName.Set(name);
    });
}

void CKelvoGenericTxtIQOutputFile::WriteToFile(const CKelvoCArrayTD* a)
{
    Traced("CKelvoGenericTxtIQOutputFile::WriteToFile", [&] {
        CheckSignalToWrite(a, kAnInputData);
        const char* name = fileName.GetUtf8Name();
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        if (!IsWritableFormat(dataFormat)) {
            throw new CKelvoError("Invalid data format.");
        }
        kernel::FileStream file;
        if (!file.Open(name, "wb")) {
            throw new CKelvoError("Error opening output file.");
        }
        TextLineWriter out(file, "Error writing to output file.");
        WriteRows(out, dataFormat, *a, fullScale);
        out.Finish();
    });
}
