/*
 * Builds the column of session controls once and then keeps it in step with the view model. The
 * constructor creates the profile switcher and a scroll area with a languages card and a session
 * card. The refresh methods copy state into plain inputs, ask a presenter what to show, and write
 * the answer into the widgets. User actions go the other way: a handler changes the view model or
 * window state, and a refresh then shows what was really accepted. Hovering sets flags in the
 * window state, and those flags open and close the two popovers. The build methods must run before
 * the first refresh, because refreshing uses the widget pointers they fill in.
 */
#include "OmbreloApp/Ui/Controls/SessionControlsColumn.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceDisplayName.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"
#include "OmbreloApp/Ui/Controls/ConversationProfileSwitcher.h"
#include "OmbreloApp/Ui/Controls/PrimarySessionAction.h"
#include "OmbreloApp/Ui/Controls/SessionControlsPresenter.h"
#include "OmbreloApp/Ui/Controls/SidebarSection.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/ScaledFont.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Navigator/SupportLink.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/ConversationSessionModePicker.h"
#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"
#include "OmbreloApp/ViewModel/Setup/ConversationSetup.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"
#include "OmbreloCore/Backend/ReplySuggestionStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ombrelo {

namespace {

QFrame* controlsDivider(QWidget* parent) {
    auto* line = new DividerLine(parent);
    return line;
}

QFont controlsSmallerFont(const QFont& base, qreal by, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - by));
    font.setWeight(weight);
    return font;
}

void controlsSecondary(QWidget* widget) {
    WindowColors::applyText(widget, SemanticRole::secondaryText);
}

// The switch has no default label, so a state added later falls through to the last return and is
// coloured like one in progress until it gets its own case.
SemanticRole controlsStateRole(SessionControlsPresenter::ReadinessState state) {
    switch (state) {
    case SessionControlsPresenter::ReadinessState::ready: return SemanticRole::success;
    case SessionControlsPresenter::ReadinessState::attention: return SemanticRole::warning;
    case SessionControlsPresenter::ReadinessState::inProgress: return SemanticRole::secondaryText;
    }
    return SemanticRole::secondaryText;
}

// A row of checkable buttons that shows one choice: the segmented picker of the column.
QWidget* controlsSegmented(QWidget* parent, QButtonGroup*& group, const QString& accessibleName) {
    auto* segmented = new QWidget(parent);
    segmented->setAccessibleName(accessibleName);
    auto* row = new QHBoxLayout(segmented);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The caller's pointer is filled in through the reference. The group is a child of the row, so
    // it goes when the row goes, and exclusivity means that checking one segment unchecks the
    // other.
    group = new QButtonGroup(segmented);
    group->setExclusive(true);
    return segmented;
}

// Needs the row and group that controlsSegmented made, since it adds to that row's layout. The id
// is what idClicked later reports and what button(id) looks up. Use zero or more: Qt reads -1 as a
// request to pick an id itself.
QToolButton* controlsSegment(QWidget* segmented, QButtonGroup* group, int id) {
    auto* button = new QToolButton(segmented);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    segmented->layout()->addWidget(button);
    group->addButton(button, id);
    return button;
}

QToolButton* controlsInfoSymbol(QWidget* parent) {
    auto* info = new QToolButton(parent);
    info->setIcon(SymbolIcons::icon(QStringLiteral("help-about")));
    // An icon theme may lack this icon. The circled letter then stands in, so the button is not
    // left blank.
    if (info->icon().isNull()) info->setText(QStringLiteral("\u24d8"));
    info->setAutoRaise(true);
    info->setFixedSize(20, 20);
    return info;
}

// The hover popover of an information symbol: a window that takes no focus and no clicks.
QFrame* controlsPopover(QWidget* anchor) {
    // The tooltip flag makes this a window of its own although it has a parent, so it can extend
    // past the column's edges while the anchor still owns it.
    auto* popover = new QFrame(anchor, Qt::ToolTip);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setAutoFillBackground(true);
    popover->setFixedWidth(FontUnits::px(280));
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    return popover;
}

// Call it after the content is in place, because adjustSize takes the height from the layout. The
// popover lands to the left of the anchor with a gap of 4: with the anchor at x 500 and 20 wide
// and a popover 280 wide, 524 - 308 gives 216, so its right edge is at 496. The tops line up.
void controlsShowPopover(QFrame* popover, QWidget* anchor) {
    popover->adjustSize();
    popover->move(anchor->mapToGlobal(QPoint(anchor->width() + 4, 0)) - QPoint(popover->width() + anchor->width() + 8, 0));
    popover->show();
}

