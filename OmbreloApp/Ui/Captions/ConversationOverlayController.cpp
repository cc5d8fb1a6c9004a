/*
 * Ties one captions panel to one view model at a time and keeps the panel docked to its screen
 * edge. Showing binds the view model, creates the panel if there is none and docks it; hiding
 * unbinds but keeps the panel for the next show. Changes in the view model are gathered into one
 * deferred refresh of the shared state, which docks the panel again only if the position changed.
 * The panel's own events come back here to store its width, follow its screen or switch the
 * setting off.
 */
#include "OmbreloApp/Ui/Captions/ConversationOverlayController.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Captions/CaptionsPanelDocking.h"
#include "OmbreloApp/Ui/Captions/CaptionsPanelWindow.h"
#include "OmbreloApp/Ui/Captions/ConversationOverlayView.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Desktop/Workspace.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace ombrelo {

namespace {

std::optional<QRect> availableRect(QScreen* screen) {
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

QScreen* fallbackScreen() {
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

} // namespace

ConversationOverlayController& ConversationOverlayController::shared() {
    static ConversationOverlayController controller;
    return controller;
}

ConversationOverlayController::ConversationOverlayController(std::shared_ptr<DefaultsStore> userDefaults, QObject* parent)
    : QObject(parent), m_userDefaults(std::move(userDefaults)) {
    // Widgets must go while the application still lives; a later show makes a new panel.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            unbind();
            delete m_panel.data();
        });
}

ConversationOverlayController::~ConversationOverlayController() {
    unbind();
    // The shared instance is a static and can be destroyed after the application object. Widgets
    // can't be deleted then, so the panel is left alone.
    if (QCoreApplication::instance()) delete m_panel.data();
}

// The raw pointer may outlive its view model, so it is handed out only while the guard says the
// owner is alive. Code that uses the bound view model has to come through here and accept null.
TranslatorViewModel* ConversationOverlayController::liveViewModel() const { return m_viewModel && m_guard.isAlive() ? m_viewModel : nullptr; }

TranslatorViewModel* ConversationOverlayController::boundViewModel() const { return liveViewModel(); }

void ConversationOverlayController::show(TranslatorViewModel& viewModel, InterfaceLanguageManager& interfaceLanguage) {
    // Binding comes first because makePanel docks by the position in m_state, which binding fills.
    bindIfNeeded(viewModel);
    if (!m_panel) m_panel = makePanel(interfaceLanguage);
    // Takes the position straight from the view model: with one already bound, m_state may still
    // be waiting for its refresh.
    dock(viewModel.state().setup.conversationOverlayPosition());
    if (m_desktopPlacement && !m_coversFullScreen && !m_panel->isVisible()) m_desktopPlacement(*m_panel);
    // Brought to the front without activating the program or taking the focus; never above a
    // dialog that waits for the user's decision, but above a full-screen call.
    m_panel->show();
    if (m_coversFullScreen || !QApplication::activeModalWidget()) m_panel->raise();
}

void ConversationOverlayController::setCoversFullScreenWindows(bool covers) {
    if (m_coversFullScreen == covers) return;
    m_coversFullScreen = covers;
    if (!m_panel) return;
    // Read before the flag changes, since that change hides the panel. A panel that was hidden
    // only takes the new flag and waits for the next show.
    const bool visible = m_panel->isVisible();
    m_panel->setOutsideWindowManager(covers);
    if (!visible) return;
    if (!covers && m_desktopPlacement) m_desktopPlacement(*m_panel);
    m_panel->show();
    dock(m_state.snapshot().position);
    m_panel->raise();
}

void ConversationOverlayController::raiseAboveFullScreenWindows() {
    if (m_coversFullScreen && m_panel && m_panel->isVisible()) m_panel->raise();
}

void ConversationOverlayController::hide() {
    if (m_panel) m_panel->hide();
    unbind();
}

void ConversationOverlayController::bindIfNeeded(TranslatorViewModel& viewModel) {
    // Showing the same view model again must not subscribe twice. One that has died reads as null
    // here, so a new object at the same address is still bound afresh.
    if (liveViewModel() == &viewModel) return;
    unbind();
    m_viewModel = &viewModel;
    m_guard = viewModel.guard();
    m_state.apply(viewModel);
    // Published values are announced before they are stored: the state re-reads them one turn later.
    m_changeSubscription = viewModel.objectWillChange().subscribe([this] { scheduleRefresh(); });
    m_capabilitySubscription = viewModel.state().live.suggestionCapabilitiesChanged.subscribe([this] { scheduleRefresh(); });
    if (AuthenticationManager* account = AuthenticationManager::sharedIfInstalled())
        m_maintenanceConnection = connect(account, &AuthenticationManager::isServerUnderMaintenanceChanged, this,
                                          &ConversationOverlayController::scheduleRefresh);
}

