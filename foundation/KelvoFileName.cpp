/*
 * Stores one file name in its wide form and in its file-system byte form, keeping both in step.
 */
#include "KelvoFileName.h"

#include "KelvoError.h"
#include "TextConversion.h"

void CKelvoFileName::Set(const wchar_t* name)
{
    Traced("CKelvoFileName::Set", [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        // Both forms are cleared before the empty test, so an empty name drops any name held
        // before.
        utf8Name.reset();
        wideName.reset();
        const std::wstring_view text(name);
        if (text.empty()) {
            return;
        }
        wideName.emplace(text);
        utf8Name = kernel::WideToFileName(text);
    });
}
