#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>

// The order of the model's maps: names compared as sequences of UTF-16 code
// units taken as unsigned numbers, a prefix first, letter case significant.
// Written out so that a signed 32-bit wchar_t (native builds) sorts the same
// units the same way as Windows' unsigned 16-bit one.
struct FRegistryNameLess
{
    static std::uint32_t Unit(wchar_t C)
    {
        return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(C));
    }

    bool operator()(const std::wstring& A, const std::wstring& B) const
    {
        return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(),
                                            [](wchar_t X, wchar_t Y) { return Unit(X) < Unit(Y); });
    }
};