void ConversationOverlayController::unbind() {
    // Subscriptions are removed only from a living view model; a dead one must not be touched. The
    // rest is reset either way.
    if (TranslatorViewModel* viewModel = liveViewModel()) {
        viewModel->objectWillChange().unsubscribe(m_changeSubscription);
        viewModel->state().live.suggestionCapabilitiesChanged.unsubscribe(m_capabilitySubscription);
    }
    disconnect(m_maintenanceConnection);
    m_viewModel = nullptr;
    m_guard = OwnerGuard();
    // A refresh already queued finds this false and does nothing.
    m_refreshPending = false;
}

void ConversationOverlayController::scheduleRefresh() {
    // Several changes in one turn of the event loop share a single refresh.
    if (m_refreshPending) return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // refreshNow or unbind may have run since this was queued; both clear the flag, so the
        // work is not repeated.
        if (m_refreshPending) refresh();
    });
}

void ConversationOverlayController::refreshNow() { refresh(); }

void ConversationOverlayController::refresh() {
    m_refreshPending = false;
    TranslatorViewModel* viewModel = liveViewModel();
    if (!viewModel) return;
    // Kept for comparison, because update replaces the snapshot. Docking only on a real change
    // leaves the panel's geometry alone when just the captions change.
    const ConversationOverlayPosition before = m_state.snapshot().position;
    m_state.update(ConversationOverlaySnapshot::read(*viewModel));
    if (m_state.snapshot().position != before && m_panel) dock(m_state.snapshot().position);
}

CaptionsPanelWindow* ConversationOverlayController::makePanel(InterfaceLanguageManager& interfaceLanguage) {
    // The actions look up the view model on each call rather than capturing it, so a panel kept
    // through hide and a new binding acts on the current one, and on none while unbound.
    ConversationOverlayActions actions;
    actions.requestSuggestion = [this](const QUuid& id) {
        if (TranslatorViewModel* viewModel = liveViewModel()) viewModel->engine().requestReplySuggestion(id);
    };
    actions.speakSuggestion = [this] {
        if (TranslatorViewModel* viewModel = liveViewModel()) viewModel->engine().speakReplySuggestion();
    };
    actions.dismissSuggestion = [this] {
        TranslatorViewModel* viewModel = liveViewModel();
        // Dismissal is ignored while playback of the suggestion is pending or its match task
        // exists.
        if (!viewModel || viewModel->state().live.isReplySuggestionPlaybackPending() || viewModel->engine().hasReplySuggestionMatchTask()) return;
        viewModel->engine().setActiveReplySuggestion(std::nullopt, false, std::nullopt);
    };
    actions.position = [this](ConversationOverlayPosition position) {
        if (TranslatorViewModel* viewModel = liveViewModel()) viewModel->setup().setConversationOverlayPosition(position);
    };
    actions.close = [this] {
        // The setting must be switched off before hide, which unbinds and would leave no view
        // model to reach.
        if (TranslatorViewModel* viewModel = liveViewModel()) viewModel->setup().setConversationOverlayEnabled(false);
        hide();
    };
    actions.openLink = [this](const QUrl& url) {
        TranslatorViewModel* viewModel = liveViewModel();
        // Links that Workspace does not consider openable are dropped silently.
        if (viewModel && viewModel->services().workspace && Workspace::isOpenable(url)) viewModel->services().workspace->openURL(url);
    };
    auto* view = new ConversationOverlayView(m_state, interfaceLanguage, std::move(actions), QString::fromLatin1(kBottomAnchor),
                                             kMessageLaneInset);
    m_view = view;
    auto* panel = new CaptionsPanelWindow(view);
    // The panel starts in the current full-screen mode, as setCoversFullScreenWindows changes only
    // a panel that already exists.
    panel->setWindowFlag(Qt::BypassWindowManagerHint, m_coversFullScreen);
    panel->setWindowTitle(interfaceLanguage.localized(QStringLiteral("Floating captions")));
    panel->setAccessibleName(panel->windowTitle());
    panel->resize(defaultPanelSize());
    connect(panel, &CaptionsPanelWindow::liveResizeEnded, this, &ConversationOverlayController::windowDidEndLiveResize);
    connect(panel, &CaptionsPanelWindow::screenChanged, this, &ConversationOverlayController::windowDidChangeScreen);
    connect(panel, &CaptionsPanelWindow::closing, this, &ConversationOverlayController::windowWillClose);
    const auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, &ConversationOverlayController::screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
            watchScreen(screen);
            screensChanged();
        });
        connect(gui, &QGuiApplication::screenRemoved, this, &ConversationOverlayController::screensChanged);
        connect(gui, &QGuiApplication::primaryScreenChanged, this, &ConversationOverlayController::screensChanged);
    }
    m_panel = panel;
    // m_panel must be set by now, because dock returns at once without it. The first placement
    // goes to the primary screen; if that is null, dock looks for another.
    dock(m_state.snapshot().position, QGuiApplication::primaryScreen());
    return panel;
}

