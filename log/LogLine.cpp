/*
 * Builds the text of log lines and sends each to three outputs. An instant is split into days and
 * seconds of the day, the days become a calendar date, and the result is a fixed-width prefix. The
 * file output goes through the shared log file stream, which is attached and closed elsewhere; the
 * remaining helpers only format values.
 */
#include "log/LogLine.h"

#include "log/LogStream.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace
{
// Days since 1970-01-01 to a civil date (proleptic Gregorian), so that the
// prefix needs neither gmtime nor the C runtime's time zone handling.
void CivilFromDays(std::int64_t Days, int& Year, int& Month, int& Day)
{
    // Counting from 0000-03-01 puts the leap day last in its year. 1970-01-01 becomes day 719468:
    // era 4, year 369, month index 10, hence January 1970.
    Days += 719468;
    // Division truncates toward zero, so negative days are shifted first to round the era down.
    const std::int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const std::int64_t DayOfEra = Days - Era * 146097;
    const std::int64_t YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const std::int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    const std::int64_t MonthIndex = (5 * DayOfYear + 2) / 153;
    Day = static_cast<int>(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
    Month = static_cast<int>(MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9);
    Year = static_cast<int>(YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0));
}
} // namespace

std::wstring MakeLogPrefix(std::int64_t Ticks100ns)
{
    const std::int64_t Seconds = Ticks100ns / 10000000;
    const int Milliseconds = static_cast<int>((Ticks100ns / 10000) % 1000);
    std::int64_t Days = Seconds / 86400;
    std::int64_t SecondOfDay = Seconds % 86400;
    // Before 1970 the remainder is negative: -1 second becomes 23:59:59 of day -1, 1969-12-31.
    if (SecondOfDay < 0)
    {
        SecondOfDay += 86400;
        --Days;
    }
    int Year = 0;
    int Month = 0;
    int Day = 0;
    CivilFromDays(Days, Year, Month, Day);
    wchar_t Buffer[64];
    // MakeTimestampedName cuts 19 characters out after the bracket, so the field widths must stay
    // fixed.
    std::swprintf(Buffer, 64, L"[%04d.%02d.%02d-%02d.%02d.%02d:%03d][---]", Year, Month, Day,
                  static_cast<int>(SecondOfDay / 3600), static_cast<int>(SecondOfDay / 60 % 60),
                  static_cast<int>(SecondOfDay % 60), Milliseconds < 0 ? 0 : Milliseconds);
    return Buffer;
}

std::int64_t CurrentTimeTicks()
{
    using namespace std::chrono;
    return duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch())
        .count();
}

std::wstring MakeLogPrefix()
{
    return MakeLogPrefix(CurrentTimeTicks());
}

void LogLine(const std::wstring& Message)
{
    // Built once, so all three outputs carry the same time.
    const std::wstring Line = MakeLogPrefix() + Message + L"\n";
    WriteDebuggerOutput(Line);
    // Standard output: the C runtime's text mode adds the CR where the platform wants one.
    const std::string Bytes = NarrowForLog(Line, false);
    std::fwrite(Bytes.data(), 1, Bytes.size(), stdout);
    LogFileStream().Write(Line);
}

void FlushLogFile()
{
    LogFileStream().Flush();
}

std::wstring QuotedPath(const std::wstring& Path)
{
    std::wstring Quoted = L"\"";
    for (const wchar_t C : Path)
    {
        // C:\a becomes "C:\\a".
        if (C == L'\\' || C == L'"')
        {
            Quoted.push_back(L'\\');
        }
        Quoted.push_back(C);
    }
    Quoted.push_back(L'"');
    return Quoted;
}

std::wstring SystemErrorText(int Code)
{
    return L"system:" + std::to_wstring(Code);
}

std::wstring VersionText(std::int32_t Major, std::int32_t Minor, std::int32_t Patch)
{
    return std::to_wstring(Major) + L"." + std::to_wstring(Minor) + L"." + std::to_wstring(Patch);
}

std::wstring FlagText(bool bFlag)
{
    return bFlag ? L"1" : L"0";
}
