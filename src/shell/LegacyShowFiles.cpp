// Nothing of these old full-window displays exists any more; their callers only
// report a file that was refused, which never happens.
#include "LegacyShowFiles.h"

bool ShowImageFile(const char*)
{
    return true;
}

bool ShowVideoFile(const char*)
{
    return true;
}

bool ShowTextFile(const char*)
{
    return true;
}
