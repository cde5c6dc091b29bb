#pragma once

#include <memory>
#include <string>

#include "Types.h"

namespace toolkit {

// The backend's side of a control, its window (see Backend.h).
class TControlPeer;

// A control on a form: made from the form's description, owned by the form.
class TControl {
public:
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    virtual ~TControl();

    const std::string& Name() const { return FName; }
    // The class's name as descriptions give it ("TEdit").
    virtual const char* ClassName() const = 0;

    // Position and size within the form's client area.
    TRect BoundsRect() const;

    // Null until the backend has made the control.
    TControlPeer* Peer() const { return FPeer.get(); }
    void SetPeer(std::unique_ptr<TControlPeer> Peer);

protected:
    explicit TControl(std::string Name);

private:
    std::string FName;
    std::unique_ptr<TControlPeer> FPeer;
};

}  // namespace toolkit
