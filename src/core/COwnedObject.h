// The base of objects that a pointer value may own: releasing a ptr value whose
// owned flag is set deletes the object through this virtual destructor.
#pragma once

class COwnedObject {
public:
    virtual ~COwnedObject() = default;
};
