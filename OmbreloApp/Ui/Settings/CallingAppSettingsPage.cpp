/*
 * Lets the user pick a calling app from a filtered list and set up its audio, with guidance,
 * status and action buttons beside the list. Data runs one way: snapshot() gathers the setup
 * model, the routing state and the search text, CallingAppSetupPresenter turns that into a view,
 * and refresh() draws the parts that differ from the last view. Clicks go to the model or the view
 * model, whose changes lead back to refresh(). The build methods run once, in the constructor and
 * before the first refresh, while the render methods refill what they made.
 */
#include "OmbreloApp/Ui/Settings/CallingAppSettingsPage.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/ProgressButton.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace ombrelo {

namespace {

// The presenter's colour names as the window's roles; none for the palette's own text.
std::optional<SemanticRole> callingAppRole(const QString& name) {
    if (name == QLatin1String("green")) return SemanticRole::success;
    if (name == QLatin1String("orange")) return SemanticRole::warning;
    if (name == QLatin1String("red")) return SemanticRole::danger;
    if (name == QLatin1String("accent") || name == QLatin1String("tint")) return SemanticRole::accent;
    if (name == QLatin1String("secondary")) return SemanticRole::secondaryText;
    // An unknown name ends up here just like an empty one, so a new colour name from the presenter
    // shows as ordinary text until it is added above.
    return std::nullopt;
}

QColor callingAppColor(const QString& name, const QPalette& palette) {
    const std::optional<SemanticRole> role = callingAppRole(name);
    return role ? WindowColors::text(*role, palette) : palette.color(QPalette::WindowText);
}

// Gives a translucent colour as style sheet text. With a role, WindowColors::tint receives the
// opacity; without one, the outline colour is used and its alpha is capped here at kMaxTint.
QString callingAppTint(const QString& name, const QPalette& palette, double opacity) {
    const std::optional<SemanticRole> role = callingAppRole(name);
    QColor colour = role ? WindowColors::tint(*role, palette, opacity) : WindowColors::outline(palette);
    if (!role) colour.setAlphaF(float(std::min(opacity, WindowColors::kMaxTint)));
    return WindowColors::css(colour);
}

// An absolute path is loaded as a file and any other name is looked up in the icon theme, so a
// relative path is never opened. An empty name, or one the theme does not have, falls through to
// the generic symbol.
QIcon callingAppIcon(const QString& iconName) {
    if (!iconName.isEmpty()) {
        if (QFileInfo(iconName).isAbsolute()) {
            QIcon icon(iconName);
            if (!icon.isNull()) return icon;
        } else if (QIcon::hasThemeIcon(iconName)) {
            return QIcon::fromTheme(iconName);
        }
    }
    // No icon of its own: the generic application symbol (the style's, where the theme has none).
    return SymbolIcons::icon(QStringLiteral("application-x-executable"));
}

// Makes a label whose size is relative to the default font: with pointDelta -1, a 10 point font
// becomes 9 points, so the page follows the user's font size. The accessible name is a copy of the
// text at this moment. If a label made with some text gets another one later, its accessible name
// has to be set along with it.
QLabel* callingAppLabel(const QString& text, QWidget* parent, const QString& colour = {}, int pointDelta = 0, bool bold = false) {
    QLabel* label = makePlainLabel(text, parent);
    label->setAccessibleName(text);
    if (pointDelta != 0 || bold) {
        QFont font = label->font();
        if (pointDelta != 0) font.setPointSizeF(font.pointSizeF() + pointDelta);
        if (bold) font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    if (!colour.isEmpty()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, callingAppColor(colour, label->palette()));
        label->setPalette(palette);
    }
    return label;
}

QLabel* callingAppSymbol(const QString& symbol, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setProperty("symbol", symbol); // what the tests check every part has an icon for
    const QIcon icon = SymbolIcons::icon(symbol);
    // A symbol without an icon leaves an empty square of the same size, so the texts beside it do
    // not shift.
    if (!icon.isNull()) label->setPixmap(icon.pixmap(size, size));
    return label;
}

// Empties a layout that is drawn again. The widgets are hidden at once but deleted only on a later
// turn: a screen reader's bridge may still be inside a call about one of them (a press, a walk of
// the tree) when the page redraws, and must never meet a widget deleted under it.
void clearCallingAppLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A nested layout is its own item.
        if (QLayout* inner = item->layout()) {
            clearCallingAppLayout(inner);
            // Here inner and item are the same object, so the continue has to skip the delete at
            // the end of the loop, which would free it a second time.
            delete inner;
            continue;
        }
        if (QWidget* widget = item->widget()) {
            // Taking a widget out of its layout does not take it off its parent. Without hide() it
            // would stay at its old place and be painted among the new widgets until the deferred
            // deletion runs.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QFrame* callingAppDivider(QWidget* parent, bool vertical = false) {
    auto* line = new DividerLine(parent, vertical ? Qt::Vertical : Qt::Horizontal);
    return line;
}

// One list row: a flat button showing the application's icon, name and state. Rows are kept and
// updated in place when the list changes, so a row a screen reader holds stays valid.
class CallingAppRowButton final : public QPushButton {
public:
    explicit CallingAppRowButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCheckable(false);
        setMinimumHeight(FontUnits::px(48));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(9, 8, 9, 8);
        line->setSpacing(10);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(32, 32);
        line->addWidget(m_icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_name = makePlainLabel(QString(), this, false);
        texts->addWidget(m_name);
        m_state = callingAppLabel(QString(), this, {}, -1);
        texts->addWidget(m_state);
        line->addLayout(texts, 1);
        m_mark = callingAppSymbol(QStringLiteral("object-select"), 14, this);
        line->addWidget(m_mark);
        // The labels cover most of the button, so they let mouse events through for the button
        // itself to get the click. This has to follow the creation of all four labels, because
        // findChildren sees only those that exist.
        for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The app shown at this moment, which can change during the button's life because rows are
    // reused for other apps.
    const QString& appID() const { return m_row.id; }

    // Brings the button to the given row and does nothing if it already shows it. m_applied is
    // tested as well, since a first row equal to a default-built one must still be drawn. The old
    // row is kept for the comparisons below, so the icon is loaded again only when its name
    // changed.
    void apply(const CallingAppRowView& row) {
        if (m_applied && row == m_row) return;
        const bool first = !std::exchange(m_applied, true);
        const CallingAppRowView previous = std::exchange(m_row, row);
        setAccessibleName(row.accessibleName);
        setEnabled(row.isEnabled);
        if (first || previous.iconName != row.iconName) m_icon->setPixmap(callingAppIcon(row.iconName).pixmap(32, 32));
        m_name->setText(row.name);
        QFont font = m_name->font();
        font.setWeight(row.isSelected ? QFont::DemiBold : QFont::Normal);
        m_name->setFont(font);
        m_state->setText(row.stateText);
        m_state->setAccessibleName(row.stateText);
        QPalette palette = m_state->palette();
        // The local variable hides the palette() method, hence this->. The colour is worked out
        // from the button's palette and then stored in the label's.
        palette.setColor(QPalette::WindowText, callingAppColor(row.stateColor, this->palette()));
        m_state->setPalette(palette);
        m_mark->setVisible(row.isSelected);
        // A new style sheet makes Qt polish the button and its children again, so it is set only
        // on the first call and when the selection really changes.
        if (first || previous.isSelected != row.isSelected) {
            if (row.isSelected)
                setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 6px; text-align: left; }")
                                  .arg(callingAppTint(QStringLiteral("accent"), this->palette(), 0.12)));
            else
                setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
        }
    }

private:
    // The row on display; it means nothing until m_applied is true.
    CallingAppRowView m_row;
    bool m_applied = false;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_state;
    QLabel* m_mark;
};

} // namespace

