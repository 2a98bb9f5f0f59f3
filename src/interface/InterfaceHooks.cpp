// Storage of the script interface's hooks.
#include "InterfaceHooks.h"

constinit InterfaceHookTable InterfaceHooks;
