// The preview's value fields of the main dialog at the template's size, on
// a virtual display: every value the preview can show, from the largest and
// smallest rates, times and counts to negative and infinite ones, is shown
// whole in its field (measured with the toolkit's own text layout and text
// area), and what is shown still reads as the value within the precision of
// its text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <wx/window.h>

#include "GtkWidgets.h"
#include "GuiTestSupport.h"
#include "KelvoAppType.h"
#include "ModalResponder.h"
#include "TestSupport.h"
#include "WDruvoConvertDlg.h"

namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinCount = std::numeric_limits<std::int64_t>::min();

std::string Utf8(const std::wstring& text) { return kernel::WideToUtf8(text); }

// Whether the control's text is drawn whole: the width of its text layout
// against the room the toolkit gives it (an entry's text area, a label's
// allocation).
bool DrawnWhole(ui::CDialog& dialog, int id, bool isEdit, std::string* widths)
{
    void* widget = dialog.GetDlgItem(id)->GetWxWindow()->GetHandle();
    int textWidth = 0;
    int height = 0;
    int room = 0;
    if (isEdit) {
        pango_layout_get_pixel_size(gtk_entry_get_layout(widget), &textWidth, &height);
        EntryTextArea area{};
        gtk_entry_get_text_area(widget, &area);
        room = area.width;
    } else {
        pango_layout_get_pixel_size(gtk_label_get_layout(widget), &textWidth, &height);
        room = gtk_widget_get_allocated_width(widget);
    }
    *widths = std::to_string(textWidth) + " px of text in " + std::to_string(room) + " px";
    return textWidth <= room;
}

// Half a unit of the last digit a number's text shows ("2e+12" shows
// 1e12, "30.72" 0.01).
double HalfLastDigit(const std::string& text)
{
    const std::size_t e = text.find('e');
    const std::string mantissa = text.substr(0, e);
    const std::size_t point = mantissa.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
    return 0.5 * std::pow(10.0, exponent - decimals);
}

// Checks that the text with its unit stands for the value: the words for
// infinities, else the number within half its last digit.
void ExpectReadsAs(std::string text, const std::string& unit, double value,
                   const std::map<std::string, double>& units)
{
    SCOPED_TRACE("shown: " + text + " " + unit);
    if (std::isinf(value)) {
        EXPECT_EQ(text, value > 0 ? "Infinite" : "-Infinite");
        return;
    }
    std::erase(text, ',');
    ASSERT_TRUE(units.contains(unit));
    const double shown = std::strtod(text.c_str(), nullptr);
    const double exact = value / units.at(unit);
    EXPECT_LE(std::fabs(shown - exact), HalfLastDigit(text) * (1 + 1e-9) + std::fabs(exact) * 1e-15) << exact;
}

class PreviewFieldsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::Toolkit().IsOpen()) << "no display";
        responder = std::make_unique<test::ModalResponder>();
        CKelvoAppType::version = L"1.0.0";
        // No worker: the dialog only previews.
        dialog = std::make_unique<CWDruvoConvertDlg>();
        ASSERT_TRUE(dialog->Create(L"ConvertDialog"));
        dialog->ShowWindow(ui::SW_SHOW);
        void* count = dialog->GetDlgItem(IDC_NUM_SAMPLES)->GetWxWindow()->GetHandle();
        ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(count) != 0; }));
    }

    void TearDown() override
    {
        if (dialog) {
            dialog->DestroyWindow();
        }
        dialog.reset();
        responder.reset();
    }

    std::wstring Text(int id)
    {
        std::wstring text;
        dialog->GetDlgItemText(id, text);
        return text;
    }

    test::TempDir dir;
    std::unique_ptr<test::ModalResponder> responder;
    std::unique_ptr<CWDruvoConvertDlg> dialog;
};

TEST_F(PreviewFieldsTest, EveryValueFitsItsFieldAndReadsAsTheValue)
{
    // A waveform header says any rate and any count; the time is their
    // quotient.
    struct Row {
        const char* clock;
        std::int64_t samples;
    };
    const Row rows[] = {
        {"0.001", 2'000'000'000},                      // 2e12 s
        {"1", 123'456'789'012'345},                    // 15 digits of seconds
        {"7", 9'999'999},                              // seconds with decimals
        {"-123.4567", 2'147'483'647},                  // negative rate and time, 32-bit count
        {"3", 1'000'000'000'000'000'000},              // 18 digits of seconds
        {"1.7976931348623157e308", kMaxCount},         // largest rate and count
        {"-1.7976931348623157e308", kMinCount},        // their negatives
        {"-1e-300", kMaxCount},                        // -1.8e318 s: minus infinity
        {"4.9406564584124654e-324", 1},                // smallest rate: infinite time
        {"0", 5},                                      // no rate: infinite time
        {"1234567891000000", -1},                      // Gsps with decimals, negative count
        {"999999.99999", 1},                           // rounds up to 1000 ksps
        {"2.5e-7", -7},                                // a rate shown as 0, negative time
        {"1e12", 1},                                   // picoseconds
        {"30.72e6", 1'000'000},                        // an everyday recording
    };
    const std::map<std::string, double> rateUnits = {{"sps", 1.0}, {"ksps", 1e3}, {"Msps", 1e6}, {"Gsps", 1e9}};
    const std::map<std::string, double> timeUnits = {
        {"psec", 1e-12}, {"nsec", 1e-9}, {"\u00B5sec", 1e-6}, {"msec", 1e-3}, {"sec", 1.0}};
    const std::map<std::string, double> noUnit = {{"", 1.0}};

    for (const Row& r : rows) {
        const std::string header = std::string("{TYPE: SMU-WV,0}{CLOCK: ") + r.clock +
                                   "}{SAMPLES: " + std::to_string(r.samples) + "}{WAVEFORM-1:#}";
        SCOPED_TRACE(header);
        const auto path = dir / "values.wv";
        test::WriteAll(path, header);
        dialog->SetInputFileParameters(test::Wide(path).c_str(), true);
        ASSERT_TRUE(responder->Errors().empty());

        const double rate = std::strtod(r.clock, nullptr);
        const double seconds = static_cast<double>(r.samples) / rate;
        struct Field {
            int id;
            bool isEdit;
        };
        for (const Field f : {Field{IDC_SAMPLE_RATE, true}, Field{IDC_SAMPLE_RATE_UNIT, false},
                              Field{IDC_TOTAL_TIME, true}, Field{IDC_TOTAL_TIME_UNIT, false},
                              Field{IDC_NUM_SAMPLES, true}}) {
            std::string widths;
            EXPECT_TRUE(DrawnWhole(*dialog, f.id, f.isEdit, &widths))
                << "field " << f.id << " cuts off \"" << Utf8(Text(f.id)) << "\": " << widths;
        }
        ExpectReadsAs(Utf8(Text(IDC_SAMPLE_RATE)), Utf8(Text(IDC_SAMPLE_RATE_UNIT)), rate, rateUnits);
        ExpectReadsAs(Utf8(Text(IDC_TOTAL_TIME)), Utf8(Text(IDC_TOTAL_TIME_UNIT)), seconds, timeUnits);
        ExpectReadsAs(Utf8(Text(IDC_NUM_SAMPLES)), "", static_cast<double>(r.samples), noUnit);
    }
}

} // namespace
