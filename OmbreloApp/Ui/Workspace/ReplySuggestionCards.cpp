/*
 * Turns presenter output into two cards and fits them into a transcript row. Each card builds its
 * fixed widgets once in its constructor, and later calls only fill them from a freshly presented
 * view. The suggestion card goes further: its text and source part is a separate widget that is
 * thrown away and rebuilt when the presented content differs. The container decides which card is
 * visible, then the list asks it for a height and hands back a row; both steps derive the same
 * card width, so they must be changed together.
 */
#include "OmbreloApp/Ui/Workspace/ReplySuggestionCards.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/TranscriptBubbleLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ombrelo {

namespace {

// Scales the size only when the base font is measured in points. A font set in pixels reports a
// point size of -1, which setPointSizeF would reject, so such a font keeps its size and changes
// weight only.
QFont cardFont(const QFont& base, double factor, QFont::Weight weight) {
    QFont font = base;
    if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// The object name serves as an id selector, so the background and border apply to the frame alone
// and are not inherited by the labels inside it. Alphas are given out of 255 and turned into
// fractions: a fill of 15 becomes about 0.06 and a border of 56 about 0.22.
void styleSuggestionFrame(QFrame* frame, const char* name, int fillAlpha, int borderAlpha) {
    frame->setObjectName(QString::fromLatin1(name));
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                             .arg(QString::fromLatin1(name), WindowColors::css(WindowColors::tint(SemanticRole::success, frame->palette(), fillAlpha / 255.0)),
                                  WindowColors::css(WindowColors::tint(SemanticRole::success, frame->palette(), borderAlpha / 255.0))));
}

QWidget* languageBlock(const SuggestionCardView::Block& block, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    QLabel* title = makePlainLabel(block.title, box, false);
    title->setFont(cardFont(box->font(), 0.77, QFont::DemiBold));
    WindowColors::applyText(title, SemanticRole::secondaryText);
    heading->addWidget(title);
    if (!block.language.isEmpty()) {
        QLabel* language = makePlainLabel(block.language, box, false);
        language->setFont(cardFont(box->font(), 0.77, QFont::Normal));
        WindowColors::applyText(language, SemanticRole::secondaryText);
        heading->addWidget(language);
    }
    // The stretch takes up the spare width, which keeps the title and the language together at the
    // leading edge.
    heading->addStretch(1);
    column->addLayout(heading);
    QLabel* text = makePlainLabel(block.text, box);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAccessibleName(block.text);
    column->addWidget(text);
    return box;
}

QFrame* cardDivider(QWidget* parent) {
    auto* line = new DividerLine(parent);
    return line;
}

} // namespace

ReplySuggestionLoadingCard::ReplySuggestionLoadingCard(const InterfaceLanguageManager& language, QWidget* parent)
    : QFrame(parent), m_language(language) {
    styleSuggestionFrame(this, "replySuggestionLoadingCard", 15, 56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 11, 11, 11);
    row->setSpacing(10);
    auto* progress = new QProgressBar(this);
    // An equal minimum and maximum of 0 makes the bar a busy indicator, since no progress figure
    // exists.
    progress->setRange(0, 0);
    progress->setFixedWidth(40);
    progress->setTextVisible(false);
    row->addWidget(progress);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = makePlainLabel(QString(), this, false);
    m_title->setFont(cardFont(font(), 0.85, QFont::DemiBold));
    m_routeLine = makePlainLabel(QString(), this);
    m_routeLine->setFont(cardFont(font(), 0.77, QFont::Normal));
    WindowColors::applyText(m_routeLine, SemanticRole::secondaryText);
    column->addWidget(m_title);
    column->addWidget(m_routeLine);
    row->addLayout(column, 1);
    // Fills both labels and the accessible names at once, so the card has its texts before a route
    // is known.
    setRoute(std::nullopt);
}

