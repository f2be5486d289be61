#include "tests/wine/support/MachineState.h"

#include "package/WinHandles.h"
#include "tests/support/TestText.h"
#include "tests/wine/support/UniqueHkey.h"

#include <gtest/gtest.h>
#include <msi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

DWORD FStoredValue::Dword() const
{
    DWORD Value = 0;
    // Data shorter than four bytes gives 0, and bytes after the fourth are ignored. The bytes 01
    // 00 00 00 give 1, as Windows stores the low byte first.
    if (Data.size() >= sizeof(Value))
    {
        std::copy(Data.begin(), Data.begin() + sizeof(Value), reinterpret_cast<BYTE*>(&Value));
    }
    return Value;
}

namespace
{
// The values of a key (32-bit view); empty when it is missing.
std::map<std::wstring, FStoredValue> ReadValues(const wchar_t* Path, bool* bExists)
{
    std::map<std::wstring, FStoredValue> Values;
    FUniqueHkey Key;
    const LSTATUS Status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path, 0, KEY_READ | KEY_WOW64_32KEY, Key.Receive());
    if (bExists != nullptr)
    {
        *bExists = Status == ERROR_SUCCESS;
    }
    if (Status != ERROR_SUCCESS)
    {
        return Values;
    }
    for (DWORD Index = 0;; ++Index)
    {
        wchar_t Name[16384];
        DWORD NameLength = 16384;
        BYTE Data[4096];
        DWORD DataSize = sizeof(Data);
        DWORD Type = 0;
        if (RegEnumValueW(Key.Get(), Index, Name, &NameLength, nullptr, &Type, Data, &DataSize) != ERROR_SUCCESS)
        {
            break;
        }
        Values[std::wstring(Name, NameLength)] = FStoredValue{Type, std::vector<BYTE>(Data, Data + DataSize)};
    }
    return Values;
}
} // namespace

std::map<std::wstring, FStoredValue> ReadRegistrationStore(bool* bExists)
{
    return ReadValues(RegistrationStorePath, bExists);
}

std::vector<std::wstring> PlaceholderRecordNames()
{
    std::vector<std::wstring> Names;
    for (const auto& Entry : ReadValues(PlaceholderRecordsPath, nullptr))
    {
        Names.push_back(Entry.first);
    }
    return Names;
}

std::vector<std::wstring> RegisteredIds()
{
    std::vector<std::wstring> Ids;
    for (const auto& [Name, Value] : ReadRegistrationStore())
    {
        // Type and number must both match, so a text value or a DWORD of 0 is left out. The map is
        // ordered by name, which makes the result sorted without a further step.
        if (Value.Type == REG_DWORD && Value.Dword() == 1)
        {
            Ids.push_back(Name);
        }
    }
    return Ids;
}

std::vector<std::wstring> RelatedProductCodes()
{
    std::vector<std::wstring> Codes;
    for (DWORD Index = 0;; ++Index)
    {
        // A product code is a GUID in braces, 38 characters, plus the terminator.
        wchar_t Code[39] = {};
        if (MsiEnumRelatedProductsW(RuntimeUpgradeCode, 0, Index, Code) != ERROR_SUCCESS)
        {
            break;
        }
        Codes.emplace_back(Code);
    }
    return Codes;
}

std::vector<std::wstring> InstalledRelatedProductCodes()
{
    std::vector<std::wstring> Installed;
    for (const std::wstring& Code : RelatedProductCodes())
    {
        if (MsiQueryProductStateW(Code.c_str()) == INSTALLSTATE_DEFAULT)
        {
            Installed.push_back(Code);
        }
    }
    return Installed;
}

bool RuntimeInstalled()
{
    return !InstalledRelatedProductCodes().empty() &&
           std::filesystem::exists(L"C:\\Program Files (x86)\\Quorvel\\QPL\\MainService.dll");
}

std::wstring InstalledRuntimeVersion(const std::wstring& ProductCode)
{
    wchar_t Version[64] = {};
    DWORD Length = 64;
    if (MsiGetProductInfoW(ProductCode.c_str(), INSTALLPROPERTY_VERSIONSTRING, Version, &Length) != ERROR_SUCCESS)
    {
        return std::wstring();
    }
    return Version;
}

std::wstring MachineInstallerFolder()
{
    return L"C:\\ProgramData\\Quorvel\\QuorvelPlatform\\QPLInstaller";
}

std::wstring UserLogFolder()
{
    // The shell allocates this string, so it goes into a holder and the function returns a path
    // built from a copy.
    FCoTaskMemString LocalAppData;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, LocalAppData.Receive()) != S_OK)
    {
        // Marks the test as failed without stopping it, so the function must still return
        // something.
        ADD_FAILURE() << "the shell does not say where LocalAppData is";
        return L"";
    }
    return std::wstring(LocalAppData.Get()) + L"\\Quorvel Studios\\Quorvel Platform\\QPLInstaller\\Logs";
}

std::vector<std::wstring> LeftoverRunDirectories()
{
    std::vector<std::wstring> Left;
    // With an error code, a missing folder gives an empty iteration instead of an exception, and
    // so an empty list.
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(MachineInstallerFolder(), Error))
    {
        if (Entry.path().filename() != L"Logs")
        {
            Left.push_back(Entry.path().filename().wstring());
        }
    }
    return Left;
}

