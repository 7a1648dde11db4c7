// The records of the start-up services. They are defined together so that
// they are built in this order at load and released in the reverse order at
// exit: the folder texts, then the name and version texts, then the key,
// which is closed.

#include "KelvoAppType.h"
#include "WAppDirectories.h"
#include "WRegistry.h"

int CWRegistry::appType = 0;
kernel::UniqueHKEY CWRegistry::key;

int CKelvoAppType::nameChars = 64;
int CKelvoAppType::appType = 0;
std::wstring CKelvoAppType::appName;
std::wstring CKelvoAppType::version;

std::wstring CWAppDirectories::appDataDir;
std::wstring CWAppDirectories::exeDir;
