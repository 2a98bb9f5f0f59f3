// Bytes as a buffer through buffer_load, then read as every data type: from the
// start, type by type until the end, and peeked at each of the last bytes.
#include "FuzzSupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    fuzz::WriteFile("f.bin", data, size);
    const double buffer = fuzz::CallNumber("buffer_load", {std::string("f.bin")});
    if (buffer < 0)
        return 0;
    const double length = fuzz::CallNumber("buffer_get_size", {buffer});
    constexpr int kTypes = 13; // buffer_u8 .. buffer_text
    for (int type = 1; type <= kTypes; ++type) {
        fuzz::CallNumber("buffer_seek", {buffer, 0.0, 0.0});
        // Each type from the start, a read at a time, and a mix led by the data itself.
        for (int read = 0; read < 64; ++read) {
            const double at = fuzz::CallNumber("buffer_tell", {buffer});
            const int mixed = read % 2 && size ? 1 + data[(read / 2) % size] % kTypes : type;
            ScriptValue value = fuzz::Call("buffer_read", {buffer, static_cast<double>(mixed)});
            fuzz::Release(&value);
            if (fuzz::CallNumber("buffer_tell", {buffer}) == at)
                break;
        }
        for (double back = 1; back <= std::min(length, 9.0); ++back) {
            ScriptValue value = fuzz::Call("buffer_peek", {buffer, length - back, static_cast<double>(type)});
            fuzz::Release(&value);
        }
    }
    fuzz::CallNumber("buffer_delete", {buffer});
    return 0;
}