// Deletes widgets at once instead of later, so old labels are gone before the popover is measured
// again. A widget inside a nested layout would not be deleted here; both popovers put their
// widgets straight into the one column.
void controlsClearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// The order matters in places: the information button must exist before the session card takes it
// as header accessory, and the watcher and first refresh come last, when the widgets they touch
// have been made. The window context is held by reference, so it has to outlive the column.
SessionControlsColumn::SessionControlsColumn(MainWindowContext& window, QWidget* parent) : QFrame(parent), m_window(window) {
    const InterfaceLanguageManager& language = window.interfaceLanguage;
    setAccessibleName(language.localized(QStringLiteral("Session controls")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(this);
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(16, 16, 16, 16);
    topColumn->setSpacing(14);
    m_profileSwitcher = new ConversationProfileSwitcher(window, top);
    topColumn->addWidget(m_profileSwitcher);

    m_setupArea = new QScrollArea(top);
    m_setupArea->setWidgetResizable(true);
    m_setupArea->setFrameShape(QFrame::NoFrame);
    // Width comes from the column, not from the content, so there is nothing to scroll sideways;
    // controls that are too wide have to shrink or wrap instead.
    m_setupArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* setup = new QWidget(m_setupArea);
    auto* setupColumn = new QVBoxLayout(setup);
    setupColumn->setContentsMargins(0, 0, 1, 0);
    setupColumn->setSpacing(14);
    // Placed while still empty: the scroll area measures what it is given at once, and measured
    // full, every label of both cards was laid out here and again once they show their state.
    m_setupArea->setWidget(setup);
    // Must follow setWidget, which switches the background fill on for the widget it is given. Set
    // earlier, this would be overwritten and the content would paint its own background.
    setup->setAutoFillBackground(false);

    // The same-language toggle: a caption and a switch, the card's header accessory.
    auto* toggleRow = new QWidget;
    auto* toggleLayout = new QHBoxLayout(toggleRow);
    toggleLayout->setContentsMargins(0, 0, 0, 0);
    toggleLayout->setSpacing(6);
    auto* toggleCaption = makePlainLabel(language.localized(QStringLiteral("Same language")), toggleRow, false);
    toggleCaption->setFont(controlsSmallerFont(font(), 2.5, QFont::Medium));
    controlsSecondary(toggleCaption);
    // With an empty accessible name Qt would fall back to the label's text. A single space
    // replaces it, so a screen reader gets the phrase from the switch and not a second time from
    // the caption.
    toggleCaption->setAccessibleName(QStringLiteral(" "));
    auto* toggle = new QCheckBox(toggleRow);
    toggle->setAccessibleName(language.localized(QStringLiteral("Same language")));
    toggle->setAccessibleDescription(language.localized(QStringLiteral("Both participants use one conversation language")));
    toggleRow->setToolTip(language.localized(QStringLiteral("Both participants use one conversation language")));
    toggleRow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toggleLayout->addWidget(toggleCaption);
    toggleLayout->addWidget(toggle);
    m_sameLanguage = toggle;
    // Listens to clicked, not toggled: setChecked from a refresh does not emit clicked, so writing
    // the state back cannot start another change.
    connect(toggle, &QCheckBox::clicked, this, [this](bool wanted) {
        // One turn later, and then the toggle shows what the languages say.
        TranslatorViewModel* vm = &m_window.viewModel;
        // The column is the context object, so Qt drops the queued call if the column is destroyed
        // first. Until it runs the box shows the clicked position; if the view model then does not
        // take the change, refreshLanguages moves the box back.
        QMetaObject::invokeMethod(
            this,
            [this, vm, wanted] {
                vm->setup().setMonolingualConversationEnabled(wanted);
                refreshLanguages();
            },
            Qt::QueuedConnection);
    });

    // buildLanguagesContent runs as part of this call and fills the picker members on the way, so
    // the pickers exist once the card does.
    m_languagesCard = new SidebarSection(QStringLiteral("Languages"), QStringLiteral("globe"), toggleRow, buildLanguagesContent(), setup);
    setupColumn->addWidget(m_languagesCard);
    setupColumn->addWidget(controlsDivider(setup));
    // Both cards scroll together: a notice that makes the session card taller scrolls the column
    // instead of squeezing its controls, and the cards stand one under the other.
    m_modeInfo = controlsInfoSymbol(setup);
    // Enter and leave events of the button reach eventFilter this way, which turns them into the
    // hover flag.
    m_modeInfo->installEventFilter(this);
    m_sessionCard = new SidebarSection(QStringLiteral("Conversation session"), QStringLiteral("microphone-sensitivity-high"), m_modeInfo,
                                       buildSessionContent(), setup);
    setupColumn->addWidget(m_sessionCard);
    setupColumn->addStretch(1);
    topColumn->addWidget(m_setupArea, 1);
    column->addWidget(top, 1);

    // The popovers follow the flags in the window state and not the mouse events themselves, so
    // whatever changes a flag opens or closes the matching popover.
    connect(&window.state.isConversationModeDescriptionHovered, &StateCellSignal::changed, this,
            &SessionControlsColumn::syncModeInfoPopover);
    connect(&window.state.isReplySuggestionDescriptionHovered, &StateCellSignal::changed, this,
            &SessionControlsColumn::syncReplyInfoPopover);
    // The layout flag affects just the visibility of the primary action, so the action row alone
    // is redrawn.
    connect(&window.state.usesCompactDesktopLayout, &StateCellSignal::changed, this, &SessionControlsColumn::refreshActionRow);
    // Its callback redraws the whole column, which would use null or unset pointers if it could
    // run before the cards were built. As a child of the column it ends with it.
    m_watcher = new ViewModelChangeWatcher(window.viewModel, &window.account, &window.interfaceLanguage, [this] { refresh(); }, this);
    refresh();
}

// Popovers are made on first hover, so either pointer may still be null, and deleting null does
// nothing. Deleting one here also takes it out of its anchor's children, so Qt does not delete it
// again when the anchor goes.
SessionControlsColumn::~SessionControlsColumn() {
    delete m_modeInfoPopover;
    delete m_replyInfoPopover;
}

// Creates the pickers for both situations at once: one conversation language for a shared
// language, or my language and the partner's for two. refreshLanguages shows one set and hides the
// other, so switching never rebuilds the card.
QWidget* SessionControlsColumn::buildLanguagesContent() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    TranslatorViewModel* vm = &m_window.viewModel;
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    // Each choice goes to the view model at once; the picker then shows what the view model holds.
    const auto picker = [&](const char* title, SearchableLanguagePicker::Kind kind, std::function<void(std::optional<AppLanguage>)> write) {
        auto* button = new SearchableLanguagePicker(kind, QString::fromUtf8(title), language, content);
        // The handler owns its write function by move, so it does not depend on the local lambda
        // after this method returns. Captured by reference, both would dangle by the time of the
        // first choice.
        button->onSelect = [this, write = std::move(write)](std::optional<AppLanguage> chosen) {
            write(std::move(chosen));
            refreshLanguages();
        };
        stack->addWidget(button);
        return button;
    };
    using Kind = SearchableLanguagePicker::Kind;
    m_conversationLanguage = picker("Conversation language", Kind::single, [vm](std::optional<AppLanguage> chosen) {
        // An empty choice is ignored here and in the next two pickers, so these languages can be
        // replaced but not cleared.
        if (chosen) vm->setup().setMonolingualLanguage(*chosen);
    });
    m_myLanguage = picker("My language", Kind::single, [vm](std::optional<AppLanguage> chosen) {
        if (chosen) vm->setup().setSourceLanguage(*chosen);
    });
    m_partnerLanguage = picker("Partner language", Kind::single, [vm](std::optional<AppLanguage> chosen) {
        if (chosen) vm->setup().setTargetLanguage(*chosen);
    });
    m_transcriptDivider = controlsDivider(content);
    stack->addWidget(m_transcriptDivider);
    // Unlike the pickers above, this one passes an empty choice on, which is how transcript
    // translation is set to no language.
    m_transcriptLanguage = picker("Translate transcript to", Kind::optional,
                                  [vm](std::optional<AppLanguage> chosen) { vm->setup().setTranscriptTranslationLanguage(chosen); });
    m_transcriptLanguage->setDisplaysTitle(true);
    m_monolingualStatus = makePlainLabel(QString(), content);
    m_monolingualStatus->setFont(controlsSmallerFont(font(), 2.5));
    controlsSecondary(m_monolingualStatus);
    stack->addWidget(m_monolingualStatus);
    return content;
}

// Stacks the mode picker, the reply suggestions, the readiness rows and the action row, with a
// divider between neighbours. The helper calls also fill the members that the refresh methods
// write to.
QWidget* SessionControlsColumn::buildSessionContent() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    m_modePicker = new ConversationSessionModePicker(m_window.viewModel, language, {}, content);
    stack->addWidget(m_modePicker);
    stack->addWidget(controlsDivider(content));
    stack->addWidget(buildReplySuggestions());
    stack->addWidget(controlsDivider(content));
    stack->addWidget(buildReadinessPanel());
    stack->addWidget(controlsDivider(content));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_primary = new PrimarySessionActionButton(m_window, content);
    m_mute = new QPushButton(content);
    m_mute->setMinimumHeight(FontUnits::px(30));
    connect(m_mute, &QPushButton::clicked, this, [this] {
        TranslatorViewModel* vm = &m_window.viewModel;
        // The guard is taken before the asynchronous work starts and is handed both to the action
        // and to the awaited task, tying the two to the view model's lifetime.
        const OwnerGuard guard = vm->guard();
        startAsyncAction(guard, [vm, guard]() -> QCoro::Task<> {
            // The mute change finishes some time after the click handler has returned. Nothing
            // here repaints the button; its text, symbol and colour come from refreshActionRow,
            // which reads the muted state.
            QCoro::Task<> toggling = vm->routing().toggleOutgoingMute();
            co_await guard(std::move(toggling));
        });
    });
    // Ctrl+Shift+M works wherever focus is in the window, as the tooltip says.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), this);
    shortcut->setContext(Qt::WindowShortcut);
    // The key press goes through click(), so keyboard and mouse share one handler and obey the
    // same enabled state. With the button as context, the connection ends when the button does.
    connect(shortcut, &QShortcut::activated, m_mute, [this] {
        if (m_mute->isEnabled()) m_mute->click();
    });
    // The stretch gives spare width to the primary action, while the mute button keeps the width
    // its text needs.
    actions->addWidget(m_primary, 1);
    actions->addWidget(m_mute);
    stack->addLayout(actions);
    return content;
}

