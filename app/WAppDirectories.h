#pragma once
// The application's per-user data folder, created at start-up, and the
// folder of the running executable.

#include <string>

class CWAppDirectories {
public:
    CWAppDirectories() = delete;

    // Creates "Kelvo Systems/Kelvo File Converter/" in the user's data folder
    // (a folder that cannot be created is no error) and notes it and the
    // executable's folder.
    static void Initialize();

    // The application's data folder with a trailing '/'; empty before
    // Initialize and when the user's data folder is unknown.
    static std::wstring appDataDir;
    // The running executable's folder with a trailing '/'; empty before
    // Initialize and when the executable's path is unknown.
    static std::wstring exeDir;
};