// Takes ownership of the model. The list and the detail panel must both be complete before the
// closing refresh(), which writes to widgets in each of them.
CallingAppSettingsPage::CallingAppSettingsPage(MainWindowContext& window, std::unique_ptr<CallingAppSetupModel> model, QWidget* parent)
    : SettingsPage(window, parent, SettingsPage::Refreshes::alsoOnLanguageChange), m_model(std::move(model)) {
    setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Calling app setup")));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column()->addLayout(row);
    row->addWidget(buildListColumn());
    row->addWidget(callingAppDivider(this, true));
    row->addWidget(buildDetailPanel(), 1);

    // The model, the view model and the interface language all announce before or while they change:
    // the page draws once the change is made.
    connect(m_model.get(), &CallingAppSetupModel::changed, this, &CallingAppSettingsPage::scheduleRefresh);
    // The user may change the accessibility permission outside the app, for example after
    // runStatusButton() opened its settings. Access is therefore read again when the app becomes
    // active, but only while this page is visible.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && isVisible()) m_model->refreshAccessibilityAccess(true);
        });
    refresh();
}

// Builds the left column: a title row with count and refresh button, the filter field, and the
// stack that holds the rows. The texts stay empty here because refresh() fills them from the view,
// which also lets them follow a language change.
QWidget* CallingAppSettingsPage::buildListColumn() {
    auto* list = new QFrame(this);
    list->setFixedWidth(FontUnits::px(250));
    list->setAutoFillBackground(true);
    list->setBackgroundRole(QPalette::Base);
    list->setAccessibleName(m_window.interfaceLanguage.localized(QStringLiteral("Installed calling apps")));
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(14, 12, 14, 12);
    titleRow->setSpacing(8);
    m_listTitle = callingAppLabel(QString(), list, QStringLiteral("secondary"), -1, true);
    m_count = callingAppLabel(QString(), list, QStringLiteral("secondary"), -2);
    m_refresh = new QToolButton(list);
    m_refresh->setAutoRaise(true);
    m_refresh->setIcon(SymbolIcons::icon(QStringLiteral("view-refresh")));
    m_refresh->setIconSize(QSize(18, 18));
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_model->refresh(); });
    titleRow->addWidget(m_listTitle);
    titleRow->addWidget(m_count);
    titleRow->addStretch();
    titleRow->addWidget(m_refresh);
    listColumn->addLayout(titleRow);
    m_filter = new QLineEdit(list);
    m_filter->setClearButtonEnabled(true);
    auto* filterBox = new QVBoxLayout;
    filterBox->setContentsMargins(12, 0, 12, 10);
    filterBox->addWidget(m_filter);
    listColumn->addLayout(filterBox);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The query has to be stored first, because snapshot() reads it during the refresh. That
        // refresh is called directly, so the list follows each keystroke. It never writes the
        // field's text, so it cannot set off this signal again.
        m_searchQuery = text;
        refresh();
    });
    listColumn->addWidget(callingAppDivider(list));
    listColumn->addWidget(buildListStack(list), 1);
    return list;
}

