/*
 * Lays out the workspace's header row and the note popover that hangs from it. Both widgets write
 * what the user does into the shared window state or hand it to an optional callback in
 * WorkspaceOperations, and they take what they show from that state and the view model. The
 * popover opens and closes through the isQuickNotePresented flag: openQuickNote() and the panel's
 * buttons set it, and syncQuickNote() makes the panel follow. ConversationToolbar::refresh() must
 * run after a change of its inputs; it also refreshes the panel once that exists.
 */
#include "OmbreloApp/Ui/Workspace/ConversationToolbar.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceBands.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceOperations.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

QToolButton* toolbarSymbolButton(const QString& symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcons::icon(symbol));
    button->setIconSize(QSize(20, 20));
    return button;
}

} // namespace

// Qt::Popup makes the panel a window of its own that closes on a click outside it; hideEvent()
// carries that back to the state. The constructor ends with refresh(), so the rows and the Save
// button match the state before the panel is first shown.
QuickNotePanel::QuickNotePanel(MainWindowContext& window, WorkspaceOperations& operations, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_window(window), m_operations(operations) {
    const InterfaceLanguageManager& language = window.interfaceLanguage;
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(language.localized(QStringLiteral("Add session note")));
    setFixedWidth(FontUnits::px(340));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    QLabel* heading = makePlainLabel(language.localized(QStringLiteral("Add session note")), this);
    QFont headline = heading->font();
    headline.setWeight(QFont::DemiBold);
    heading->setFont(headline);
    heading->setAccessibleName(heading->text());
    column->addWidget(heading);
    m_text = new QPlainTextEdit(this);
    m_text->setPlaceholderText(language.localized(QStringLiteral("Write a note to remember")));
    m_text->setAccessibleName(language.localized(QStringLiteral("Write a note to remember")));
    // Tab moves on to the buttons instead of typing a tab character into the note.
    m_text->setTabChangesFocus(true);
    const int line = m_text->fontMetrics().lineSpacing();
    // The field holds between two and five lines: at a line spacing of 16 pixels that is 44 to 92
    // pixels. Longer notes scroll inside it.
    m_text->setMinimumHeight(2 * line + 12);
    m_text->setMaximumHeight(5 * line + 12);
    column->addWidget(m_text);

    m_savedSection = new QWidget(this);
    auto* saved = new QVBoxLayout(m_savedSection);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(8);
    auto* divider = new DividerLine(m_savedSection);
    saved->addWidget(divider);
    m_savedHeading = makePlainLabel(language.localized(QStringLiteral("Saved moments")), m_savedSection);
    m_savedHeading->setAccessibleName(m_savedHeading->text());
    saved->addWidget(m_savedHeading);
    m_scroll = new QScrollArea(m_savedSection);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMaximumHeight(FontUnits::px(150));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(m_scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    m_scroll->setWidget(m_list);
    saved->addWidget(m_scroll);
    column->addWidget(m_savedSection);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(language.localized(QStringLiteral("Cancel")), this);
    m_cancel->setFlat(true);
    m_save = new QPushButton(language.localized(QStringLiteral("Save note")), this);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    MainWindowState& state = window.state;
    // Typing goes straight to the state, so the draft does not live in the field alone. refresh()
    // writes the state back only where it differs from the field, which ends the round trip
    // between the two.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        m_window.state.quickNoteText = m_text->toPlainText();
        m_save->setEnabled(!Text::trimmed(m_text->toPlainText()).isEmpty());
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_window.state.isQuickNotePresented = false; });
    // The note is handed over before the draft is cleared, since the call reads it from the state.
    // Save is disabled for a blank note, so there is no further check here.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_operations.addConversationSessionQuickNote)
            m_operations.addConversationSessionQuickNote(m_window.state.quickNoteText(), ConversationSessionMarkerKind::note);
        m_window.state.isQuickNotePresented = false;
        m_window.state.quickNoteText = QString();
    });
    // The rows are rebuilt with the new highlight first, because scrollToNote() looks the note up
    // among them. A hidden panel does not scroll here; syncQuickNote() does that when it opens.
    connect(&state.conversationSessionNoteSearchJump, &StateCellSignal::changed, this, [this] {
        refresh();
        if (isVisible()) scrollToNote(m_window.state.conversationSessionNoteSearchJump());
    });
    refresh();
}

