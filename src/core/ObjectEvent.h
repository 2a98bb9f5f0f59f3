// One event of an object type (or a time-line moment): the code unit that runs it
// and the object type that defined it. Inherited entries of an event map share
// the ancestor's record.
#pragma once

#include "ImageView.h"

#include <cstdint>

class CCode;

struct ObjectEvent {
    CCode* code = nullptr;
    int32_t objectIndex = -1;
};

// What the record readers need beside the image: the data file's version and the
// maker of code units (the script interface's); without a maker, events carry no
// code unit.
struct ObjectCodeContext {
    ImageView image;
    uint8_t dataVersion = 0;
    CCode* (*makeCode)(int32_t codeIndex) = nullptr;
};

// The code entry index of an event record (-1 when it has no action); false when
// the record or its first action record leaves the image. A record offset of 0
// is an event without code.
bool ObjectEvent_CodeIndex(const ImageView& image, uint32_t record, int32_t* codeIndex);
// Reads the event record into event (its code unit made through the context);
// false for a damaged record.
bool ObjectEvent_Load(ObjectEvent* event, uint32_t record, const ObjectCodeContext& context);