// Builds the three pages of the list in a fixed order: no apps at 0, no matches at 1 and the rows
// at 2. refresh() switches between them by these numbers, so a page added or moved here needs the
// same change there.
QWidget* CallingAppSettingsPage::buildListStack(QWidget* list) {
    m_listStack = new QStackedWidget(list);
    auto* empty = new QWidget(m_listStack);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(24, 24, 24, 24);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch();
    auto* emptyIcon = callingAppSymbol(QStringLiteral("call-start"), 28, empty);
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    m_emptyTitle = callingAppLabel(QString(), empty, {}, 0, true);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyDetail = callingAppLabel(QString(), empty, QStringLiteral("secondary"), -1);
    m_emptyDetail->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptyDetail);
    emptyColumn->addStretch();
    m_listStack->addWidget(empty);
    auto* noMatches = new QWidget(m_listStack);
    auto* noMatchesColumn = new QVBoxLayout(noMatches);
    noMatchesColumn->setSpacing(8);
    noMatchesColumn->addStretch();
    noMatchesColumn->addWidget(callingAppSymbol(QStringLiteral("edit-find"), 22, noMatches), 0, Qt::AlignHCenter);
    m_noMatches = callingAppLabel(QString(), noMatches, {}, 0, true);
    m_noMatches->setAlignment(Qt::AlignCenter);
    noMatchesColumn->addWidget(m_noMatches);
    noMatchesColumn->addStretch();
    m_listStack->addWidget(noMatches);
    auto* rowsScroll = new QScrollArea(m_listStack);
    rowsScroll->setWidgetResizable(true);
    rowsScroll->setFrameShape(QFrame::NoFrame);
    m_rows = new QWidget(rowsScroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(10, 10, 10, 10);
    m_rowsLayout->setSpacing(3);
    // This stretch stays the last item of the layout. renderRows() inserts its buttons in front of
    // it, which keeps a short list at the top instead of spread over the height.
    m_rowsLayout->addStretch();
    rowsScroll->setWidget(m_rows);
    m_listStack->addWidget(rowsScroll);
    return m_listStack;
}

// Builds the right side as two pages, the placeholder at 0 and the details at 1, and refresh()
// picks one by whether the view has a selection.
QWidget* CallingAppSettingsPage::buildDetailPanel() {
    m_detailStack = new QStackedWidget(this);
    auto* placeholder = new QWidget(m_detailStack);
    auto* placeholderColumn = new QVBoxLayout(placeholder);
    placeholderColumn->setSpacing(10);
    placeholderColumn->addStretch();
    placeholderColumn->addWidget(callingAppSymbol(QStringLiteral("application-x-executable"), 40, placeholder), 0, Qt::AlignHCenter);
    m_noSelection = callingAppLabel(QString(), placeholder, {}, 1, true);
    m_noSelection->setAlignment(Qt::AlignCenter);
    placeholderColumn->addWidget(m_noSelection);
    placeholderColumn->addStretch();
    m_detailStack->addWidget(placeholder);

    auto* detail = new QWidget(m_detailStack);
    detail->setAccessibleName(m_window.interfaceLanguage.localized(QStringLiteral("Calling app details")));
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto* scroll = new QScrollArea(detail);
    m_detailScroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildDetailContent(scroll));
    detailColumn->addWidget(scroll, 1);
    // The divider and the action bar are placed outside the scroll area, so the setup buttons
    // remain in reach however far the details are scrolled.
    detailColumn->addWidget(callingAppDivider(detail));
    m_actionBar = new QWidget(detail);
    m_actionBar->setAutoFillBackground(true);
    m_actionBar->setBackgroundRole(QPalette::Window);
    auto* actions = new QHBoxLayout(m_actionBar);
    actions->setContentsMargins(24, 16, 24, 16);
    actions->setSpacing(10);
    detailColumn->addWidget(m_actionBar);
    m_detailStack->addWidget(detail);
    return m_detailStack;
}

