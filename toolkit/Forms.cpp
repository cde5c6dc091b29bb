// What TForm does the same way with every backend: keeping its components.

#include "Forms.h"

#include <utility>

namespace toolkit {

TControl* TForm::FindComponent(std::string_view Name) const {
    for (const auto& component : FComponents)
        if (component->Name() == Name) return component.get();
    return nullptr;
}

void TForm::AddComponent(std::unique_ptr<TControl> Control) { FComponents.push_back(std::move(Control)); }

}  // namespace toolkit
