#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class IRegistryApi;

// The records of repairs' placeholder ids, beside the registration store. A
// repair registers a placeholder id through its relaunched reinstall and
// unregisters it itself afterwards; before that it records the id here with
// the process that owns it (REG_BINARY: the owner's process id, 4 bytes, and
// its creation time, a FILETIME of 8 bytes, so that a reused process id is not
// taken for the owner). A record names a placeholder whether its owner lives
// or not; a value of another form is not one this program writes and names
// nothing.
class FPlaceholderRecords
{
public:
    explicit FPlaceholderRecords(IRegistryApi& InApi) : Api(InApi) {}

    // Records the id with this process as its owner.
    void Record(const std::wstring& Id) const;

    // Whether a record in the form this program writes names this id.
    bool Has(const std::wstring& Id) const;

    // Takes out of Names, from First on, every id that has a record, with a
    // line for each. The records are opened once for the whole list.
    void DropFrom(std::vector<std::wstring>& Names, std::size_t First) const;

    // Deletes the record of this id, if there is one.
    void Delete(const std::wstring& Id) const;

    // Whether a process that the record's owner started may still run: its
    // reinstall, which registers the id, outlives a repair that is killed,
    // and waits for the machine-wide lock that the repair gave up for it. A
    // process whose parent is the owner's process id and which started no
    // earlier than the owner counts; so does one that cannot be asked, and
    // every process when the processes cannot be listed. False for an id
    // without a record of this program's form.
    bool OwnersChildRuns(const std::wstring& Id) const;

    // The names of the records whose owner is gone, but for this run's own
    // product id (OwnProductId, lower case as given on the command line; none
    // when the run has no id to claim one by): a repair's reinstall starts
    // with its placeholder as its id and must keep the record of the id it is
    // about to register. A record this program did not write is left out with
    // a line; the default value's record, which names no placeholder, is
    // listed with an empty name.
    std::vector<std::wstring> OfDeadOwners(const std::optional<std::wstring>& OwnProductId) const;

private:
    IRegistryApi& Api;
};