// Builds the scrolled part from top to bottom: header, guidance, routing, status and access note.
// revealStatusArea() depends on this order and on the icon, name, guidance and status area being
// direct children of content, since it compares their y() values with each other and with the
// scroll position.
QWidget* CallingAppSettingsPage::buildDetailContent(QWidget* scroll) {
    auto* content = new QWidget(scroll);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(24, 24, 24, 24);
    contentColumn->setSpacing(0);
    buildAppHeader(content, contentColumn);
    contentColumn->addSpacing(20);
    contentColumn->addWidget(callingAppDivider(content));
    contentColumn->addSpacing(20);
    m_guidance = new QFrame(content);
    // The style sheet set in renderGuidance() selects the frame by this name. Without the name its
    // background and border would not apply, and a rule without such a selector would spread to
    // the labels inside.
    m_guidance->setObjectName(QStringLiteral("callingAppGuidance"));
    m_guidance->setAccessibleName(m_window.interfaceLanguage.localized(QStringLiteral("Setup guidance")));
    auto* guidanceColumn = new QVBoxLayout(m_guidance);
    guidanceColumn->setContentsMargins(13, 13, 13, 13);
    guidanceColumn->setSpacing(10);
    contentColumn->addWidget(m_guidance);
    contentColumn->addSpacing(20);
    buildRouting(content, contentColumn);
    // The status area's own space above it, gone with it: no double gap before the access note.
    m_statusGap = new QSpacerItem(0, 18, QSizePolicy::Minimum, QSizePolicy::Fixed);
    contentColumn->addSpacerItem(m_statusGap);
    m_statusArea = new QFrame(content);
    m_statusArea->setObjectName(QStringLiteral("callingAppStatus"));
    m_statusArea->setAccessibleName(m_window.interfaceLanguage.localized(QStringLiteral("Setup status")));
    // The row is left empty; renderStatusArea() fills it and relies on it being a QHBoxLayout.
    auto* statusRow = new QHBoxLayout(m_statusArea);
    statusRow->setContentsMargins(12, 12, 12, 12);
    statusRow->setSpacing(10);
    contentColumn->addWidget(m_statusArea);
    contentColumn->addSpacing(18);
    m_accessNote = callingAppLabel(QString(), content, QStringLiteral("secondary"), -1);
    auto* noteRow = new QHBoxLayout;
    noteRow->setSpacing(6);
    noteRow->addWidget(callingAppSymbol(QStringLiteral("changes-allow"), 14, content));
    noteRow->addWidget(m_accessNote, 1);
    contentColumn->addLayout(noteRow);
    contentColumn->addStretch();
    return content;
}

// Builds the icon, the name and an empty row for badges. The badge row is a widget with its own
// layout, so renderDetail() can clear that layout without touching the name above it.
void CallingAppSettingsPage::buildAppHeader(QWidget* content, QVBoxLayout* contentColumn) {
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    m_appIcon = new QLabel(content);
    m_appIcon->setObjectName(QStringLiteral("callingAppIcon"));
    m_appIcon->setFixedSize(50, 50);
    header->addWidget(m_appIcon);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(5);
    m_appName = callingAppLabel(QString(), content, {}, 3, true);
    headerTexts->addWidget(m_appName);
    m_badges = new QWidget(content);
    auto* badgesRow = new QHBoxLayout(m_badges);
    badgesRow->setContentsMargins(0, 0, 0, 0);
    badgesRow->setSpacing(10);
    headerTexts->addWidget(m_badges);
    header->addLayout(headerTexts, 1);
    contentColumn->addLayout(header);
}

void CallingAppSettingsPage::buildRouting(QWidget* content, QVBoxLayout* contentColumn) {
    m_routingTitle = callingAppLabel(QString(), content, QStringLiteral("secondary"), -1, true);
    contentColumn->addWidget(m_routingTitle);
    contentColumn->addSpacing(10);
    addRouteRow(content, contentColumn, QStringLiteral("microphone-filled"), m_microphoneTitle, m_microphoneName);
    auto* indented = new QHBoxLayout;
    indented->setContentsMargins(34, 0, 0, 0);
    indented->addWidget(callingAppDivider(content));
    contentColumn->addLayout(indented);
    addRouteRow(content, contentColumn, QStringLiteral("audio-volume-high"), m_speakerTitle, m_speakerName);
}

// Adds one line with a symbol, a title and a device name. The two labels are returned through the
// reference parameters, so the same code fills the microphone members on one call and the speaker
// members on the other.
void CallingAppSettingsPage::addRouteRow(QWidget* content, QVBoxLayout* contentColumn, const QString& symbol, QLabel*& title, QLabel*& name) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 11, 0, 11);
    line->setSpacing(12);
    line->addWidget(callingAppSymbol(symbol, 22, content));
    title = callingAppLabel(QString(), content);
    line->addWidget(title);
    line->addStretch();
    name = callingAppLabel(QString(), content, QStringLiteral("secondary"));
    name->setWordWrap(false);
    line->addWidget(name);
    contentColumn->addLayout(line);
}

CallingAppSettingsPage::~CallingAppSettingsPage() = default;

// Collects what the model needs from the window and builds the page around it. The page comes back
// as a plain pointer that belongs to the parent, or to the caller when parent is null.
CallingAppSettingsPage* CallingAppSettingsPage::make(MainWindowContext& window, QWidget* parent) {
    const ViewModelServices& services = window.viewModel.services();
    CallingAppSetupModel::Dependencies dependencies{services.workspace, CallingAppSetupModel::sharedAccessibility(), window.clock, {}};
    return new CallingAppSettingsPage(window, std::make_unique<CallingAppSetupModel>(std::move(dependencies)), parent);
}

void CallingAppSettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A task of its own, so whatever showed the page is answered before the lists are read.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The page may have been hidden again before this queued call runs, and then nothing
            // needs reading. If the page is destroyed first, Qt drops the call, because the page
            // is its context object.
            if (!isVisible()) return;
            m_model->refresh();
            m_model->refreshAccessibilityAccess(false);
        },
        Qt::QueuedConnection);
}

// Gathers everything the presenter reads, apart from the language, into one value. Anything new
// that should change the page has to be added here and reach the view, because refresh() returns
// early when the view comes out the same. The names of chat devices that are absent are left
// unset.
CallingAppSetupSnapshot CallingAppSettingsPage::snapshot() const {
    const AudioRoutingState& routing = m_window.viewModel.state().routing;
    CallingAppSetupSnapshot snapshot;
    snapshot.installedApps = m_model->installedApps();
    snapshot.selectedAppID = m_model->selectedAppID();
    snapshot.isConfiguring = m_model->isConfiguring();
    snapshot.status = m_model->status();
    snapshot.searchQuery = m_searchQuery;
    if (routing.chatMicrophoneDevice) snapshot.chatMicrophoneName = routing.chatMicrophoneDevice->name;
    if (routing.chatSpeakerDevice) snapshot.chatSpeakerName = routing.chatSpeakerDevice->name;
    snapshot.isCallingAppAudioRouteAvailable = m_window.viewModel.routing().isCallingAppAudioRouteAvailable();
    snapshot.isBusy = routing.isBusy();
    snapshot.isConversationRunning = m_window.viewModel.state().live.isRunning();
    return snapshot;
}

// Draws the page from the current state. It is cheap to call often: an unchanged view ends it at
// once, and otherwise the lists, guidance, status and actions are rebuilt only if their own part
// of the view differs. This also leaves buttons alone that the user may be about to press.
void CallingAppSettingsPage::refresh() {
    const CallingAppSetupPageView next = CallingAppSetupPresenter::present(snapshot(), m_window.interfaceLanguage);
    if (m_hasRendered && next == m_view) return;
    // The old view is kept for the comparisons below, while m_view already holds the new one,
    // since the render methods read their data from there.
    const CallingAppSetupPageView previous = std::exchange(m_view, next);
    const bool first = !std::exchange(m_hasRendered, true);

    m_listTitle->setText(m_view.listTitle);
    m_count->setText(m_view.countText);
    m_count->setAccessibleName(m_view.countText);
    m_refresh->setEnabled(m_view.refresh.isEnabled);
    m_refresh->setAccessibleName(m_view.refresh.accessibleName);
    m_refresh->setToolTip(m_view.refresh.toolTip);
    m_filter->setVisible(m_view.showsFilter);
    m_filter->setPlaceholderText(m_view.filterPlaceholder);
    m_filter->setAccessibleName(m_view.filterPlaceholder);
    switch (m_view.listContent) {
    case CallingAppSetupPageView::ListContent::noApps:
        m_emptyTitle->setText(m_view.emptyTitle);
        m_emptyTitle->setAccessibleName(m_view.emptyTitle);
        m_emptyDetail->setText(m_view.emptyDetail);
        m_emptyDetail->setAccessibleName(m_view.emptyDetail);
        m_listStack->setCurrentIndex(0);
        break;
    case CallingAppSetupPageView::ListContent::noMatches:
        m_noMatches->setText(m_view.emptyTitle);
        m_noMatches->setAccessibleName(m_view.emptyTitle);
        m_listStack->setCurrentIndex(1);
        break;
    case CallingAppSetupPageView::ListContent::rows: m_listStack->setCurrentIndex(2); break;
    }
    // Comparing the rows saves work while the user types a filter that does not change the result.
    if (first || previous.rows != m_view.rows) renderRows();
    m_noSelection->setText(m_view.noSelectionText);
    m_noSelection->setAccessibleName(m_view.noSelectionText);
    m_detailStack->setCurrentIndex(m_view.hasSelection ? 1 : 0);
    // Without a selection the placeholder page is in front, so the detail widgets behind it are
    // not updated.
    if (!m_view.hasSelection) return;
    renderDetail();
    if (first || previous.guidance != m_view.guidance) renderGuidance();
    if (first || previous.statusArea != m_view.statusArea) renderStatusArea();
    const CallingAppStatusAreaView& area = m_view.statusArea;
    // Decides where the details are scrolled, after the status area has its new content. A
    // different app name, or a selection where there was none, starts at the top even if a notice
    // comes with it. For the same app, a status that appears or changes its kind, title or detail
    // is scrolled into view, while a change of only its button or colour leaves the page where the
    // user put it.
    if (!previous.hasSelection || m_view.appName != previous.appName)
        showDetailFromTop();
    else if (area.content != CallingAppStatusAreaView::Content::none &&
             (area.content != previous.statusArea.content || area.title != previous.statusArea.title || area.detail != previous.statusArea.detail))
        revealStatusArea();
    if (first || previous.actions != m_view.actions) renderActions();
}