// Builds the header with its information button, the two-way mode choice, the approach and tone
// lists, and the line for notices. It sets no current values; refreshReplySuggestions does that.
QWidget* SessionControlsColumn::buildReplySuggestions() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    auto* section = new QWidget;
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* symbol = new QLabel(section);
    const QIcon sparkles = SymbolIcons::icon(QStringLiteral("sparkles"));
    if (!sparkles.isNull()) symbol->setPixmap(sparkles.pixmap(14, 14));
    auto* title = makePlainLabel(language.localized(QStringLiteral("Suggested replies")), section, false);
    title->setFont(controlsSmallerFont(font(), 1.5, QFont::DemiBold));
    m_replyInfo = controlsInfoSymbol(section);
    m_replyInfo->setAccessibleName(language.localized(QStringLiteral("About suggested replies")));
    m_replyInfo->installEventFilter(this);
    header->addWidget(symbol);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_replyInfo);
    stack->addLayout(header);

    m_replyMode = controlsSegmented(section, m_replyModeGroup, language.localized(QStringLiteral("Suggestion mode")));
    // Id 1 means automatic and 0 on request. The click handler, refreshReplySuggestions and
    // replySuggestionModeButton use the same numbers, so change them together.
    controlsSegment(m_replyMode, m_replyModeGroup, 1)->setText(language.localized(QStringLiteral("Automatic")));
    controlsSegment(m_replyMode, m_replyModeGroup, 0)->setText(language.localized(QStringLiteral("On request")));
    m_replyMode->setAccessibleDescription(language.localized(
        QStringLiteral("Choose automatic suggestions or request one from an eligible partner message in History.")));
    for (QAbstractButton* button : m_replyModeGroup->buttons()) button->setAccessibleName(button->text());
    // idClicked comes from a press and not from setChecked, so when a refresh checks a button this
    // handler does not run.
    connect(m_replyModeGroup, &QButtonGroup::idClicked, this, [this](int id) { chooseReplySuggestionMode(id == 1); });
    stack->addWidget(m_replyMode);

    // Both lists share this one parent so that a refresh can enable or disable them, captions
    // included, with a single call.
    m_replyPreferences = new QWidget(section);
    auto* preferences = new QVBoxLayout(m_replyPreferences);
    preferences->setContentsMargins(0, 0, 0, 0);
    preferences->setSpacing(5);
    const auto preferenceRow = [&](const char* titleText) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* caption = makePlainLabel(language.localized(QString::fromUtf8(titleText)), m_replyPreferences, false);
        caption->setFont(controlsSmallerFont(font(), 2.5));
        controlsSecondary(caption);
        // One column for both captions, as wide as the longer one in this font and language.
        const QFontMetrics captionMetrics(caption->font());
        // Must come after the caption's font is set, since the widths are measured in it. If the
        // longer text needs 120 pixels, both captions get 124; if it needs 70, the 74 loses to the
        // minimum, which is 88 before font scaling. Both rows compute the same number, so their
        // lists start at the same x.
        caption->setFixedWidth(std::max({FontUnits::px(88), captionMetrics.horizontalAdvance(language.localized(QStringLiteral("Reply approach"))) + 4,
                                         captionMetrics.horizontalAdvance(language.localized(QStringLiteral("Reply tone"))) + 4}));
        auto* combo = new QComboBox(m_replyPreferences);
        combo->setAccessibleName(language.localized(QString::fromUtf8(titleText)));
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // As wide as the column allows, not as its longest choice: the open list shows each whole.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
        row->addWidget(caption);
        row->addWidget(combo, 1);
        preferences->addLayout(row);
        return combo;
    };
    m_replyApproach = preferenceRow("Reply approach");
    // Items are added in the order of the array, so a list index is also an array index. The
    // handlers below and indexOf in refreshReplySuggestions rely on that; sorting or inserting an
    // item here would select the wrong value.
    for (ReplySuggestionIntent intent : kAllReplySuggestionIntents) m_replyApproach->addItem(interfaceDisplayName(intent));
    m_replyTone = preferenceRow("Reply tone");
    for (ReplySuggestionTone tone : kAllReplySuggestionTones) m_replyTone->addItem(interfaceDisplayName(tone));
    connect(m_replyApproach, &QComboBox::activated, this, [this](int index) {
        // The check comes before the cast to an unsigned index: -1 would otherwise turn into a
        // huge number and read far outside the array.
        if (index < 0 || index >= static_cast<int>(kAllReplySuggestionIntents.size())) return;
        // The choice is written straight into the draft state, and the refresh then selects
        // whatever the draft holds.
        m_window.viewModel.state().draft.replySuggestionIntent = kAllReplySuggestionIntents[static_cast<std::size_t>(index)];
        refreshReplySuggestions();
    });
    connect(m_replyTone, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(kAllReplySuggestionTones.size())) return;
        m_window.viewModel.state().draft.replySuggestionTone = kAllReplySuggestionTones[static_cast<std::size_t>(index)];
        refreshReplySuggestions();
    });
    stack->addWidget(m_replyPreferences);

    m_replyNotice = makePlainLabel(QString(), section);
    m_replyNotice->setFont(controlsSmallerFont(font(), 2.5));
    WindowColors::applyText(m_replyNotice, SemanticRole::warning);
    stack->addWidget(m_replyNotice);
    return section;
}

