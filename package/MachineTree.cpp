#include "package/MachineTree.h"

#include "package/FPlatformServices.h"
#include "package/FileSystemErrors.h"
#include "package/PathProbe.h"
#include "package/PinnedRemoval.h"
#include "package/TextRules.h"

#include <utility>

namespace
{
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
    const auto IsSeparator = [](wchar_t C) { return C == L'\\' || C == L'/'; };
    return Path.size() == Root.size() || IsSeparator(Root.back()) || IsSeparator(Path[Root.size()]);
}
} // namespace

FMachineTree::FMachineTree(EState InState, std::wstring InBase, std::wstring InRoot,
                           std::shared_ptr<const void> InWayDown)
    : State(InState)
    , BaseDirectory(std::move(InBase))
    , RootDirectory(std::move(InRoot))
    , HeldWayDown(std::move(InWayDown))
{
}

FMachineTree FMachineTree::Secured(std::wstring Base, std::wstring Root, std::shared_ptr<const void> WayDown)
{
    return FMachineTree(EState::Secured, std::move(Base), std::move(Root), std::move(WayDown));
}

FMachineTree FMachineTree::Unsecured(std::wstring Root)
{
    return FMachineTree(EState::Refused, std::wstring(), std::move(Root), nullptr);
}

FMachineTree FMachineTree::UngatedUserTree(std::wstring Root)
{
    return FMachineTree(EState::UngatedUserTree, std::wstring(), std::move(Root), nullptr);
}

int FMachineTree::CheckPath(const std::wstring& Path) const
{
    if (State == EState::Refused || !IsWithin(Path, RootDirectory))
    {
        return AccessRefusedError;
    }
    return State == EState::UngatedUserTree ? 0 : FindLinkBelow(BaseDirectory, Path);
}

int FMachineTree::RemoveTree(const std::wstring& Directory) const
{
    const int Refused = CheckPath(Directory);
    if (Refused != 0)
    {
        return Refused;
    }
    return RemoveDirectoryTree(State == EState::UngatedUserTree ? RootDirectory : BaseDirectory, Directory);
}

bool FMachineTree::DataDirectory(FPlatformServices& Platform, std::wstring& Directory) const
{
    if (!RootDirectory.empty())
    {
        Directory = RootDirectory;
        return true;
    }
    return Platform.GetProductDataDirectory(Directory) && !Directory.empty();
}
