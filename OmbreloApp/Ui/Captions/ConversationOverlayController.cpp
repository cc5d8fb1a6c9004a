#include "OmbreloApp/Ui/Captions/ConversationOverlayController.h"

namespace ombrelo {

ConversationOverlayController& ConversationOverlayController::shared() {
    static ConversationOverlayController controller;
    return controller;
}

void ConversationOverlayController::show(TranslatorViewModel& viewModel, InterfaceLanguageManager& interfaceLanguage) {
    m_viewModel = &viewModel;
    m_interfaceLanguage = &interfaceLanguage;
}

void ConversationOverlayController::hide() {
    m_viewModel = nullptr;
    m_interfaceLanguage = nullptr;
}

} // namespace ombrelo
