// Storage of the stack-trace chain head.
#include "StackTrace.h"

StackTraceFrame* StackTraceHead = nullptr;
StackTraceFrame** StackTraceHeadAddress = &StackTraceHead;

void StackTrace_SetHeadAddress(StackTraceFrame** head)
{
    StackTraceHeadAddress = head ? head : &StackTraceHead;
}
