#include "OmbreloApp/Ui/Captions/CaptionsPanelCards.h"

#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/ProgressButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

QPalette CaptionsPalette::panel() {
    QPalette palette = WindowColors::darkPalette();
    QColor base = surface();
    base.setAlpha(255);
    palette.setColor(QPalette::Window, base);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    return palette;
}

QColor CaptionsPalette::surface() {
    QColor colour = WindowColors::darkPalette().color(QPalette::Base).darker(150);
    colour.setAlpha(224);
    return colour;
}

QString CaptionsPalette::role(SemanticRole role, double opacity) {
    QColor colour = WindowColors::text(role, panel());
    colour.setAlphaF(float(opacity));
    return WindowColors::css(colour);
}

QString CaptionsPalette::tint(SemanticRole role, double strength) { return WindowColors::css(WindowColors::tint(role, panel(), strength)); }

QString CaptionsPalette::white(double opacity) { return QStringLiteral("rgba(255, 255, 255, %1)").arg(int(opacity * 255)); }

namespace {

QLabel* captionsText(QWidget* parent, double pointSize, QFont::Weight weight, const QString& color, bool selectable = false) {
    QLabel* label = makePlainLabel({}, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QFrame* captionsDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(CaptionsPalette::white(0.08)));
    return line;
}

// A lane left free beside a caption or a card.
QWidget* messageLane(int inset, QWidget* parent) {
    auto* lane = new QWidget(parent);
    lane->setFixedWidth(inset);
    return lane;
}

void styleGreenButton(QPushButton* button) {
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: %1; border-radius: 6px; padding: 4px 10px; }"
                                         "QPushButton:disabled { background-color: %2; color: %3; }")
                              .arg(WindowColors::css(WindowColors::solid(SemanticRole::success, CaptionsPalette::panel())),
                                   CaptionsPalette::tint(SemanticRole::success, WindowColors::kMaxTint), CaptionsPalette::white(0.55)));
}

QString glyphFor(const QString& symbol) {
    if (symbol == u"sparkles") return QStringLiteral("\u2726 ");
    if (symbol == u"emblem-default") return QStringLiteral("\u2714 ");
    if (symbol == u"preferences-system-time") return QStringLiteral("\u25F7 ");
    if (symbol == u"warning-outline") return QStringLiteral("\u26A0 ");
    if (symbol == u"audio-volume-high") return QStringLiteral("\u25B6 ");
    return {};
}

} // namespace

CaptionBubble::CaptionBubble(int messageLaneInset, std::function<void(const QUuid&)> requestSuggestion, QWidget* parent)
    : QWidget(parent), m_requestSuggestion(std::move(requestSuggestion)) {
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_leadingLane = messageLane(messageLaneInset, this);
    m_trailingLane = messageLane(messageLaneInset, this);
    m_bubble = new QFrame(this);
    m_bubble->setObjectName(QStringLiteral("captionBubble"));
    m_bubble->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_layout->addWidget(m_leadingLane);
    m_layout->addWidget(m_bubble, 1);
    m_layout->addWidget(m_trailingLane);

    auto* column = new QVBoxLayout(m_bubble);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_speaker = captionsText(m_bubble, 9, QFont::DemiBold, CaptionsPalette::role(SemanticRole::accent));
    m_language = captionsText(m_bubble, 8, QFont::Normal, CaptionsPalette::white(0.55));
    m_language->setWordWrap(false);
    header->addWidget(m_speaker);
    header->addStretch(1);
    header->addWidget(m_language);
    column->addLayout(header);
    m_original = captionsText(m_bubble, 12, QFont::Medium, QStringLiteral("white"), true);
    column->addWidget(m_original);
    m_translationDivider = captionsDivider(m_bubble);
    column->addWidget(m_translationDivider);
    m_translationNotice = captionsText(m_bubble, 10, QFont::Normal, CaptionsPalette::white(0.68));
    m_translatedLanguage = captionsText(m_bubble, 8, QFont::Normal, CaptionsPalette::role(SemanticRole::accent, 0.82));
    m_translated = captionsText(m_bubble, 11.5, QFont::Normal, QStringLiteral("white"), true);
    column->addWidget(m_translationNotice);
    column->addWidget(m_translatedLanguage);
    column->addWidget(m_translated);
    m_suggestionDivider = captionsDivider(m_bubble);
    column->addWidget(m_suggestionDivider);
    m_suggestionRow = new QWidget(m_bubble);
    auto* suggestionRow = new QHBoxLayout(m_suggestionRow);
    suggestionRow->setContentsMargins(0, 0, 0, 0);
    suggestionRow->addStretch(1);
    m_getSuggestion = new ProgressButton(m_suggestionRow);
    styleGreenButton(m_getSuggestion);
    suggestionRow->addWidget(m_getSuggestion);
    column->addWidget(m_suggestionRow);
    connect(m_getSuggestion, &QPushButton::clicked, this, [this] {
        if (m_hasRow && m_requestSuggestion) m_requestSuggestion(m_row.id);
    });
}