void QuickNotePanel::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // A click outside closes the popover.
    m_window.state.isQuickNotePresented = false;
}

// Brings the field, the Save button and the list in line with the state, and may be called as
// often as wanted: each part is touched only where that matters.
void QuickNotePanel::refresh() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    // Setting the text again would put the cursor back at the start and drop the undo history, so
    // a field that already matches is left alone while the user types.
    if (m_text->toPlainText() != m_window.state.quickNoteText()) m_text->setPlainText(m_window.state.quickNoteText());
    m_save->setEnabled(!Text::trimmed(m_window.state.quickNoteText()).isEmpty());
    const std::vector<ConversationSessionMarker>& markers = m_window.viewModel.state().library.conversationSessionMarkers();
    const std::optional<QUuid> highlight = m_window.state.conversationSessionNoteSearchJump();
    setShown(m_savedSection, !markers.empty());
    // Rows are rebuilt only when the markers or the highlight changed. The last test asks that
    // rows and markers are both empty or both present. Without this return each typed letter would
    // delete and rebuild the list, as the toolbar connects refresh() to the note's text.
    if (markers == m_shownMarkers && highlight == m_shownHighlight && !m_rows.empty() == !markers.empty()) return;
    m_shownMarkers = markers;
    m_shownHighlight = highlight;
    for (Row& row : m_rows) delete row.widget;
    m_rows.clear();
    for (const ConversationSessionMarker& marker : markers) {
        Row row;
        row.markerID = marker.id;
        // A marker saved without a note shows the title of its kind, so that no row is blank.
        row.text = marker.note.isEmpty() ? markerKindTitle(marker.kind, language) : marker.note;
        // A bookmark stands for a marker tied to a transcript entry, a text editor for one that
        // belongs to the session alone.
        row.symbol = marker.transcriptEntryID ? QStringLiteral("bookmark-filled") : QStringLiteral("accessories-text-editor");
        // An unset highlight equals no id, so without a search jump no row is marked.
        row.isHighlighted = highlight == marker.id;
        auto* widget = new QFrame(m_list);
        widget->setObjectName(QStringLiteral("savedMoment"));
        if (row.isHighlighted)
            widget->setStyleSheet(QStringLiteral("#savedMoment { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                      .arg(WindowColors::css(WindowColors::tint(SemanticRole::accent, widget->palette(), 0.12)),
                                           WindowColors::css(WindowColors::text(SemanticRole::accent, widget->palette()))));
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(6, 4, 6, 4);
        line->setSpacing(8);
        auto* icon = new QLabel(widget);
        icon->setPixmap(SymbolIcons::icon(row.symbol).pixmap(14, 14));
        line->addWidget(icon);
        QLabel* text = makePlainLabel(row.text, widget);
        text->setAccessibleName(row.text);
        // Cuts the text at about two lines: with a line spacing of 16 pixels the label is at most
        // 34 pixels high.
        text->setMaximumHeight(2 * text->fontMetrics().lineSpacing() + 2);
        line->addWidget(text, 1);
        row.removeButton = toolbarSymbolButton(QStringLiteral("user-trash"), widget);
        row.removeButton->setIconSize(QSize(14, 14));
        row.removeButton->setAccessibleName(language.localized(QStringLiteral("Remove saved moment")));
        row.removeButton->setToolTip(row.removeButton->accessibleName());
        // The handler keeps its own copy of the id, because the marker is a reference into the
        // library's list, which may have changed by the time of the click.
        const QUuid id = marker.id;
        connect(row.removeButton, &QToolButton::clicked, this, [this, id] {
            if (m_operations.deleteConversationSessionMarker) m_operations.deleteConversationSessionMarker(id);
        });
        line->addWidget(row.removeButton);
        m_listLayout->addWidget(widget);
        row.widget = widget;
        m_rows.push_back(row);
    }
}

// Takes the first row with the id and does nothing when the note is not listed.
void QuickNotePanel::scrollToNote(const std::optional<QUuid>& noteID) {
    if (!noteID) return;
    for (const Row& row : m_rows) {
        if (row.markerID != *noteID) continue;
        // New rows may not have been laid out yet; sizing the list first gives the scroll area a
        // current position to work with.
        m_list->adjustSize();
        // The vertical margin of half the viewport is what centres the row: in a viewport 150
        // pixels high, 75 pixels are kept free above and below it where the list is long enough.
        m_scroll->ensureWidgetVisible(row.widget, 0, m_scroll->viewport()->height() / 2);
        return;
    }
}

