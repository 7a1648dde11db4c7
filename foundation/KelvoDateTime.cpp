/*
 * Copies one date and time into another, refusing a null source.
 */
#include "KelvoDateTime.h"

#include "KelvoError.h"

void CKelvoDateTime::Set(const CKelvoDateTime* src)
{
    if (src == nullptr) {
        throw new CKelvoError("Null pointer to input date and time.", "CKelvoDateTime::Set");
    }
    *this = *src;
}