void CaptionBubble::apply(const CaptionRowView& row) {
    if (m_hasRow && row == m_row) return;
    m_hasRow = true;
    m_row = row;
    // A local caption stands at the trailing edge, a partner's at the leading edge.
    m_leadingLane->setVisible(row.isLocal);
    m_trailingLane->setVisible(!row.isLocal);
    m_bubble->setStyleSheet(QStringLiteral("QFrame#captionBubble { background-color: %1; border-radius: 8px; }")
                                .arg(row.isLocal ? CaptionsPalette::tint(SemanticRole::accent, 0.10) : CaptionsPalette::white(0.055)));
    m_speaker->setText(row.speakerTitle);
    m_speaker->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                 .arg(row.isLocal ? CaptionsPalette::role(SemanticRole::accent) : QStringLiteral("white")));
    m_language->setText(row.languageName);
    m_original->setText(row.originalText);
    m_original->setAccessibleName(row.originalText);

    using Kind = CaptionTranslationView::Kind;
    const Kind kind = row.translation.kind;
    m_translationDivider->setVisible(kind != Kind::none);
    m_translationNotice->setVisible(kind == Kind::pending || kind == Kind::failed);
    m_translationNotice->setText(glyphFor(row.translation.symbol) + row.translation.label);
    m_translationNotice->setAccessibleName(row.translation.label);
    m_translationNotice->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                           .arg(kind == Kind::failed ? CaptionsPalette::role(SemanticRole::warning) : CaptionsPalette::white(0.68)));
    m_translatedLanguage->setVisible(kind == Kind::completed);
    m_translated->setVisible(kind == Kind::completed);
    m_translatedLanguage->setText(row.translation.languageName);
    m_translated->setText(row.translation.text);
    m_translated->setAccessibleName(row.translation.text);

    m_suggestionDivider->setVisible(row.getSuggestion.has_value());
    m_suggestionRow->setVisible(row.getSuggestion.has_value());
    if (row.getSuggestion) {
        ButtonView button = *row.getSuggestion;
        button.title = glyphFor(button.symbol) + button.title;
        button.symbol.clear();
        button.accessibleName = row.getSuggestion->accessibleName;
        m_getSuggestion->apply(button);
        m_getSuggestion->setAccessibleDescription(row.getSuggestionHint);
    }
}

CaptionsLoadingCard::CaptionsLoadingCard(int messageLaneInset, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(messageLane(messageLaneInset, this));
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("captionsLoadingCard"));
    card->setStyleSheet(QStringLiteral("QFrame#captionsLoadingCard { background-color: %1; border-radius: 8px; }").arg(CaptionsPalette::tint(SemanticRole::success, 0.09)));
    row->addWidget(card, 1);
    auto* content = new QHBoxLayout(card);
    content->setContentsMargins(12, 12, 12, 12);
    content->setSpacing(10);
    auto* progress = new QProgressBar(card);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(18, 6);
    progress->setAccessibleName(QStringLiteral("Preparing suggested reply"));
    content->addWidget(progress, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = captionsText(card, 10, QFont::DemiBold, QStringLiteral("white"));
    m_route = captionsText(card, 9, QFont::Normal, CaptionsPalette::white(0.66));
    texts->addWidget(m_title);
    texts->addWidget(m_route);
    content->addLayout(texts, 1);
}

void CaptionsLoadingCard::apply(const QString& title, const QString& routeLine) {
    m_title->setText(title);
    m_title->setAccessibleName(title);
    m_route->setText(routeLine);
    m_route->setAccessibleName(routeLine);
}

namespace {

struct SuggestionSectionWidgets {
    QLabel* title;
    QLabel* language;
    QLabel* text;
};

SuggestionSectionWidgets addSuggestionSection(QWidget* parent, QVBoxLayout* into) {
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    SuggestionSectionWidgets out{captionsText(parent, 8, QFont::DemiBold, CaptionsPalette::white(0.72)),
                                 captionsText(parent, 8, QFont::Normal, CaptionsPalette::white(0.48)),
                                 captionsText(parent, 12, QFont::Medium, QStringLiteral("white"), true)};
    out.language->setWordWrap(false);
    header->addWidget(out.title);
    header->addWidget(out.language);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(out.text);
    into->addLayout(column);
    return out;
}

void showSection(const SuggestionSectionWidgets& widgets, const SuggestionCardView::Block& section) {
    widgets.title->setText(section.title);
    widgets.language->setText(section.language);
    widgets.language->setVisible(!section.language.isEmpty());
    widgets.text->setText(section.text);
    widgets.text->setAccessibleName(section.text);
}

} // namespace