void ReplySuggestionLoadingCard::setRoute(const std::optional<ReplySuggestionRoute>& route) {
    const LoadingCardView view = presentLoadingCard(route, m_language);
    m_title->setText(view.title);
    m_routeLine->setText(view.routeLine);
    setAccessibleName(view.title);
    m_routeLine->setAccessibleName(view.routeLine);
}

QString ReplySuggestionLoadingCard::routeLine() const { return m_routeLine->text(); }

ReplySuggestionCard::ReplySuggestionCard(const InterfaceLanguageManager& language, QWidget* parent) : QFrame(parent), m_language(language) {
    styleSuggestionFrame(this, "replySuggestionCard", 20, 77);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(9);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_header = makePlainLabel(QString(), this, false);
    m_header->setFont(cardFont(font(), 0.85, QFont::DemiBold));
    WindowColors::applyText(m_header, SemanticRole::success);
    header->addWidget(m_header);
    header->addStretch(1);
    m_dismiss = new QToolButton(this);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setIcon(SymbolIcons::icon(QStringLiteral("window-close")));
    m_dismiss->setIconSize(QSize(18, 18));
    // The action is looked up at the moment of the click, so it may be assigned after
    // construction, replaced later or left empty.
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        if (dismissAction) dismissAction();
    });
    header->addWidget(m_dismiss);
    column->addLayout(header);
    // A fixed slot between the header and the speak button. It stays empty until the first apply,
    // and the replaceable content goes in here so that a rebuild keeps its place in the column.
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_body);
    auto* speakRow = new QHBoxLayout;
    speakRow->addStretch(1);
    m_speak = new QPushButton(this);
    m_speak->setDefault(true);
    connect(m_speak, &QPushButton::clicked, this, [this] {
        if (speakAction) speakAction();
    });
    speakRow->addWidget(m_speak);
    column->addLayout(speakRow);
}

void ReplySuggestionCard::apply(const ReplySuggestion& suggestion, const SuggestionCardInput& input) {
    SuggestionCardView view = presentSuggestionCard(suggestion, input, m_language);
    setAccessibleName(view.accessibleName);
    m_header->setText(view.header);
    m_dismiss->setAccessibleName(view.dismissButton.title);
    m_dismiss->setToolTip(view.dismissButton.toolTip);
    m_dismiss->setEnabled(view.dismissButton.isEnabled);
    // Without a speak button in the view the widget is only hidden and keeps its old text and
    // icon, which cannot be seen until the next view with a button overwrites them.
    m_speak->setVisible(view.speakButton.has_value());
    if (view.speakButton) {
        m_speak->setText(view.speakButton->title);
        m_speak->setAccessibleName(view.speakButton->accessibleName);
        m_speak->setIcon(SymbolIcons::icon(view.speakButton->symbol));
        m_speak->setEnabled(view.speakButton->isEnabled);
    }
    // Must be worked out before the new view is moved into m_view, because it compares the two. It
    // is false on the first call, when m_content is still null. The partner blocks are
    // dereferenced only after both views were found to have one or both to lack one. When it
    // holds, the labels survive, and with them a text selection the user has made.
    const bool sameContent = m_content && m_view.local.text == view.local.text && m_view.local.language == view.local.language &&
                             m_view.partner.has_value() == view.partner.has_value() &&
                             (!view.partner || (m_view.partner->text == view.partner->text && m_view.partner->title == view.partner->title)) &&
                             m_view.sources.size() == view.sources.size() && m_view.local.title == view.local.title;
    m_view = std::move(view);
    if (sameContent) return;
    // Deleting the widget also deletes its labels and link buttons and takes it out of m_body. The
    // stored button pointers would then dangle, so the list is emptied straight after. On the
    // first call this deletes null, which does nothing.
    delete m_content;
    m_sourceButtons.clear();
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(languageBlock(m_view.local, m_content));
    if (m_view.partner) {
        column->addWidget(cardDivider(m_content));
        column->addWidget(languageBlock(*m_view.partner, m_content));
    }
    if (!m_view.sources.empty()) {
        column->addWidget(cardDivider(m_content));
        auto* sources = new QVBoxLayout;
        sources->setSpacing(5);
        QLabel* title = makePlainLabel(m_view.sourcesTitle, m_content, false);
        title->setFont(cardFont(font(), 0.77, QFont::DemiBold));
        sources->addWidget(title);
        for (const SuggestionCardView::Source& source : m_view.sources) {
            auto* link = new QPushButton(m_content);
            link->setFlat(true);
            link->setFont(cardFont(font(), 0.77, QFont::Normal));
            // "&" would mark a mnemonic; the title is the backend's text.
            QString shown = source.title;
            shown.replace(u'&', QStringLiteral("&&"));
            link->setText(shown);
            // Screen readers get the title as it came, without the doubled ampersands.
            link->setAccessibleName(source.title);
            link->setIcon(SymbolIcons::icon(QStringLiteral("insert-link")));
            // The reversed direction puts the link icon after the title instead of before it.
            link->setLayoutDirection(Qt::RightToLeft);
            link->setToolTip(source.toolTip);
            link->setStyleSheet(QStringLiteral("text-align: left;"));
            // A copy for the handler to keep, because the view that holds this source is replaced
            // by the next apply.
            const QUrl url = source.destination;
            connect(link, &QPushButton::clicked, this, [this, url] {
                if (openURL) openURL(url);
            });
            sources->addWidget(link);
            m_sourceButtons.push_back(link);
        }
        column->addLayout(sources);
    }
    m_body->addWidget(m_content);
}

