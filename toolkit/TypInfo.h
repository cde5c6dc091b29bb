#pragma once
// Published tables: what a form class makes reachable by name, so that a
// form description binds its controls and handlers without the compiler
// knowing the names. A form class gives one from TForm::ClassType:
//
//     static const TClassInfo info = TClassInfo("TFrameForm")
//         .Field("Edit1", &TFrameForm::Edit1)
//         .Method("Button1Click", &TFrameForm::Button1Click);

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Types.h"

namespace toolkit {

class TControl;
class TForm;

// The shapes of handlers a description can bind.
enum class TEventKind { Notify, CloseQuery };

class TClassInfo {
public:
    // A field that points to a control of the form.
    struct TFieldInfo {
        std::string Name;
        std::string ClassName;
        // Sets the field of Form to Control, which is of ClassName.
        std::function<void(TForm& Form, TControl& Control)> Assign;
    };

    // A handler: a method of the form.
    struct TMethodInfo {
        std::string Name;
        TEventKind Kind;
        // The handler bound to Form; only the one that fits Kind is set.
        std::function<TNotifyEvent(TForm& Form)> Notify;
        std::function<TCloseQueryEvent(TForm& Form)> CloseQuery;
    };

    explicit TClassInfo(std::string ClassName) : FClassName(std::move(ClassName)) {}

    template <class TOwner, class TFieldClass>
    TClassInfo&& Field(std::string Name, TFieldClass* TOwner::*Member) && {
        FFields.push_back({std::move(Name), TFieldClass::kClassName, [Member](TForm& Form, TControl& Control) {
                               static_cast<TOwner&>(Form).*Member = &static_cast<TFieldClass&>(Control);
                           }});
        return std::move(*this);
    }

    template <class TOwner>
    TClassInfo&& Method(std::string Name, void (TOwner::*Handler)()) && {
        TMethodInfo method{std::move(Name), TEventKind::Notify, {}, {}};
        method.Notify = [Handler](TForm& Form) -> TNotifyEvent {
            return [&Form, Handler] { (static_cast<TOwner&>(Form).*Handler)(); };
        };
        FMethods.push_back(std::move(method));
        return std::move(*this);
    }

    template <class TOwner>
    TClassInfo&& Method(std::string Name, void (TOwner::*Handler)(bool&)) && {
        TMethodInfo method{std::move(Name), TEventKind::CloseQuery, {}, {}};
        method.CloseQuery = [Handler](TForm& Form) -> TCloseQueryEvent {
            return [&Form, Handler](bool& CanClose) { (static_cast<TOwner&>(Form).*Handler)(CanClose); };
        };
        FMethods.push_back(std::move(method));
        return std::move(*this);
    }

    const std::string& ClassName() const { return FClassName; }
    const std::vector<TFieldInfo>& Fields() const { return FFields; }

    const TFieldInfo* FindField(std::string_view Name) const {
        for (const TFieldInfo& field : FFields)
            if (field.Name == Name) return &field;
        return nullptr;
    }

    const TMethodInfo* FindMethod(std::string_view Name) const {
        for (const TMethodInfo& method : FMethods)
            if (method.Name == Name) return &method;
        return nullptr;
    }

private:
    std::string FClassName;
    std::vector<TFieldInfo> FFields;
    std::vector<TMethodInfo> FMethods;
};

}  // namespace toolkit