// The primary action comes from the caller and may be null. It is taken over as a child and placed
// before the sidebar button; m_primary is a QPointer, so it reads as null if the widget is
// destroyed elsewhere.
ConversationToolbar::ConversationToolbar(MainWindowContext& window, WorkspaceOperations& operations, QWidget* primarySessionAction, QWidget* parent)
    : QWidget(parent), m_window(window), m_operations(operations), m_primary(primarySessionAction) {
    const InterfaceLanguageManager& language = window.interfaceLanguage;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    // Elided again whenever their width changes: elided once at the width they had when the text
    // came (none yet while the frame is built hidden), they stayed cut after the window widened.
    m_title = new ElidingLabel(this);
    QFont title = m_title->font();
    title.setPointSizeF(title.pointSizeF() * 1.35);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    m_title->setObjectName(QStringLiteral("workspaceTitle"));
    m_subtitle = new ElidingLabel(this);
    QFont caption = m_subtitle->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_subtitle->setFont(caption);
    WindowColors::applyText(m_subtitle, SemanticRole::secondaryText);
    m_subtitle->setObjectName(QStringLiteral("workspaceSubtitle"));
    // The small minimum lets both labels shrink and elide in a narrow window instead of holding
    // the whole row at the width of their text.
    for (QLabel* label : {m_title, m_subtitle}) label->setMinimumWidth(40);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);

    m_note = toolbarSymbolButton(QStringLiteral("text-editor"), this);
    m_note->setAccessibleName(language.localized(QStringLiteral("Add session note")));
    m_note->setToolTip(language.localized(QStringLiteral("Add a note to this session")));
    row->addWidget(m_note);

    m_captions = toolbarSymbolButton(QStringLiteral("media-view-subtitles"), this);
    m_captions->setAutoRaise(false);
    m_captions->setCheckable(true);
    m_captions->setAccessibleName(language.localized(QStringLiteral("Floating captions")));
    m_captions->setToolTip(language.localized(QStringLiteral("Show recent captions and suggested replies above other apps")));
    row->addWidget(m_captions);

    m_menu = toolbarSymbolButton(QStringLiteral("view-more"), this);
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setAccessibleName(language.localized(QStringLiteral("More conversation actions")));
    m_menu->setToolTip(language.localized(QStringLiteral("Export or clear this session transcript")));
    auto* menu = new QMenu(m_menu);
    m_export = menu->addAction(SymbolIcons::icon(QStringLiteral("document-send")), language.localized(QStringLiteral("Export conversation")));
    menu->addSeparator();
    m_clear = menu->addAction(SymbolIcons::icon(QStringLiteral("user-trash")), language.localized(QStringLiteral("Clear session transcript…")));
    m_menu->setMenu(menu);
    row->addWidget(m_menu);

    if (m_primary) {
        m_primary->setParent(this);
        row->addWidget(m_primary);
    }
    m_sidebar = toolbarSymbolButton(QStringLiteral("sidebar-show-right"), this);
    m_sidebar->setAccessibleName(language.localized(QStringLiteral("Session controls")));
    row->addWidget(m_sidebar);

    connect(m_note, &QToolButton::clicked, this, &ConversationToolbar::openQuickNote);
    // A click, a key or a screen reader's toggle (which flips the switch without a click): the view
    // model decides, the switch shows what it kept.
    connect(m_captions, &QToolButton::toggled, this, [this](bool on) {
        // Only a wish that differs from the view model is passed on, so a toggle that merely
        // repeats the current setting calls nothing.
        if (on != m_window.viewModel.state().setup.isConversationOverlayEnabled() && m_operations.setConversationOverlayEnabled)
            m_operations.setConversationOverlayEnabled(on);
        // Setting the switch back would emit toggled again and run this handler inside itself, so
        // its signals are held until the end of the handler.
        const QSignalBlocker quiet(m_captions);
        m_captions->setChecked(m_window.viewModel.state().setup.isConversationOverlayEnabled());
    });
    connect(m_export, &QAction::triggered, this, [this] {
        if (m_operations.exportConversationTranscript) m_operations.exportConversationTranscript();
    });
    // Only the flag for the confirmation is raised here; the menu entry itself clears nothing.
    connect(m_clear, &QAction::triggered, this, [this] { m_window.state.isClearConversationConfirmationPresented = true; });
    connect(m_sidebar, &QToolButton::clicked, this,
            [this] { m_window.state.isCompactSidebarPresented = !m_window.state.isCompactSidebarPresented(); });
    connect(&window.state.isQuickNotePresented, &StateCellSignal::changed, this, &ConversationToolbar::syncQuickNote);
}

