// Text through base64_decode and buffer_base64_decode, and what they decode
// encoded again.
#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScriptValue decoded = fuzz::Call("base64_decode", {text});
    // Copied out before the release below frees the decoded text. Anything but a string becomes
    // empty text, which is still encoded.
    const std::string plain = decoded.kind == VALUE_STRING && decoded.str && decoded.str->text ? decoded.str->text : "";
    fuzz::Release(&decoded);
    ScriptValue encoded = fuzz::Call("base64_encode", {plain});
    fuzz::Release(&encoded);
    const double buffer = fuzz::CallNumber("buffer_base64_decode", {text});
    // A negative answer means there is no buffer to encode or delete.
    if (buffer >= 0) {
        ScriptValue again = fuzz::Call("buffer_base64_encode", {buffer, 0.0, fuzz::CallNumber("buffer_get_size", {buffer})});
        fuzz::Release(&again);
        // The engine lives on across inputs, so a buffer left here would pile up with each one.
        fuzz::CallNumber("buffer_delete", {buffer});
    }
    return 0;
}