// Makes three rows of symbol, title and detail: service, languages and audio. Their texts start
// empty and are filled by refreshReadiness.
QWidget* SessionControlsColumn::buildReadinessPanel() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    m_readiness = new QWidget;
    m_readiness->setAccessibleName(language.localized(QStringLiteral("Readiness")));
    auto* stack = new QVBoxLayout(m_readiness);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(9);
    // The references let one lambda fill a different set of members for each row. It returns the
    // row's layout so that the caller can append a button after the texts, as the service and
    // audio rows do.
    const auto row = [&](QWidget*& holder, QLabel*& symbol, QLabel*& title, QLabel*& detail) {
        holder = new QWidget(m_readiness);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        symbol = new QLabel(holder);
        symbol->setFont(scaledFont(font(), 1.0, QFont::DemiBold));
        // The glyphs for the three states differ in width. A minimum of one font height keeps the
        // texts of all rows aligned and stops them shifting when a state changes.
        symbol->setMinimumWidth(QFontMetrics(symbol->font()).height());
        symbol->setAlignment(Qt::AlignCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        title = makePlainLabel(QString(), holder, false);
        title->setFont(controlsSmallerFont(font(), 1.5, QFont::DemiBold));
        detail = makePlainLabel(QString(), holder);
        detail->setFont(controlsSmallerFont(font(), 2.5));
        controlsSecondary(detail);
        // Caps the detail at two lines plus 2 pixels of slack: with a line spacing of 15 that is
        // 32. A long message therefore cannot push the rows below it further down.
        detail->setMaximumHeight(QFontMetrics(detail->font()).lineSpacing() * 2 + 2);
        texts->addWidget(title);
        texts->addWidget(detail);
        line->addWidget(symbol, 0, Qt::AlignTop);
        line->addLayout(texts, 1);
        stack->addWidget(holder);
        return line;
    };
    QHBoxLayout* service = row(m_serviceRow, m_serviceSymbol, m_serviceTitle, m_serviceDetail);
    m_support = new QPushButton(SymbolIcons::icon(QStringLiteral("help-browser")), language.localized(QStringLiteral("Open support")),
                                m_serviceRow);
    m_support->setToolTip(language.localized(QStringLiteral("Open support")));
    m_support->setAccessibleName(language.localized(QStringLiteral("Open support")));
    connect(m_support, &QPushButton::clicked, this, [this] { SupportLink::open(m_window.viewModel); });
    // The button lives inside the service row, so hiding that row hides the button too, whatever
    // its own visibility is.
    service->addWidget(m_support, 0, Qt::AlignTop);
    // The holders of the language and audio rows stay local because those rows are not hidden. The
    // service row's holder is a member since refreshReadiness shows and hides it.
    QWidget* languages = nullptr;
    row(languages, m_languageSymbol, m_languageTitle, m_languageDetail);
    QWidget* audio = nullptr;
    QHBoxLayout* audioLine = row(audio, m_audioSymbol, m_audioTitle, m_audioDetail);
    m_setUpCallApp = new QPushButton(language.localized(QStringLiteral("Set up call app")), audio);
    SymbolIcons::setIconBesideText(m_setUpCallApp, QStringLiteral("preferences-other"));
    m_setUpCallApp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_setUpCallApp->setAccessibleName(language.localized(QStringLiteral("Set up calling app audio")));
    m_setUpCallApp->setToolTip(language.localized(QStringLiteral("Open calling app audio settings")));
    connect(m_setUpCallApp, &QPushButton::clicked, this, [this] {
        // The section is chosen before the settings are presented, so whatever reacts to the
        // second flag already finds the right section selected.
        m_window.state.selectedSettingsSection = AppSettingsSection::callingApps;
        m_window.state.isSettingsPresented = true;
    });
    audioLine->addWidget(m_setUpCallApp, 0, Qt::AlignTop);
    return m_readiness;
}

