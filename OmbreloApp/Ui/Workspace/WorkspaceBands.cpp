/*
 * Builds the bands around the transcript: preparation, review, objective and status. The
 * constructors create the child widgets and their layout once; later calls push a presented view
 * into them, and only the review's menu of saved outputs is filled anew. Clicks change no view
 * directly but set flags in the window state or call its operations. The preparation and status
 * bands share a label that cuts its text to the room it has. The preparation panel measures that
 * label's full text, not the cut one, to decide where its buttons go.
 */
#include "OmbreloApp/Ui/Workspace/WorkspaceBands.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/MenuButton.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceOperations.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// Scales the point size, so 10 points at 0.85 become 8.5. A font sized in pixels reports a point
// size of -1; its size is then left as it is and only the weight changes.
QFont bandFont(const QFont& base, double factor, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

void tintBand(QWidget* band, const QColor& color) {
    // A plain child widget does not paint its own background unless this is on, and the colour set
    // below would not show.
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, color);
    band->setPalette(palette);
}

// Qt reads a single & in a button or menu text as the mark of a shortcut key. Doubled, it is shown
// as itself: "Q&A" becomes "Q&&A" and appears as "Q&A".
QString bandButtonText(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

} // namespace

ElidingLabel::ElidingLabel(QWidget* parent) : PlainLabel(parent) {
    setWordWrap(false);
    // With the Ignored policy the layout disregards the width the text would like, so a long text
    // cannot widen the window. The label takes what it is given and cuts to that.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// The accessible name and the tooltip get the whole text, so what the cut removes can still be
// read. The full text is stored before elide() runs, because the cut is made from it.
void ElidingLabel::setFullText(const QString& text, const QString& spoken) {
    m_full = text;
    setAccessibleName(spoken.isEmpty() ? text : spoken);
    setToolTip(spoken.isEmpty() ? text : spoken);
    elide();
}

// The width is a constant, not the text's, so the label can shrink to 20 pixels. The height still
// comes from QLabel.
QSize ElidingLabel::minimumSizeHint() const { return {20, QLabel::minimumSizeHint().height()}; }

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Resizes that came while the label was hidden left the whole text in place, so the first cut for
// the real width is made here.
void ElidingLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    elide();
}

void ElidingLabel::setMaximumLines(int lines) {
    // Zero and negative limits count as one line. Wrapping is on only for more than one, matching
    // the two ways cutText() measures.
    m_maximumLines = std::max(1, lines);
    setWordWrap(m_maximumLines > 1);
    elide();
}

void ElidingLabel::elide() {
    // Unshown, a label has no width of its own yet (a new one is 100 wide), and what it was cut for
    // would be cut again when it shows: the frame's first build laid its long lines out for nothing,
    // and a cut that then changed laid the frame out a second time. It holds the whole text until
    // it shows.
    if (!isVisible()) {
        m_cut.reset();
        setText(m_full);
        return;
    }
    const int width = std::max(20, this->width());
    // The key holds everything the cut depends on, and also the text now in the label. If that was
    // replaced by a direct setText(), the comparison fails and the text is cut again. After
    // cutting, the new text is recorded as shown, so the next call with nothing changed returns
    // early.
    Cut cut{m_full, font(), width, m_maximumLines, logicalDpiY(), text()};
    if (m_cut && *m_cut == cut) return;
    setText(cutText(width));
    cut.shown = text();
    m_cut = std::move(cut);
}

QString ElidingLabel::cutText(int width) const {
    if (m_maximumLines == 1) return fontMetrics().elidedText(m_full, Qt::ElideRight, width);
    const QFontMetrics metrics = fontMetrics();
    // The rectangle is about a million pixels high, so only the width limits the wrapping and the
    // result is the true height of the wrapped text.
    const auto heightOf = [&](const QString& text) { return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height(); };
    // Laid-out lines can stand further apart than the font's line spacing says: measure that many lines.
    const int room = heightOf(QStringList(m_maximumLines, QStringLiteral("X")).join(u'\n'));
    const auto fits = [&](const QString& text) { return heightOf(text) <= room; };
    if (fits(m_full)) return m_full;
    // The longest beginning that fits with an ellipsis after it.
    qsizetype low = 0, high = m_full.size();
    // Binary search over the length. Whatever low has moved to was tested and fits; lengths above
    // high do not. The middle is rounded up so that the loop ends: with low 4 and high 5 it tests
    // 5, while rounding down would test 4 and could leave low at 4 for ever. If not even one
    // character fits, low stays 0 and the ellipsis stands alone.
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(m_full.left(middle) + QChar(0x2026))) low = middle;
        else high = middle - 1;
    }
    return m_full.left(low) + QChar(0x2026);
}