CaptionsSuggestionCard::CaptionsSuggestionCard(int messageLaneInset, std::function<void()> speak, std::function<void()> dismiss,
                                               std::function<void(const QUrl&)> openLink, QWidget* parent)
    : QWidget(parent), m_openLink(std::move(openLink)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(messageLane(messageLaneInset, this));
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("captionsSuggestionCard"));
    card->setStyleSheet(QStringLiteral("QFrame#captionsSuggestionCard { background-color: %1; border-radius: 8px; }").arg(CaptionsPalette::tint(SemanticRole::success, 0.09)));
    row->addWidget(card, 1);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(9);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_header = captionsText(card, 9, QFont::DemiBold, CaptionsPalette::role(SemanticRole::success));
    header->addWidget(m_header);
    header->addStretch(1);
    m_dismiss = new QPushButton(QStringLiteral("\u2715"), card);
    m_dismiss->setFlat(true);
    m_dismiss->setFixedSize(18, 18);
    m_dismiss->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }"
                                            "QPushButton:disabled { color: rgba(255, 255, 255, 60); }")
                                 .arg(CaptionsPalette::white(0.66)));
    header->addWidget(m_dismiss);
    column->addLayout(header);
    connect(m_dismiss, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });

    const SuggestionSectionWidgets local = addSuggestionSection(card, column);
    m_localTitle = local.title;
    m_localLanguage = local.language;
    m_localText = local.text;
    m_partnerDivider = captionsDivider(card);
    column->addWidget(m_partnerDivider);
    m_partner = new QWidget(card);
    auto* partnerColumn = new QVBoxLayout(m_partner);
    partnerColumn->setContentsMargins(0, 0, 0, 0);
    const SuggestionSectionWidgets partner = addSuggestionSection(m_partner, partnerColumn);
    m_partnerTitle = partner.title;
    m_partnerLanguage = partner.language;
    m_partnerText = partner.text;
    column->addWidget(m_partner);

    m_sourcesDivider = captionsDivider(card);
    column->addWidget(m_sourcesDivider);
    m_sources = new QWidget(card);
    m_sourcesLayout = new QVBoxLayout(m_sources);
    m_sourcesLayout->setContentsMargins(0, 0, 0, 0);
    m_sourcesLayout->setSpacing(5);
    column->addWidget(m_sources);

    m_speakRow = new QWidget(card);
    auto* speakRow = new QHBoxLayout(m_speakRow);
    speakRow->setContentsMargins(0, 0, 0, 0);
    speakRow->addStretch(1);
    m_speak = new ProgressButton(m_speakRow);
    styleGreenButton(m_speak);
    speakRow->addWidget(m_speak);
    column->addWidget(m_speakRow);
    connect(m_speak, &QPushButton::clicked, this, [speak = std::move(speak)] {
        if (speak) speak();
    });
}

QPushButton* CaptionsSuggestionCard::dismissButton() const { return m_dismiss; }

void CaptionsSuggestionCard::apply(const SuggestionCardView& card) {
    if (m_hasCard && card == m_card) return;
    m_hasCard = true;
    m_card = card;
    m_header->setText(glyphFor(card.headerSymbol) + card.header);
    m_header->setAccessibleName(card.header);
    m_dismiss->setEnabled(card.dismissButton.isEnabled);
    m_dismiss->setAccessibleName(card.dismissButton.accessibleName);
    m_dismiss->setToolTip(card.dismissButton.toolTip);
    showSection({m_localTitle, m_localLanguage, m_localText}, card.local);
    m_partnerDivider->setVisible(card.partner.has_value());
    m_partner->setVisible(card.partner.has_value());
    if (card.partner) showSection({m_partnerTitle, m_partnerLanguage, m_partnerText}, *card.partner);

    // The sources' rows are few; they are made anew for each new suggestion.
    while (QLayoutItem* item = m_sourcesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool hasSources = !card.sources.empty();
    m_sourcesDivider->setVisible(hasSources);
    m_sources->setVisible(hasSources);
    if (hasSources) {
        QLabel* title = captionsText(m_sources, 8, QFont::DemiBold, CaptionsPalette::white(0.72));
        title->setText(card.sourcesTitle);
        title->setAccessibleName(card.sourcesTitle);
        m_sourcesLayout->addWidget(title);
        for (const SuggestionCardView::Source& source : card.sources) {
            auto* link = new QLabel(m_sources);
            link->setTextFormat(Qt::RichText);
            link->setText(QStringLiteral("<a href=\"%1\" style=\"color: %3; text-decoration: none;\">%2 \u2197</a>")
                              .arg(source.destination.toString(QUrl::FullyEncoded).toHtmlEscaped(), source.title.toHtmlEscaped(),
                                   CaptionsPalette::role(SemanticRole::accent).toHtmlEscaped()));
            link->setToolTip(source.toolTip);
            link->setAccessibleName(source.title);
            link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            const QUrl destination = source.destination;
            connect(link, &QLabel::linkActivated, this, [this, destination] {
                if (m_openLink) m_openLink(destination);
            });
            m_sourcesLayout->addWidget(link);
        }
    }

    m_speakRow->setVisible(card.speakButton.has_value());
    if (card.speakButton) {
        ButtonView speak = *card.speakButton;
        if (!speak.showsProgress) speak.title = glyphFor(speak.symbol) + speak.title;
        speak.symbol.clear();
        m_speak->apply(speak);
    }
}

} // namespace ombrelo
