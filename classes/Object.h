#pragma once

namespace classes {

// The class library's root class, which TStringList and the block's holder
// derive from as the program's design has them do. Deriving from it is not
// what frees a resource: every class, whether it derives from it or not
// (forms, the application, mapping handles), releases what it owns in its
// own destructor.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

}  // namespace classes
