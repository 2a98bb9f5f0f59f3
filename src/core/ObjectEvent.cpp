// Reading an event record: its first action names the event's code entry.
#include "ObjectEvent.h"

#include "ObjectRecordLayout.h"

namespace EL = EventRecordLayout;

// Finds an event's code in two steps: the event record gives the offset of its first action, and
// that action record gives the code entry index. ObjectEvent_Load hands the index to the context's
// maker. Where there is no code, the answer is true with index -1.
bool ObjectEvent_CodeIndex(const ImageView& image, uint32_t record, int32_t* codeIndex)
{
    *codeIndex = -1;
    if (record == 0)
        return true;
    RecordReader event(image, record);
    const uint32_t actions = event.Word<uint32_t>(EL::kActionCountWord);
    if (!event.Ok())
        return false;
    if (actions == 0)
        return true;
    const uint32_t first = event.Word<uint32_t>(EL::kFirstActionWord);
    if (!event.Ok() || first == 0)
        return event.Ok();
    RecordReader action(image, first);
    *codeIndex = action.Word(EL::kActionCodeWord);
    return action.Ok();
}

bool ObjectEvent_Load(ObjectEvent* event, uint32_t record, const ObjectCodeContext& context)
{
    int32_t codeIndex = -1;
    if (!ObjectEvent_CodeIndex(context.image, record, &codeIndex))
        return false;
    // A negative index or a missing maker yields a null code unit. The event's objectIndex is not
    // touched here.
    event->code = codeIndex >= 0 && context.makeCode ? context.makeCode(codeIndex) : nullptr;
    return true;
}
