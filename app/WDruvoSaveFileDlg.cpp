#include "WDruvoSaveFileDlg.h"

#include <array>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>

#include "KelvoError.h"
#include "KelvoFileUtils.h"

namespace {

// The extension each filter of the save dialog puts on the name, by the
// filter's position counted from 1; "All Files" and unknown positions put none.
constexpr std::wstring_view kTypeExtensions[] = {
    L"",        // 1 All Files
    L".wv",     // 2 R&S wv Files
    L".siqd",   // 3 Siq Files
    L".iqbin",  // 4 IQBin Files
    L".iqtxt",  // 5 IQTxt Files
    L".txt",    // 6 Generic Txt Files
    L".mat",    // 7 Matlab Files
};

std::wstring_view ExtensionOfType(ui::UINT index)
{
    return index >= 1 && index <= std::size(kTypeExtensions) ? kTypeExtensions[index - 1] : std::wstring_view();
}

} // namespace

CWDruvoSaveFileDlg::~CWDruvoSaveFileDlg() = default;

void CWDruvoSaveFileDlg::OnTypeChange()
{
    ui::IFileSaveDialog* dialog = GetIFileSaveDialog();
    if (dialog == nullptr) {
        return;
    }
    const std::wstring name = dialog->GetFileName();
    if (name.empty()) {
        return;
    }
    std::array<wchar_t, kPathBufferChars> stem{};
    try {
        CKelvoFileUtils::GetPathWithName(name.c_str(), stem.data());
    } catch (CKelvoError* e) {
        // The part before the extension does not fit the name buffer: the
        // name stays as the user typed it.
        delete e;
        return;
    }
    std::wstring renamed(stem.data());
    renamed += ExtensionOfType(dialog->GetFileTypeIndex());
    if (renamed.size() > kMaxPathChars) {
        return;
    }
    dialog->SetFileName(renamed.c_str());
}
