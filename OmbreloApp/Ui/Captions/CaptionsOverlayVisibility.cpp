#include "OmbreloApp/Ui/Captions/CaptionsOverlayVisibility.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"
#include "OmbreloApp/Updates/AppVersionManifestManager.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QTimer>

namespace ombrelo {

CaptionsOverlayVisibility::CaptionsOverlayVisibility(TranslatorViewModel& viewModel, AuthenticationManager& account,
                                                     InterfaceLanguageManager& interfaceLanguage, CaptionsOverlayControl& overlay,
                                                     QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_account(account), m_interfaceLanguage(interfaceLanguage), m_overlay(overlay),
      m_viewModelGuard(viewModel.guard()) {
    connect(&account, &AuthenticationManager::userChanged, this, &CaptionsOverlayVisibility::evaluate);
    // The option is announced before it is stored: decide one turn later.
    // Unsubscribed in the destructor, so this lives whenever the view model calls.
    m_subscription = viewModel.objectWillChange().subscribe([this] {
        if (m_pending) return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            evaluate();
        });
    });
}

CaptionsOverlayVisibility::~CaptionsOverlayVisibility() {
    if (m_viewModelGuard.isAlive()) m_viewModel.objectWillChange().unsubscribe(m_subscription);
}

void CaptionsOverlayVisibility::setVersionManifest(AppVersionManifestManager* manifest) {
    if (m_manifest) disconnect(m_manifest, nullptr, this, nullptr);
    m_manifest = manifest;
    if (m_manifest) connect(m_manifest, &AppVersionManifestManager::visibleUpdateChanged, this, &CaptionsOverlayVisibility::evaluate);
}

bool CaptionsOverlayVisibility::shouldShowConversationOverlay() const {
    if (!m_account.user()) return false;
    if (m_manifest && m_manifest->visibleUpdate() && m_manifest->visibleUpdate()->kind == AppUpdatePolicy::Kind::required) return false;
    return m_viewModel.state().setup.isConversationOverlayEnabled();
}

void CaptionsOverlayVisibility::evaluate() {
    if (!m_viewModelGuard.isAlive()) return;
    const bool shows = shouldShowConversationOverlay();
    if (m_applied == shows) return;
    m_applied = shows;
    if (shows) m_overlay.show(m_viewModel, m_interfaceLanguage);
    else m_overlay.hide();
}

void CaptionsOverlayVisibility::reapply() {
    m_applied.reset();
    evaluate();
}

} // namespace ombrelo
