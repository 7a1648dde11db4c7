/*
 * Opens a MATLAB file through matOpen in two ways: OpenMatlabFile returns false only when the
 * library is missing and otherwise hands back whatever handle it got, while RequireMatlabFile
 * throws a CKelvoError for any status other than Opened.
 */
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
    MatOpenStatus status = MatOpenStatus::CannotOpen;
    matfile::FilePtr file(matOpen(utf8Name, mode, status));
    switch (status) {
    case MatOpenStatus::Opened:
        return file;
    case MatOpenStatus::LibraryNotFound:
        throw new CKelvoError("The Matlab DLL libmat.dll was not found.");
    case MatOpenStatus::OutOfTime:
        throw new CKelvoError(kMatlabReadOutOfTime);
    case MatOpenStatus::CannotOpen:
        // An unopenable file falls through to the throw below with the caller's own message.
        break;
    }
    throw new CKelvoError(openFailed);
}