QSize ConversationOverlayController::defaultPanelSize() const {
    const std::shared_ptr<DefaultsStore> defaults = m_userDefaults ? m_userDefaults : DefaultsStore::standard();
    const std::optional<QJsonValue> value = defaults ? defaults->object(QString::fromLatin1(CaptionsPanelDocking::kDockedWidthKey)) : std::nullopt;
    // A missing value or one that is not a number becomes 0, which startingSize replaces with the
    // default width of 390.
    const double stored = value && value->isDouble() ? value->toDouble() : 0;
    return CaptionsPanelDocking::startingSize(availableRect(fallbackScreen()), stored);
}

void ConversationOverlayController::dock(ConversationOverlayPosition position, QScreen* screen) {
    if (!m_panel) return;
    // The screen is chosen in order: the one given, the one the panel is on, then the fallback. If
    // its area is empty the panel stays where it is.
    if (!screen) screen = m_panel->screen();
    if (!screen) screen = fallbackScreen();
    const std::optional<QRect> available = availableRect(screen);
    if (!available || available->width() <= 0 || available->height() <= 0) return;
    // On a screen narrower than the panel's minimum the panel gets narrower still.
    m_panel->setMinimumWidth(std::min(CaptionsPanelDocking::kMinimumWidth, available->width()));
    const std::optional<QRect> frame = CaptionsPanelDocking::dockedFrame(
        m_panel->width(), CaptionsPanelDocking::kMinimumWidth, CaptionsPanelDocking::kMaximumWidth, available, position);
    m_panel->setDockedEdge(position);
    // Setting the geometry only when it differs avoids needless resizes. For a panel 390 wide
    // docked right in an area 1920 by 1040 at the origin, the frame is x 1530, y 0, 390 by 1040.
    if (frame && m_panel->geometry() != *frame) m_panel->setGeometry(*frame);
}

void ConversationOverlayController::screensChanged() {
    // A hidden panel needs nothing here, as show docks it again.
    if (liveViewModel() && m_panel && m_panel->isVisible()) dock(m_state.snapshot().position);
}

void ConversationOverlayController::windowDidEndLiveResize() {
    if (!m_panel) return;
    const double width = m_panel->width();
    const std::shared_ptr<DefaultsStore> defaults = m_userDefaults ? m_userDefaults : DefaultsStore::standard();
    // Stored before docking, so the saved value is the width the user reached, not one that dock
    // has since fitted to the screen.
    if (CaptionsPanelDocking::isStorableWidth(width) && defaults)
        defaults->set(QString::fromLatin1(CaptionsPanelDocking::kDockedWidthKey), QJsonValue(width));
    // Brings the panel back against its edge at full height, whatever the resize did to them.
    dock(m_state.snapshot().position);
}

void ConversationOverlayController::windowDidChangeScreen() {
    if (m_panel) dock(m_state.snapshot().position);
}

void ConversationOverlayController::windowWillClose() {
    // Reached when the window itself is closed. The setting is switched off as in the close
    // action, but the view model stays bound.
    if (TranslatorViewModel* viewModel = liveViewModel()) viewModel->setup().setConversationOverlayEnabled(false);
}

QSize ConversationOverlayController::windowWillResize(QSize proposed) const {
    QScreen* screen = m_panel ? m_panel->screen() : nullptr;
    if (!screen) screen = fallbackScreen();
    // For example, a proposed 420 by 700 on a screen with 1040 available becomes 420 by 1040.
    return CaptionsPanelDocking::resizedSize(proposed, availableRect(screen));
}

CaptionsPanelWindow* ConversationOverlayController::panel() const { return m_panel; }

ConversationOverlayView* ConversationOverlayController::view() const { return m_view; }

} // namespace ombrelo
