// The log file object's opening and closing sequences on a fresh machine: the
// directories, the descriptor on the per-machine tree, retention, the program
// log's name and its first and last lines.
#include "tests/wine/support/FileCallRecorder.h"
#include "tests/wine/support/FileDescriptors.h"
#include "tests/wine/support/MachineState.h"
#include "tests/wine/support/TestFiles.h"
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

#include "log/FLogFile.h"
#include "log/LogLine.h"
#include "log/LogRetention.h"
#include "log/LogStream.h"
#include "log/ProgramLogWin.h"
#include "package/ProcessElevation.h"
#include "package/WinHandles.h"
#include "registry/IRegistryApi.h"
#include "registry/RegistryFactories.h"
#include "tests/support/TestText.h"
#include "win/FWinApplication.h"
#include "win/IMsiApi.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace
{
const std::wstring MachineDirectory = L"C:\\ProgramData\\Quorvel\\QuorvelPlatform";
const std::wstring MachineLogs = MachineDirectory + L"\\QPLInstaller\\Logs";

// The whole program log as read while it may still be open.
std::string ReadLog(const std::wstring& Path)
{
    LogFileStream().Flush();
    return ReadWholeFile(Path);
}

TEST(LogFile, ElevatedFirstRunCreatesTheMachineTreeAndOpensTheLog)
{
    ASSERT_TRUE(IsProcessElevated()) << "Wine runs every process elevated";
    std::wstring Chosen;
    {
        const FLogFile Log;
        Chosen = GetLogFilePath();
        ASSERT_EQ(NamesIn(MachineLogs).size(), 1u);
        EXPECT_EQ(Chosen, MachineLogs + L"\\" + NamesIn(MachineLogs)[0]);
        EXPECT_EQ(GetLogFilePath(), Chosen) << "remembered, not made anew";
        EXPECT_TRUE(std::regex_match(Narrow(NamesIn(MachineLogs)[0]),
                                     std::regex(R"(QPLInstaller-\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d\.log)")));
        LogLine(L"FApplication: between");
        const std::string Opened = ReadLog(Chosen);
        EXPECT_EQ(LogMessages(Opened), (std::vector<std::string>{"Log file opened.", "FApplication: between"}));
        EXPECT_EQ(Opened.substr(30, 18), "Log file opened.\r\n") << "text mode: CR LF";
    }
    const std::vector<std::string> Lines = LogMessages(ReadWholeFile(Chosen));
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines.back(), "Log file closed.");
    EXPECT_FALSE(LogFileStream().IsOpen());
    std::printf("read back on %s: %s\n", Narrow(MachineDirectory).c_str(), ReadBackSddl(MachineDirectory).c_str());
}

TEST(LogFile, PerUserFirstRunUsesLocalAppDataAndAppliesNoDescriptor)
{
    const std::wstring UserLogs = UserLogFolder();
    ASSERT_FALSE(UserLogs.empty());
    {
        const FLogFile Log(/*bElevated*/ false);
        ASSERT_EQ(NamesIn(UserLogs).size(), 1u) << Narrow(UserLogs);
        EXPECT_EQ(GetLogFilePath(), UserLogs + L"\\" + NamesIn(UserLogs)[0]);
    }
    EXPECT_EQ(LogMessages(ReadWholeFile(GetLogFilePath())),
              (std::vector<std::string>{"Log file opened.", "Log file closed."}));
    EXPECT_FALSE(PathExists(L"C:\\ProgramData\\Quorvel")) << "the per-machine tree is not touched";
}

// Wine 8.0 keeps no descriptor of its own: it turns a DACL into the Unix mode
// bits and reports a DACL made from them. What shows is Everyone's access,
// taken from the mode bits for others, so the test gives files below the
// tree full access for Everyone (an entry of their own) and expects read and
// execute, inherited from the new root, afterwards. (What may not be in the
// tree at all, links, files with a second name and folders that others may
// change, is MachineTreeSecurityTest's.)
TEST(LogFile, TreeDescriptorReplacesEntriesBelow)
{
    const std::wstring Deeper = MachineDirectory + L"\\sub\\deeper";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, Deeper.c_str(), nullptr), ERROR_SUCCESS);
    const std::wstring Own = MachineDirectory + L"\\sub\\own.txt";
    const std::wstring Deep = Deeper + L"\\deep.txt";
    for (const std::wstring& File : {Own, Deep})
    {
        ASSERT_TRUE(WriteFileOpenToEveryone(File)) << Narrow(File);
    }
    {
        const FLogFile Log;
        EXPECT_TRUE(LogFileStream().IsOpen()) << "the descriptor was applied";
    }
    for (const std::wstring& Path : {MachineDirectory, MachineDirectory + L"\\sub", Deeper, Own, Deep, MachineLogs,
                                     GetLogFilePath()})
    {
        EXPECT_EQ(EveryoneEntry(Path), "0x1200a9") << Narrow(Path);
        std::printf("read back on %s: %s\n", Narrow(Path).c_str(), ReadBackSddl(Path).c_str());
    }
}

