// The main dialog: the input file with its text format and the preview of
// its contents, the output file with its text format, Convert and the
// version text.

#include "ConvertDialogIds.h"
#include "DialogTemplates.h"

namespace resources {
namespace {

using namespace ui;

// Tab-stop push buttons; Convert instead uses BS_DEFPUSHBUTTON, which makes it the dialog's
// default button.
constexpr std::uint32_t kPushButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// Captions are right-aligned so that each one ends beside its field, and WS_GROUP starts a new
// group at each.
constexpr std::uint32_t kLabel = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT;
constexpr std::uint32_t kUnit = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER;
// ES_AUTOHSCROLL lets a path longer than the 240-unit field be typed and shown by scrolling.
constexpr std::uint32_t kNameEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
// The preview values keep the look of the name fields but are read-only.
constexpr std::uint32_t kValueEdit = kNameEdit | ES_READONLY;
constexpr std::uint32_t kGroupBox = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
// The user can only pick from this list. The 72-unit height in the table belongs to the dropped
// list; the closed box shows one line.
constexpr std::uint32_t kFormatList = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;

// Each row gives kind, id, text, x, y, width, height and style in dialog units, and id -1 marks
// captions and frames that no code addresses. Input File spans y 6–126 around File Contents at
// 54–120, and Output File spans 132–192, which leaves Convert at 204–222 and the version at
// 222–234 within the 236-unit height.
constexpr DialogItem kItems[] = {
    {ItemKind::Button, IDC_INPUT_BROWSE, L"Browse", 258, 36, 42, 12, kPushButton},
    {ItemKind::Button, IDC_CONVERT, L"Convert", 132, 204, 54, 18, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {ItemKind::Static, -1, L"File Name", 18, 18, 36, 12, kLabel},
    {ItemKind::Edit, IDC_INPUT_FILE_NAME, nullptr, 60, 18, 240, 12, kNameEdit},
    {ItemKind::Static, -1, L"Sample Rate", 66, 66, 78, 12, kLabel},
    {ItemKind::Edit, IDC_SAMPLE_RATE, nullptr, 150, 66, 54, 12, kValueEdit},
    {ItemKind::Static, IDC_SAMPLE_RATE_UNIT, nullptr, 210, 66, 24, 12, kUnit},
    {ItemKind::Static, -1, L"Total Time", 66, 84, 78, 12, kLabel},
    {ItemKind::Edit, IDC_TOTAL_TIME, nullptr, 150, 84, 54, 12, kValueEdit},
    {ItemKind::Static, IDC_TOTAL_TIME_UNIT, nullptr, 210, 84, 24, 12, kUnit},
    {ItemKind::Static, -1, L"Number of Samples", 66, 103, 78, 12, kLabel},
    {ItemKind::Edit, IDC_NUM_SAMPLES, nullptr, 150, 103, 78, 12, kValueEdit},
    {ItemKind::Button, -1, L"File Contents", 12, 54, 294, 66, kGroupBox},
    {ItemKind::Button, IDC_OUTPUT_BROWSE, L"Browse", 258, 169, 42, 12, kPushButton},
    {ItemKind::Static, -1, L"File Name", 18, 150, 36, 12, kLabel},
    {ItemKind::Edit, IDC_OUTPUT_FILE_NAME, nullptr, 60, 150, 240, 12, kNameEdit},
    {ItemKind::Static, -1, L".txt file format", 90, 36, 54, 12, kLabel},
    {ItemKind::ComboBox, IDC_INPUT_TEXT_FORMAT, nullptr, 150, 36, 84, 72, kFormatList},
    {ItemKind::Static, -1, L".txt file format", 90, 169, 54, 12, kLabel},
    {ItemKind::ComboBox, IDC_OUTPUT_TEXT_FORMAT, nullptr, 150, 169, 84, 72, kFormatList},
    {ItemKind::Button, -1, L"Input File", 6, 6, 306, 120, kGroupBox},
    {ItemKind::Button, -1, L"Output File", 6, 132, 306, 60, kGroupBox},
    {ItemKind::Edit, IDC_VERSION, nullptr, 6, 222, 48, 12, WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL | ES_READONLY},
};

} // namespace

// extern gives this const object external linkage, which a const at namespace scope would
// otherwise lack, so that DialogResources.cpp can list it.
extern const DialogTemplate kConvertDialog{
    // Dialogs are looked up by this name. Without WS_VISIBLE the window stays hidden until the
    // code shows it.
    L"ConvertDialog",
    L"Kelvo File Converter",
    0, 0, 321, 236,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_CENTER | DS_SHELLFONT,
    WS_EX_APPWINDOW,
    L"MS Shell Dlg", 8,
    kItems,
};

} // namespace resources
