#pragma once

#include "OmbreloApp/ViewModel/OwnerGuard.h"

#include <QObject>
#include <optional>

namespace ombrelo {

class AuthenticationManager;
class CaptionsOverlayControl;
class InterfaceLanguageManager;
class TranslatorViewModel;

// The window's rule for the captions panel: shown while someone is signed in and the view model's
// captions option is on, hidden otherwise; re-decided at the start and whenever either changes.
// Main thread; the view model, the account and the panel outlive it.
class CaptionsOverlayVisibility final : public QObject {
    Q_OBJECT
public:
    CaptionsOverlayVisibility(TranslatorViewModel& viewModel, AuthenticationManager& account, InterfaceLanguageManager& interfaceLanguage,
                              CaptionsOverlayControl& overlay, QObject* parent = nullptr);
    ~CaptionsOverlayVisibility() override;

    bool shouldShowConversationOverlay() const;
    // Applies the rule now when its value differs from the last one applied.
    void evaluate();

private:
    TranslatorViewModel& m_viewModel;
    AuthenticationManager& m_account;
    InterfaceLanguageManager& m_interfaceLanguage;
    CaptionsOverlayControl& m_overlay;
    OwnerGuard m_viewModelGuard;
    std::optional<bool> m_applied;
    int m_subscription = 0;
    bool m_pending = false;
};

} // namespace ombrelo
