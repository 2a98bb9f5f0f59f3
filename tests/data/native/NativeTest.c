/* A native library for the tests of native library calls: a counter whose state
   shows a reload, texts the library reuses or leaves null, a pointer's address,
   the four runner entry points of a "RegisterCallbacks"
   function, and the start and end functions of an extension package. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int counter;

double nt_count(void)
{
    return ++counter;
}

const char* nt_null_text(void)
{
    return NULL;
}

/* The same buffer every call: a caller must copy it at once. */
const char* nt_reused_text(void)
{
    static char text[32];
    static int calls;
    snprintf(text, sizeof text, "call %d", ++calls);
    return text;
}

double nt_address(const char* pointer)
{
    return (double)(uintptr_t)pointer;
}

typedef void (*QueueMapEvent)(int32_t map, int32_t kind);
typedef int32_t (*CreateMap)(int32_t count, ...);
typedef bool (*MapAddNumber)(int32_t map, const char* key, double number);
typedef bool (*MapAddText)(int32_t map, const char* key, const char* text);

static QueueMapEvent queueEvent;
static CreateMap createMap;
static MapAddNumber addNumber;
static MapAddText addText;
static int registrations;

void xRegisterCallbacksY(void* queue, void* create, void* number, void* text)
{
    queueEvent = (QueueMapEvent)queue;
    createMap = (CreateMap)create;
    addNumber = (MapAddNumber)number;
    addText = (MapAddText)text;
    ++registrations;
}

double nt_registrations(void)
{
    return registrations;
}

/* A map with a number and a text, two more entries added, queued as an
   asynchronous event of the given kind; answers the map. */
double nt_post_event(double kind)
{
    if (!createMap)
        return -1;
    const int32_t map = createMap(2, "number", 7.5, (const char*)NULL, "text", 0.0, "seven and a half");
    const bool added = addNumber(map, "added_number", 3.0) && addText(map, "added_text", "three");
    if (!added)
        return -2;
    queueEvent(map, (int32_t)kind);
    return map;
}

/* Extension start and end: a line on standard output the tests read. */
double nt_extension_start(void)
{
    printf("native extension started\n");
    fflush(stdout);
    return 1;
}

double nt_extension_stop(void)
{
    printf("native extension stopped\n");
    fflush(stdout);
    return 1;
}
