/*
 * Folds text one unit at a time through LowerAscii, so the length never changes and letters beyond
 * A to Z, such as É and é, stay distinct.
 */
#include "package/TextRules.h"

std::wstring LowerAsciiCopy(const std::wstring& Text)
{
    std::wstring Lower(Text);
    for (wchar_t& C : Lower)
    {
        C = LowerAscii(C);
    }
    return Lower;
}

bool EqualsIgnoreAsciiCase(const std::wstring& A, const std::wstring& B)
{
    if (A.size() != B.size())
    {
        return false;
    }
    for (std::size_t I = 0; I < A.size(); ++I)
    {
        if (LowerAscii(A[I]) != LowerAscii(B[I]))
        {
            return false;
        }
    }
    return true;
}
