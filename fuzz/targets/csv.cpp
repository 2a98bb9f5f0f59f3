// A file through load_csv; the grid it makes is destroyed.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    fuzz::WriteFile("f.csv", data, size);
    const double grid = fuzz::CallNumber("load_csv", {std::string("f.csv")});
    if (grid >= 0)
        fuzz::CallNumber("ds_grid_destroy", {grid});
    return 0;
}
