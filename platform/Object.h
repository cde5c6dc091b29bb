#pragma once

namespace platform {

// Root of the class hierarchy: classes that own resources derive from it so
// that destroying them through the root releases everything.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

}  // namespace platform
