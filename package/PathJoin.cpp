#include "package/PathJoin.h"

std::wstring JoinPath(const std::wstring& Left, const std::wstring& Right)
{
    if (Left.empty())
    {
        return Right;
    }
    const wchar_t Last = Left.back();
    if (Last == L'\\' || Last == L'/')
    {
        return Left + Right;
    }
    return Left + L"\\" + Right;
}
