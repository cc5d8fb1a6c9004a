/*
 * Builds the whole sheet once in the constructor, then keeps its changing parts current through
 * refresh(). There are two inputs, the check box and the window's isCreating cell, and a change of
 * either runs refresh(), which makes a draft from the held item and redraws the preview and the
 * buttons. The view creates nothing itself: the Create button passes the check box's state to the
 * owner's callback, and progress comes back only through the cell.
 */
#include "OmbreloApp/Ui/Inbox/WorkItemFollowUpConfirmationView.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Review/ReviewWidgets.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/ProgressButton.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloCore/WorkItems/WorkItemFollowUpDraft.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

// The item is moved into m_item, so the body must read m_item and not the emptied parameter. The
// cell and the language manager are held by reference and have to outlive the view.
WorkItemFollowUpConfirmationView::WorkItemFollowUpConfirmationView(WorkItemIndexEntry item, const StateCell<bool>& isCreating,
                                                                   std::function<void()> cancel, std::function<void(bool)> create,
                                                                   const SheetEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_isCreating(isCreating), m_cancel(std::move(cancel)), m_create(std::move(create)),
      m_language(environment.interfaceLanguage) {
    InterfaceLanguageManager& language = environment.interfaceLanguage;
    setAccessibleName(language.localized(QStringLiteral("Create follow-up Session")));
    setFixedWidth(FontUnits::px(540));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(5);
    auto* title = makePlainLabel(language.localized(QStringLiteral("Create follow-up Session")), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setBold(true);
    title->setFont(font);
    auto* subtitle = makePlainLabel(language.localized(QStringLiteral("This prepares a draft only. Nothing starts, sends, or publishes automatically.")), this);
    ReviewWidgets::applyTint(subtitle, ReviewTint::secondary);
    header->addWidget(title);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto* source = new QGroupBox(language.localized(QStringLiteral("Source")), this);
    source->setAccessibleName(source->title());
    auto* sourceColumn = new QVBoxLayout(source);
    sourceColumn->setSpacing(8);
    sourceColumn->setContentsMargins(10, 4, 10, 4);
    // The session's symbol is drawn: the desktop's fonts seldom carry the speech-bubble emoji.
    auto* sessionRow = new QHBoxLayout;
    sessionRow->setSpacing(6);
    auto* sessionSymbol = new QLabel(source);
    sessionSymbol->setPixmap(SymbolIcons::icon(QStringLiteral("conversation-filled")).pixmap(14, 14));
    sessionRow->addWidget(sessionSymbol);
    // Stretch 1 gives the title all the spare width, so the symbol stays at its own size beside
    // it.
    sessionRow->addWidget(makePlainLabel(m_item.sessionTitle, source), 1);
    sourceColumn->addLayout(sessionRow);
    auto* itemTitle = makePlainLabel(m_item.title, source);
    QFont bold = itemTitle->font();
    bold.setBold(true);
    itemTitle->setFont(bold);
    sourceColumn->addWidget(itemTitle);
    // The profile name stands alone unless there is a participant label: "Support" with the label
    // "Guest" becomes "Support · Guest", and an empty label adds no separator.
    QString context = m_item.profileNameSnapshot;
    if (!m_item.participantLabel.isEmpty()) context += QStringLiteral(" ") + language.localized(QStringLiteral("\u00B7")) + QStringLiteral(" ") + m_item.participantLabel;
    auto* contextLine = makePlainLabel(context, source);
    ReviewWidgets::setSmallFont(contextLine);
    ReviewWidgets::applyTint(contextLine, ReviewTint::secondary);
    sourceColumn->addWidget(contextLine);
    column->addWidget(source);

    m_toggle = new QCheckBox(language.localized(QStringLiteral("Include this Work Item as bounded Session context")), this);
    m_toggle->setAccessibleName(m_toggle->text());
    // Must agree with the initial value of m_includesItemContext. The toggled signal is connected
    // further down, so this call does not set the field.
    m_toggle->setChecked(true);
    column->addWidget(m_toggle);

    m_preview = new QGroupBox(language.localized(QStringLiteral("Context preview")), this);
    m_preview->setAccessibleName(m_preview->title());
    auto* previewColumn = new QVBoxLayout(m_preview);
    previewColumn->setContentsMargins(10, 4, 10, 4);
    // Starts empty; refresh() fills it at the end of the constructor.
    m_previewText = makePlainLabel({}, m_preview);
    // A label's text cannot be selected by default; with these flags the preview can be marked and
    // copied by mouse or keyboard.
    m_previewText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    previewColumn->addWidget(m_previewText);
    column->addWidget(m_preview);

    auto* note = makePlainLabel(language.localized(QStringLiteral("You can review the title, purpose, participant, and context before pressing Start.")), this);
    ReviewWidgets::setSmallFont(note);
    ReviewWidgets::applyTint(note, ReviewTint::secondary);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(language.localized(QStringLiteral("Cancel")), this);
    m_cancelButton->setAccessibleName(m_cancelButton->text());
    // Has no title yet: its text, enabled state and progress all come from the ButtonView that
    // refresh() applies.
    m_createButton = new ProgressButton(this);
    m_createButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_createButton);
    column->addLayout(buttons);

    // The field is set before refresh(), which reads the field and not the check box when it
    // builds the draft.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        m_includesItemContext = on;
        refresh();
    });
    // Only tells the owner; the sheet does not close itself. An empty callback makes the click do
    // nothing, where calling it would throw std::bad_function_call.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_cancel) m_cancel();
    });
    // The button is not disabled here. That follows when the owner's cell turns true and its
    // signal runs refresh().
    connect(m_createButton, &QPushButton::clicked, this, [this] {
        if (m_create) m_create(m_includesItemContext);
    });
    // With this view as the receiver, Qt drops the connection when the view is destroyed, even
    // though the cell lives on.
    connect(&m_isCreating, &StateCellSignal::changed, this, &WorkItemFollowUpConfirmationView::refresh);
    // Has to come after all widgets are made, since refresh() uses the preview and both buttons
    // without null checks.
    refresh();
}

// Sets every dependent property from the current item, field and cell, never from what was shown
// before, so it can run at any time and any number of times once the constructor has made the
// widgets.
void WorkItemFollowUpConfirmationView::refresh() {
    InterfaceLanguageManager& language = m_language;
    // Built afresh each time, so the preview is exactly what the draft will carry.
    const WorkItemFollowUpDraft draft(m_item, m_includesItemContext);
    // Hides the whole box, frame and title included, when the draft carries no preview.
    m_preview->setVisible(draft.contextPreview.has_value());
    m_previewText->setText(draft.contextPreview.value_or(QString()));
    // Kept equal to the visible text, so that a screen reader reads the present preview and not an
    // earlier one.
    m_previewText->setAccessibleName(draft.contextPreview.value_or(QString()));
    const bool creating = m_isCreating();
    // Cancel is locked together with Create while the draft is being prepared, and both come back
    // when the cell turns false.
    m_cancelButton->setEnabled(!creating);
    // While creating, the button reads "Creating…", is disabled and shows progress; otherwise it
    // reads "Create draft", is enabled and shows none.
    ButtonView create;
    create.title = creating ? language.localized(QStringLiteral("Creating\u2026")) : language.localized(QStringLiteral("Create draft"));
    create.isEnabled = !creating;
    create.showsProgress = creating;
    m_createButton->apply(create);
}

} // namespace ombrelo
