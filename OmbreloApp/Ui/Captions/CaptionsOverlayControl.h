#pragma once

namespace ombrelo {

class InterfaceLanguageManager;
class TranslatorViewModel;

// What the window and the application delegate ask of the floating captions panel: show it
// bound to the view model, or take it off the screen. Main thread.
class CaptionsOverlayControl {
public:
    virtual ~CaptionsOverlayControl() = default;
    virtual void show(TranslatorViewModel& viewModel, InterfaceLanguageManager& interfaceLanguage) = 0;
    virtual void hide() = 0;
};

} // namespace ombrelo
