#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "KelvoADIDpgTxtFile.h"
#include "FileSizeLimit.h"
#include "TestSupport.h"

using test::ErrorPtr;
using test::ExpectError;

namespace {

const std::string kWrite = "CKelvoADIDpgTxtFile::WriteToFile\n";

// Defaults: full scale 32767, blocked order, no back-off.
struct DpgSetup {
    float fullScale = 32767.0f;
    DpgDataFormat order = DpgFormatBlocked;
    float backoffDb = 0.0f;
};

// Writes the points into a fresh temporary directory and returns the file's bytes as text.
std::string Written(const std::vector<Complex>& points, const DpgSetup& s)
{
    CKelvoCArray a;
    a.Set(points.data(), static_cast<std::int32_t>(points.size()));
    test::TempDir dir;
    CKelvoADIDpgTxtFile writer;
    writer.SetFileName(test::Wide(dir / "dpg.txt").c_str());
    writer.fullScale = s.fullScale;
    writer.dataFormat = s.order;
    writer.WriteToFile(&a, s.backoffDb);
    return test::ReadAll(dir / "dpg.txt");
}

// The I values of the points, one integer per line, in the blocked order.
std::string IValues(const std::vector<float>& values, const DpgSetup& s)
{
    std::vector<Complex> points;
    for (float v : values) {
        points.push_back({v, 0.0f});
    }
    std::string text = Written(points, s);
    return text.substr(0, text.size() - values.size() * 3); // drop the "0\r\n" of every Q
}

} // namespace

TEST(AdiDpgTxt, ScalesAndRoundsHalvesAwayFromZero)
{
    const float largest = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        DpgSetup setup;
        std::vector<float> values;
        std::string lines;
    };
    // Worked: 0.5 × 32767 = 16383.5, which rounds away from zero to 16384 (and -16384). With 20 dB
    // the factor is 1/10, so 1.0 gives 3276.7 → 3277 and 0.5 gives 1638.35 → 1638. -20 dB gives
    // the same lines. With full scale 1.0, 2.6 → 3 and -2.5 → -3. 1e6 × 32767 is beyond the 32-bit
    // range and is written as its limits.
    const Case cases[] = {
        {"0 dB", {}, {1.0f, -1.0f, 0.5f, -0.5f, 0.25f, 0.0f}, "32767\r\n-32767\r\n16384\r\n-16384\r\n8192\r\n0\r\n"},
        {"20 dB back-off", {32767.0f, DpgFormatBlocked, 20.0f}, {1.0f, 0.5f, -0.5f}, "3277\r\n1638\r\n-1638\r\n"},
        {"-20 dB lowers the level too", {32767.0f, DpgFormatBlocked, -20.0f}, {1.0f, 0.5f, -0.5f},
         "3277\r\n1638\r\n-1638\r\n"},
        {"tiny values round to 0", {}, {1e-5f, -1e-5f}, "0\r\n0\r\n"},
        {"default full scale 1.0", {1.0f}, {2.6f, -2.5f}, "3\r\n-3\r\n"},
        // The largest floats scale beyond the float range; being finite
        // samples, they are written saturated too.
        {"beyond the 32-bit range: saturated", {},
         {1e6f, -1e6f, largest, -largest},
         "2147483647\r\n-2147483648\r\n2147483647\r\n-2147483648\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IValues(c.values, c.setup), c.lines);
    }
}

TEST(AdiDpgTxt, SampleOrders)
{
    const std::vector<Complex> points{{0.5f, -0.5f}, {1.0f, 0.0f}};
    EXPECT_EQ(Written(points, {32767.0f, DpgFormatInterleaved}), "16384\r\n-16384\r\n32767\r\n0\r\n");
    EXPECT_EQ(Written(points, {32767.0f, DpgFormatBlocked}), "16384\r\n32767\r\n-16384\r\n0\r\n");
    // No known order: an empty file and no error.
    EXPECT_EQ(Written(points, {32767.0f, static_cast<DpgDataFormat>(3)}), "");
}

TEST(AdiDpgTxt, Errors)
{
    test::TempDir dir;
    const auto path = dir / "dpg.txt";
    CKelvoCArray empty;
    CKelvoCArray one;
    const Complex point{0.5f, 0.5f};
    one.Set(&point, 1);

    CKelvoADIDpgTxtFile writer;
    // A null name is refused when it is set, and writing with no name set fails with the same
    // message.
    ExpectError([&] { writer.SetFileName(nullptr); }, "Null pointer to file name.",
                "CKelvoADIDpgTxtFile::SetFileName\n");
    ExpectError([&] { writer.WriteToFile(&one, 0.0f); }, "Null pointer to file name.", kWrite);
    writer.SetFileName(test::Wide(path).c_str());
    ExpectError([&] { writer.WriteToFile(nullptr, 0.0f); }, "Null pointer to an input data array.", kWrite);
    ExpectError([&] { writer.WriteToFile(&empty, 0.0f); }, "Invalid number of input points.", kWrite);
    // The data checks fail before any file is created.
    EXPECT_FALSE(std::filesystem::exists(path));
    // An empty name counts as no name.
    writer.SetFileName(L"");
    ExpectError([&] { writer.WriteToFile(&one, 0.0f); }, "Null pointer to file name.", kWrite);

    // A folder that does not exist makes the open fail.
    writer.SetFileName(test::Wide(dir / "missing" / "dpg.txt").c_str());
    ExpectError([&] { writer.WriteToFile(&one, 0.0f); }, "Error opening output file.", kWrite);

    // A failed write (a full disk) is reported, not taken for a written file.
    std::vector<Complex> many(200000, point);
    CKelvoCArray big;
    big.Set(many.data(), static_cast<std::int32_t>(many.size()));
    writer.SetFileName(test::Wide(dir / "full.txt").c_str());
    ErrorPtr e;
    {
        // The 64 KiB limit holds only inside this block. 200000 points give 400000 lines of 7
        // bytes, such as "16384\r\n", about 2.8 MB, so a write must fail.
        const test::FileSizeLimit noRoom(64 * 1024);
        e = test::CatchError([&] { writer.WriteToFile(&big, 0.0f); });
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test::Message(*e), "Error writing to output file.");
    EXPECT_EQ(e->GetErrorCode(), ErrorWritingFile);
    EXPECT_EQ(test::Stack(*e), kWrite);
}
