// An INI file read by ini_open, and the same text by ini_open_from_string: its
// first section and key looked up, a key written, the file closed (written back).
#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile("f.ini", data, size);
    // A section and key the text may name: the words of its first two lines.
    const size_t open = text.find('['), close = text.find(']');
    const std::string section = open < close && close != std::string::npos ? text.substr(open + 1, close - open - 1) : "a";
    const size_t equals = text.find('=', close == std::string::npos ? 0 : close);
    const size_t lineStart = equals == std::string::npos ? 0 : text.rfind('\n', equals) + 1;
    const std::string key = equals == std::string::npos ? "b" : text.substr(lineStart, equals - lineStart);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            fuzz::CallNumber("ini_open", {std::string("f.ini")});
        else
            fuzz::CallNumber("ini_open_from_string", {text});
        fuzz::CallNumber("ini_section_exists", {section});
        fuzz::CallNumber("ini_key_exists", {section, key});
        ScriptValue value = fuzz::Call("ini_read_string", {section, key, std::string("")});
        fuzz::Release(&value);
        fuzz::CallNumber("ini_read_real", {section, key, 0.0});
        fuzz::CallNumber("ini_write_string", {section, std::string("fuzz"), std::string("x\ny")});
        fuzz::CallNumber("ini_key_delete", {section, key});
        ScriptValue closed = fuzz::Call("ini_close");
        fuzz::Release(&closed);
    }
    return 0;
}