// Fits the buttons to the list by position, not by app. Going from five rows to three drops the
// last two buttons and gives the first three their new contents; going back to five creates two
// more.
void CallingAppSettingsPage::renderRows() {
    // The rows there are take the new list in order; only a shorter list lets rows go.
    const auto count = static_cast<std::size_t>(m_view.rows.size());
    while (m_rowButtons.size() > count) {
        QPushButton* surplus = m_rowButtons.back();
        m_rowButtons.pop_back();
        m_rowsLayout->removeWidget(surplus);
        surplus->hide();
        surplus->deleteLater();
    }
    for (std::size_t i = 0; i < count; ++i) {
        // True only when the existing buttons have run out, and then i is exactly the index of the
        // next one. Inserting at i therefore keeps m_rowButtons and the layout in the same order,
        // with the stretch behind them.
        if (i == m_rowButtons.size()) {
            auto* button = new CallingAppRowButton(m_rows);
            // The app is asked for at the moment of the click. An ID captured here would go stale
            // once the button is reused for another app.
            connect(button, &QPushButton::clicked, this, [this, button] { m_model->selectApp(button->appID()); });
            m_rowsLayout->insertWidget(static_cast<int>(i), button);
            m_rowButtons.push_back(button);
        }
        // The cast relies on renderRows() putting nothing but CallingAppRowButton objects into
        // m_rowButtons.
        static_cast<CallingAppRowButton*>(m_rowButtons[i])->apply(m_view.rows.at(static_cast<qsizetype>(i)));
    }
}

// Updates the header, the routing names and the access note on every refresh that has a selection.
// The labels are kept and get new texts, while the badges are thrown away and built again because
// their number varies.
void CallingAppSettingsPage::renderDetail() {
    m_appIcon->setPixmap(callingAppIcon(m_view.appIconName).pixmap(50, 50));
    m_appName->setText(m_view.appName);
    m_appName->setAccessibleName(m_view.appName);
    clearCallingAppLayout(m_badges->layout());
    for (const CallingAppBadgeView& badge : m_view.badges) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(callingAppSymbol(badge.symbol, 12, m_badges));
        // A badge takes the width of its words where the row has it, and wraps only where it has not
        // (a larger font, a narrow panel); left to its size hint it would wrap with room to spare.
        QLabel* text = callingAppLabel(badge.text, m_badges, badge.color, -1);
        // For words that measure 80 pixels the limit is 81, so the label never grows past its text
        // and pushes the next badge away.
        text->setMaximumWidth(text->fontMetrics().horizontalAdvance(badge.text) + 1);
        line->addWidget(text, 1);
        static_cast<QHBoxLayout*>(m_badges->layout())->addLayout(line, 1);
    }
    // Clearing the layout removed the old stretch too, so it has to be added again on each pass,
    // after the badges.
    static_cast<QHBoxLayout*>(m_badges->layout())->addStretch();
    m_routingTitle->setText(m_view.routingTitle);
    m_microphoneTitle->setText(m_view.microphoneTitle);
    m_microphoneTitle->setAccessibleName(m_view.microphoneTitle);
    m_microphoneName->setText(m_view.microphoneName);
    m_microphoneName->setAccessibleName(m_view.microphoneName);
    m_speakerTitle->setText(m_view.speakerTitle);
    m_speakerTitle->setAccessibleName(m_view.speakerTitle);
    m_speakerName->setText(m_view.speakerName);
    m_speakerName->setAccessibleName(m_view.speakerName);
    m_accessNote->setText(m_view.accessNote);
    m_accessNote->setAccessibleName(m_view.accessNote);
}

