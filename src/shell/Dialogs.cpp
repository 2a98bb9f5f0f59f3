// The dialogs' module state, their forms and what each button does; the queue of
// asynchronous dialogs on the request list; the error dialog.
#include "Dialogs.h"

#include "DialogBackend.h"
#include "Window.h"
#include "WindowBackend.h"

#include "Console.h"
#include "DsEventMaps.h"
#include "GraphicsDisplay.h"
#include "MemoryManager.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ValueParse.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <thread>

// Puts up the runner's dialogs through a table of backend functions, either modally or from a
// queue. A modal call builds a form, runs it until a button ends it and returns the result at
// once. A queued call adds a request, and the oldest one gets a window. Both kinds of window
// report their buttons to Command, which picks the handler by window handle. A queued answer is
// copied onto its request under the request mutex; Complete later turns it into an event map,
// unlinks the request and shows the next. Edit texts pass through the shared DialogAnswer and
// DialogPassword buffers, which must be filled before a form is built.
DialogBackendTable DialogBackend;
char DialogAnswer[kDialogAnswerSize];
char DialogPassword[kDialogAnswerSize];

namespace {

// What an edit field hands over: 4,096 characters and the terminator.
constexpr int32_t kEditUnits = 4097;

// The queue of asynchronous dialogs, newest first; the oldest is on show.
DIALOG_REQ_CONTEXT* g_pending = nullptr;
// Request id that PostResult looks for; -1 when the queue is empty. It is set even if the request
// got no window.
int32_t g_openId = -1;
// Copied from the request so that a button press can be handled without touching the record, which
// may already be gone.
DialogKind g_openKind = kDialogMessage;
// 0 when no queued dialog has a window. It drops to 0 at the button press, while the request
// itself stays queued until Complete runs.
int32_t g_asyncWindow = 0;

// The modal dialog running now: its window and how it ended.
int32_t g_modalWindow = 0;
// Not consulted for the error dialog, where g_modalError selects the handler instead.
DialogKind g_modalKind = kDialogInputQuery;
bool g_modalError = false;
// 1 when button 0 ended the dialog, otherwise 0.
int32_t g_modalResult = 0;
// The error dialog's text (Clear drops it; the reporter keeps owning it).
const char* g_errorText = nullptr;

DialogRect Rect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return DialogRect{x, y, width, height};
}

// The edit starts from DialogAnswer, so callers put the default text there first. The modal query
// asks for centred text, the queued one does not.
DialogForm InputQueryForm(const char* caption, const char* prompt, bool centred)
{
    DialogForm f;
    f.title = caption;
    f.size = Rect(0, 0, 319, 74);
    f.text = prompt;
    f.textRect = Rect(17, 16, 248, 8);
    f.centred = centred;
    f.fitText = true;
    f.editCount = 1;
    f.editTexts[0] = DialogAnswer;
    f.editRects[0] = Rect(17, 27, 282, 14);
    f.buttonCount = 2;
    f.buttons[0] = "OK";
    f.buttonRects[0] = Rect(205, 53, 50, 14);
    f.buttons[1] = "Cancel";
    f.buttonRects[1] = Rect(262, 53, 50, 14);
    // Escape and quit both count as Cancel, button 1.
    f.escapeButton = 1;
    f.quitButton = 1;
    return f;
}

DialogForm QuestionForm(const char* caption, const char* question)
{
    DialogForm f;
    f.title = caption;
    f.size = Rect(0, 0, 319, 74);
    f.text = question;
    f.textRect = Rect(17, 16, 286, 30);
    f.centred = true;
    f.fitText = true;
    f.buttonCount = 2;
    f.buttons[0] = "Yes";
    f.buttonRects[0] = Rect(60, 53, 50, 14);
    f.buttons[1] = "No";
    f.buttonRects[1] = Rect(211, 53, 50, 14);
    // Quitting counts as No: RunModal answers 1 only for a form whose quit button is 0.
    f.quitButton = 1;
    return f;
}

DialogForm MessageForm(const char* caption, const char* message)
{
    DialogForm f;
    f.title = caption;
    f.size = Rect(0, 0, 316, 92);
    f.text = message;
    f.textRect = Rect(17, 14, 279, 51);
    f.fitText = true;
    f.buttonCount = 1;
    f.buttons[0] = "OK";
    f.buttonRects[0] = Rect(259, 71, 50, 14);
    return f;
}