void SetAgeSeconds(const std::wstring& Path, long long AgeSeconds)
{
    FILETIME Now{};
    GetSystemTimeAsFileTime(&Now);
    ULARGE_INTEGER Time{};
    Time.LowPart = Now.dwLowDateTime;
    Time.HighPart = Now.dwHighDateTime;
    Time.QuadPart -= static_cast<ULONGLONG>(AgeSeconds * 10000000LL);
    const FILETIME Modified{Time.LowPart, Time.HighPart};
    const FUniqueHandle File(CreateFileW(Path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(File.IsValid()) << Narrow(Path);
    ASSERT_TRUE(SetFileTime(File.Get(), nullptr, nullptr, &Modified));
}

TEST(LogFile, RetentionRemovesLogsAged337HoursAndKeepsTheRest)
{
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, MachineLogs.c_str(), nullptr), ERROR_SUCCESS);
    constexpr long long Hour = 3600;
    struct Case
    {
        const wchar_t* Name;
        long long AgeSeconds;
        bool bKept;
        bool bDirectoryNotEmpty; // cannot be removed: the pass goes on past it
    };
    const Case Cases[] = {
        {L"busy.log", 2000 * Hour, true, true},
        {L"old.log", 337 * Hour + 60, false, false},
        {L"MSI-Install-2020.01.01-00.00.00.log", 2000 * Hour, false, false},
        {L"recent.log", 336 * Hour + 59 * 60, true, false},
        {L"x.LOG", 2000 * Hour, true, false},
        {L"x.log.txt", 2000 * Hour, true, false},
        {L"future.log", -400 * Hour, true, false},
    };
    for (const Case& C : Cases)
    {
        const std::wstring Path = MachineLogs + L"\\" + C.Name;
        if (C.bDirectoryNotEmpty)
        {
            ASSERT_TRUE(CreateDirectoryW(Path.c_str(), nullptr));
            WriteTextFile(Path + L"\\inside", "x");
        }
        else
        {
            WriteTextFile(Path, "old");
        }
        SetAgeSeconds(Path, C.AgeSeconds);
    }
    const FLogFile Log;
    for (const Case& C : Cases)
    {
        EXPECT_EQ(PathExists(MachineLogs + L"\\" + C.Name), C.bKept) << Narrow(C.Name);
    }
    EXPECT_TRUE(PathExists(GetLogFilePath()));
}

// Every expired entry, a directory named like a log included, is deleted
// through a handle opened on its name itself (never following a reparse
// point), and nothing is deleted by name. A directory goes only when empty.
TEST(LogFile, RetentionDeletesThroughAHandleOnTheNameAlone)
{
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, MachineLogs.c_str(), nullptr), ERROR_SUCCESS);
    constexpr long long Expired = 2000LL * 3600;
    const std::wstring File = MachineLogs + L"\\old.log";
    const std::wstring EmptyDirectory = MachineLogs + L"\\empty.log";
    const std::wstring FullDirectory = MachineLogs + L"\\full.log";
    WriteTextFile(File, "old");
    ASSERT_TRUE(CreateDirectoryW(EmptyDirectory.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(FullDirectory.c_str(), nullptr));
    WriteTextFile(FullDirectory + L"\\inside", "x");
    for (const std::wstring& Path : {File, EmptyDirectory, FullDirectory})
    {
        SetAgeSeconds(Path, Expired);
    }
    const std::wstring Probe = L"C:\\probe";
    ASSERT_TRUE(CreateDirectoryW(Probe.c_str(), nullptr));
    {
        const FFileCallRecorder Recorder;
        ASSERT_TRUE(Recorder.IsActive());
        {
            const FLogFile Log;
        }
        EXPECT_EQ(Recorder.DeletionsByName(), 0);
        for (const std::wstring& Path : {File, EmptyDirectory, FullDirectory})
        {
            EXPECT_TRUE(Recorder.OpenedItself(Path)) << Narrow(Path);
        }
        // The counter sees a deletion by name.
        EXPECT_TRUE(RemoveDirectoryW(Probe.c_str()));
        EXPECT_EQ(Recorder.DeletionsByName(), 1);
    }
    EXPECT_FALSE(PathExists(File));
    EXPECT_FALSE(PathExists(EmptyDirectory));
    EXPECT_TRUE(PathExists(FullDirectory + L"\\inside"));
}