std::vector<std::wstring> LogFiles(const std::wstring& Prefix)
{
    std::vector<std::wstring> Names;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(MachineInstallerFolder() + L"\\Logs", Error))
    {
        const std::wstring Name = Entry.path().filename().wstring();
        // A search limited to position 0 matches only at the start of the name.
        if (Name.rfind(Prefix, 0) == 0)
        {
            Names.push_back(Name);
        }
    }
    // Directory iteration has no specified order, so sorting keeps comparisons stable.
    std::sort(Names.begin(), Names.end());
    return Names;
}

namespace
{
// Writes the key's values first and then calls itself for each subkey with two more spaces of
// indent, so the indent shows the depth. A subkey that cannot be opened still leaves its name in
// the dump.
void DumpKey(HKEY Key, const std::string& Indent, std::ostringstream& Out)
{
    for (DWORD Index = 0;; ++Index)
    {
        wchar_t Name[16384];
        DWORD NameLength = 16384;
        BYTE Data[8192];
        DWORD DataSize = sizeof(Data);
        DWORD Type = 0;
        if (RegEnumValueW(Key, Index, Name, &NameLength, nullptr, &Type, Data, &DataSize) != ERROR_SUCCESS)
        {
            break;
        }
        Out << Indent << "value '" << Narrow(std::wstring(Name, NameLength)) << "' type " << Type << " data";
        for (DWORD I = 0; I < DataSize; ++I)
        {
            // Holds a space, two digits and the terminator: the byte 10 becomes " 0a".
            char Hex[4];
            std::snprintf(Hex, sizeof(Hex), " %02x", Data[I]);
            Out << Hex;
        }
        Out << "\n";
    }
    for (DWORD Index = 0;; ++Index)
    {
        // A key name has at most 255 characters, which leaves one place for the terminator.
        wchar_t Name[256];
        DWORD NameLength = 256;
        if (RegEnumKeyExW(Key, Index, Name, &NameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        {
            break;
        }
        Out << Indent << "key '" << Narrow(Name) << "'\n";
        FUniqueHkey Child;
        if (RegOpenKeyExW(Key, Name, 0, KEY_READ, Child.Receive()) == ERROR_SUCCESS)
        {
            DumpKey(Child.Get(), Indent + "  ", Out);
        }
    }
}
} // namespace

std::string RegistrySnapshot(HKEY Root, const std::wstring& Path, REGSAM View)
{
    std::ostringstream Out;
    FUniqueHkey Key;
    if (RegOpenKeyExW(Root, Path.c_str(), 0, KEY_READ | View, Key.Receive()) != ERROR_SUCCESS)
    {
        // The marker line makes a key that appears or disappears between two snapshots show up as
        // a difference.
        Out << "(no key " << Narrow(Path) << ")\n";
        return Out.str();
    }
    Out << "key " << Narrow(Path) << " view " << View << "\n";
    DumpKey(Key.Get(), "  ", Out);
    return Out.str();
}

std::string FileSnapshot(const std::wstring& Directory)
{
    std::ostringstream Out;
    std::error_code Error;
    std::vector<std::string> Lines;
    // The error code forms do not throw: for a missing directory the loop body never runs and the
    // result is just the heading line.
    for (auto It = std::filesystem::recursive_directory_iterator(Directory, Error);
         !Error && It != std::filesystem::recursive_directory_iterator(); It.increment(Error))
    {
        const std::filesystem::path Relative = std::filesystem::relative(It->path(), Directory, Error);
        std::string Line = Narrow(Relative.wstring());
        // Only regular files get a size. A directory is listed by name alone, so a new empty one
        // still changes the text.
        if (It->is_regular_file(Error))
        {
            Line += " " + std::to_string(It->file_size(Error));
        }
        Lines.push_back(Line);
    }
    std::sort(Lines.begin(), Lines.end());
    Out << "files " << Narrow(Directory) << "\n";
    for (const std::string& Line : Lines)
    {
        Out << "  " << Line << "\n";
    }
    return Out.str();
}

std::string MachineSnapshot()
{
    std::string Snapshot;
    // Parts of SOFTWARE are separate in the 32-bit and 64-bit views, so a change in one may not
    // show in the other.
    for (const REGSAM View : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
    {
        Snapshot += RegistrySnapshot(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvel Studios", View);
        Snapshot += RegistrySnapshot(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\Installer", View);
        Snapshot += RegistrySnapshot(HKEY_LOCAL_MACHINE,
                                     L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData", View);
    }
    Snapshot += FileSnapshot(L"C:\\Program Files (x86)\\Quorvel");
    std::string Data = FileSnapshot(L"C:\\ProgramData\\Quorvel");
    // The program logs of the runs themselves are expected to come and go.
    std::istringstream Lines(Data);
    std::string Line;
    while (std::getline(Lines, Line))
    {
        // Drops a line with "Logs" anywhere in it, which covers both the folder's own entry and
        // the files below it.
        if (Line.find("Logs") == std::string::npos)
        {
            Snapshot += Line + "\n";
        }
    }
    return Snapshot;
}

std::wstring MoveProgramDataTo(std::size_t Length)
{
    const std::wstring ProgramData = L"C:\\" + std::wstring(Length - 3, L'd');
    EXPECT_TRUE(CreateDirectoryW(ProgramData.c_str(), nullptr));
    // The size is in bytes and includes the terminator: a path of 10 characters is stored as 22
    // bytes. Both expectations are non-fatal, so the path is returned even when one of them fails.
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                              L"Common AppData", REG_EXPAND_SZ, ProgramData.c_str(),
                              static_cast<DWORD>((ProgramData.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    return ProgramData;
}
