// Cloud files over the remote-storage interface, and the workshop publish that
// waits for its one or two shares before it asks Steam to publish.
#include "SteamRemoteStorage.h"

#include "Steam.h"
#include "SteamCallbacks.h"

#include "Console.h"
#include "FileAreas.h"
#include "MemoryManager.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Wraps Steam's cloud files in calls by name that give 0, false or an empty text when the
// interface is absent, and runs one workshop publish at a time. A publish goes from
// SteamWorkshop_Publish through one share handler per file to OnPublishShare, which counts the
// answers, and from the last of them to PublishAfterShares. The publish answer then comes back to
// the object in Holder, so Steam_RemoteStorage_Init must run before a publish can start. The
// Publish record carries the names and the count between these steps.
constexpr size_t kLocalPathMax = 1024;
constexpr uint32_t kAllPlatforms = 0xFFFFFFFFu;

ISteamRemoteStorage* Storage()
{
    return SteamInterfaces ? SteamInterfaces->remoteStorage : nullptr;
}

bool LoggedOn()
{
    ISteamUser* user = SteamInterfaces ? SteamInterfaces->user : nullptr;
    return user && user->BLoggedOn();
}

// Turns null into an empty string, because a std::string built from null and a %s given null are
// both undefined.
const char* Text(const char* text)
{
    return text ? text : "";
}

// The current publish: its shares still out and what it will publish.
struct PublishState {
    // True from an accepted request until the last failed share, a failed publish call or the
    // publish answer. Each of those ends must clear it, or later publishes are refused.
    bool inProgress = false;
    bool shareFailed = false;
    int32_t pendingShares = 0;
    // Own copies, since the publish call is made from a later callback, when the pointers given to
    // SteamWorkshop_Publish may no longer be valid.
    std::string file, preview, title, description;
};
PublishState Publish;

void OnPublishShare(RemoteStorageFileShareResult_t* result, bool ioFailure);

// One share's answer; a share for a publish also counts it down.
class CFileShareResultHandler final : public SteamRequestHandler {
public:
    // The flag sends the answer either to the publish count or, for a plain SteamCloud_Share, to
    // the console only.
    explicit CFileShareResultHandler(bool forPublish) : m_forPublish(forPublish) {}

    // The handler is made with new and frees itself in OnResult, so the code that arms it keeps no
    // pointer to it.
    void Arm(SteamAPICall_t call) { m_result.Set(call, this, &CFileShareResultHandler::OnResult); }

private:
    void OnResult(RemoteStorageFileShareResult_t* result, bool ioFailure)
    {
        // Copied to the stack because the members are gone after the delete; from there on only
        // the local and the arguments may be used.
        const bool forPublish = m_forPublish;
        delete this;
        if (forPublish) {
            OnPublishShare(result, ioFailure);
        } else if (ioFailure) {
            DebugConsole->Output("File share failed : IO Failure\n");
        } else if (result->result == kSteamResultOK) {
            DebugConsole->Output("File share success\n");
        } else {
            DebugConsole->Output("File share failed with error: %d\n", result->result);
        }
    }

    bool m_forPublish;
    CCallResult<CFileShareResultHandler, RemoteStorageFileShareResult_t> m_result;
};

// Holds the publish's answer from the module's start to its end.
class RemoteStorageCallbacks {
public:
    void Arm(SteamAPICall_t call) { m_published.Set(call, this, &RemoteStorageCallbacks::OnPublished); }

private:
    void OnPublished(RemoteStoragePublishFileResult_t* result, bool ioFailure)
    {
        // On an IO failure the result is not read, and the message shows 0 as its code.
        if (!ioFailure && result->result == kSteamResultOK)
            DebugConsole->Output("workshop publish success\n");
        else
            DebugConsole->Output("Error publishing to workshop - error code %d\n", ioFailure ? 0 : result->result);
        // Cleared on success and failure alike, which lets the next publish begin.
        Publish.inProgress = false;
    }

    CCallResult<RemoteStorageCallbacks, RemoteStoragePublishFileResult_t> m_published;
};
RemoteStorageCallbacks* Holder = nullptr;

