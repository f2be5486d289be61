#pragma once

#include <memory>
#include <string>

class FPlatformServices;

// The gate of every write and delete below the product data directory.
//
// The program log's opening sequence makes one, once, from what it did with
// the tree: the per-machine tree it secured, a per-machine tree it could not
// secure, or the per-user tree of a process without administrator rights. It
// is then handed to whoever writes or removes there (the program log, the
// run's package and directory, the Windows Installer's logs, the sweep of dead
// runs); nothing process-wide is consulted.
//
// It fails closed: a gate made by nobody, or for a tree that could not be
// secured, refuses every path. A per-machine gate passes only a path inside
// the secured tree with no link (symbolic link, junction, mount point) on its
// way down from the known folder the tree lies in: a standard user may have
// planted one before the tree was secured, and whatever is written or removed
// through it lands where that user chose.
class FMachineTree
{
public:
    // Refuses everything.
    FMachineTree() = default;

    // The per-machine tree at Root, secured by this process; Base is the
    // known folder it lies in (ProgramData), below which links are looked for.
    // WayDown holds whatever keeps the folders from Base down to those the run
    // writes in by name from being renamed, replaced or deleted (open handles,
    // on Windows): the gate and every copy of it share it, and it is let go
    // with the last of them, so that it lasts as long as anything may write
    // through the gate.
    static FMachineTree Secured(std::wstring Base, std::wstring Root, std::shared_ptr<const void> WayDown = nullptr);
    // The per-machine tree at Root, which could not be secured: refuses
    // everything, and says so with AccessRefusedError.
    static FMachineTree Unsecured(std::wstring Root);
    // The tree of a process without administrator rights, at Root, the
    // user's own data directory. No gate applies there: it holds nothing
    // another user can be made to write, so any path inside passes.
    static FMachineTree UngatedUserTree(std::wstring Root);

    // 0 when Path may be created, written or removed; otherwise the
    // platform's error: AccessRefusedError for a path outside the tree or in
    // a tree that was not secured, LinkInPathError for a link on the way (see
    // package/PathProbe.h), or the error of reading a component.
    int CheckPath(const std::wstring& Path) const;

    // Removes Directory with everything below it, when CheckPath lets it
    // through, without following any link and without being steered by one
    // put in place while it works (RemoveDirectoryTree). Returns 0 or the
    // refusal's or the removal's first error.
    int RemoveTree(const std::wstring& Directory) const;

    // The tree's root, the product data directory; empty for a gate made by nobody.
    const std::wstring& Root() const { return RootDirectory; }
    // The product data directory of this process: the root, which the
    // program log found when it prepared the tree, or, for a gate made by
    // nobody, the platform's answer; false when neither names one. What the
    // run writes must lie in the tree, so the run asks once, not again.
    bool DataDirectory(FPlatformServices& Platform, std::wstring& Directory) const;
    bool IsSecured() const { return State == EState::Secured; }

private:
    enum class EState
    {
        Refused,
        Secured,
        UngatedUserTree,
    };
    FMachineTree(EState InState, std::wstring InBase, std::wstring InRoot, std::shared_ptr<const void> InWayDown);

    EState State = EState::Refused;
    std::wstring BaseDirectory;
    std::wstring RootDirectory;
    std::shared_ptr<const void> HeldWayDown;
};
