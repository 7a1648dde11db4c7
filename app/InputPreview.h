#pragma once
// What the main dialog shows about an input file before it is converted:
// the sample rate, the total time and the number of samples, each as text.
//
// Everything here is free of windows, so that the choice of reader and the
// texts can be checked without a display; the dialog writes the texts into
// its fields.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "IQFileInfo.h"

// The number of decimals, 0 to 4, with which x is shown: the fewest with
// which the value is represented to a relative 1e-6, and 0 for values of at
// most 1e-5 in magnitude, for infinities and for NaN.
int DecimalPlaces(double x);

// A value field's text and the unit beside it. A null unit leaves the unit
// field as it is.
struct ValueDisplay {
    std::wstring value;
    const wchar_t* unit = nullptr;
};

// Longest value text the fields hold.
inline constexpr std::size_t kValueDisplayChars = 15;

// Whether a text is shown whole in the field it is written into; the dialog
// measures it in its real field. An empty function takes every text.
using TextFits = std::function<bool(std::wstring_view)>;

// A number that does not fit its field is shortened: fewer decimals first,
// then the general form with fewer and fewer significant digits ("2e+12").

// A rate in samples per second scaled to sps, ksps, Msps or Gsps.
ValueDisplay SampleRateDisplay(double rate, const TextFits& fits = {});
// A duration in seconds scaled to psec, nsec, usec (with the micro sign),
// msec or sec.
ValueDisplay TimeDisplay(double seconds, const TextFits& fits = {});
// The sample count with a ',' before every group of three digits counted
// from the right; a negative count is grouped after its sign.
std::wstring GroupedSampleCount(std::int64_t count);
// The grouped sample count, or, where that does not fit, the count in the
// general form.
std::wstring SampleCountDisplay(std::int64_t count, const TextFits& fits = {});

// The input text formats that the input list offers, as file-type codes.
inline constexpr std::int32_t kPreviewAdiVsaTxt = 11;
inline constexpr std::int32_t kPreviewAgilentVsaTxt = 10;
inline constexpr std::int32_t kPreviewTxtTimeIQ = 14;
inline constexpr std::int32_t kPreviewCsvTimeIQ = 15;

// Chooses the reader for the named file by its name and the input text
// format, and fills *record from the file's description. Raises the
// reader's error, or its own for a name that does not fit the text format
// or no format at all. The reader lives only for the call.
void ReadPreviewFileInfo(const wchar_t* path, std::int32_t inputTextFormat, IQFileInfo* record);

// The record the preview starts from before a reader fills it.
IQFileInfo PreviewDefaults();

// The three displays of a file description.
struct PreviewTexts {
    ValueDisplay rate;
    ValueDisplay time;
    std::wstring count;
};
// What fits each of the three fields.
struct PreviewFields {
    TextFits rate;
    TextFits time;
    TextFits count;
};
PreviewTexts MakePreviewTexts(const IQFileInfo& record, const PreviewFields& fields = {});