// Index 0 is translated voice; each other index, not just 1, gives original audio with transcript.
QAbstractButton* SessionControlsColumn::modeButton(int index) const {
    return m_modePicker->segment(index == 0 ? ConversationSessionMode::translatedVoice : ConversationSessionMode::originalAudioWithTranscript);
}
QAbstractButton* SessionControlsColumn::replySuggestionModeButton(bool automatic) const { return m_replyModeGroup->button(automatic ? 1 : 0); }

// The full pass, run at construction and by the change watcher. Each part reads the state afresh
// and depends on no other part, so handlers can call just the one they affect.
void SessionControlsColumn::refresh() {
    m_profileSwitcher->refresh();
    refreshLanguages();
    refreshMode();
    refreshReplySuggestions();
    refreshReadiness();
    refreshActionRow();
}

// Reads the languages and the flags that block editing, and lets the presenter decide which
// pickers show and which controls are disabled. It runs often during a live session, so the costly
// step, filling the lists, is skipped when they are unchanged.
void SessionControlsColumn::refreshLanguages() {
    const ViewModelState& s = m_window.viewModel.state();
    SessionControlsPresenter::LanguagesInput input;
    input.source = s.setup.sourceLanguage();
    input.target = s.setup.targetLanguage();
    input.transcriptTranslation = s.setup.transcriptTranslationLanguage();
    input.requiresServerTranslation = m_window.viewModel.setup().requiresServerTranslation();
    input.isRunning = s.live.isRunning();
    input.isBusy = s.routing.isBusy();
    input.isLanguageCatalogLoading = s.setup.isLanguageCatalogLoading();
    input.isConversationProfileSwitching = s.profiles.isConversationProfileSwitching();
    const SessionControlsPresenter::LanguagesView view = SessionControlsPresenter::languages(input, m_window.interfaceLanguage);

    // Disabling works on two levels: this switches off the whole card, while isDisabled below
    // switches off the toggle and the pickers one by one. A control needs both to allow it before
    // it can be used.
    m_languagesCard->setEnabled(!view.isScrollAreaDisabled);
    {
        // Keeps setChecked from announcing a toggle, so writing the state back is not mistaken for
        // a choice by the user.
        const QSignalBlocker blocker(m_sameLanguage);
        m_sameLanguage->setChecked(view.isSameLanguage);
    }
    // The parent is the row that holds caption and switch, so both turn grey together.
    m_sameLanguage->parentWidget()->setEnabled(!view.isDisabled);
    const std::vector<AppLanguage>& supported = s.setup.supportedLanguages();
    // The lists are named anew only when they change: this runs on every announcement of a live session.
    const bool supportedChanged = supported != m_offeredLanguages;
    if (supportedChanged) m_offeredLanguages = supported;
    for (SearchableLanguagePicker* picker : {m_conversationLanguage, m_myLanguage, m_partnerLanguage}) {
        if (supportedChanged) picker->setLanguages(supported);
        picker->setDisabledByCaller(view.isDisabled);
    }
    // The shared conversation language is the source language, which is why this picker and my
    // language show the same value. Selections are set after the lists, so each refers to the list
    // now offered.
    m_conversationLanguage->setSelection(input.source);
    m_myLanguage->setSelection(input.source);
    m_partnerLanguage->setSelection(input.target);
    // This list is compared on its own, since the view model computes it separately and it can
    // change while the supported languages do not.
    std::vector<AppLanguage> transcriptLanguages = m_window.viewModel.setup().availableTranscriptTranslationLanguages();
    if (transcriptLanguages != m_offeredTranscriptLanguages) {
        m_offeredTranscriptLanguages = transcriptLanguages;
        m_transcriptLanguage->setLanguages(std::move(transcriptLanguages));
    }
    m_transcriptLanguage->setSelection(input.transcriptTranslation);
    m_transcriptLanguage->setDisabledByCaller(view.isDisabled);
    setShown(m_conversationLanguage, view.isSameLanguage);
    setShown(m_myLanguage, !view.isSameLanguage);
    setShown(m_partnerLanguage, !view.isSameLanguage);
    setShown(m_transcriptDivider, view.isSameLanguage);
    setShown(m_transcriptLanguage, view.isSameLanguage);
    setShown(m_monolingualStatus, view.isSameLanguage);
    // The glyph is put in front of the visible text only. The accessible name below leaves it out,
    // so a screen reader speaks the words alone.
    const QString symbol = view.statusSymbol == QStringLiteral("translate") ? QStringLiteral("\u2194 ") : QStringLiteral("\u275d ");
    m_monolingualStatus->setText(view.isSameLanguage ? symbol + view.statusText : QString());
    m_monolingualStatus->setAccessibleName(view.statusText);
    m_monolingualStatus->setProperty("symbol", view.statusSymbol);
}