void PublishAfterShares()
{
    ISteamRemoteStorage* storage = Storage();
    ISteamUtils* utils = SteamInterfaces ? SteamInterfaces->utils : nullptr;
    SteamAPICall_t call = 0;
    // If any of the three is absent, call stays 0 and takes the same path as a call that Steam
    // refused.
    if (storage && utils && Holder)
        call = storage->PublishWorkshopFile(Publish.file.c_str(), Publish.preview.c_str(), utils->GetAppID(),
                                            Publish.title.c_str(), Publish.description.c_str(), 0, nullptr, 0);
    if (call == 0) {
        // No answer can come: the publish ends here, so the next one is not refused.
        DebugConsole->Output("Error publishing to workshop - the publish call failed\n");
        Publish.inProgress = false;
        return;
    }
    Holder->Arm(call);
}

void OnPublishShare(RemoteStorageFileShareResult_t* result, bool ioFailure)
{
    // SteamWorkshop_Publish passes a null result for a share refused at once, so the pointer is
    // tested before it is read.
    if (!ioFailure && result && result->result == kSteamResultOK) {
        DebugConsole->Output("File share success\n");
    } else if (ioFailure || !result) {
        DebugConsole->Output("File share failed: IO Failure\n");
        Publish.shareFailed = true;
    } else {
        DebugConsole->Output("File share failed with error: %d\n", result->result);
        Publish.shareFailed = true;
    }
    // Only the last answer goes on. With a file and a preview the count runs 2, 1, 0: the first
    // answer returns here, and the second decides by shareFailed, which remembers a failure of
    // either one.
    if (--Publish.pendingShares > 0)
        return;
    if (Publish.shareFailed)
        Publish.inProgress = false;
    else
        PublishAfterShares();
}

} // namespace

std::string Steam_FindLocalFile(const char* name)
{
    std::string path;
    if (LoadSave_SaveFileExists(name))
        path = FileAreas_SavePath(name);
    else
        path = FileAreas_FindBundleFile(name);
    // An overlong path is dropped whole rather than cut, since a cut path would name another file.
    return path.size() < kLocalPathMax ? path : std::string();
}

int32_t SteamCloud_Write(const char* name, const void* data, int32_t count)
{
    ISteamRemoteStorage* storage = Storage();
    // A count of 0 with null data is accepted; a negative count, or null data with a positive
    // count, is refused before the old copy is forgotten.
    if (!storage || count < 0 || (count > 0 && !data))
        return 0;
    storage->FileForget(Text(name));
    if (!storage->FileWrite(Text(name), data, count)) {
        DebugConsole->Output("Steam cloud write of \"%s\" failed\n", Text(name));
        return 0;
    }
    storage->SetSyncPlatforms(Text(name), kAllPlatforms);
    return 1;
}

int32_t SteamCloud_WriteFile(const char* name, const char* localName)
{
    const std::string path = Steam_FindLocalFile(localName);
    if (path.empty()) {
        DebugConsole->Output("Failed to find local file %s\n", Text(localName));
        return 0;
    }
    int64_t size = 0;
    uint8_t* bytes = LoadSave_ReadWholeFile(path.c_str(), &size);
    // SteamCloud_Write takes a 32-bit count, so a larger file is refused here rather than having
    // its size cut by the cast.
    if (!bytes || size > INT32_MAX) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        MEM_FREE(bytes);
        return 0;
    }
    const int32_t written = SteamCloud_Write(name, bytes, static_cast<int32_t>(size));
    MEM_FREE(bytes);
    return written;
}

bool SteamCloud_Read(const char* name, std::string* text)
{
    // Emptied before the first check, so every false return leaves an empty text and not the
    // caller's old one.
    text->clear();
    ISteamRemoteStorage* storage = Storage();
    if (!storage)
        return false;
    if (!storage->FileExists(Text(name))) {
        DebugConsole->Output("File read failed: file does not exist\n");
        return false;
    }
    const int32_t size = storage->GetFileSize(Text(name));
    if (size <= 0)
        return false;
    std::vector<char> block(static_cast<size_t>(size) + 1);
    // A short read counts as a failure, so the caller gets the whole file or nothing.
    if (storage->FileRead(Text(name), block.data(), size) != size)
        return false;
    // The length is given explicitly, which keeps zero bytes inside the file; assigning from the
    // pointer alone would stop at the first one.
    text->assign(block.data(), static_cast<size_t>(size));
    return true;
}

int32_t SteamCloud_Delete(const char* name)
{
    ISteamRemoteStorage* storage = Storage();
    return storage && storage->FileDelete(Text(name)) ? 1 : 0;
}

int32_t SteamCloud_Exists(const char* name)
{
    ISteamRemoteStorage* storage = Storage();
    return storage && storage->FileExists(Text(name)) ? 1 : 0;
}

int32_t SteamCloud_Persisted(const char* name)
{
    ISteamRemoteStorage* storage = Storage();
    return storage && storage->FilePersisted(Text(name)) ? 1 : 0;
}