void ConversationToolbar::openQuickNote() {
    // The old draft and the search jump are cleared before the flag is set, so the panel opens
    // empty and without a highlighted row. A jump to a saved note has to set the flag itself to
    // keep its target.
    m_window.state.quickNoteText = QString();
    m_window.state.conversationSessionNoteSearchJump = std::nullopt;
    m_window.state.isQuickNotePresented = true;
}

// Makes the panel's visibility equal to the flag. It may be called at any time: when the two
// already agree it returns, which also ends the round in which hiding the panel clears the flag
// and the flag calls back here.
void ConversationToolbar::syncQuickNote() {
    // isHidden() asks whether the button itself was hidden, not whether its window shows. Without
    // its button the popover has nothing to hang from, so it is closed.
    const bool wanted = m_window.state.isQuickNotePresented() && !m_note->isHidden();
    if (wanted == (m_panel && m_panel->isVisible())) return;
    if (!wanted) {
        // The panel exists here: with no panel, the test above has already returned for a flag
        // that is off.
        m_panel->hide();
        return;
    }
    // Made when first opened: most sessions never take a note.
    if (!m_panel) {
        // The toolbar is the panel's parent and so deletes it. The panel is kept between openings,
        // and its connection to the note's text is made just once, here.
        m_panel = new QuickNotePanel(m_window, m_operations, this);
        m_panel->hide();
        connect(&m_window.state.quickNoteText, &StateCellSignal::changed, m_panel, &QuickNotePanel::refresh);
    }
    // The content comes first, then the size, then the position, since the position depends on the
    // panel's width. With a button 28 pixels wide and a panel of 340, x is 14 - 170 = -156, so the
    // panel starts 156 pixels left of the button and is centred below it.
    m_panel->refresh();
    m_panel->adjustSize();
    const QPoint below = m_note->mapToGlobal(QPoint(m_note->width() / 2 - m_panel->width() / 2, m_note->height()));
    m_panel->move(below);
    m_panel->show();
    m_panel->textField()->setFocus();
    const std::optional<QUuid> jump = m_window.state.conversationSessionNoteSearchJump();
    // Scrolling waits for the next turn, when the shown panel has had its layout. The jump is
    // copied now, so a later change of the state does not alter this scroll's target.
    QTimer::singleShot(0, m_panel, [panel = m_panel, jump] { panel->scrollToNote(jump); });
}

// Shows the given inputs and nothing older: the view is computed afresh from them on each call,
// and the controls are then set from it.
void ConversationToolbar::refresh(const WorkspaceHeaderInput& header, const ToolbarInput& toolbar) {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    m_view = presentToolbar(toolbar, language);
    const QString title = conversationWorkspaceTitle(header, language);
    const QString subtitle = conversationToolbarSubtitle(header, language);
    m_title->setFullText(title);
    m_subtitle->setFullText(subtitle);
    setShown(m_note, m_view.showsNoteButton);
    SymbolIcons::setIcon(m_captions, m_view.captionsSymbol);
    {
        // This is the program setting the switch, not the user, so the toggled handler must not
        // run and pass the value on as a choice.
        const QSignalBlocker quiet(m_captions);
        m_captions->setChecked(toolbar.isConversationOverlayEnabled);
    }
    m_captions->setAccessibleDescription(m_view.captionsValue);
    m_export->setEnabled(m_view.exportEnabled);
    m_clear->setEnabled(m_view.clearEnabled);
    if (m_primary) setShown(m_primary, m_view.showsCompactPair);
    setShown(m_sidebar, m_view.showsCompactPair);
    m_sidebar->setAccessibleDescription(m_view.sidebarValue);
    m_sidebar->setToolTip(m_view.sidebarToolTip);
    if (m_panel) m_panel->refresh();
    // Comes last because it depends on whether the note button was hidden above: a session without
    // that button loses an open popover here.
    syncQuickNote();
}

} // namespace ombrelo