PreparationPanel::PreparationPanel(MainWindowContext& window, QWidget* parent) : QWidget(parent) {
    tintBand(this, [this] {
        QColor c = palette().color(QPalette::Button);
        c.setAlphaF(0.45f);
        return c;
    }());
    setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Session preparation")));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(18, 12, 18, 12);
    m_row->setSpacing(12);
    m_badge = new QLabel(this);
    m_badge->setFixedSize(28, 28);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setPixmap(SymbolIcons::icon(QStringLiteral("object-select")).pixmap(12, 12));
    m_badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(WindowColors::css(WindowColors::tint(SemanticRole::success, palette(), 0.14))));
    m_row->addWidget(m_badge);
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(3);
    m_title = makePlainLabel(QString(), this, false);
    m_title->setFont(bandFont(font(), 1.0, QFont::DemiBold));
    m_summary = new ElidingLabel(this);
    m_summary->setFont(bandFont(font(), 0.85));
    WindowColors::applyText(m_summary, SemanticRole::secondaryText);
    m_texts->addWidget(m_title);
    m_texts->addWidget(m_summary);
    m_row->addLayout(m_texts, 1);
    // Both buttons sit in one widget, so that arrange() can move them between the row and the text
    // column as a unit.
    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setSpacing(m_row->spacing());
    m_calendar = new QPushButton(m_buttons);
    m_settings = new QPushButton(m_buttons);
    for (QPushButton* button : {m_calendar, m_settings}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    m_row->addWidget(m_buttons);
    // Has to come after the widgets and layouts are made, since it reads them all. This first call
    // also sets the button margins.
    arrange();
    // The click handlers hold the window by reference, so the context must outlive this panel.
    connect(m_calendar, &QPushButton::clicked, this, [&window] { window.state.isCalendarMeetingPickerPresented = true; });
    connect(m_settings, &QPushButton::clicked, this, [&window] { window.state.isSessionDetailsPresented = true; });
}

void PreparationPanel::apply(const PreparationPanelView& view) {
    m_view = view;
    m_title->setText(view.title);
    m_title->setAccessibleName(view.title);
    const QString summary = view.summary.join(u' ');
    QString unbroken = summary;
    // The spaces inside a language's name become non-breaking, so "Brazilian Portuguese" stays on
    // one line when the summary wraps. The summary with ordinary spaces is passed along for the
    // screen reader and the tooltip.
    for (const QString& name : view.languageNames) unbroken.replace(name, QString(name).replace(u' ', QChar(0x00A0)));
    m_summary->setFullText(unbroken, summary);
    m_calendar->setText(bandButtonText(view.calendarButton.title));
    m_calendar->setAccessibleName(view.calendarButton.title);
    m_calendar->setToolTip(view.calendarButton.toolTip);
    SymbolIcons::setIcon(m_calendar, view.calendarButton.symbol);
    m_settings->setText(bandButtonText(view.settingsButton.title));
    m_settings->setAccessibleName(view.settingsButton.title);
    SymbolIcons::setIcon(m_settings, view.settingsButton.symbol);
    // New titles, symbols and summary change the widths that the arrangement was chosen for, so it
    // is decided again once all of them are set.
    arrange();
}

void PreparationPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void PreparationPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The widths are measured with the fonts, so another font can change which arrangement fits.
    if (event->type() == QEvent::FontChange) arrange();
}

void PreparationPanel::arrange() {
    // Beside the texts, the buttons keep at least 10 more than the row's spacing from them.
    const int gap = 10;
    const QMargins margins = m_row->contentsMargins();
    // The summary's whole text is measured on one line. The shown text would not do, because it
    // has already been cut to the present width.
    const int texts = std::max(m_title->sizeHint().width(), m_summary->fontMetrics().horizontalAdvance(m_summary->fullText()));
    // The fixed parts add up to 98: margins 18 and 18, badge 28, spacing 12 twice and gap 10. With
    // texts of 300 and buttons of 200 the row needs 598, so a width of 597 stacks and 598 does
    // not. The buttons' current left margin is taken out of their hint because it differs between
    // the two arrangements; left in, the result would depend on the present one and could flip
    // back and forth.
    const int beside = margins.left() + m_badge->width() + m_row->spacing() + texts + m_row->spacing() + gap + m_buttons->sizeHint().width() -
                       m_buttons->layout()->contentsMargins().left() + margins.right();
    const bool stacked = width() < beside;
    // Widgets are moved only when the arrangement changes, since this runs at every resize. Taking
    // the buttons out of a layout does not change their parent, so they remain children of the
    // panel throughout.
    if (stacked != m_stacked) {
        m_stacked = stacked;
        if (stacked) {
            m_row->removeWidget(m_buttons);
            m_texts->addWidget(m_buttons, 0, Qt::AlignLeft);
        } else {
            m_texts->removeWidget(m_buttons);
            m_row->addWidget(m_buttons);
        }
        // Under the texts the buttons leave the whole width to the summary, which wraps if even that is short.
        m_summary->setMaximumLines(stacked ? 3 : 1);
    }
    // Set on every call, not only after a change: the constructor's call may find nothing to move
    // but still needs the margins. Stacked, the buttons line up with the texts and keep 6 above
    // them.
    m_buttons->layout()->setContentsMargins(stacked ? 0 : gap, stacked ? 6 : 0, 0, 0);
}

