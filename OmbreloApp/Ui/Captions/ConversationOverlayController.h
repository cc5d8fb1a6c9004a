#pragma once

#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"
#include "OmbreloApp/Ui/Captions/ConversationOverlayState.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"

#include <QObject>
#include <functional>
#include <QPointer>
#include <QSize>
#include <memory>

class QScreen;

namespace ombrelo {

class CaptionsPanelWindow;
class ConversationOverlayView;
class DefaultsStore;

// The floating captions panel: created on the first show and kept, docked against the left or
// right edge of a screen over its whole available height, always on top of the calling
// application without taking the focus. While shown it mirrors the view model's captions,
// suggested reply and suggestion capabilities into its state (the transcript's last six entries
// only), re-read on the turn after each announced change; its buttons become view-model calls.
// The width the user drags it to is kept across launches. Main thread.
class ConversationOverlayController final : public QObject, public CaptionsOverlayControl {
    Q_OBJECT
public:
    static constexpr const char* kBottomAnchor = "floating-caption-bottom";
    static constexpr int kMessageLaneInset = 34;

    // The program's one controller; its panel goes when the event loop ends.
    static ConversationOverlayController& shared();

    // `userDefaults` keeps the docked width; none: the standard defaults.
    explicit ConversationOverlayController(std::shared_ptr<DefaultsStore> userDefaults = nullptr, QObject* parent = nullptr);
    ~ConversationOverlayController() override;

    void show(TranslatorViewModel& viewModel, InterfaceLanguageManager& interfaceLanguage) override;
    void hide() override;

    bool isShown() const noexcept { return m_viewModel != nullptr; }
    ConversationOverlayState& state() noexcept { return m_state; }
    CaptionsPanelWindow* panel() const;
    ConversationOverlayView* view() const;
    TranslatorViewModel* boundViewModel() const;

    // What the window system tells of the panel.
    void windowDidEndLiveResize();
    void windowDidChangeScreen();
    void windowWillClose();
    QSize windowWillResize(QSize proposed) const;

    // Re-reads the view model now instead of on the next turn (tests, benchmarks).
    void refreshNow();

    // Runs with the panel's native window before each time it is shown: the program puts it on
    // every virtual desktop there, so it follows the user to the calling application's desktop.
    void setDesktopPlacement(std::function<void(QWidget& panel)> placement) { m_desktopPlacement = std::move(placement); }

    // While another window is full screen (a call), window managers keep it above every window they
    // manage, the panel included: meanwhile the panel leaves their stacking (a window of the X
    // server's own, above the others) and comes back to the top whenever they restack; afterwards it
    // is theirs again, so the program's dialogs can stand above it.
    void setCoversFullScreenWindows(bool covers);
    bool coversFullScreenWindows() const noexcept { return m_coversFullScreen; }
    // The window manager restacked its windows: the panel, while it covers a full-screen window, goes on top again.
    void raiseAboveFullScreenWindows();

private:
    void bindIfNeeded(TranslatorViewModel& viewModel);
    void unbind();
    void scheduleRefresh();
    void refresh();
    CaptionsPanelWindow* makePanel(InterfaceLanguageManager& interfaceLanguage);
    QSize defaultPanelSize() const;
    void dock(ConversationOverlayPosition position, QScreen* screen = nullptr);
    void screensChanged();
    // The bound view model, while it lives.
    TranslatorViewModel* liveViewModel() const;

    std::shared_ptr<DefaultsStore> m_userDefaults;
    std::function<void(QWidget&)> m_desktopPlacement;
    ConversationOverlayState m_state;
    QPointer<CaptionsPanelWindow> m_panel;
    QPointer<ConversationOverlayView> m_view;
    TranslatorViewModel* m_viewModel = nullptr;
    OwnerGuard m_guard;
    int m_changeSubscription = 0;
    int m_capabilitySubscription = 0;
    QMetaObject::Connection m_maintenanceConnection;
    bool m_refreshPending = false;
    bool m_coversFullScreen = false;
};

} // namespace ombrelo
