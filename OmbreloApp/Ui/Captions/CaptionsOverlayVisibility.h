#pragma once

#include "OmbreloApp/Concurrency/OwnerGuard.h"

#include <QObject>
#include <optional>

namespace ombrelo {

class AppVersionManifestManager;
class AuthenticationManager;
class CaptionsOverlayControl;
class InterfaceLanguageManager;
class TranslatorViewModel;

// The window's rule for the captions panel: shown while someone is signed in, no required update
// blocks the window and the view model's captions option is on, hidden otherwise; re-decided at
// the start and whenever one of them changes.
// Main thread; the view model, the account and the panel outlive it.
class CaptionsOverlayVisibility final : public QObject {
    Q_OBJECT
public:
    CaptionsOverlayVisibility(TranslatorViewModel& viewModel, AuthenticationManager& account, InterfaceLanguageManager& interfaceLanguage,
                              CaptionsOverlayControl& overlay, QObject* parent = nullptr);
    ~CaptionsOverlayVisibility() override;

    // The version manifest whose required update hides the panel; none: no update ever blocks.
    void setVersionManifest(AppVersionManifestManager* manifest);
    bool shouldShowConversationOverlay() const;
    // Applies the rule now when its value differs from the last one applied.
    void evaluate();
    // Applies the rule now whatever was applied last: the main window shows again, and the panel
    // it hid when it closed comes back while the rule holds.
    void reapply();

private:
    TranslatorViewModel& m_viewModel;
    AuthenticationManager& m_account;
    InterfaceLanguageManager& m_interfaceLanguage;
    CaptionsOverlayControl& m_overlay;
    OwnerGuard m_viewModelGuard;
    AppVersionManifestManager* m_manifest = nullptr;
    std::optional<bool> m_applied;
    int m_subscription = 0;
    bool m_pending = false;
};

} // namespace ombrelo