// Both edits start from the shared buffers, which ShowNext fills with the default name and
// password. Edit 0 is the name and edit 1 the password; JoinLogin reads them by these numbers.
DialogForm LoginForm()
{
    DialogForm f;
    f.title = "Login";
    f.size = Rect(0, 0, 197, 82);
    f.editCount = 2;
    f.editTexts[0] = DialogAnswer;
    f.editRects[0] = Rect(55, 20, 124, 14);
    f.labels[0] = "Username";
    f.labelRects[0] = Rect(14, 20, 38, 12);
    f.editTexts[1] = DialogPassword;
    f.editRects[1] = Rect(55, 38, 123, 14);
    f.editSecret[1] = true;
    f.labels[1] = "Password";
    f.labelRects[1] = Rect(15, 39, 38, 12);
    f.buttonCount = 2;
    f.buttons[0] = "OK";
    f.buttonRects[0] = Rect(7, 61, 50, 14);
    f.buttons[1] = "Cancel";
    f.buttonRects[1] = Rect(140, 61, 50, 14);
    f.escapeButton = 1;
    f.closeButton = 1;
    f.quitButton = 1;
    return f;
}

// The order of the names fixes the button numbers that ErrorCommand switches on, so the two must
// change together.
DialogForm ErrorForm(const char* text, bool canIgnore)
{
    DialogForm f;
    f.title = "Code Error";
    f.size = Rect(0, 0, 399, 307);
    f.text = text;
    f.textRect = Rect(7, 7, 385, 273);
    f.report = true;
    f.buttonCount = 4;
    const char* names[] = {"Abort", "Ignore", "Copy", "Clear"};
    const int32_t xs[] = {7, 65, 291, 342};
    for (int32_t i = 0; i < 4; ++i) {
        f.buttons[i] = names[i];
        f.buttonRects[i] = Rect(xs[i], 286, 50, 14);
    }
    // Ignore is hidden rather than left out, which keeps Copy at 2 and Clear at 3.
    f.buttonHidden[1] = !canIgnore;
    return f;
}

bool CanShowWindows()
{
    return !RunnerHeadless && DialogBackend.open;
}

// A result of 0 means no window. The graphics preparation runs before that is known, so it happens
// in a headless run too.
int32_t OpenForm(const DialogForm& form, DialogCommandFn command)
{
    GR_D3D_BeforeDialog();
    return CanShowWindows() ? DialogBackend.open(form, command) : 0;
}

void CloseWindow(int32_t window)
{
    // A handle of 0 is ignored, so callers can pass one that was already cleared.
    if (window && DialogBackend.close)
        DialogBackend.close(window);
}

