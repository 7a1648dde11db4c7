#include <gtest/gtest.h>

#include "WDruvoEngine.h"

namespace {

TEST(GetFileType, NameAndTextFormatChoice)
{
    struct Case {
        const wchar_t* name;
        std::int32_t textFormat;
        IQFileType expected;
    };
    const Case cases[] = {
        {nullptr, FileTypeTxtIQ, FileTypeUnknown},
        {L"", FileTypeTxtIQ, FileTypeUnknown},
        {L"/data/a.wv", 0, FileTypeRsWv},
        {L"/data/A.WV", 0, FileTypeRsWv},
        {L"/data.wvd/a.wv", 0, FileTypeUnknown},
        {L"/data/a.wvh", 0, FileTypeUnknown},
        {L"/data/a.wvd", 0, FileTypeUnknown},
        {L"/data/a.siqh", 0, FileTypeSiq},
        {L"/data/a.SIQD", 0, FileTypeSiq},
        {L"/data/a.mat", 0, FileTypeMatlab},
        {L"D:\\runs.mat\\a.iqbin", 0, FileTypeMatlab},
        {L"/runs.MAT/a.iqtxt", 0, FileTypeMatlab},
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.name ? std::wstring(c.name) : L"(null)").c_str() << " / "
                                          << c.textFormat);
        EXPECT_EQ(CWDruvoEngine::GetFileType(c.name, c.textFormat), c.expected);
    }
}

} // namespace
