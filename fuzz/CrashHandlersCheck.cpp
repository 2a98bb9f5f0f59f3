// The fuzzer's crash handlers outlive the engine's -headless start, which puts its
// own in (a report, then exit code 1, no input kept):
//   fuzz_crash_handlers start GAME   the engine started on the fixture GAME.win as the
//                                    targets start it;
//   fuzz_crash_handlers FILE         FILE loaded and prepared by the data file target.
// Handlers of its own go in first; afterwards every one must still be in place.
#include "FuzzSupport.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void OnSignal(int) {}
[[noreturn]] void OnTerminate()
{
    std::abort();
}

} // namespace

int main(int argc, char** argv)
{
    const bool start = argc == 3 && std::strcmp(argv[1], "start") == 0;
    if (argc != 2 && !start) {
        std::fprintf(stderr, "usage: fuzz_crash_handlers start GAME | FILE\n");
        return 2;
    }
    struct sigaction mine {};
    mine.sa_handler = &OnSignal;
    sigemptyset(&mine.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &mine, nullptr);
    std::set_terminate(&OnTerminate);

    if (start) {
        fuzz::Start(argv[2]);
    } else {
        std::ifstream in(argv[1], std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            std::fprintf(stderr, "fuzz_crash_handlers: cannot read %s\n", argv[1]);
            return 2;
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }

    int wrong = 0;
    for (int signal : kSignals) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        if (now.sa_handler != &OnSignal) {
            std::fprintf(stderr, "the handler of signal %d (%s) was replaced\n", signal, strsignal(signal));
            ++wrong;
        }
    }
    if (std::get_terminate() != &OnTerminate) {
        std::fprintf(stderr, "the terminate handler was replaced\n");
        ++wrong;
    }
    if (wrong == 0)
        std::printf("every crash handler is still in place\n");
    return wrong == 0 ? 0 : 1;
}
