#pragma once

#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"

namespace ombrelo {

// Placeholder of the floating captions panel's controller: it keeps whether the panel is wanted
// and to which view model it is bound, and draws nothing yet. The captions panel replaces this
// file with the real controller behind the same two calls.
class ConversationOverlayController final : public CaptionsOverlayControl {
public:
    static ConversationOverlayController& shared();

    void show(TranslatorViewModel& viewModel, InterfaceLanguageManager& interfaceLanguage) override;
    void hide() override;

    bool isShown() const noexcept { return m_viewModel != nullptr; }

private:
    TranslatorViewModel* m_viewModel = nullptr;
    InterfaceLanguageManager* m_interfaceLanguage = nullptr;
};

} // namespace ombrelo