// Nothing can be shown: the text goes to standard error instead.
void TextToStderr(const char* caption, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

// The edit's text, cut to the answer buffer at a character boundary.
void ReadEdit(int32_t window, int32_t edit, char* buffer)
{
    // The backend's text is malloc'd and belongs to this function. It may be a password, so it is
    // wiped before it is freed. Without a text the buffer becomes empty, not stale.
    char* text = DialogBackend.editText ? DialogBackend.editText(window, edit, kEditUnits) : nullptr;
    Utf8_CutCopy(buffer, kDialogAnswerSize, text ? text : "");
    if (text) {
        Dialog_Wipe(text, std::strlen(text));
        std::free(text);
    }
}

// The answer of the open asynchronous dialog goes onto its request, which the
// next asynchronous stage delivers. A request already gone is left alone.
void PostResult(int32_t status, const char* text, bool login, size_t userLength)
{
    // Held for the whole walk and the writes, so the list cannot change under the loop for code
    // that takes the same mutex.
    MutexHold http(HttpMutex());
    for (HTTP_REQ_CONTEXT* r = AsyncRequestHead; r; r = r->next) {
        if (r->id != g_openId)
            continue;
        const size_t length = std::strlen(text);
        MEM_FREE(r->buffer);
        r->buffer = static_cast<uint8_t*>(MEM_ALLOC(length + 1));
        std::memcpy(r->buffer, text, length + 1);
        // The size includes the terminator, which BufferText relies on when it reads the buffer as
        // a C string.
        r->bufferSize = static_cast<int32_t>(length + 1);
        r->bytesReceived = static_cast<int32_t>(length + 1);
        r->httpStatus = status;
        if (login) {
            // For a login this field carries the length of the name, which Complete uses to split
            // the buffer. With "ann#pw" the length is 3: the "#" at index 3 becomes a terminator,
            // the status becomes 4, and the password starts at index 4.
            r->bytesReceived = static_cast<int32_t>(userLength);
            if (userLength > 0) {
                r->buffer[userLength] = 0;
                r->httpStatus = static_cast<int32_t>(userLength + 1);
            }
        }
        // Stored last with release order, so whoever sees the finished status with an acquire load
        // also sees the buffer and the lengths.
        r->status.store(kAsyncStatusFinished, std::memory_order_release);
        return;
    }
}

void SetAnswer(const char* text)
{
    Utf8_CutCopy(DialogAnswer, sizeof DialogAnswer, text);
}

void WipeLoginBuffers()
{
    // The whole buffers are cleared, not just the current text, since a longer earlier entry could
    // remain behind the terminator.
    Dialog_Wipe(DialogAnswer, sizeof DialogAnswer);
    Dialog_Wipe(DialogPassword, sizeof DialogPassword);
}

// The user name, "#" and the password in the answer buffer; a user name that
// does not fit leaves no room for the password, which is cut after it.
size_t JoinLogin(int32_t window)
{
    ReadEdit(window, 0, DialogAnswer);
    ReadEdit(window, 1, DialogPassword);
    size_t user = std::strlen(DialogAnswer);
    // Room is needed for "#" and a terminator. A name of 8,193 ASCII bytes is cut to 8,192; "#"
    // then takes index 8,192 and the password gets one byte, its terminator.
    if (user + 1 >= sizeof DialogAnswer) {
        user = Utf8_CutCopy(DialogAnswer, sizeof DialogAnswer - 1, DialogAnswer);
    }
    // Overwrites the name's terminator; the copy below ends the string again. The position is
    // returned because a name may contain "#" itself, so searching for it later would not be
    // reliable.
    DialogAnswer[user] = '#';
    Utf8_CutCopy(DialogAnswer + user + 1, sizeof DialogAnswer - user - 1, DialogPassword);
    return user;
}

void LogQuestion(bool yes)
{
    OutputConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
}

// Button 0 is OK or Yes in every form; 1 Cancel or No.
void AsyncCommand(int32_t window, int32_t button)
{
    const bool ok = button == 0;
    switch (g_openKind) {
    case kDialogInputQuery:
        // The edit has to be read before the window is closed at the end of this function.
        if (ok)
            ReadEdit(window, 0, DialogAnswer);
        else
            SetAnswer("");
        PostResult(ok ? 1 : 0, DialogAnswer, false, 0);
        break;
    case kDialogQuestion:
        // "1" reads back as the number 1 in the event's value entry, and the empty text as 0.
        SetAnswer(ok ? "1" : "");
        PostResult(ok ? 1 : 0, DialogAnswer, false, 0);
        LogQuestion(ok);
        break;
    case kDialogMessage:
        SetAnswer("OK");
        PostResult(1, DialogAnswer, false, 0);
        break;
    case kDialogLogin:
        if (ok) {
            const size_t user = JoinLogin(window);
            PostResult(static_cast<int32_t>(user), DialogAnswer, true, user);
        } else {
            SetAnswer("");
            PostResult(0, DialogAnswer, true, 0);
        }
        // PostResult has made its own copy by now, so the shared buffers no longer need the
        // password.
        WipeLoginBuffers();
        break;
    }
    // Only the window goes here. The next dialog opens from Complete, once this answer is
    // delivered.
    CloseWindow(window);
    if (window == g_asyncWindow)
        g_asyncWindow = 0;
}

void ModalCommand(int32_t window, int32_t button)
{
    if (g_modalKind == kDialogInputQuery) {
        if (button == 0)
            ReadEdit(window, 0, DialogAnswer);
        else
            SetAnswer("");
    }
    g_modalResult = button == 0 ? 1 : 0;
    CloseWindow(window);
    // Tells RunModal that the window is already closed.
    g_modalWindow = 0;
}

void ErrorCommand(int32_t window, int32_t button)
{
    // Abort and Ignore end the dialog; Copy and Clear leave it open.
    switch (button) {
    case 0:
    case 1:
        g_modalResult = button == 0 ? 1 : 0;
        CloseWindow(window);
        g_modalWindow = 0;
        break;
    case 2:
        // After Clear there is no text left to copy, so Copy does nothing.
        if (g_errorText && WindowBackend.clipboardSetText)
            WindowBackend.clipboardSetText(g_errorText);
        break;
    default:
        g_errorText = nullptr;
        if (DialogBackend.setText)
            DialogBackend.setText(window, " ");
        break;
    }
}

void Command(int32_t window, int32_t button)
{
    // A button of a window that is neither the current modal nor the current queued one is
    // dropped.
    if (window == g_modalWindow)
        (g_modalError ? ErrorCommand : ModalCommand)(window, button);
    else if (window == g_asyncWindow)
        AsyncCommand(window, button);
}

// kind is that of the input query or the question, or -1 for the error dialog.
int32_t RunModal(const DialogForm& form, int32_t kind)
{
    // After a quit nothing waits for an answer: the form answers at once, as a quit
    // while it was open would have (its quit button), and shows no window.
    if (Window_QuitAsked() && CanShowWindows()) {
        // Leaves the answer as Cancel would. If windows cannot be shown at all, this branch is
        // skipped and the call ends in -1, so callers still print the text.
        if (kind == kDialogInputQuery)
            SetAnswer("");
        return form.quitButton == 0 ? 1 : 0;
    }
    const int32_t window = OpenForm(form, &Command);
    if (!window)
        return -1;
    // Set before the modal loop starts, because Command recognises the window by this handle.
    g_modalWindow = window;
    g_modalError = kind < 0;
    g_modalKind = kind < 0 ? kDialogMessage : static_cast<DialogKind>(kind);
    g_modalResult = 0;
    if (DialogBackend.runModal)
        DialogBackend.runModal(window);
    // Still set when the loop returned without a closing button. The window is closed here and the
    // result stays 0.
    if (g_modalWindow == window) {
        CloseWindow(window);
        g_modalWindow = 0;
    }
    return g_modalResult;
}

DIALOG_REQ_CONTEXT* Oldest()
{
    // New requests go in at the head, so the oldest is the last link.
    DIALOG_REQ_CONTEXT* r = g_pending;
    while (r && r->nextPending)
        r = r->nextPending;
    return r;
}

void ShowNext()
{
    // Leaves the request in the queue; Complete or the record's destructor takes it out.
    DIALOG_REQ_CONTEXT* r = Oldest();
    g_openId = r ? r->id : -1;
    if (!r)
        return;
    g_openKind = r->kind;
    switch (r->kind) {
    case kDialogInputQuery:
        // Must come before the form is built, since the edit takes its first text from this
        // buffer.
        SetAnswer(r->third.c_str());
        g_asyncWindow = OpenForm(InputQueryForm(r->first.c_str(), r->second.c_str(), false), &Command);
        break;
    case kDialogQuestion:
        g_asyncWindow = OpenForm(QuestionForm(r->first.c_str(), r->second.c_str()), &Command);
        break;
    case kDialogMessage:
        SetAnswer("");
        g_asyncWindow = OpenForm(MessageForm(r->first.c_str(), r->second.c_str()), &Command);
        break;
    case kDialogLogin:
        Utf8_CutCopy(DialogAnswer, sizeof DialogAnswer, r->first.c_str());
        Utf8_CutCopy(DialogPassword, sizeof DialogPassword, r->second.c_str());
        g_asyncWindow = OpenForm(LoginForm(), &Command);
        // Nothing is on show to hold the defaults.
        if (!g_asyncWindow)
            WipeLoginBuffers();
        break;
    }
    // Nothing can be shown: the request stays pending; the texts (never the
    // login's) go to standard error.
    if (!g_asyncWindow && r->kind != kDialogLogin)
        TextToStderr(r->first.c_str(), r->second.c_str());
}

void Unqueue(DIALOG_REQ_CONTEXT* record)
{
    // Walking the links rather than the records removes the head like any other entry. A record
    // not in the list is left alone, so the destructor may call this after Complete already has.
    for (DIALOG_REQ_CONTEXT** link = &g_pending; *link; link = &(*link)->nextPending) {
        if (*link == record) {
            *link = record->nextPending;
            return;
        }
    }
}

std::string BufferText(const HTTP_REQ_CONTEXT* r, size_t from)
{
    // A cancelled login has a one-byte buffer and asks for index 1, which gives an empty password
    // here.
    if (!r->buffer || from >= static_cast<size_t>(r->bufferSize))
        return "";
    return reinterpret_cast<const char*>(r->buffer + from);
}

int32_t Complete(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    // The cast holds because only the DIALOG_REQ_CONTEXT constructor hands out this callback.
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(record);
    const double id = r->id;
    const double status = r->httpStatus;
    if (r->kind == kDialogLogin) {
        // PostResult stored the length of the name here. The name is taken by length and the
        // password from one byte past it, skipping the separator.
        const size_t user = static_cast<size_t>(r->bytesReceived > 0 ? r->bytesReceived.load() : 0);
        std::string name = r->buffer ? std::string(reinterpret_cast<const char*>(r->buffer), user) : "";
        std::string password = BufferText(r, user + 1);
        const DsMapTriple triples[] = {
            {"id", id, nullptr}, {"username", 0, name.c_str()}, {"password", 0, password.c_str()},
            {"status", status, nullptr}};
        *asyncLoad = DsMap_CreateFromTriples(4, triples);
        // Comes after the map is built, since the triples point into this string.
        Dialog_Wipe(password.data(), password.size());
    } else if (r->kind == kDialogMessage) {
        const DsMapTriple triples[] = {{"id", id, nullptr}, {"status", status, nullptr}};
        *asyncLoad = DsMap_CreateFromTriples(2, triples);
    } else {
        const std::string result = BufferText(r, 0);
        const double value = Dialog_DecimalValue(result.c_str());
        const DsMapTriple triples[] = {
            {"id", id, nullptr}, {"result", 0, result.c_str()}, {"value", value, nullptr}, {"status", status, nullptr}};
        *asyncLoad = DsMap_CreateFromTriples(4, triples);
    }
    // Must precede ShowNext, which would otherwise find this same request as the oldest and open
    // it again.
    Unqueue(r);
    ShowNext();
    return 63;
}

int32_t Queue(DialogKind kind, const char* first, const char* second, const char* third)
{
    auto* r = new DIALOG_REQ_CONTEXT(kind, first, second, third);
    // Taken before the new record is linked in. Only a request that finds the queue empty is shown
    // at once; a second one waits until Complete has delivered the first.
    const bool wasEmpty = g_pending == nullptr;
    r->nextPending = g_pending;
    g_pending = r;
    if (wasEmpty)
        ShowNext();
    return r->id;
}

} // namespace

