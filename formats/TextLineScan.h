#pragma once
// Scanning the lines of sample text files, shared by the text readers: the
// comma-to-blank step that lets comma-separated columns read like blank- or
// tab-separated ones, and the test of whether a line holds every number that
// a scanf format asks for.

#include "NumberScan.h"

// Turns every ',' of the zero-terminated line into a blank.
void CommasToBlanks(char* line);

// Scans the zero-terminated line with the format (scanf semantics: leading
// white space skipped, whatever follows the last number ignored) and says
// whether it read every one of the format's numbers. Values read before a
// number that fails are stored as scanf stores them.
template <class... T>
bool ScanAllNumbers(const kernel::ScanfFormat& format, const char* line, T*... out)
{
    return format.Scan(line, out...) == static_cast<int>(sizeof...(T));
}