void SessionControlsColumn::refreshMode() {
    m_modePicker->sync();
    const ViewModelState& s = m_window.viewModel.state();
    const SessionControlsPresenter::ModeInfoView info = SessionControlsPresenter::modeInfo(
        s.setup.conversationSessionMode(), s.live.isRunning(), s.setup.isMonolingual(), m_window.interfaceLanguage);
    m_modeInfo->setAccessibleName(info.accessibleName);
    m_modeInfo->setAccessibleDescription(info.description);
    // The popover's labels are built when it opens, so one already on screen has to be rebuilt to
    // follow a changed mode. A hidden or not yet created one is left alone.
    if (m_modeInfoPopover && m_modeInfoPopover->isVisible()) syncModeInfoPopover();
}

// The click has already checked the new segment. The first refresh puts back what the state holds,
// and the queued step then makes the change and refreshes again. Clicking Automatic while it is
// off thus checks id 1, then 0, then 1 once the view model has accepted it.
void SessionControlsColumn::chooseReplySuggestionMode(bool automatic) {
    TranslatorViewModel* vm = &m_window.viewModel;
    const OwnerGuard guard = vm->guard();
    refreshReplySuggestions();
    QMetaObject::invokeMethod(
        this,
        [this, vm, guard, automatic] {
            // The queued call is dropped by Qt if the column goes, but the view model needs its
            // own check, as it could be gone by the time the call runs.
            if (!guard.isAlive()) return;
            vm->setup().setReplySuggestionsEnabled(automatic);
            refreshReplySuggestions();
        },
        Qt::QueuedConnection);
}

