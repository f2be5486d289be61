// Whether a component file or a cached package exists, as detection and the
// orphan check ask it: through links, on "\\?\" paths, and with any failure
// counting as "not there". Links are made as Unix symbolic links (Wine's own
// link calls do nothing).
#include "tests/wine/support/UnixLink.h"
#include "tests/wine/support/WineTestSupport.h"

#include "tests/support/TestText.h"
#include "win/FileStatus.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
TEST(FileStatus, FollowsLinksAndTakesLongPathForms)
{
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Status", nullptr));
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Status\\dir", nullptr));
    for (const wchar_t* Path : {L"C:\\Status\\file.exe", L"C:\\Status\\dir\\inner.exe", L"C:\\Status\\gone.exe"})
    {
        std::FILE* File = _wfopen(Path, L"wb");
        ASSERT_NE(File, nullptr);
        std::fputs("x", File);
        std::fclose(File);
    }
    ASSERT_TRUE(MakeUnixSymlinkOfAnyKind(L"C:\\Status\\file.exe", L"C:\\Status\\to-file"));
    ASSERT_TRUE(MakeUnixSymlinkOfAnyKind(L"C:\\Status\\dir", L"C:\\Status\\to-dir"));
    // Dangling once its target goes.
    ASSERT_TRUE(MakeUnixSymlinkOfAnyKind(L"C:\\Status\\gone.exe", L"C:\\Status\\dangling"));
    ASSERT_TRUE(DeleteFileW(L"C:\\Status\\gone.exe"));

    struct Case
    {
        const wchar_t* Path;
        bool bExists;
    };
    const Case Cases[] = {
        {L"C:\\Status\\file.exe", true},
        {L"C:\\Status\\dir", true},
        {L"C:\\Status\\gone.exe", false},
        {L"C:\\Status\\nowhere\\file.exe", false},
        {L"C:\\Status\\file.exe\\below", false},
        // A link counts by what it points to.
        {L"C:\\Status\\to-file", true},
        {L"C:\\Status\\to-dir", true},
        {L"C:\\Status\\to-dir\\", true},
        {L"C:\\Status\\dangling", false},
        // A link on the way is followed too.
        {L"C:\\Status\\to-dir\\inner.exe", true},
        {L"C:\\Status\\to-dir\\gone.exe", false},
        // The long-path form, which the C runtime's stat rejects on Windows.
        {L"\\\\?\\C:\\Status\\file.exe", true},
        {L"\\\\?\\C:\\Status\\dir", true},
        {L"\\\\?\\C:\\Status\\to-file", true},
        {L"\\\\?\\C:\\Status\\dangling", false},
        {L"\\\\?\\C:\\Status\\gone.exe", false},
        // Names that cannot be queried count as missing.
        {L"", false},
        {L"C:\\Status\\bad<name>.exe", false},
        {L"\\\\nosuchserver\\share\\file.exe", false},
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(ObjectExists(C.Path), C.bExists) << Narrow(C.Path);
    }
}
} // namespace
