// The handlers write with write(2) only and leave with _exit: nothing they call
// may take a lock the crashed code could hold.
#include "HeadlessHandlers.h"

#include "CCode.h"
#include "CodeTable.h"
#include "StackTrace.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {

// Turns a fatal signal or an uncaught exception into a short text report on standard output.
// InstallHeadlessHandlers routes both paths into Report, which prints the script stack and the
// running unit, then a code and an address, and exits with 1. A signal supplies its own number and
// fault address, while the terminate path has no address and passes null.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A stack overflow leaves no room on the normal stack, so the handler needs memory reserved
// beforehand.
alignas(16) char g_signalStack[64 * 1024];

void Write(const char* text)
{
    size_t left = std::strlen(text);
    // write may accept only part of the text, so the loop continues from the first unsent byte and
    // gives up on an error.
    while (left > 0) {
        const ssize_t written = write(STDOUT_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Hex digits without printf (not safe in a signal handler).
void WriteHex(uint64_t value, int digits)
{
    // Room for 16 digits and the terminator, so digits must not exceed 16. Filled from the right:
    // value 11 with 8 digits gives 0000000B.
    char text[17];
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[i] = "0123456789abcdef"[value & 0xF];
    text[digits] = '\0';
    Write(text);
}

void WriteCallStack()
{
    Write("\n");
    Write("Exception detected during headless!\n");
    Write("KZL stack frame is!\n");
    for (const StackTraceFrame* frame = StackTrace_Head(); frame; frame = frame->previous) {
        Write(frame->name ? frame->name : "");
        Write("\n");
    }
    const CCode* unit = Code_RunningUnit();
    if (unit && unit->name && *unit->name) {
        Write("Failing function is\n");
        Write(unit->name);
        Write("\n");
    }
}

[[noreturn]] void Report(uint32_t code, const void* address)
{
    WriteCallStack();
    Write("Exception happened code=");
    WriteHex(code, 8);
    Write(" address=0x");
    WriteHex(reinterpret_cast<uintptr_t>(address), 16);
    Write("\n");
    _exit(1);
}

void OnSignal(int signal, siginfo_t* info, void*)
{
    Report(static_cast<uint32_t>(signal), info ? info->si_addr : nullptr);
}

[[noreturn]] void OnTerminate()
{
    Report(0xE06D7363u, nullptr); // an uncaught C++ exception
}

} // namespace

void InstallHeadlessHandlers()
{
    stack_t stack{};
    stack.ss_sp = g_signalStack;
    stack.ss_size = sizeof g_signalStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &OnSignal;
    // SA_RESETHAND restores the default action on entry, so a second identical fault while
    // reporting kills the process instead of re-entering the handler.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(&OnTerminate);
}
