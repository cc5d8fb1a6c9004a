#pragma once

#include <functional>

namespace ombrelo {

class InterfaceLanguageManager;

// What the window gives every sheet's content beside its own inputs: the interface language the
// content is built in, and the action that closes the sheet (it resets the sheet's cell).
struct SheetEnvironment {
    InterfaceLanguageManager& interfaceLanguage;
    std::function<void()> dismiss;
};

} // namespace ombrelo
