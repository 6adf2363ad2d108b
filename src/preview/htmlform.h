#pragma once
// The forms of a document. A document owns its forms; each form owns its controls and places them on
// the viewer's surface.

class TFormControlObj;

class ThtmlForm {
public:
    virtual ~ThtmlForm() = default;
};
