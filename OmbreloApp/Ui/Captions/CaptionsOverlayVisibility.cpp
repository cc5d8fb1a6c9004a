#include "OmbreloApp/Ui/Captions/CaptionsOverlayVisibility.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"
#include "OmbreloApp/ViewModel/TranslatorViewModel.h"

#include <QPointer>
#include <QTimer>

namespace ombrelo {

CaptionsOverlayVisibility::CaptionsOverlayVisibility(TranslatorViewModel& viewModel, AuthenticationManager& account,
                                                     InterfaceLanguageManager& interfaceLanguage, CaptionsOverlayControl& overlay,
                                                     QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_account(account), m_interfaceLanguage(interfaceLanguage), m_overlay(overlay),
      m_viewModelGuard(viewModel.guard()) {
    connect(&account, &AuthenticationManager::userChanged, this, &CaptionsOverlayVisibility::evaluate);
    // The option is announced before it is stored: decide one turn later.
    QPointer<CaptionsOverlayVisibility> self(this);
    m_subscription = viewModel.objectWillChange().subscribe([self] {
        if (!self || self->m_pending) return;
        self->m_pending = true;
        QTimer::singleShot(0, self, [self] {
            if (!self) return;
            self->m_pending = false;
            self->evaluate();
        });
    });
}

CaptionsOverlayVisibility::~CaptionsOverlayVisibility() {
    if (m_viewModelGuard.isAlive()) m_viewModel.objectWillChange().unsubscribe(m_subscription);
}

bool CaptionsOverlayVisibility::shouldShowConversationOverlay() const {
    return m_account.user().has_value() && m_viewModel.state().setup.isConversationOverlayEnabled();
}

void CaptionsOverlayVisibility::evaluate() {
    if (!m_viewModelGuard.isAlive()) return;
    const bool shows = shouldShowConversationOverlay();
    if (m_applied == shows) return;
    m_applied = shows;
    if (shows) m_overlay.show(m_viewModel, m_interfaceLanguage);
    else m_overlay.hide();
}

} // namespace ombrelo
