// Text through json_decode; a map it makes is encoded again and destroyed.
#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double map = fuzz::CallNumber("json_decode", {text});
    if (map >= 0) {
        ScriptValue encoded = fuzz::Call("json_encode", {map});
        fuzz::Release(&encoded);
        fuzz::CallNumber("ds_map_destroy", {map});
    }
    return 0;
}
