/*
 * Tests small helpers: RoundToInt rounding and saturation, null handling in CKelvoDateTime::Set,
 * the wide and UTF-8 forms of CKelvoFileName, and GetPathWithName. It also covers the length,
 * extension and marker checks, which look only at the text after the last '/'. Path tests first
 * fill the output buffer with '#'. That lets them prove the buffer is zero-filled after a success
 * and untouched after a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "KelvoDateTime.h"
#include "KelvoFileName.h"
#include "KelvoFileUtils.h"
#include "KelvoUtils.h"
#include "TestSupport.h"

using test::ExpectError;

TEST(RoundToInt, RoundsHalvesAwayFromZeroAndSaturates)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond the int32
    // range, and the infinities, clamp to INT32_MAX or INT32_MIN, and NaN gives 0.
    const std::pair<double, std::int32_t> table[] = {
        {0.0, 0}, {0.49, 0}, {0.5, 1}, {-0.5, -1}, {2.5, 3}, {-2.5, -3}, {1e6 + 0.4999, 1000000},
        {2147483646.6, 2147483647}, {2147483647.4, 2147483647}, {3e9, INT32_MAX}, {-3e9, INT32_MIN},
        {-2147483648.4, INT32_MIN}, {inf, INT32_MAX}, {-inf, INT32_MIN}, {std::nan(""), 0},
    };
    for (const auto& [x, expected] : table) {
        EXPECT_EQ(RoundToInt(x), expected) << x;
    }
}

TEST(KelvoDateTime, SetCopiesAndRejectsNull)
{
    CKelvoDateTime src{7, 5, 2023, 8, 9, 10.25};
    CKelvoDateTime dst;
    dst.Set(&src);
    EXPECT_EQ(dst, src);
    // A null source raises an error naming CKelvoDateTime::Set.
    ExpectError([&] { dst.Set(nullptr); }, "Null pointer to input date and time.", "CKelvoDateTime::Set\n");
}

TEST(KelvoFileName, HoldsWideAndUtf8Forms)
{
    CKelvoFileName name;
    EXPECT_EQ(name.GetUtf8Name(), nullptr);
    name.Set(L"/data/r\u00e9c \u6ce2\U0001F600.iqbin");
    EXPECT_STREQ(name.GetUtf8Name(), "/data/r\xc3\xa9" "c \xe6\xb3\xa2\xf0\x9f\x98\x80.iqbin");
    EXPECT_EQ(std::wstring(name.GetWideName()), L"/data/r\u00e9c \u6ce2\U0001F600.iqbin");
    EXPECT_EQ(kernel::Utf8ToWide(name.GetUtf8Name()), name.GetWideName());

    // An empty name clears both forms to null instead of storing empty strings.
    name.Set(L"");
    EXPECT_EQ(name.GetUtf8Name(), nullptr);
    EXPECT_EQ(name.GetWideName(), nullptr);

    name.Set(L"a.txt");
    ExpectError([&] { name.Set(nullptr); }, "Null pointer to file name.", "CKelvoFileName::Set\n");
    EXPECT_STREQ(name.GetUtf8Name(), "a.txt"); // a rejected name keeps the old one
}

TEST(GetPathWithName, CutsAtTheLastDot)
{
    // The cut falls at the last dot of the file's own name, so ".hidden" gives an empty result.
    // "D:\\set.2\\rec" is cut at its dot because a backslash is not a separator. A 250-character
    // stem with a long extension still fits.
    const std::pair<std::wstring, std::wstring> table[] = {
        {L"D:\\data\\rec.iqbin", L"D:\\data\\rec"},
        {L"D:\\data\\rec", L"D:\\data\\rec"},
        {L"D:\\set.2\\rec", L"D:\\set"},
        {L"/home/u/rec.tar.gz", L"/home/u/rec.tar"},
        {L"rec.", L"rec"},
        {L".hidden", L""},
        {L"r\u00e9c.wv", L"r\u00e9c"},
        {std::wstring(250, L'a') + L"." + std::wstring(49, L'b'), std::wstring(250, L'a')},
        {std::wstring(259, L'a'), std::wstring(259, L'a')},
    };
    for (const auto& [path, expected] : table) {
        std::wstring out(kPathBufferChars, L'#');
        EXPECT_TRUE(CKelvoFileUtils::GetPathWithName(path.c_str(), out.data()));
        EXPECT_EQ(std::wstring(out.c_str()), expected);
        // Everything after the result, up to the end of the buffer, must be zero.
        EXPECT_EQ(out.find_first_not_of(L'\0', expected.size()), std::wstring::npos); // zero-filled
    }
}

TEST(GetPathWithName, Errors)
{
    const std::string stack = "CKelvoFileUtils::GetPathWithName\n";
    std::wstring out(kPathBufferChars, L'#');
    ExpectError([&] { CKelvoFileUtils::GetPathWithName(nullptr, out.data()); }, "Null pointer to file name string.", stack);
    ExpectError([&] { CKelvoFileUtils::GetPathWithName(L"a.txt", nullptr); }, "Null pointer to name string.", stack);
    // An empty input is rejected as an invalid length.
    ExpectError([&] { CKelvoFileUtils::GetPathWithName(L"", out.data()); }, "Invalid length for file name string.", stack);
    const std::wstring tooLong(300, L'a');
    ExpectError([&] { CKelvoFileUtils::GetPathWithName(tooLong.c_str(), out.data()); },
                "Name string not long enough for path.", stack);
    // The stem that would be kept here is 260 characters and is rejected, while the 259-character
    // path above fits. The limit therefore applies to the kept part.
    const std::wstring keep260 = std::wstring(260, L'a') + L".x";
    ExpectError([&] { CKelvoFileUtils::GetPathWithName(keep260.c_str(), out.data()); },
                "Name string not long enough for path.", stack);
    // A failed call leaves every '#' in the buffer in place.
    EXPECT_EQ(out, std::wstring(kPathBufferChars, L'#')); // untouched by a failed call
}

TEST(FileNameTests, TooLongCountsTheBytesTheFileSystemReceives)
{
    struct Case {
        std::wstring name;
        bool tooLong;
    };
    // The limit counts the bytes of UTF-8: 4095 fits and 4096 is too long. For example, 2047
    // two-byte characters plus one ASCII character make 4095 bytes, and 2048 make 4096. Likewise
    // 1365 three-byte characters make 4095 bytes, and 1023 four-byte characters plus 3 make 4095.
    const Case cases[] = {
        {L"", false},
        {std::wstring(4095, L'a'), false},
        {std::wstring(4096, L'a'), true},
        // Two, three and four bytes of UTF-8 per character.
        {std::wstring(2047, L'\u00e4') + L"a", false},
        {std::wstring(2048, L'\u00e4'), true},
        {std::wstring(1365, L'\u20ac'), false},
        {std::wstring(1365, L'\u20ac') + L"a", true},
        {std::wstring(1023, L'\U0001F600') + L"abc", false},
        {std::wstring(1024, L'\U0001F600'), true},
        // A byte of a name that is not UTF-8 goes back to the file system as one byte.
        {std::wstring(4095, L'\xDC80'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFileNameTooLong(c.name), c.tooLong)
            << c.name.size() << " characters, " << kernel::WideToFileName(c.name).size() << " bytes";
    }
}

TEST(FileNameTests, TxtAndCsvAnywhereInAnyCase)
{
    struct Case {
        const wchar_t* path;
        bool txt;
        bool csv;
    };
    const std::wstring longName = std::wstring(400, L'x') + L".Txt";
    // Both checks ignore case and match ".txt" or ".csv" anywhere in the own name, so "b.txtfile"
    // and "a.txt.iqbin" count. "csv" without a dot and a null path do not.
    const Case cases[] = {
        {L"a.txt", true, false},      {L"A.TxT", true, false},   {L"a.txt.iqbin", true, false},
        {L"b.txtfile", true, false},  {L"a.tx", false, false},   {L"", false, false},
        {nullptr, false, false},      {L"d.csv", false, true},   {L"D.CsV", false, true},
        {L"x.csv.txt", true, true},   {L"\u00e9.TXT", true, false}, {L"csv", false, false},
        {longName.c_str(), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTxtExtension(c.path), c.txt) << (c.path ? kernel::WideToUtf8(c.path) : "null");
        EXPECT_EQ(IsCsvExtension(c.path), c.csv) << (c.path ? kernel::WideToUtf8(c.path) : "null");
    }
}

// The folders a file sits in are no part of its type or its extension: the
// name tests and the cut before the extension look at the part after the
// last '/' only.
TEST(FileNameTests, OnlyTheFilesOwnNameIsTested)
{
    struct Case {
        std::wstring path;
        std::wstring ownName;
        bool txt;
        bool csv;
        std::wstring stem; // GetPathWithName
    };
    const Case cases[] = {
        {L"/data/a.txt", L"a.txt", true, false, L"/data/a"},
        {L"notes.txt.d/rec.iqbin", L"rec.iqbin", false, false, L"notes.txt.d/rec"},
        {L"/tables.csv/rec", L"rec", false, false, L"/tables.csv/rec"},
        {L"x.y/data", L"data", false, false, L"x.y/data"},
        {L"/a.csv/b.txt/c.CSV", L"c.CSV", false, true, L"/a.csv/b.txt/c"},
        {L"/x.txt/.hidden", L".hidden", false, false, L"/x.txt/"},
        {L"dir.txt/", L"", false, false, L"dir.txt/"},
        // Within the file's own name an extension anywhere still counts.
        {L"/d/a.txt.csv", L"a.txt.csv", true, true, L"/d/a.txt"},
        {L"rec.tar.gz", L"rec.tar.gz", false, false, L"rec.tar"},
        // '\' is a character of a name here, not a separator.
        {L"set.txt\\rec", L"set.txt\\rec", true, false, L"set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kernel::WideToUtf8(c.path));
        EXPECT_EQ(FileNamePart(c.path), c.ownName);
        EXPECT_EQ(IsTxtExtension(c.path.c_str()), c.txt);
        EXPECT_EQ(IsCsvExtension(c.path.c_str()), c.csv);
        std::wstring out(kPathBufferChars, L'#');
        EXPECT_TRUE(CKelvoFileUtils::GetPathWithName(c.path.c_str(), out.data()));
        EXPECT_EQ(std::wstring(out.c_str()), c.stem);
    }
    // Dots only in the folders, however many: nothing is cut.
    const std::wstring deep = std::wstring(200, L'.') + L"/" + std::wstring(58, L'n');
    std::wstring out(kPathBufferChars, L'#');
    EXPECT_TRUE(CKelvoFileUtils::GetPathWithName(deep.c_str(), out.data()));
    EXPECT_EQ(std::wstring(out.c_str()), deep);
}

// The last place of a marker in the file's own name, in any case of a-z.
TEST(FileNameTests, LastPlaceOfAMarkerInTheFilesOwnName)
{
    constexpr std::size_t none = std::wstring_view::npos;
    struct Case {
        std::wstring path;
        std::wstring marker;
        std::size_t at;
    };
    // The result is the marker's index in the whole path, taken at its last match:
    // "a.SiqH.siqh.bak" gives 6 and "/d.siqh/rec.SIQH" gives 11. A marker split by a '/' or an
    // empty marker gives npos.
    const Case cases[] = {
        {L"rec.siqh", L".SIQH", 3},
        {L"a.SiqH.siqh.bak", L".SIQH", 6},
        {L"/d.siqh/rec.SIQH", L".SIQH", 11},
        // A marker in the folders does not count, nor does one cut by a '/'.
        {L"/d.siqh/rec", L".SIQH", none},
        {L".si/qh", L".SIQH", none},
        {L"rec.siq", L".SIQH", none},
        {L"", L".SIQH", none},
        {L"rec", L"", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kernel::WideToUtf8(c.path));
        EXPECT_EQ(LastInFileNameUpper(c.path, c.marker), c.at);
    }
}