// An expired log's name that is a link to a file elsewhere: the retention pass
// removes the entry itself or nothing, never the file it points to. (Wine
// opens a file link's target even when asked for the link itself, so there
// the link stays; Windows removes the link.) The expired plain log beside it
// goes, so the pass ran. The pass is run on its own: a start-up refuses a tree
// that holds a link (MachineTreeSecurityTest) and never gets to it.
TEST(LogFile, RetentionNeverDeletesWhatAnExpiredLogsLinkPointsTo)
{
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, MachineLogs.c_str(), nullptr), ERROR_SUCCESS);
    const std::wstring Target = L"C:\\users\\Public\\precious.txt";
    WriteTextFile(Target, "keep me");
    const std::wstring Link = MachineLogs + L"\\MSI-Install-2020.01.01-00.00.00.log";
    ASSERT_TRUE(MakeUnixSymlinkOfAnyKind(Target, Link)) << "the link is not seen at its name";
    const std::wstring Plain = MachineLogs + L"\\MSI-Install-2020.01.02-00.00.00.log";
    WriteTextFile(Plain, "old");
    constexpr long long Expired = 2000LL * 3600;
    SetAgeSeconds(Target, Expired); // a link to a file is listed with its target's times
    SetAgeSeconds(Plain, Expired);
    RemoveExpiredLogs(MachineLogs);
    EXPECT_FALSE(PathExists(Plain)) << "the pass did not remove an expired log";
    ASSERT_TRUE(PathExists(Target)) << "the file a log's link points to was deleted";
    EXPECT_EQ(ReadWholeFile(Target), "keep me");
}

// Elevated, and a file stands where the product data directory belongs: the
// log gives up without a file and without a line, and writes no closing line.
TEST(LogFile, GivesUpWhenTheMachineDirectoryCannotBeMade)
{
    ASSERT_TRUE(CreateDirectoryW(L"C:\\ProgramData\\Quorvel", nullptr));
    WriteTextFile(MachineDirectory, "in the way");
    {
        const FLogFile Log;
        EXPECT_FALSE(LogFileStream().IsOpen());
        EXPECT_EQ(GetLogFilePath(), L"");
    }
    EXPECT_FALSE(PathExists(MachineDirectory + L"\\QPLInstaller"));
}

TEST(LogFile, NamesTakenInTheSameSecondGetTheNextAlternative)
{
    const std::wstring Directory = L"C:\\names";
    ASSERT_TRUE(CreateDirectoryW(Directory.c_str(), nullptr));
    const std::wstring Name = L"QPLInstaller-2026.01.02-03.04.05";
    const wchar_t* Expected[] = {L"QPLInstaller-2026.01.02-03.04.05.log", L"QPLInstaller-2026.01.02-03.04.05(0).log",
                                 L"QPLInstaller-2026.01.02-03.04.05(1).log"};
    std::vector<std::FILE*> Open;
    for (const wchar_t* Want : Expected)
    {
        std::wstring Path;
        Open.push_back(CreateProgramLogFile(Directory, Name, Path));
        EXPECT_NE(Open.back(), nullptr);
        EXPECT_EQ(Path, Directory + L"\\" + Want);
    }
    // While open, another process may read and write it.
    const std::wstring First = Directory + L"\\" + Expected[0];
    EXPECT_TRUE(FUniqueHandle(CreateFileW(First.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr))
                    .IsValid());
    for (std::FILE* File : Open)
    {
        std::fclose(File);
    }
    // A directory in the way is skipped like a file.
    ASSERT_TRUE(CreateDirectoryW((Directory + L"\\Q.log").c_str(), nullptr));
    std::wstring Path;
    std::FILE* File = CreateProgramLogFile(Directory, L"Q", Path);
    EXPECT_EQ(Path, Directory + L"\\Q(0).log");
    if (File != nullptr)
    {
        std::fclose(File);
    }
}

// The order a real run ends in: the application object removes the run's
// directory and logs "Cleaned", then the log file object closes the log.
TEST(LogFile, ClosingLineFollowsTheCleanedLine)
{
    {
        const FLogFile Log;
        FWinApplication Application(L"/install");
        Application.MachineTree = Log.MachineTree();
        Application.TempDirectory = MachineDirectory + L"\\QPLInstaller\\run";
        Application.MsiPath = Application.TempDirectory + L"\\QuorvelPlatform.msi";
        ASSERT_TRUE(Application.BuildMsi());
    }
    const std::vector<std::string> Lines = LogMessages(ReadWholeFile(GetLogFilePath()));
    ASSERT_EQ(Lines.size(), 4u);
    EXPECT_EQ(Lines[0], "Log file opened.");
    EXPECT_EQ(Lines[1], "FApplication: Version " + std::string(CarriedVersionNarrowText) + " ran with /install");
    EXPECT_EQ(Lines[2], "FApplication: Cleaned \"C:\\\\ProgramData\\\\Quorvel\\\\QuorvelPlatform\\\\QPLInstaller\\\\run\" "
                        "system:0");
    EXPECT_EQ(Lines[3], "Log file closed.");
}
} // namespace