// Writes the stored suggestion settings back into the buttons and lists. It ends the path of each
// change made in this section and also runs with every full refresh.
void SessionControlsColumn::refreshReplySuggestions() {
    const ViewModelState& s = m_window.viewModel.state();
    SessionControlsPresenter::ReplySuggestionInput input;
    input.isReplySuggestionsEnabled = s.setup.isReplySuggestionsEnabled();
    input.isConversationModeSwitching = s.routing.isConversationModeSwitching();
    input.isReplySuggestionLoading = s.live.isReplySuggestionLoading();
    input.isReplySuggestionPlaybackPending = s.live.isReplySuggestionPlaybackPending();
    input.isServerUnderMaintenance = m_window.account.isServerUnderMaintenance();
    {
        const QSignalBlocker blocker(m_replyModeGroup);
        // Checks the wanted button instead of unchecking the other, because Qt ignores an attempt
        // to uncheck the checked button of an exclusive group.
        m_replyModeGroup->button(input.isReplySuggestionsEnabled ? 1 : 0)->setChecked(true);
    }
    m_replyMode->setEnabled(!SessionControlsPresenter::isReplySuggestionModePickerDisabled(input));
    m_replyPreferences->setEnabled(!SessionControlsPresenter::areReplySuggestionPreferencesDisabled(input));
    // Gives the position of a value, which is also its list index. In an array of three, the
    // second entry gives 1; a value that is not there gives 3, one past the last item.
    const auto indexOf = [](const auto& all, const auto& value) {
        return static_cast<int>(std::find(all.begin(), all.end(), value) - all.begin());
    };
    {
        const QSignalBlocker approach(m_replyApproach);
        const QSignalBlocker tone(m_replyTone);
        m_replyApproach->setCurrentIndex(indexOf(kAllReplySuggestionIntents, s.draft.replySuggestionIntent()));
        m_replyTone->setCurrentIndex(indexOf(kAllReplySuggestionTones, s.draft.replySuggestionTone()));
    }
    const std::optional<QString>& notice = s.live.replySuggestionNotice();
    setShown(m_replyNotice, notice.has_value());
    // Without a notice the text is emptied as well as hidden, so an old warning is not kept in the
    // label.
    m_replyNotice->setText(notice ? QStringLiteral("\u26a0 ") + L10n::userFacing(*notice) : QString());
    const QString description =
        SessionControlsPresenter::replySuggestionModeDescription(input.isReplySuggestionsEnabled, m_window.interfaceLanguage);
    m_replyInfo->setAccessibleDescription(description);
    if (m_replyInfoPopover && m_replyInfoPopover->isVisible()) syncReplyInfoPopover();
}

// Collects service, language, device and session state into one input, asks the presenter for up
// to three items, and draws them. The service item is optional; the other two are drawn each time.
void SessionControlsColumn::refreshReadiness() {
    const ViewModelState& s = m_window.viewModel.state();
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    SessionControlsPresenter::ReadinessInput input;
    input.isServerUnderMaintenance = m_window.account.isServerUnderMaintenance();
    input.aiAccess = m_window.account.aiAccess();
    input.isLanguageCatalogLoading = s.setup.isLanguageCatalogLoading();
    input.source = s.setup.sourceLanguage();
    input.target = s.setup.targetLanguage();
    input.transcriptTranslation = s.setup.transcriptTranslationLanguage();
    // Uses the same snapshot and rules as the primary action, so the language row cannot say
    // something different from what decides whether that button may start.
    const PrimarySessionActionInput primary = PrimarySessionActionInput::read(m_window.viewModel, m_window.account);
    input.selectedLanguagesCanStart = PrimarySessionActionPresenter::selectedLanguagesCanStart(primary);
    input.unheardLanguage = PrimarySessionActionPresenter::unheardLanguage(primary);
    input.isBusy = s.routing.isBusy();
    // Mind the directions: the state lists the physical devices and says whether the virtual ones
    // are missing, while the input asks whether each kind is present. Hence the negations.
    input.hasInputDevices = !s.routing.physicalInputDevices().empty();
    input.hasOutputDevices = !s.routing.physicalOutputDevices().empty();
    input.hasVirtualAudioDevices = !s.routing.virtualAudioDevicesMissing();
    input.isRunning = s.live.isRunning();
    input.mode = s.setup.conversationSessionMode();
    const auto draw = [this](const SessionControlsPresenter::ReadinessItem& item, QLabel* symbol, QLabel* title, QLabel* detail) {
        // Any state other than ready or attention gets the last glyph, in line with
        // controlsStateRole, which colours it as secondary text.
        const QString glyph = item.state == SessionControlsPresenter::ReadinessState::ready       ? QStringLiteral("\u2714")
                              : item.state == SessionControlsPresenter::ReadinessState::attention ? QStringLiteral("!")
                                                                                                   : QStringLiteral("\u25f7");
        symbol->setText(glyph);
        WindowColors::applyText(symbol, controlsStateRole(item.state));
        symbol->setProperty("symbol", SessionControlsPresenter::readinessSymbol(item.state));
        title->setText(item.title);
        detail->setText(item.detail);
        title->setAccessibleName(item.title);
        detail->setAccessibleName(item.detail);
    };
    const std::optional<SessionControlsPresenter::ReadinessItem> service = SessionControlsPresenter::serviceAccessReadinessItem(input, language);
    setShown(m_serviceRow, service.has_value());
    // When there is no item the labels keep their old text, which does no harm because their row
    // has just been hidden.
    if (service) draw(*service, m_serviceSymbol, m_serviceTitle, m_serviceDetail);
    setShown(m_support, SessionControlsPresenter::showsSupportButton(input));
    // Without a support link there is nothing to open, so the button may be visible but disabled.
    m_support->setEnabled(SupportLink::url(m_window.viewModel).has_value());
    draw(SessionControlsPresenter::languageReadinessItem(input, language), m_languageSymbol, m_languageTitle, m_languageDetail);
    draw(SessionControlsPresenter::audioReadinessItem(input, language), m_audioSymbol, m_audioTitle, m_audioDetail);
    m_setUpCallApp->setEnabled(!input.isBusy);
}

