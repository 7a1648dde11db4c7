#include "KelvoADIDpgTxtFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FileStream.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "NumberFormat.h"
#include "SignalToWrite.h"
#include "TextLineWriter.h"

namespace {

constexpr const char* kSampleNotFinite =
    "The signal cannot be written to an ADI DPG text file: it holds an infinite or NaN sample, which the file's "
    "integers cannot store.";

// The factor from sample values to integers: fullScale lowered by the
// back-off, whose magnitude is taken in single precision and turned into a
// linear gain in double precision.
float ScaleFor(float fullScale, float backoffDb)
{
    const auto gain = static_cast<float>(std::pow(10.0, static_cast<double>(std::fabs(backoffDb)) / 20.0));
    return fullScale / gain;
}

void WriteIntegers(TextLineWriter& out, DpgDataFormat order, const Complex* points, std::int64_t n, float k)
{
    if (order != DpgFormatInterleaved && order != DpgFormatBlocked) {
        return; // no known order: the file stays empty
    }
    // Lines end in CR LF; the file is written as bytes, so the formatting
    // threads produce the finished text.
    const kernel::PrintfFormat line("%d\r\n");
    // Row r of the 2n rows: interleaved, I and Q of point r / 2 by turns;
    // blocked, every I, then every Q.
    const bool interleaved = order == DpgFormatInterleaved;
    // An infinite value would be printed as the largest integer and a NaN
    // one as 0, as if they were samples: each block of rows first checks the
    // values it covers while they come into the cache for formatting. Rows
    // [first, last) are values [first, last) when interleaved; blocked, the
    // I rows come first and cover every point, so their blocks check the I
    // and Q of their points. A refused block stops the writing, and the
    // stream, never closed, leaves no file.
    const auto* values = reinterpret_cast<const float*>(points);
    const auto requireFinite = [values](std::int64_t from, std::int64_t to) {
        if (from < to && !CKelvoArrayMath::AllFinite(values + from, static_cast<int>(to - from))) {
            throw new CKelvoError(kSampleNotFinite);
        }
    };
    out.Rows(2 * n, [&](LineBlock& block, std::int64_t first, std::int64_t last) {
        if (interleaved) {
            requireFinite(first, last);
        } else {
            requireFinite(2 * first, 2 * std::min(last, n));
        }
        for (std::int64_t r = first; r < last; ++r) {
            const Complex& p = interleaved ? points[r / 2] : points[r < n ? r : r - n];
            const bool isI = interleaved ? r % 2 == 0 : r < n;
            block.Line(line, RoundToFullScaleInteger(k * (isI ? p.I : p.Q)));
        }
    });
}

} // namespace

void CKelvoADIDpgTxtFile::SetFileName(const wchar_t* name)
{
    Traced("CKelvoADIDpgTxtFile::SetFileName", [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        fileName.Set(name);
    });
}

void CKelvoADIDpgTxtFile::WriteToFile(const CKelvoCArray* a, float backoffDb)
{
    Traced("CKelvoADIDpgTxtFile::WriteToFile", [&] {
        CheckPointsToWrite(a, kAnInputData);
        const char* name = fileName.GetUtf8Name();
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        kernel::FileStream file;
        if (!file.Open(name, "wb")) {
            throw new CKelvoError("Error opening output file.");
        }
        TextLineWriter out(file, "Error writing to output file.");
        WriteIntegers(out, dataFormat, a->GetData(), a->GetNumPoints(), ScaleFor(fullScale, backoffDb));
        out.Finish();
    });
}
