#pragma once
// The application's per-user key, created (or opened) at start-up and held
// open until the process ends. No value is read from it or written to it.

#include "Registry.h"

class CWRegistry {
public:
    CWRegistry() = delete;

    // Closes a key left open by an earlier call, then creates or opens the
    // application's key. Raises an error naming administrator privilege when
    // access is denied, and a general one for any other failure.
    static void Initialize();

    // 0 until Initialize, then the application type.
    static int appType;
    // The open key; null before Initialize and after a failed one.
    static kernel::UniqueHKEY key;
};
