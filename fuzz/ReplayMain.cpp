// The test build's main for a fuzz target: every file of the corpus folders (or
// files) named on the command line goes through LLVMFuzzerTestOneInput once, in
// name order. A file the target stops on ends the run there, so the test fails
// until the fault is mended; so does a file that runs past kInputSeconds, named
// at once rather than left for the test's own timeout.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Far above any input's time in the sanitizer build on a busy machine.
constexpr unsigned kInputSeconds = 20;
// The message for the input being run, made before it starts: the handler only writes it.
char g_overrun[512];

void OnOverrun(int)
{
    const ssize_t written = write(STDERR_FILENO, g_overrun, std::strlen(g_overrun));
    (void)written;
    _exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGALRM, OnOverrun);
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file() && entry.path().extension() != ".repro")
                    files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "replay: %s\n", file.filename().c_str());
        std::snprintf(g_overrun, sizeof g_overrun, "replay: %s: still running after %u s\n", file.c_str(),
                      kInputSeconds);
        alarm(kInputSeconds);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        alarm(0);
    }
    std::fprintf(stderr, "replay: %zu inputs\n", files.size());
    return 0;
}

// A custom mutator may hand inputs back to libFuzzer's own; a replay mutates nothing.
extern "C" size_t LLVMFuzzerMutate(uint8_t*, size_t size, size_t)
{
    return size;
}