ReplySuggestionCards::ReplySuggestionCards(const InterfaceLanguageManager& language, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(BubbleGeometry::kRowSpacing);
    m_loading = new ReplySuggestionLoadingCard(language, this);
    m_card = new ReplySuggestionCard(language, this);
    column->addWidget(m_loading);
    column->addWidget(m_card);
    // Hidden explicitly, as child widgets would otherwise appear together with their parent before
    // there is anything to show.
    m_loading->hide();
    m_card->hide();
}

void ReplySuggestionCards::apply(bool isLoading, const std::optional<ReplySuggestionRoute>& route, const std::optional<ReplySuggestion>& suggestion,
                                 const SuggestionCardInput& input) {
    // The two cards are independent: while a new reply is loading, an earlier suggestion can stay
    // visible below the loading card.
    m_loading->setVisible(isLoading);
    if (isLoading) m_loading->setRoute(route);
    m_card->setVisible(suggestion.has_value());
    if (suggestion) m_card->apply(*suggestion, input);
    m_hasContent = isLoading || suggestion.has_value();
}

// Measures at the width that placeInRow will use: the row less an inset on both sides, at most the
// bubble maximum and at least 1, so a row of width 0 still gives a valid question. The added
// spacing is the part placeInRow leaves free around the cards.
int ReplySuggestionCards::heightForRowWidth(int rowWidth) {
    const int width = std::min(BubbleGeometry::kMaximumBubbleWidth, std::max(1, rowWidth - 2 * BubbleGeometry::kRowInset));
    // Pending layout changes, such as a card just shown or hidden, have to be taken in first or
    // the height would be that of the previous content.
    if (QLayout* column = layout()) column->activate();
    const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    return height + BubbleGeometry::kRowSpacing;
}

// Aligns the cards to the right edge, one inset in. QRect::right() is left + width - 1, hence the
// + 1: with right at 499 the cards' last pixel lies at 499 less the inset. Half of the row spacing
// goes above and the rest stays below; a row lower than the spacing gives height 0.
void ReplySuggestionCards::placeInRow(const QRect& row) {
    const int width = std::min(BubbleGeometry::kMaximumBubbleWidth, std::max(1, row.width() - 2 * BubbleGeometry::kRowInset));
    setGeometry(row.right() - BubbleGeometry::kRowInset - width + 1, row.top() + BubbleGeometry::kRowSpacing / 2, width,
                std::max(0, row.height() - BubbleGeometry::kRowSpacing));
}

} // namespace ombrelo
