#include "package/PathParts.h"
#include "package/PathPartsWin.h"

bool IsPathSeparator(wchar_t C)
{
    return C == L'\\' || C == L'/';
}

std::size_t RootLength(const std::wstring& Path)
{
    std::size_t Start = 0;
    if (Path.compare(0, 4, L"\\\\?\\") == 0)
    {
        Start = 4;
        if (Path.compare(Start, 4, L"UNC\\") != 0)
        {
            return Start + 3;
        }
        Start += 4;
    }
    else if (Path.size() >= 2 && IsPathSeparator(Path[0]) && IsPathSeparator(Path[1]))
    {
        Start = 2;
    }
    else
    {
        return 3;
    }
    // Server and share: two components.
    std::size_t End = Start;
    for (int Component = 0; Component < 2 && End < Path.size(); ++Component)
    {
        while (End < Path.size() && !IsPathSeparator(Path[End]))
        {
            ++End;
        }
        if (End < Path.size())
        {
            ++End;
        }
    }
    return End;
}

std::wstring WithoutTrailingSeparators(std::wstring Path)
{
    const std::size_t Root = RootLength(Path);
    while (Path.size() > Root && IsPathSeparator(Path.back()))
    {
        Path.pop_back();
    }
    return Path;
}

std::wstring ParentOf(const std::wstring& Path)
{
    const std::size_t Root = RootLength(Path);
    std::size_t Cut = Path.size();
    while (Cut > Root && !IsPathSeparator(Path[Cut - 1]))
    {
        --Cut;
    }
    if (Cut <= Root)
    {
        return Cut == Root && Path.size() > Root ? Path.substr(0, Root) : std::wstring();
    }
    return WithoutTrailingSeparators(Path.substr(0, Cut));
}

bool IsAbsolutePath(const std::wstring& Path)
{
    if (Path.size() >= 3 && Path[1] == L':' && IsPathSeparator(Path[2]))
    {
        return (Path[0] >= L'A' && Path[0] <= L'Z') || (Path[0] >= L'a' && Path[0] <= L'z');
    }
    return Path.size() >= 3 && IsPathSeparator(Path[0]) && IsPathSeparator(Path[1]);
}
