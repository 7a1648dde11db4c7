// A program that carries its own version block and runs the start-up step
// that reads the application's version, printing the version, or the
// error's message and call stack and exiting with 1.

#include <cstdio>
#include <memory>

#include "KelvoAppType.h"
#include "KelvoError.h"
#include "TextConversion.h"

int main()
{
    try {
        CKelvoAppType::Initialize();
    } catch (CKelvoError* raised) {
        const std::unique_ptr<CKelvoError> e(raised);
        std::printf("%s\n%s", kernel::WideToUtf8(e->GetMessage() ? e->GetMessage() : L"").c_str(),
                    e->GetCallStack() ? e->GetCallStack() : "");
        return 1;
    }
    std::printf("%s\n", kernel::WideToUtf8(CKelvoAppType::version).c_str());
    return 0;
}
