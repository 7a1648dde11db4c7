#include "MatlabFileOpen.h"

#include "KelvoError.h"

bool OpenMatlabFile(const char* utf8Name, const char* mode, matfile::FilePtr& handle)
{
    handle.reset();
    MatOpenStatus status = MatOpenStatus::CannotOpen;
    MATFile* file = matOpen(utf8Name, mode, status);
    if (status == MatOpenStatus::LibraryNotFound) {
        return false;
    }
    handle.reset(file);
    return true;
}

matfile::FilePtr RequireMatlabFile(const char* utf8Name, const char* mode, const char* openFailed)
{
    matfile::FilePtr file;
    if (!OpenMatlabFile(utf8Name, mode, file)) {
        throw new CKelvoError("The Matlab DLL libmat.dll was not found.");
    }
    if (!file) {
        throw new CKelvoError(openFailed);
    }
    return file;
}
