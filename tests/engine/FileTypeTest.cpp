/*
 * Checks how CWDruvoEngine::GetFileType picks a type from a wide-character path and a text-format
 * number. The table expects extensions to match in any letter case and only in the part after the
 * last '/'. A .txt name takes the format passed only for the six text formats listed, and a .csv
 * name only for FileTypeCsvTimeIQ. Every other format gives FileTypeUnknown.
 */
#include <gtest/gtest.h>

#include "WDruvoEngine.h"

namespace {

TEST(GetFileType, NameAndTextFormatChoice)
{
    // One row of the table: the path (null allowed), the format passed with it, and the type
    // expected back.
    struct Case {
        const wchar_t* name;
        std::int32_t textFormat;
        IQFileType expected;
    };
    // Null and empty names give Unknown even with a valid text format. Names ending .wvh or .wvd
    // give Unknown, while .siqh and .siqd both give Siq. "a.txt.csv" with the CSV format gives
    // Unknown, and "a.siqh.txt" gives Siq despite asking for FileTypeTxtIQ.
    const Case cases[] = {
        {nullptr, FileTypeTxtIQ, FileTypeUnknown},
        {L"", FileTypeTxtIQ, FileTypeUnknown},
        {L"/data/a.wv", 0, FileTypeRsWv},
        {L"/data/A.WV", 0, FileTypeRsWv},
        {L"/data.wvd/a.wv", 0, FileTypeRsWv},
        {L"/data/a.wvh", 0, FileTypeUnknown},
        {L"/data/a.wvd", 0, FileTypeUnknown},
        {L"/data/a.siqh", 0, FileTypeSiq},
        {L"/data/a.SIQD", 0, FileTypeSiq},
        {L"/data/a.mat", 0, FileTypeMatlab},
        // '\\' is a character of a file's name here, not a folder separator.
        {L"D:\\runs.mat\\a.iqbin", 0, FileTypeMatlab},
        {L"/runs.MAT/a.iqtxt", 0, FileTypeIQTxt},
        {L"/data/a.iqtxt", 0, FileTypeIQTxt},
        {L"/data/a.IqTxt", 0, FileTypeIQTxt},
        {L"/data/a.iqbin", 0, FileTypeIQBin},
        {L"/data/a.IQBIN", 0, FileTypeIQBin},
        {L"/data/a.txt", FileTypeAgilentVsaTxt, FileTypeAgilentVsaTxt},
        {L"/data/a.TXT", FileTypeAdiVsaTxt, FileTypeAdiVsaTxt},
        {L"/data/a.txt", FileTypeTxtIQ, FileTypeTxtIQ},
        {L"/data/a.txt", FileTypeTxtTimeIQ, FileTypeTxtTimeIQ},
        {L"/data/a.txt", FileTypeAdiDpgInterleaved, FileTypeAdiDpgInterleaved},
        {L"/data/a.txt", FileTypeAdiDpgBlocked, FileTypeAdiDpgBlocked},
        {L"/data/a.txt", FileTypeCsvTimeIQ, FileTypeUnknown},
        {L"/data/a.txt", 12, FileTypeUnknown},
        {L"/data/a.txt", 0, FileTypeUnknown},
        {L"/data/a.txt", FileTypeIQBin, FileTypeUnknown},
        {L"/data/a.csv", FileTypeCsvTimeIQ, FileTypeCsvTimeIQ},
        {L"/data/a.CSV", FileTypeCsvTimeIQ, FileTypeCsvTimeIQ},
        {L"/data/a.csv", FileTypeTxtTimeIQ, FileTypeUnknown},
        {L"/data/a.txt.csv", FileTypeCsvTimeIQ, FileTypeUnknown},
        {L"/data/a.bin", FileTypeIQBin, FileTypeUnknown},
        // The folders a file sits in are no part of its type.
        {L"my.material/out.iqbin", 0, FileTypeIQBin},
        {L"old.wv_files/out.iqbin", 0, FileTypeIQBin},
        {L"take.iqtxt.d/out.iqbin", 0, FileTypeIQBin},
        {L"run.siqd.d/out.iqtxt", 0, FileTypeIQTxt},
        {L"/a.siqh/b.wv/c.mat/d.iqbin/e.iqtxt/f.SIQD", 0, FileTypeSiq},
        {L"notes.txt.d/a.csv", FileTypeCsvTimeIQ, FileTypeCsvTimeIQ},
        {L"/sheets.csv/a.txt", FileTypeTxtTimeIQ, FileTypeTxtTimeIQ},
        {L"/x.iqbin/a.bin", FileTypeIQBin, FileTypeUnknown},
        {L"/x.txt/a.bin", FileTypeTxtIQ, FileTypeUnknown},
        {L"/x.wv/", 0, FileTypeUnknown},
        // Within the file's own name, an extension anywhere still counts.
        {L"/d/a.siqh.txt", FileTypeTxtIQ, FileTypeSiq},
    };
    // Each row runs even after an earlier row fails, since EXPECT_EQ does not stop the loop.
    for (const Case& c : cases) {
        // The trace labels a failure with the path, or "(null)" for a null name, and the format
        // number, so the failing row can be told apart from its neighbours.
        SCOPED_TRACE(::testing::Message() << (c.name ? std::wstring(c.name) : L"(null)").c_str() << " / "
                                          << c.textFormat);
        EXPECT_EQ(CWDruvoEngine::GetFileType(c.name, c.textFormat), c.expected);
    }
}

} // namespace
