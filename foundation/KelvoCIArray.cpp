/*
 * Performs the integer array's edits by handing its buffer, its point count and a factory for new
 * buffers to MakePointArrayEditor. Each edit runs inside Traced, so an error passing out gets this
 * class's method name added to its call stack.
 */
#include "KelvoCIArray.h"

#include "KelvoError.h"
#include "PointArrayEditing.h"

auto CKelvoCIArray::Editor()
{
    // Plain array new: its points start zeroed, and the buffer needs no
    // particular alignment.
    return MakePointArrayEditor<IComplex>(data, numPoints, [](std::int32_t n) {
        return std::make_unique<IComplex[]>(static_cast<std::size_t>(n));
    });
}

void CKelvoCIArray::PrependZeroData(std::int32_t n)
{
    // true places the zeros at the front, false at the end.
    Traced("CKelvoCIArray::PrependZeroData", [&] { Editor().AddZeros(n, true); });
}

void CKelvoCIArray::AppendZeroData(std::int32_t n)
{
    Traced("CKelvoCIArray::AppendZeroData", [&] { Editor().AddZeros(n, false); });
}

void CKelvoCIArray::RemoveData(std::int32_t front, std::int32_t back)
{
    Traced("CKelvoCIArray::RemoveData", [&] { Editor().Remove(front, back); });
}

void CKelvoCIArray::SkipNumPoints(std::int32_t n)
{
    Traced("CKelvoCIArray::SkipNumPoints", [&] { Editor().Skip(n); });
}

void CKelvoCIArray::LimitToNumPoints(std::int32_t n)
{
    Traced("CKelvoCIArray::LimitToNumPoints", [&] { Editor().Limit(n); });
}
