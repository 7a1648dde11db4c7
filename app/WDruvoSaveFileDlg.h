#pragma once
// The save dialog of the output file: whenever the user picks another file
// type, the name typed so far gets that type's extension in place of its own.

#include "FileDialog.h"

class CWDruvoSaveFileDlg : public ui::CFileDialog {
public:
    using ui::CFileDialog::CFileDialog;
    ~CWDruvoSaveFileDlg() override;

protected:
    void OnTypeChange() override;
};