// Rebuilds the whole guidance box. The order of the additions is the order on screen: title,
// notes, the optional note with a symbol, numbered steps and the footnote.
void CallingAppSettingsPage::renderGuidance() {
    const CallingAppGuidanceView& guidance = m_view.guidance;
    QLayout* column = m_guidance->layout();
    clearCallingAppLayout(column);
    // A web app gets an orange box with a background of 0.08 and a border of 0.28; any other app
    // gets the accent colour at 0.06 and 0.2.
    const QString tint = guidance.isWeb ? QStringLiteral("orange") : QStringLiteral("accent");
    m_guidance->setStyleSheet(QStringLiteral("#callingAppGuidance { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                  .arg(callingAppTint(tint, palette(), guidance.isWeb ? 0.08 : 0.06), callingAppTint(tint, palette(), guidance.isWeb ? 0.28 : 0.2)));
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(callingAppSymbol(guidance.titleSymbol, 16, m_guidance));
    title->addWidget(callingAppLabel(guidance.title, m_guidance, guidance.titleColor, 0, true), 1);
    static_cast<QVBoxLayout*>(column)->addLayout(title);
    for (const QString& note : guidance.notes) column->addWidget(callingAppLabel(note, m_guidance, QStringLiteral("secondary"), -1));
    if (guidance.symbolNote) {
        auto* note = new QHBoxLayout;
        note->setSpacing(6);
        note->addWidget(callingAppSymbol(guidance.symbolNote->symbol, 14, m_guidance), 0, Qt::AlignTop);
        note->addWidget(callingAppLabel(guidance.symbolNote->text, m_guidance, guidance.symbolNote->color, -1), 1);
        static_cast<QVBoxLayout*>(column)->addLayout(note);
    }
    for (int i = 0; i < guidance.steps.size(); ++i) {
        auto* step = new QHBoxLayout;
        step->setSpacing(9);
        QLabel* number = callingAppLabel(QString::number(i + 1), m_guidance, {}, -2, true);
        // The badge is sized from its font, so it grows with the text. A font height of 14 gives a
        // side of 16 and a radius of 8, which makes the square a circle.
        const int side = QFontMetrics(number->font()).height() + 2;
        number->setFixedSize(side, side);
        number->setAlignment(Qt::AlignCenter);
        // The two colours are filled in by one arg() call because that form takes only strings;
        // the number for the radius needs a call of its own.
        number->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; }")
                                  .arg(WindowColors::css(palette().color(QPalette::HighlightedText)),
                                       WindowColors::css(WindowColors::solid(SemanticRole::accent, palette())))
                                  .arg(side / 2));
        number->setAccessibleName(QString());
        step->addWidget(number, 0, Qt::AlignTop);
        step->addWidget(callingAppLabel(guidance.steps.at(i), m_guidance, QStringLiteral("secondary"), -1), 1);
        static_cast<QVBoxLayout*>(column)->addLayout(step);
    }
    column->addWidget(callingAppLabel(guidance.footnote, m_guidance, QStringLiteral("secondary"), -2));
}

