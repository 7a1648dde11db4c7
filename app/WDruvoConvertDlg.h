#pragma once
// The program's only window: a modeless dialog in which the user names the
// input and output files and their text formats and starts a conversion.
// It previews an input file chosen with Browse, fills its fields from the
// engine's parameters when it is shown, and ends both threads when it is
// closed. It reaches the worker only through the parameter requests and the
// worker's message queue.

#include <cstdint>

#include "ConvertDialogIds.h"
#include "Dialog.h"

// The filter list of the open and save dialogs; its filters are counted
// from 1 ("All Files") to 7 ("Matlab Files").
inline constexpr const wchar_t* kIQFileFilter =
    L"All Files|*.wv;*.siqd;*.iqbin;*.iqtxt;*.txt;*.mat|R&S wv Files|*.wv|Siq Files|*.siqd|"
    L"IQBin Files|*.iqbin|IQTxt Files|*.iqtxt|Generic Txt Files|*.txt|Matlab Files|*.mat||";

class CWDruvoConvertDlg : public ui::CDialog {
public:
    // Modeless: the window is made by Create("ConvertDialog").
    CWDruvoConvertDlg();
    ~CWDruvoConvertDlg() override;

    ui::BOOL OnInitDialog() override;

    // Shows the sample rate, total time and sample count of the named file,
    // read with the reader that its name and the input text format choose.
    // A null path changes nothing. An error is shown when showErrors is set
    // and dropped otherwise; the fields then show zeros.
    void SetInputFileParameters(const wchar_t* path, bool showErrors);

    // The text-format code of a list's selection index, and the index that
    // shows a code (0 for a code the list does not offer).
    static std::int32_t InputFormatCode(int index);
    static std::int32_t OutputFormatCode(int index);
    static int InputFormatIndex(std::int32_t code);
    static int OutputFormatIndex(std::int32_t code);

protected:
    ui::MessageMap GetMessageMap() const override;

    void OnClose();
    void OnShowWindow(ui::BOOL show, ui::UINT status);
    void OnConvertButton();
    void OnInputBrowseButton();
    void OnOutputBrowseButton();
    // Escape would end this modeless main window and leave the program
    // running without one: it does nothing.
    void OnCancel() override;
};

// The program's one main dialog; null until start-up creates it.
extern CWDruvoConvertDlg* pConvertDlg;

// Write a rate (IDC_SAMPLE_RATE and its unit) or a duration (IDC_TOTAL_TIME
// and its unit) with a
// scaled unit into the dialog's fields; a null dialog is left alone.
void FormatSampleRateDisplay(double rate, ui::CDialog* dialog);
void FormatTimeDisplay(double seconds, ui::CDialog* dialog);