int32_t SteamCloud_Size(const char* name)
{
    ISteamRemoteStorage* storage = Storage();
    return storage ? storage->GetFileSize(Text(name)) : 0;
}

int32_t SteamCloud_Share(const char* name)
{
    ISteamRemoteStorage* storage = Storage();
    if (!LoggedOn() || !storage) {
        DebugConsole->Output("File share failed: must be logged on\n");
        return 0;
    }
    if (!storage->FileExists(Text(name))) {
        DebugConsole->Output("File share failed: \"%s\" does not exist, must write first\n", Text(name));
        return 0;
    }
    DebugConsole->Output("Uploading %s to cloud...\n", Text(name));
    const SteamAPICall_t call = storage->FileShare(Text(name));
    // A zero call handle means no answer will come, so no handler is made: it would wait for good
    // and never free itself.
    if (call == 0) {
        DebugConsole->Output("File share failed : IO Failure\n");
        return 0;
    }
    (new CFileShareResultHandler(false))->Arm(call);
    return 1;
}

namespace {

// Serves both public quota functions: true picks the account's total, false what is left of it.
// The result is 0.0 when Steam gives no answer, which a caller cannot tell from a full quota.
double Quota(bool total)
{
    ISteamRemoteStorage* storage = Storage();
    int32_t totalBytes = 0;
    int32_t availableBytes = 0;
    if (!storage || !storage->GetQuota(&totalBytes, &availableBytes))
        return 0.0;
    return static_cast<double>(total ? totalBytes : availableBytes);
}

} // namespace

double SteamCloud_QuotaFree()
{
    return Quota(false);
}

double SteamCloud_QuotaTotal()
{
    return Quota(true);
}

int32_t SteamCloud_EnabledForAccount()
{
    ISteamRemoteStorage* storage = Storage();
    return storage && storage->IsCloudEnabledForAccount() ? 1 : 0;
}

int32_t SteamCloud_EnabledForApp()
{
    ISteamRemoteStorage* storage = Storage();
    return storage && storage->IsCloudEnabledForApp() ? 1 : 0;
}

int32_t SteamWorkshop_Publish(const char* file, const char* preview, const char* title, const char* description)
{
    ISteamRemoteStorage* storage = Storage();
    // This and the checks below come before the record is replaced, so a refused request leaves a
    // running publish untouched.
    if (Publish.inProgress) {
        DebugConsole->Output("Workshop publish already in progress...\n");
        return 0;
    }
    if (!storage || !Holder)
        return 0;
    if (!storage->FileExists(Text(file))) {
        DebugConsole->Output("Write file \"%s\" to remote storage first\n", Text(file));
        return 0;
    }
    const bool withPreview = *Text(preview) != '\0';
    if (withPreview && !storage->FileExists(preview)) {
        DebugConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!LoggedOn()) {
        DebugConsole->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    DebugConsole->Output("workshop publish - uploading to cloud...\n");
    // The count is set before any share is sent: 2 with a preview, 1 without. It must match the
    // number of names the loop below shares.
    Publish = PublishState{true, false, withPreview ? 2 : 1, Text(file), Text(preview), Text(title),
                           Text(description)};
    // Shares Steam refused at once count as failed, after both were asked for.
    int32_t refused = 0;
    // The names come from the record just filled; an empty preview is skipped, as it was not
    // counted.
    for (const std::string* name : {&Publish.file, &Publish.preview}) {
        if (name->empty())
            continue;
        const SteamAPICall_t call = storage->FileShare(name->c_str());
        if (call)
            (new CFileShareResultHandler(true))->Arm(call);
        else
            ++refused;
    }
    // If one of two shares was refused, the count goes from 2 to 1 and the other's answer ends the
    // publish as failed. If both were refused, it reaches 0 here, inProgress is cleared and the
    // function returns 0.
    for (int32_t i = 0; i < refused; ++i)
        OnPublishShare(nullptr, true);
    return Publish.inProgress ? 1 : 0;
}

bool SteamWorkshop_PublishInProgress()
{
    return Publish.inProgress;
}

void Steam_RemoteStorage_Init()
{
    Holder = new RemoteStorageCallbacks();
    Publish = PublishState{};
}

void Steam_RemoteStorage_Shutdown()
{
    delete Holder;
    // With Holder null, SteamWorkshop_Publish returns 0 and PublishAfterShares makes no call.
    Holder = nullptr;
    Publish = PublishState{};
}