// Empties the status box and fills it again from the view. The clearing comes before the early
// return, so no old text or button is left in the box when there is nothing to show.
void CallingAppSettingsPage::renderStatusArea() {
    const CallingAppStatusAreaView& area = m_view.statusArea;
    clearCallingAppLayout(m_statusArea->layout());
    const bool shown = area.content != CallingAppStatusAreaView::Content::none;
    m_statusArea->setVisible(shown);
    m_statusGap->changeSize(0, shown ? 18 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Changing the size of a spacer that is already in a layout does not tell the layout, so
    // without this call the old gap could remain.
    m_detailScroll->widget()->layout()->invalidate();
    if (area.content == CallingAppStatusAreaView::Content::none) return;
    m_statusArea->setStyleSheet(
        QStringLiteral("#callingAppStatus { background: %1; border-radius: 6px; }").arg(callingAppTint(area.color, palette(), 0.08)));
    auto* row = static_cast<QHBoxLayout*>(m_statusArea->layout());
    // A status without a symbol gets an ellipsis in the accent colour, in a box of the same 18
    // pixels as a symbol, so the texts start at the same place in both cases.
    if (area.symbol.isEmpty()) {
        QLabel* spinner = callingAppLabel(QStringLiteral("…"), m_statusArea, QStringLiteral("accent"), 0, true);
        spinner->setFixedSize(18, 18);
        spinner->setAccessibleName(QString());
        row->addWidget(spinner, 0, Qt::AlignTop);
    } else {
        row->addWidget(callingAppSymbol(area.symbol, 18, m_statusArea), 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(callingAppLabel(area.title, m_statusArea, {}, 0, true));
    texts->addWidget(callingAppLabel(area.detail, m_statusArea, QStringLiteral("secondary"), -1));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    if (area.button) {
        auto* button = new QPushButton(area.button->title, m_statusArea);
        button->setAccessibleName(area.button->title);
        button->setEnabled(area.button->isEnabled);
        // Each pass makes a new button with its own connection. The old one is only hidden and
        // deleted later, which matters when its own click led to this redraw.
        connect(button, &QPushButton::clicked, this, &CallingAppSettingsPage::runStatusButton);
        row->addWidget(button, 0, Qt::AlignTop);
    }
}

void CallingAppSettingsPage::showDetailFromTop() {
    // An app shown anew (the page opening, another app chosen) is read from its name down, whatever
    // the font size; a notice it comes with lies below, where the scroll bar says there is more.
    ++m_scrollRequest;
    // Takes back the extra height that revealStatusArea() may have added, so the new app does not
    // get empty space below its last line.
    m_detailScroll->widget()->setMinimumHeight(0);
    m_detailScroll->verticalScrollBar()->setValue(0);
}

void CallingAppSettingsPage::revealStatusArea() {
    // A result or notice that comes while the app is shown lies below the guidance: once the layout
    // has placed it, the page scrolls it into view, where the user sees it without looking for it.
    const int request = ++m_scrollRequest;
    QMetaObject::invokeMethod(
        this,
        [this, request] {
            if (request != m_scrollRequest || !m_statusArea->isVisible()) return;
            QWidget* content = m_detailScroll->widget();
            // Extra room from an earlier call has to go before anything is measured, or it would
            // count as part of the page's real height.
            content->setMinimumHeight(0);
            // The new texts' layout, and the scroll area's new range that follows from it.
            if (QLayout* layout = content->layout()) layout->activate();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const int margin = 12;
            m_detailScroll->ensureWidgetVisible(m_statusArea, 0, margin);
            // A top edge through the app's icon and name reads as a fault: where the status stays whole,
            // scroll on to the guidance, with room below the page's end if it is too short for that.
            QScrollBar* bar = m_detailScroll->verticalScrollBar();
            const int headerTop = std::min(m_appIcon->y(), m_appName->y());
            // QRect::bottom() is the last row inside the rectangle, so one is added to get the
            // edge. An icon at y 24 with a height of 50 has bottom() 73 and ends at 74.
            const int headerBottom = std::max(m_appIcon->geometry().bottom(), m_appName->geometry().bottom()) + 1;
            const int pastHeader = m_guidance->y() - margin;
            // The page scrolls on only if its top edge cuts through the header. With a header from
            // 24 to 74, the positions 24 and 74 are left alone, while 40 moves on to 12 pixels
            // above the guidance. It also stays put if that would take the status area's top
            // closer than the margin to the edge or past it.
            if (bar->value() <= headerTop || bar->value() >= headerBottom || pastHeader > m_statusArea->y() - margin) return;
            if (pastHeader > bar->maximum()) {
                // The scroll bar clamps to its maximum, so the page is made taller by what is
                // missing. With a content height of 600 in a view of 520 the maximum is 80; to
                // reach 103 the height becomes 623, and 623 less 520 is 103.
                content->setMinimumHeight(content->height() + pastHeader - bar->maximum());
                content->resize(content->width(), content->minimumHeight());
                // The range must follow the new height before setValue(), which would otherwise
                // still stop at the old maximum.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
            bar->setValue(pastHeader);
        },
        Qt::QueuedConnection);
}

// Replaces all buttons of the action bar. Each one expands, so they share the width of the bar.
void CallingAppSettingsPage::renderActions() {
    clearCallingAppLayout(m_actionBar->layout());
    for (const CallingAppActionView& action : m_view.actions) {
        auto* button = new ProgressButton(m_actionBar);
        button->apply(action.button);
        button->setDefault(action.isDefault);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The kind is copied because action refers to an element of m_view, which a later refresh
        // replaces while the button's connection still exists.
        const CallingAppActionView::Kind kind = action.kind;
        connect(button, &QPushButton::clicked, this, [this, kind] { runAction(kind); });
        m_actionBar->layout()->addWidget(button);
    }
}

// Starts the work behind an action button. The app is read from the model at the click, and
// nothing happens if no app is selected any more.
void CallingAppSettingsPage::runAction(CallingAppActionView::Kind kind) {
    const std::optional<InstalledCallingApp> app = m_model->selectedApp();
    if (!app) return;
    // The model's own work: it starts only while the model lives.
    CallingAppSetupModel* model = m_model.get();
    switch (kind) {
    case CallingAppActionView::Kind::openWebSetup:
        // The web setup is optional in an app's definition, so it is checked before it is
        // dereferenced.
        if (app->definition.webAudioSetup) m_model->openWebAudioSetup(*app->definition.webAudioSetup);
        return;
    case CallingAppActionView::Kind::openApp:
        startAsyncAction(OwnerGuard::of(model), [model]() -> QCoro::Task<> {
            QCoro::Task<> opening = model->openSelectedAppForManualSetup();
            co_await std::move(opening);
        });
        return;
    case CallingAppActionView::Kind::automaticSetup: {
        // The device names are copied from the view the user was looking at. The setup runs
        // asynchronously, and a refresh in the meantime may replace m_view, so the work must not
        // refer to it.
        const QString microphone = m_view.microphoneName;
        const QString speaker = m_view.speakerName;
        startAsyncAction(OwnerGuard::of(model), [model, microphone, speaker]() -> QCoro::Task<> {
            QCoro::Task<> configuring = model->setUpSelectedAppAudio(microphone, speaker);
            co_await std::move(configuring);
        });
        return;
    }
    }
}

// Serves the one button of the status area, whose meaning depends on the view at the moment of the
// click. Unavailable virtual audio is tested first, then a restart of the app, and every other
// case opens the accessibility settings. A new kind of status button therefore needs its own
// branch before the last line.
void CallingAppSettingsPage::runStatusButton() {
    if (m_view.statusArea.content == CallingAppStatusAreaView::Content::virtualAudioUnavailable) {
        // Reloading devices is the view model's work, not the setup model's, so both the start and
        // the await use the view model's guard, and the page itself is not captured.
        const OwnerGuard guard = m_window.viewModel.guard();
        TranslatorViewModel* viewModel = &m_window.viewModel;
        startAsyncAction(guard, [guard, viewModel]() -> QCoro::Task<> {
            QCoro::Task<> reloading = viewModel->routing().reloadAudioDevices();
            co_await guard(std::move(reloading));
        });
        return;
    }
    if (m_view.statusArea.buttonRestartsApp) {
        CallingAppSetupModel* model = m_model.get();
        startAsyncAction(OwnerGuard::of(model), [model]() -> QCoro::Task<> {
            QCoro::Task<> restarting = model->restartSelectedApp();
            co_await std::move(restarting);
        });
        return;
    }
    m_model->openAccessibilitySettings();
}

} // namespace ombrelo
