#include "package/MachineTree.h"

#include "package/FileSystem.h"
#include "package/TextRules.h"

namespace
{
struct FMachineTree
{
    std::wstring Base;
    std::wstring Root;
    bool bSecured = false;
};

FMachineTree& RecordedTree()
{
    static FMachineTree Tree;
    return Tree;
}

// Path is Root or lies below it, compared as the file system does (ASCII
// letters in either case).
bool IsWithin(const std::wstring& Path, const std::wstring& Root)
{
    if (Root.empty() || Path.size() < Root.size())
    {
        return false;
    }
    for (std::size_t Index = 0; Index < Root.size(); ++Index)
    {
        if (LowerAscii(Path[Index]) != LowerAscii(Root[Index]))
        {
            return false;
        }
    }
    return Path.size() == Root.size() || Path[Root.size()] == L'\\' || Path[Root.size()] == L'/';
}
} // namespace

void RememberMachineTree(const std::wstring& Base, const std::wstring& Root, bool bSecured)
{
    RecordedTree() = FMachineTree{Base, Root, bSecured};
}

int CheckMachineTreePath(const std::wstring& Path)
{
    const FMachineTree& Tree = RecordedTree();
    if (!IsWithin(Path, Tree.Root))
    {
        return 0;
    }
    if (!Tree.bSecured)
    {
        return AccessRefusedError;
    }
    return FindLinkBelow(Tree.Base, Path);
}
