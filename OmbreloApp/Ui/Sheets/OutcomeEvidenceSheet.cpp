/*
 * Lays out a read-only view of one transcript entry: title and time on top, then the speaker, the
 * words and, where there is one, the earlier recognition text. The constructor does all the work:
 * the presenter makes the strings once and the widgets are built from them, so a later change of
 * language does not reach an open sheet. After that the sheet answers two signals: Done calls the
 * environment's dismiss callback, and the disclosure shows or hides its text.
 */
#include "OmbreloApp/Ui/Sheets/OutcomeEvidenceSheet.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// Selection by keyboard has to be asked for beside selection by mouse, or the text could not be
// marked and copied without a pointer.
QLabel* evidenceText(const QString& text, QWidget* parent) {
    QLabel* label = makePlainLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAccessibleName(text);
    return label;
}

// The speaker's symbol; none for a symbol the icon table cannot draw.
QLabel* speakerSymbolLabel(const QString& symbol, QWidget* parent) {
    const QIcon icon = SymbolIcons::icon(symbol);
    // The caller tests for null before adding the label, so the speaker's row then simply starts
    // with the name and no empty gap is left.
    if (icon.isNull()) return nullptr;
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(16, 16));
    return label;
}

} // namespace

OutcomeEvidenceSheet::OutcomeEvidenceSheet(ConversationTranscriptEntry entry, const SheetEnvironment& environment, QWidget* parent)
    : QWidget(parent) {
    InterfaceLanguageManager& language = environment.interfaceLanguage;
    // The lambda holds the language manager by reference, which is fine because present() calls it
    // before returning and keeps nothing of it in the view.
    m_view = OutcomeEvidencePresenter::present(
        entry, [&language](const QString& text) { return language.localized(text); }, toWire(language.resolvedLanguage()),
        QTimeZone::systemTimeZoneId());
    setAccessibleName(m_view.title);
    setMinimumSize(540, 330);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = makePlainLabel(m_view.title, this);
    QFont heading = title->font();
    // Sizes are factors of the label's own font, so they follow the user's font setting: a 10
    // point font gives a 14 point title.
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    heading.setWeight(QFont::DemiBold);
    title->setFont(heading);
    titles->addWidget(title);
    QLabel* date = makePlainLabel(m_view.date, this);
    QFont caption = date->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    date->setFont(caption);
    WindowColors::applyText(date, SemanticRole::secondaryText);
    date->setAccessibleName(m_view.date);
    titles->addWidget(date);
    header->addLayout(titles, 1);
    m_done = new QPushButton(language.localized(QStringLiteral("Done")), this);
    m_done->setAccessibleName(m_done->text());
    header->addWidget(m_done, 0, Qt::AlignTop);
    // The callback is copied into the connection, since `environment` is a reference that need not
    // live as long as the sheet. An empty callback makes the click do nothing.
    connect(m_done, &QPushButton::clicked, this, [dismiss = environment.dismiss] {
        if (dismiss) dismiss();
    });
    column->addLayout(header);

    auto* divider = new DividerLine(this);
    column->addWidget(divider);

    auto* speakerRow = new QHBoxLayout;
    speakerRow->setSpacing(6);
    if (QLabel* symbol = speakerSymbolLabel(m_view.speakerSymbol, this)) speakerRow->addWidget(symbol);
    QLabel* speaker = makePlainLabel(m_view.speaker, this);
    QFont headline = speaker->font();
    headline.setWeight(QFont::DemiBold);
    speaker->setFont(headline);
    speaker->setAccessibleName(m_view.speaker);
    speakerRow->addWidget(speaker, 1);
    column->addLayout(speakerRow);

    m_evidence = evidenceText(m_view.evidence, this);
    m_evidence->setObjectName(QStringLiteral("evidenceText"));
    m_evidence->setMargin(16);
    // The object name in the selector limits the rule to this one label.
    m_evidence->setStyleSheet(QStringLiteral("#evidenceText { background-color: palette(base); border-radius: 10px; }"));
    column->addWidget(m_evidence);

    // Without earlier recognition text neither widget is created, and recognitionDisclosure() and
    // recognitionLabel() return null; callers have to allow for that.
    if (m_view.recognitionBeforeCorrection) {
        m_disclosure = new QToolButton(this);
        m_disclosure->setText(m_view.recognitionTitle);
        m_disclosure->setAccessibleName(m_view.recognitionTitle);
        m_disclosure->setCheckable(true);
        m_disclosure->setChecked(false);
        m_disclosure->setAutoRaise(true);
        m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_disclosure->setArrowType(Qt::RightArrow);
        column->addWidget(m_disclosure);
        m_recognition = evidenceText(*m_view.recognitionBeforeCorrection, this);
        WindowColors::applyText(m_recognition, SemanticRole::secondaryText);
        m_recognition->setContentsMargins(0, 6, 0, 0);
        // Hidden by hand to match the unchecked button: `toggled` fires only on a change, so it
        // does not set the starting state.
        m_recognition->hide();
        column->addWidget(m_recognition);
        connect(m_disclosure, &QToolButton::toggled, this, [this](bool expanded) {
            m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
            m_recognition->setVisible(expanded);
        });
    }
    // Takes up the spare height, so the texts stay together at the top when the sheet is taller
    // than they need.
    column->addStretch(1);
}

} // namespace ombrelo