// Null texts become empty strings, so the other code can use all three without checks.
DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(DialogKind kind_, const char* first_, const char* second_,
                                       const char* third_)
    : HTTP_REQ_CONTEXT(nullptr, 0, &Complete, nullptr, nullptr, false),
      first(first_ ? first_ : ""),
      second(second_ ? second_ : ""),
      third(third_ ? third_ : ""),
      kind(kind_)
{
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    Dialog_Wipe(first.data(), first.size());
    Dialog_Wipe(second.data(), second.size());
    Dialog_Wipe(third.data(), third.size());
    // The answer can hold a password too. This destructor runs before the base class's, so the
    // buffer is wiped first.
    if (buffer && bufferSize > 0)
        Dialog_Wipe(buffer, static_cast<size_t>(bufferSize));
    // A request freed before its answer was delivered leaves the queue too.
    Unqueue(this);
}

size_t Utf8_CutCopy(char* out, size_t size, const char* text)
{
    if (size == 0)
        return 0;
    // The length leaves out the terminator, so a text of exactly size bytes must be cut as well.
    // For "aé" (61 C3 A9) and size 3, the length goes to 2, index 2 is a continuation byte, so it
    // goes to 1, and only "a" is copied.
    size_t length = std::strlen(text);
    if (length >= size) {
        length = size - 1;
        // Back off continuation bytes, then the lead byte they belonged to.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    // Source and target may overlap: JoinLogin shortens its buffer in place.
    std::memmove(out, text, length);
    out[length] = 0;
    return length;
}

// Finds the extent of the number itself and passes only that part to the parser. "0x10" stops
// after the "0" and gives 0, and " -1.5e3kg" hands over "-1.5e3".
double Dialog_DecimalValue(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    auto digits = [&p] {
        const char* from = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        return p > from;
    };
    bool any = digits();
    if (*p == '.') {
        ++p;
        // The call stands first so that it always runs; the other way round, "5.25" would skip
        // reading its fraction.
        any = digits() || any;
    }
    // A lone sign or point has no digits and gives 0.
    if (!any)
        return 0;
    if (*p == 'e' || *p == 'E') {
        // An exponent without digits is given back: "12em" steps past the "e", finds no digit and
        // returns to it, leaving "12".
        const char* mark = p++;
        if (*p == '+' || *p == '-')
            ++p;
        if (!digits())
            p = mark;
    }
    const std::string number(start, p);
    double value = 0;
    ParseRealString(number.c_str(), &value);
    return value;
}

void Dialog_Wipe(void* memory, size_t size)
{
    if (memory && size)
        explicit_bzero(memory, size);
}

bool InputQuery_Modal(const char* caption, const char* prompt, const char* defaultText, char** answer)
{
    SetAnswer(defaultText ? defaultText : "");
    const int32_t result = RunModal(InputQueryForm(caption, prompt, true), kDialogInputQuery);
    if (result < 0) {
        TextToStderr(caption, prompt);
        return false;
    }
    // On Cancel the caller's *answer keeps its old value.
    if (result != 1)
        return false;
    // The old *answer must therefore be null or come from malloc.
    std::free(*answer);
    *answer = strdup(DialogAnswer);
    return true;
}

int32_t Question_Modal(const char* caption, const char* question)
{
    const int32_t result = RunModal(QuestionForm(caption, question), kDialogQuestion);
    // A question that cannot be shown is printed and then counts as No, including in the log and
    // in DialogAnswer.
    if (result < 0)
        TextToStderr(caption, question);
    const bool yes = result == 1;
    SetAnswer(yes ? "1" : "");
    LogQuestion(yes);
    return yes ? 1 : 0;
}

int32_t DialogRequest_InputQuery(const char* caption, const char* prompt, const char* defaultText)
{
    return Queue(kDialogInputQuery, caption, prompt, defaultText);
}

int32_t DialogRequest_Question(const char* caption, const char* question)
{
    return Queue(kDialogQuestion, caption, question, nullptr);
}

int32_t DialogRequest_Message(const char* caption, const char* message)
{
    return Queue(kDialogMessage, caption, message, nullptr);
}

int32_t DialogRequest_Login(const char* userName, const char* password)
{
    // The name takes the first text and the password the second, the order in which ShowNext and
    // LoginForm expect them.
    return Queue(kDialogLogin, userName, password, nullptr);
}

int32_t Dialog_OpenRequestId()
{
    // Keeps its value after the button press until Complete has run, and also names a request that
    // got no window.
    return g_openId;
}

int32_t ErrorDialog_Run()
{
    // Two rounds of 100 ms handle waiting window messages before the dialog opens.
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ProcessMessages();
    }
    // Set before the dialog runs, because its Copy button reads the text from here.
    g_errorText = ErrorDialog.text;
    const int32_t result =
        RunModal(ErrorForm(ErrorDialog.text ? ErrorDialog.text : "", ErrorDialog.choice != 0), -1);
    g_errorText = nullptr;
    // With no window the text is printed and the answer is 0, the same value as for Ignore.
    if (result < 0) {
        std::fprintf(stderr, "%s\n", ErrorDialog.text ? ErrorDialog.text : "");
        std::fflush(stderr);
        return 0;
    }
    return result;
}

void Dialogs_Free()
{
    CloseWindow(g_asyncWindow);
    CloseWindow(g_modalWindow);
    g_asyncWindow = g_modalWindow = 0;
    // Only the head is dropped. Destructors that run later find an empty queue, so their Unqueue
    // does nothing.
    g_pending = nullptr;
    g_openId = -1;
    WipeLoginBuffers();
}
