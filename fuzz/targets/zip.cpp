// An archive through zip_unzip into the save area; what it wrote is removed.
#include "FuzzSupport.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    fuzz::WriteFile("f.zip", data, size);
    fuzz::CallNumber("zip_unzip", {std::string("f.zip"), std::string("out/")});
    std::error_code ignored;
    std::filesystem::remove_all(fuzz::Area() + "out", ignored);
    return 0;
}