ReviewStrip::ReviewStrip(MainWindowContext& window, WorkspaceOperations& operations, QWidget* parent)
    : QWidget(parent), m_window(window), m_operations(operations) {
    tintBand(this, WindowColors::over(WindowColors::tint(SemanticRole::success, palette(), 0.04), palette().color(QPalette::Window)));
    setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Session review")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 10, 18, 10);
    column->setSpacing(7);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_icon = new QLabel(this);
    header->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = makePlainLabel(QString(), this, false);
    m_title->setFont(bandFont(font(), 1.0, QFont::DemiBold));
    auto* counts = new QHBoxLayout;
    counts->setSpacing(8);
    // The loop goes over the addresses of the members because the labels do not exist yet; each is
    // created and stored through its pointer. The icons are set after it, once their labels are
    // there.
    for (QLabel** count : {&m_markerIcon, &m_markerCount, &m_outputIcon, &m_counts}) {
        *count = makePlainLabel(QString(), this, false);
        (*count)->setFont(bandFont(font(), 0.77));
        WindowColors::applyText((*count), SemanticRole::secondaryText);
        counts->addWidget(*count);
    }
    SymbolIcons::setPixmapWhenShown(m_markerIcon, QStringLiteral("bookmark-filled"), 11);
    SymbolIcons::setPixmapWhenShown(m_outputIcon, QStringLiteral("x-office-document"), 11);
    counts->addStretch(1);
    texts->addWidget(m_title);
    texts->addLayout(counts);
    header->addLayout(texts, 1);
    header->addSpacing(8);
    m_outputs = makeMenuButton(this);
    m_outputs->setIcon(SymbolIcons::icon(QStringLiteral("inbox-full")));
    m_outputs->setText(window.interfaceLanguage.localized(QStringLiteral("Saved outputs")));
    m_outputs->setAccessibleName(m_outputs->text());
    header->addWidget(m_outputs);
    m_primary = new QPushButton(this);
    m_primary->setDefault(true);
    header->addWidget(m_primary);
    column->addLayout(header);
    m_caption = makePlainLabel(QString(), this);
    m_caption->setFont(bandFont(font(), 0.77));
    WindowColors::applyText(m_caption, SemanticRole::secondaryText);
    column->addWidget(m_caption);
    m_recovery = makePlainLabel(QString(), this);
    m_recovery->setFont(bandFont(font(), 0.77));
    WindowColors::applyText(m_recovery, SemanticRole::warning);
    column->addWidget(m_recovery);

    // The handler reads the view at the time of the click, so it acts on what the last apply()
    // stored, not on the state at construction.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_view.primaryOpensConfirmation) {
            // After a terminal failure only the confirmation starts a new request.
            m_window.state.isFreshOutcomeConfirmationPresented = true;
            return;
        }
        // The operation is a function that may be empty, and then the click does nothing.
        // Otherwise the lambda below takes its own copy and needs no access to this strip.
        if (!m_window.operations.summarizeConversation) return;
        auto summarize = m_window.operations.summarizeConversation;
        startAsyncAction(m_window.viewModel.guard(), [summarize]() -> QCoro::Task<> {
            QCoro::Task<> running = summarize(false, std::nullopt);
            co_await std::move(running);
        });
    });
}

