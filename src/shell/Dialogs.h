// The runner's own dialogs: the input query, the yes/no question, the message and
// the login, modal or queued as asynchronous requests whose answers arrive as the
// dialog event (other event 63); and the error dialog. Main thread only.
#pragma once

#include "AsyncRequests.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kDialogAnswerSize = 8194;

// The answer and password buffers all these dialogs share (UTF-8, NUL-terminated).
extern char DialogAnswer[kDialogAnswerSize];
extern char DialogPassword[kDialogAnswerSize];

enum DialogKind : int32_t {
    kDialogInputQuery = 0,
    kDialogQuestion = 1,
    kDialogMessage = 2,
    kDialogLogin = 3,
};

// A queued asynchronous dialog on the request list. The texts are owned copies:
// caption or default user name, prompt or message or default password, and the
// input query's default answer. They are wiped when the record goes.
struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    DIALOG_REQ_CONTEXT(DialogKind kind, const char* first, const char* second, const char* third);
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* nextPending = nullptr;
    std::string first, second, third;
    DialogKind kind;
};

// Copies the longest prefix of text that fits size bytes with its NUL and ends
// on a whole UTF-8 character; answers the bytes copied.
size_t Utf8_CutCopy(char* out, size_t size, const char* text);
// The decimal number text begins with: blanks, a sign, digits, a fraction and an
// exponent (no hexadecimal, infinity or NaN); 0 when there is none.
double Dialog_DecimalValue(const char* text);
// Zeroes memory in a way the compiler keeps.
void Dialog_Wipe(void* memory, size_t size);

// True on OK, with *answer a new malloc'd copy of the answer (the previous one freed).
bool InputQuery_Modal(const char* caption, const char* prompt, const char* defaultText, char** answer);
// 1 for Yes, 0 for No.
int32_t Question_Modal(const char* caption, const char* question);
// Queue an asynchronous dialog; answer its request id.
int32_t DialogRequest_InputQuery(const char* caption, const char* prompt, const char* defaultText);
int32_t DialogRequest_Question(const char* caption, const char* question);
int32_t DialogRequest_Message(const char* caption, const char* message);
int32_t DialogRequest_Login(const char* userName, const char* password);
// The request id of the asynchronous dialog on show, -1 when none.
int32_t Dialog_OpenRequestId();

// The error dialog over ErrorDialog (core): 1 Abort, 0 Ignore.
int32_t ErrorDialog_Run();

// Shutdown (and restart): the windows go, the queue is forgotten (the request
// list frees its records), the buffers are wiped.
void Dialogs_Free();
