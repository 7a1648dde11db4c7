#pragma once
// The application's identity: its type code, display name, executable file
// name and the version shown in the main dialog, read at start-up from the
// version block of the executable file.

#include <string>

// The type code of this application in the product family's tables.
inline constexpr int KelvoFileConverterAppType = 117;

class CKelvoAppType {
public:
    CKelvoAppType() = delete;

    // Sets appName and appType, then reads the executable file's version and
    // keeps its first three dot-separated fields in `version`.
    static void Initialize();

    // Writes the display name into buffer (length characters, terminator
    // included), whatever the type. Raises an error when it does not fit.
    static void MakeAppNameString(int type, wchar_t* buffer, int length);

    // Writes the executable file name of the type into buffer (length
    // characters, terminator included). Raises "Unknown application type."
    // for a type without a row, and an error when the name does not fit.
    static void MakeAppFileNameString(int type, wchar_t* buffer, int length);

    // Capacity of the name buffers in characters.
    static int nameChars;
    // 0 until Initialize, then KelvoFileConverterAppType.
    static int appType;
    static std::wstring appName;
    // The file version cut to its first three fields ("1.2.0.0" gives "1.2.0");
    // kept whole however long it is.
    static std::wstring version;
};