void ReviewStrip::apply(const ReviewStripView& view, const std::vector<QUuid>& savedOutputIDs) {
    m_view = view;
    m_icon->setPixmap(SymbolIcons::icon(view.symbol).pixmap(18, 18));
    m_title->setText(view.title);
    m_title->setAccessibleName(view.title);
    // Each count and its icon are shown or hidden together, so no icon stands without a number.
    setShown(m_markerIcon, view.markerCount.has_value());
    setShown(m_markerCount, view.markerCount.has_value());
    m_markerCount->setText(view.markerCount.value_or(QString()));
    setShown(m_outputIcon, view.outputCount.has_value());
    setShown(m_counts, view.outputCount.has_value());
    m_counts->setText(view.outputCount.value_or(QString()));
    QMenu* menu = m_outputs->menu();
    // Clearing deletes the menu's own actions along with their connections, so repeated calls do
    // not pile up entries or handlers.
    menu->clear();
    // Titles and IDs are parallel lists matched by position. The loop stops at the shorter one:
    // three titles and two IDs give two entries.
    for (int i = 0; i < view.savedOutputTitles.size() && i < static_cast<int>(savedOutputIDs.size()); ++i) {
        QAction* action = menu->addAction(SymbolIcons::icon(QStringLiteral("x-office-document")), bandButtonText(view.savedOutputTitles[i]));
        // The ID is copied because the action fires later, when the caller's list may be gone.
        const QUuid id = savedOutputIDs[static_cast<std::size_t>(i)];
        connect(action, &QAction::triggered, this, [this, id] {
            // The chosen output is selected before the summary is presented, so the flag is raised
            // with the selection already made.
            if (m_window.operations.showConversationSessionArtifact) m_window.operations.showConversationSessionArtifact(id);
            m_window.state.isSummaryPresented = true;
        });
    }
    setShown(m_outputs, !view.savedOutputTitles.isEmpty());
    m_primary->setText(bandButtonText(view.primaryButton.title));
    m_primary->setAccessibleName(view.primaryButton.title);
    SymbolIcons::setIcon(m_primary, view.primaryButton.symbol);
    m_primary->setToolTip(view.primaryButton.toolTip);
    m_primary->setEnabled(view.primaryButton.isEnabled);
    m_caption->setText(view.caption);
    m_caption->setAccessibleName(view.caption);
    setShown(m_recovery, view.recoveryMessage.has_value());
    // Without a message the label is only hidden and keeps its old text, which is replaced before
    // it is shown again.
    if (view.recoveryMessage) m_recovery->setText(*view.recoveryMessage);
}

ObjectiveBand::ObjectiveBand(QWidget* parent) : QWidget(parent) {
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.04f);
    tintBand(this, accent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 9, 18, 9);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::icon(QStringLiteral("find-location")).pixmap(14, 14));
    row->addWidget(icon);
    m_text = makePlainLabel(QString(), this);
    m_text->setFont(bandFont(font(), 0.85));
    WindowColors::applyText(m_text, SemanticRole::secondaryText);
    // Limits the text to two lines and 2 pixels to spare: a line spacing of 16 gives 34. It has to
    // follow setFont(), since the spacing is that of the smaller font.
    m_text->setMaximumHeight(2 * m_text->fontMetrics().lineSpacing() + 2);
    row->addWidget(m_text, 1);
}

void ObjectiveBand::setObjective(const QString& objective) {
    // The accessible name carries the whole objective, including what the height limit leaves no
    // room for.
    m_text->setText(objective);
    m_text->setAccessibleName(objective);
}

WorkspaceStatusBar::WorkspaceStatusBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(8);
    m_dot = new QLabel(this);
    m_dot->setFixedSize(7, 7);
    row->addWidget(m_dot);
    m_message = new ElidingLabel(this);
    m_message->setFont(bandFont(font(), 0.85));
    WindowColors::applyText(m_message, SemanticRole::secondaryText);
    m_message->setObjectName(QStringLiteral("workspaceStatusMessage"));
    // A message that says what to do is read whole, not cut after the first line.
    m_message->setMaximumLines(3);
    row->addWidget(m_message, 1);
    m_queued = makePlainLabel(QString(), this, false);
    m_queued->setFont(bandFont(font(), 0.85));
    WindowColors::applyText(m_queued, SemanticRole::secondaryText);
    row->addWidget(m_queued);
}

void WorkspaceStatusBar::apply(const StatusBarView& view, const QColor& color) {
    // A style sheet set again, even the same, repolishes and repaints the dot at every refresh.
    const QString dot = QStringLiteral("background: %1; border-radius: 3px;").arg(color.name());
    if (m_dot->styleSheet() != dot) m_dot->setStyleSheet(dot);
    // Repeating the same message costs little, because the label skips the cut when nothing it
    // depends on has changed.
    m_message->setFullText(view.message);
    setShown(m_queued, view.queuedText.has_value());
    if (view.queuedText) {
        m_queued->setText(*view.queuedText);
        m_queued->setAccessibleName(*view.queuedText);
    }
}

} // namespace ombrelo