// In the compact layout the column hides its own primary action, leaving the mute button alone in
// the row. Being connected to the layout flag too, this runs outside the full refresh as well.
void SessionControlsColumn::refreshActionRow() {
    setShown(m_primary, !m_window.state.usesCompactDesktopLayout());
    const SessionControlsPresenter::MuteView view =
        SessionControlsPresenter::mute(m_window.viewModel.state().routing.isOutgoingMuted(), m_window.viewModel.state().routing.isBusy(),
                                       m_window.interfaceLanguage);
    m_mute->setText(view.title);
    SymbolIcons::setIcon(m_mute, view.symbol);
    m_mute->setAccessibleName(view.title);
    m_mute->setToolTip(view.toolTip);
    m_mute->setEnabled(view.isEnabled);
    // Both branches are needed since the button is reused: the empty palette in the other branch
    // lets it inherit its colours again after an unmute, where it would otherwise stay in the
    // danger colour.
    if (view.isMutedAlert) WindowColors::applyText(m_mute, SemanticRole::danger);
    else m_mute->setPalette(QPalette());
}

// Turns entering or leaving an information button into its hover flag, and the flag's signal then
// opens or closes the popover. Events are passed on, not consumed, so the buttons still draw their
// own hover effect.
bool SessionControlsColumn::eventFilter(QObject* watched, QEvent* event) {
    const bool entered = event->type() == QEvent::Enter;
    const bool left = event->type() == QEvent::Leave;
    if (entered || left) {
        if (watched == m_modeInfo) m_window.state.isConversationModeDescriptionHovered = entered;
        else if (watched == m_replyInfo) m_window.state.isReplySuggestionDescriptionHovered = entered;
    }
    return QFrame::eventFilter(watched, event);
}

// Runs when the hover flag changes and again from refreshMode while the popover is open. The
// window is made on first use and then kept; its content is rebuilt each time it is shown, so it
// cannot go stale between hovers.
void SessionControlsColumn::syncModeInfoPopover() {
    if (!m_window.state.isConversationModeDescriptionHovered()) {
        if (m_modeInfoPopover) m_modeInfoPopover->hide();
        return;
    }
    if (!m_modeInfoPopover) m_modeInfoPopover = controlsPopover(m_modeInfo);
    // Must come before the new labels are added, or they would pile up under those from the
    // previous hover.
    controlsClearLayout(m_modeInfoPopover->layout());
    const ViewModelState& s = m_window.viewModel.state();
    const SessionControlsPresenter::ModeInfoView view = SessionControlsPresenter::modeInfo(
        s.setup.conversationSessionMode(), s.live.isRunning(), s.setup.isMonolingual(), m_window.interfaceLanguage);
    auto* name = makePlainLabel(view.title, m_modeInfoPopover);
    // Starts from the label's own font so that size and family stay as they are and just the
    // weight changes.
    QFont headline = name->font();
    headline.setWeight(QFont::DemiBold);
    name->setFont(headline);
    auto* description = makePlainLabel(view.description, m_modeInfoPopover);
    controlsSecondary(description);
    m_modeInfoPopover->layout()->addWidget(name);
    m_modeInfoPopover->layout()->addWidget(description);
    // The divider belongs to the note, so both are left out when there is no note and no line
    // hangs at the bottom.
    if (!view.note.isEmpty()) {
        m_modeInfoPopover->layout()->addWidget(controlsDivider(m_modeInfoPopover));
        auto* note = makePlainLabel(view.note, m_modeInfoPopover);
        note->setFont(controlsSmallerFont(font(), 1.5));
        controlsSecondary(note);
        m_modeInfoPopover->layout()->addWidget(note);
    }
    // Last, because the size and position depend on the labels just added.
    controlsShowPopover(m_modeInfoPopover, m_modeInfo);
}

// Works like syncModeInfoPopover, with its own flag and window. The description is the one
// refreshReplySuggestions gives the button as accessible description, so hovering users and screen
// reader users get the same text.
void SessionControlsColumn::syncReplyInfoPopover() {
    if (!m_window.state.isReplySuggestionDescriptionHovered()) {
        if (m_replyInfoPopover) m_replyInfoPopover->hide();
        return;
    }
    if (!m_replyInfoPopover) m_replyInfoPopover = controlsPopover(m_replyInfo);
    controlsClearLayout(m_replyInfoPopover->layout());
    auto* title = makePlainLabel(m_window.interfaceLanguage.localized(QStringLiteral("Suggested replies")), m_replyInfoPopover);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    auto* description = makePlainLabel(SessionControlsPresenter::replySuggestionModeDescription(
                                           m_window.viewModel.state().setup.isReplySuggestionsEnabled(), m_window.interfaceLanguage),
                                       m_replyInfoPopover);
    controlsSecondary(description);
    m_replyInfoPopover->layout()->addWidget(title);
    m_replyInfoPopover->layout()->addWidget(description);
    controlsShowPopover(m_replyInfoPopover, m_replyInfo);
}

} // namespace ombrelo
