// Maps saved behind a key bound to the machine: the file and buffer forms.
#pragma once

#include <string>

// The machine's 80 lower-case hexadecimal key digits.
std::string DsMachineKey_Build();
bool DsMachineKey_Matches(const char* bytes);

void RegisterDsSecureMapBuiltins();
