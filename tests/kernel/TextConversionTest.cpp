#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TextConversion.h"

using kernel::AnsiToWide;
using kernel::Utf8ToWide;
using kernel::WideToAnsi;
using kernel::WideToUtf8;

TEST(TextConversion, EncodesEveryLengthOfUtf8)
{
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {L"", ""},
        {L"plain.iqbin", "plain.iqbin"},
        {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {L"\u20ac", "\xe2\x82\xac"},
        {L"\U0001F600", "\xf0\x9f\x98\x80"},
        {L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        {std::wstring(1, L'\0') + L"a", std::string(1, '\0') + "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    }
}

TEST(TextConversion, RoundTripsTheWholeUnicodeRange)
{
    std::wstring all;
    for (wchar_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF) {
            all.push_back(cp);
        }
    }
    EXPECT_EQ(Utf8ToWide(WideToUtf8(all)), all);
}

TEST(TextConversion, ReplacesValuesThatAreNotCharacters)
{
    const std::wstring bad = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                              static_cast<wchar_t>(-1), L'x'};
    EXPECT_EQ(WideToUtf8(bad), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx");
}

TEST(TextConversion, DecodesInvalidUtf8WithoutLosingFollowingText)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"\x80", L"\uFFFD"},                             // lone continuation byte
        {"a\xc3", L"a\uFFFD"},                           // truncated sequence at the end
        {"\xc3(", L"\uFFFD("},                           // continuation missing
        {"\xc0\xaf", L"\uFFFD\uFFFD"},                   // overlong '/'
        {"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD"},         // encoded surrogate
        {"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xff" "ok", L"\uFFFDok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << "input of " << c.utf8.size() << " bytes";
    }
}

TEST(TextConversion, RandomBytesNeverCrashAndValidTextSurvives)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::string junk(static_cast<std::size_t>(byte(rng) % 64), '\0');
        for (char& c : junk) {
            c = static_cast<char>(byte(rng));
        }
        const std::wstring decoded = Utf8ToWide(junk);
        // Whatever was decoded is valid text and encodes to itself again.
        EXPECT_EQ(Utf8ToWide(WideToUtf8(decoded)), decoded);
        // As a file name the bytes come back unchanged.
        ASSERT_EQ(kernel::WideToFileName(kernel::FileNameToWide(junk)), junk);
    }
}

TEST(TextConversion, AnsiMapsAsciiToItself)
{
    EXPECT_EQ(AnsiToWide("Error allocating memory."), L"Error allocating memory.");
    EXPECT_EQ(AnsiToWide("\xe9"), L"\u00e9");
    EXPECT_EQ(WideToAnsi(L"abc\u00e9\u20ac"), "abc\xe9?");
}

// File names are byte strings: every byte that is not part of valid UTF-8
// becomes a code point of its own and comes back as the same byte, so two
// different names never meet in one wide text.
TEST(TextConversion, FileNamesRoundTripWhateverTheirBytes)
{
    struct Case {
        std::string name;
        std::wstring wide;
    };
    const Case cases[] = {
        {"plain.iqbin", L"plain.iqbin"},
        {"r\xc3\xa9sum\xc3\xa9", L"r\u00e9sum\u00e9"},
        {"caf\xe9.txt", L"caf\xdce9.txt"},             // Latin-1
        {"a\xc3", L"a\xdcc3"},                        // truncated sequence at the end
        {"\xc0\xaf", L"\xdcc0\xdcaf"},                // overlong '/'
        {"\xed\xb2\x80", L"\xdced\xdcb2\xdc80"},      // the escape's own code point, encoded
        {"\xff\xfe", L"\xdcff\xdcfe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kernel::FileNameToWide(c.name), c.wide) << c.name;
        EXPECT_EQ(kernel::WideToFileName(c.wide), c.name) << c.name;
    }
    // Messages keep the replacement character.
    EXPECT_EQ(Utf8ToWide("caf\xe9"), L"caf\uFFFD");
}
