/*
 * Shows the profiles sheet: a header with the save status, the list of profiles and an editor in
 * five sections. User actions go to the sheet model, which emits changed(), and refresh() then
 * writes the whole state back into the widgets. While it does so m_refreshing is set, so handlers
 * of signals that also fire on programmatic changes can tell them from user input. The builders
 * must run before the first refresh(), as they create the widgets it fills. A field with the focus
 * keeps the user's text and takes the stored form after the focus has left.
 */
#include "OmbreloApp/Ui/Profiles/ConversationProfilesView.h"

#include "OmbreloApp/Localization/InterfaceDisplayName.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Profiles/ConversationProfilesSheetModel.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/PaddedTextEditor.h"
#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

void profilesSecondary(QLabel* label, double scale = 0.9) {
    WindowColors::applyText(label, SemanticRole::secondaryText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
}

void profilesOrange(QLabel* label) {
    WindowColors::applyText(label, SemanticRole::warning);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
}

// The button shows just an icon, so the accessible name is what a screen reader has to go by. An
// empty help text is allowed; refresh() sets the tooltips that depend on state.
QToolButton* profilesSymbolButton(const QString& symbol, const QString& accessibleName, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(SymbolIcons::icon(symbol));
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    button->setToolTip(help);
    return button;
}

template <typename E, std::size_t N>
QComboBox* profilesEnumMenu(const std::array<E, N>& cases, const QString& accessibleName, int width, QWidget* parent, bool skipLast = false) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(accessibleName);
    box->setFixedWidth(FontUnits::px(width));
    // Each item carries its enum value as data, and both reading and selecting go through that
    // data. The order of the menu can therefore change without changing what is stored. With
    // skipLast an array of five cases gives four items.
    for (std::size_t i = 0; i < N - (skipLast ? 1 : 0); ++i) box->addItem(interfaceDisplayName(cases[i]), static_cast<int>(cases[i]));
    return box;
}

// A row of the profile list: the profile's name on one line (ended by an ellipsis when it is longer
// than the pane, with the whole name in the tooltip) and its languages under it, wrapped between
// languages rather than inside one where the row is wide enough for each, so a long pair shows
// whole. Kept and updated in place.
class ProfileListRow final : public QPushButton {
public:
    // Builds the row from child labels inside a button, because a button's own text cannot show a
    // second, wrapping line in this way. The texts stay empty until apply() sets them.
    explicit ProfileListRow(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCheckable(true);
        // Ignoring the width hint lets the pane decide the width; otherwise a long name would make
        // the row wider than the list.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setStyleSheet(QStringLiteral("QPushButton { text-align: left; border-radius: 6px; }"
                                     "QPushButton:checked { background: %1; }").arg(WindowColors::css(WindowColors::tint(SemanticRole::accent, palette(), 0.12))));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(9, 9, 9, 9);
        line->setSpacing(8);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(18, 18);
        line->addWidget(m_icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        m_name = makePlainLabel(QString(), this, false);
        // The name label may shrink below its text for the same reason, and fitTexts() then
        // shortens the text to the width it got.
        m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(m_name);
        m_summary = makePlainLabel(QString(), this);
        texts->addWidget(m_summary);
        line->addLayout(texts, 1);
        // The labels cover most of the button. They pass mouse events through, so that a click on
        // the name or the icon reaches the button.
        for (QLabel* label : {m_icon, m_name, m_summary}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The summary as the accessibility and the tooltip read it, and the languages' names in it,
    // which the row keeps on one line each where it can.
    void apply(const QString& name, const QString& summary, const QStringList& languageNames, bool selected, bool active) {
        m_fullName = name;
        m_fullSummary = summary;
        m_unbrokenSummary = summary;
        // Spaces inside a language name become no-break spaces, so line breaks fall between names.
        // "Brazilian Portuguese → English" then has three units: the joined name, the arrow and
        // "English". If two names are the same, the second pass finds no plain space version left
        // and changes nothing.
        for (const QString& language : languageNames) m_unbrokenSummary.replace(language, QString(language).replace(QLatin1Char(' '), QChar(0x00A0)));
        // Assistive tools get the full name and the summary with its ordinary spaces, not the
        // shortened or joined texts made for display.
        setAccessibleName(name);
        setAccessibleDescription(summary);
        m_icon->setPixmap(SymbolIcons::icon(active ? QStringLiteral("avatar-check") : QStringLiteral("avatar-outline"))
                              .pixmap(18, 18));
        QFont font = m_name->font();
        // The weight is set before fitTexts() measures, since bold text is wider and may need an
        // ellipsis where the regular one did not.
        font.setBold(selected);
        m_name->setFont(font);
        m_summary->setFont(font);
        setChecked(selected);
        fitTexts();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        // The ellipsis and the choice of line breaks depend on the width, so both are worked out
        // again after a resize.
        fitTexts();
    }

private:
    void fitTexts() {
        // Before the layout has given the label a width, its size hint stands in, so that the name
        // is not cut down to nothing.
        const int nameRoom = m_name->width() > 0 ? m_name->width() : m_name->sizeHint().width();
        const QString shownName = m_name->fontMetrics().elidedText(m_fullName, Qt::ElideRight, nameRoom);
        m_name->setText(shownName);
        // A language name wider than the row itself (a very large font) wraps inside after all.
        bool eachFits = true;
        // Splitting at plain spaces keeps a joined language name as one part, because the no-break
        // space is a different character. Each part is then measured against the label's width.
        for (const QString& unbroken : m_unbrokenSummary.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            eachFits = eachFits && m_summary->fontMetrics().horizontalAdvance(unbroken) <= m_summary->width();
        // One part that is too wide brings back the ordinary spaces for the whole line. A label
        // without a width yet keeps the joined form, and the next resize decides.
        m_summary->setText(eachFits || m_summary->width() <= 0 ? m_unbrokenSummary : m_fullSummary);
        // The whole name where the row cannot show it.
        setToolTip(shownName == m_fullName ? QString() : m_fullName + QLatin1Char('\n') + m_fullSummary);
    }

    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_summary;
    // The complete texts are kept here because the name label may hold a shortened one, from which
    // a wider row could not be filled again.
    QString m_fullName;
    QString m_fullSummary;
    QString m_unbrokenSummary;
};

// Writes the model's text into a field. Equal text is skipped because QLineEdit::setText() moves
// the cursor and drops the selection and the field's own undo steps.
void profilesSetText(QLineEdit* field, const QString& text) {
    // A field the user is typing in keeps its text; it takes the stored form when focus leaves it.
    if (field->hasFocus() || field->text() == text) return;
    field->setText(text);
}

} // namespace

ConversationProfilesView::ConversationProfilesView(TranslatorViewModel& viewModel, std::vector<AppLanguage> languages,
                                                   const SheetEnvironment& environment, QWidget* parent, std::shared_ptr<Clock> clock)
    : QWidget(parent), m_viewModel(viewModel), m_environment(environment),
      m_model(new ConversationProfilesSheetModel(viewModel, std::move(languages), std::move(clock), this)) {
    // The layout runs from top to bottom: header, divider, then list and editor side by side, with
    // the editor taking the spare width.
    setAccessibleName(tr_(QStringLiteral("Conversation Profiles")));
    setMinimumSize(880, 650);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* divider = new DividerLine(this);
    column->addWidget(divider);
    auto* body = new QHBoxLayout();
    body->setSpacing(0);
    body->addWidget(buildList());
    auto* upright = new DividerLine(this, Qt::Vertical);
    body->addWidget(upright);
    body->addWidget(buildEditor(), 1);
    column->addLayout(body, 1);

    connect(m_model, &ConversationProfilesSheetModel::changed, this, [this] { refresh(); });
    // A change in the view model goes to the sheet model first, which may reload the draft or move
    // the selection. Its changed() signal then leads to refresh(), so the widgets are filled from
    // a settled state.
    new ViewModelChangeWatcher(viewModel, nullptr, &environment.interfaceLanguage, [this] { m_model->viewModelChanged(); }, this);
    refresh();
}

// The model is a child object and is deleted after this body has run, so it can still save here.
// This covers a sheet destroyed without having been hidden; after a hide nothing is waiting and
// the call does nothing.
ConversationProfilesView::~ConversationProfilesView() { m_model->saveWaitingChangeNow(); }

bool ConversationProfilesView::blocksDismissal() const { return m_model->blocksDismissal(); }

QString ConversationProfilesView::tr_(const QString& english) const { return m_environment.interfaceLanguage.localized(english); }

void ConversationProfilesView::hideEvent(QHideEvent* event) {
    // A valid edit made less than 450 ms ago would otherwise depend on a timer that the closing
    // sheet may not outlive.
    m_model->saveWaitingChangeNow();
    QWidget::hideEvent(event);
}

bool ConversationProfilesView::eventFilter(QObject* watched, QEvent* event) {
    // The refresh is put off to the next turn of the event loop, when the focus has moved on. A
    // field that still had the focus would be skipped and keep its typed form. With this as
    // context the call is dropped if the sheet is gone by then.
    if (event->type() == QEvent::FocusOut) QTimer::singleShot(0, this, [this] { refresh(); });
    return QWidget::eventFilter(watched, event);
}

// Header --------------------------------------------------------------------------------------------

QWidget* ConversationProfilesView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(12);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    QLabel* title = makePlainLabel(tr_(QStringLiteral("Conversation Profiles")), header, false);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    titles->addWidget(title);
    // Created without text, like the other labels that show state: refresh() fills them before the
    // sheet is first seen.
    m_count = makePlainLabel(QString(), header, false);
    m_count->setAccessibleName(tr_(QStringLiteral("Profile count")));
    profilesSecondary(m_count);
    titles->addWidget(m_count);
    row->addLayout(titles);
    row->addStretch(1);

    m_use = new QPushButton(tr_(QStringLiteral("Use Profile")), header);
    m_use->setAccessibleName(tr_(QStringLiteral("Use Profile")));
    connect(m_use, &QPushButton::clicked, this, [this] {
        // The sheet closes when the model accepted the switch. The dismiss callback is tested
        // first, because calling an empty std::function throws.
        if (m_model->useSelectedProfile() && m_environment.dismiss) m_environment.dismiss();
    });
    row->addWidget(m_use);

    m_status = makePlainLabel(QString(), header, false);
    m_status->setAccessibleName(tr_(QStringLiteral("Save status")));
    row->addWidget(m_status);

    // refresh() shows this button while unsaved edits meet a profile that cannot be edited, the
    // state in which no auto-save can clear them.
    m_discard = new QPushButton(tr_(QStringLiteral("Discard changes")), header);
    m_discard->setAccessibleName(tr_(QStringLiteral("Discard changes")));
    m_discard->setToolTip(tr_(QStringLiteral("Profiles can't be saved while a session runs. Bring back the stored profile.")));
    connect(m_discard, &QPushButton::clicked, this, [this] { m_model->discardChanges(); });
    row->addWidget(m_discard);

    m_undo = new QPushButton(tr_(QStringLiteral("Undo")), header);
    m_undo->setAccessibleName(tr_(QStringLiteral("Undo")));
    connect(m_undo, &QPushButton::clicked, this, [this] { m_model->undoLastProfileChange(); });
    row->addWidget(m_undo);

    m_close = profilesSymbolButton(QStringLiteral("window-close"), tr_(QStringLiteral("Close conversation profiles")), QString(), header);
    m_close->setFixedSize(24, 24);
    connect(m_close, &QToolButton::clicked, this, [this] {
        // The condition is read again at the click and does not rest on the enabled state from the
        // last refresh.
        if (!m_model->blocksDismissal() && m_environment.dismiss) m_environment.dismiss();
    });
    row->addWidget(m_close);
    return header;
}

// List ----------------------------------------------------------------------------------------------

QWidget* ConversationProfilesView::buildList() {
    auto* pane = new QWidget(this);
    pane->setFixedWidth(FontUnits::px(250));
    pane->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scroll = new QScrollArea(pane);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No sideways scrolling is needed, as the rows take the width of the pane and shorten or wrap
    // their texts to it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    m_rows = new QVBoxLayout(holder);
    m_rows->setContentsMargins(10, 10, 10, 10);
    m_rows->setSpacing(3);
    // The stretch stays the last item and pushes the rows to the top. refreshList() relies on this
    // when it inserts a row at the index equal to the number of rows.
    m_rows->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    auto* divider = new DividerLine(pane);
    column->addWidget(divider);
    auto* tools = new QHBoxLayout();
    tools->setContentsMargins(14, 11, 14, 11);
    tools->setSpacing(14);
    m_add = profilesSymbolButton(QStringLiteral("list-add"), tr_(QStringLiteral("Add conversation profile")), tr_(QStringLiteral("Add profile")), pane);
    connect(m_add, &QToolButton::clicked, this, [this] { m_model->addProfile(); });
    m_duplicate = profilesSymbolButton(QStringLiteral("tab-new"), tr_(QStringLiteral("Duplicate conversation profile")),
                                       tr_(QStringLiteral("Duplicate profile")), pane);
    connect(m_duplicate, &QToolButton::clicked, this, [this] { m_model->duplicateSelectedProfile(); });
    m_delete = profilesSymbolButton(QStringLiteral("user-trash"), tr_(QStringLiteral("Delete conversation profile")), QString(), pane);
    // Deletion goes through a question first, while adding and duplicating act at once.
    connect(m_delete, &QToolButton::clicked, this, [this] { confirmDelete(); });
    tools->addWidget(m_add);
    tools->addWidget(m_duplicate);
    tools->addStretch(1);
    tools->addWidget(m_delete);
    column->addLayout(tools);
    return pane;
}

void ConversationProfilesView::confirmDelete() {
    auto* box = new QMessageBox(QMessageBox::Warning, m_environment.interfaceLanguage.localizedFormat(QStringLiteral("Delete %@?"), {m_model->draft().name}),
                                tr_(QStringLiteral("This deletes the reusable profile. Existing sessions and their work results stay available on this computer.")),
                                QMessageBox::NoButton, this);
    // The title line contains a name typed by the user. As plain text, characters such as < or &
    // in it are shown as they are and not read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the box cannot live on the stack. It deletes itself when it
    // closes, and its parent covers the case that the sheet goes first.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // As the one button with the reject role, this is also what the Escape key triggers, so
    // leaving the question by keyboard deletes nothing.
    box->addButton(tr_(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    QPushButton* remove = box->addButton(tr_(QStringLiteral("Delete Profile")), QMessageBox::DestructiveRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        // The clicked button is compared by its address, as custom buttons have no standard button
        // code to test. Any other button leaves the profile alone.
        if (clicked == remove) m_model->deleteSelectedProfile();
    });
    box->open();
}

void ConversationProfilesView::refreshList() {
    const std::vector<ConversationProfile> profiles = m_model->profiles();
    // Existing row widgets are reused: surplus ones go from the end, missing ones are added at the
    // end, and the loop below gives each its new content. Going from three profiles to two
    // therefore deletes the third widget whichever profile was removed.
    while (m_rowButtons.size() > profiles.size()) {
        delete m_rowButtons.back();
        m_rowButtons.pop_back();
    }
    while (m_rowButtons.size() < profiles.size()) {
        auto* button = new ProfileListRow(m_rows->parentWidget());
        // The index equals the number of rows so far, which is the place just before the closing
        // stretch. The first row goes to 0 and the stretch moves to 1.
        m_rows->insertWidget(static_cast<int>(m_rowButtons.size()), button);
        m_rowButtons.push_back(button);
        // The handler keeps the position and not the profile's ID, because the same widget can
        // show another profile after the list has changed.
        const std::size_t index = m_rowButtons.size() - 1;
        connect(button, &QPushButton::clicked, this, [this, index] {
            // The list is read at the time of the click, and the bounds check covers a list that
            // has become shorter since the row was last filled.
            const std::vector<ConversationProfile> now = m_model->profiles();
            if (index < now.size()) m_model->selectProfile(now[index].id);
            // A click flips the checkable button by itself, also on the selected row or when the
            // model refuses the change. Since the model may emit nothing then, this call puts the
            // marks back in line with the real selection.
            refresh();
        });
    }
    const QString locale = toWire(m_environment.interfaceLanguage.resolvedLanguage());
    // While the draft has unsaved changes the other rows are disabled, matching selectProfile(),
    // which would refuse them. The selected row stays enabled and readable.
    const bool locked = m_model->hasUnsavedProfileChanges();
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const ConversationProfile& profile = profiles[i];
        // The cast holds because the rows in this vector are created above as ProfileListRow.
        auto* button = static_cast<ProfileListRow*>(m_rowButtons[i]);
        const bool selected = profile.id == m_model->selectedProfileID();
        // Collects the names that may occur in the summary. One that does not occur, such as the
        // transcript language of a two-language profile, changes nothing when the row looks for
        // it.
        QStringList languageNames{profile.sourceLanguage.displayName(locale), profile.targetLanguage.displayName(locale)};
        if (profile.transcriptTranslationLanguage) languageNames << profile.transcriptTranslationLanguage->displayName(locale);
        button->apply(profile.name, profileLanguageSummary(profile, locale), languageNames, selected, profile.id == m_model->activeProfileID());
        button->setEnabled(!locked || selected);
    }
}

// Editor --------------------------------------------------------------------------------------------

QWidget* ConversationProfilesView::editorSection(const QString& title, const QString& symbol, QWidget* content) {
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* heading = new QHBoxLayout();
    auto* icon = new QLabel(section);
    icon->setPixmap(SymbolIcons::icon(symbol).pixmap(16, 16));
    heading->addWidget(icon);
    // The title arrives in English and is translated here, so callers pass the untranslated text.
    QLabel* label = makePlainLabel(tr_(title), section, false);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    heading->addWidget(label);
    heading->addStretch(1);
    column->addLayout(heading);
    auto* divider = new DividerLine(section);
    column->addWidget(divider);
    // Adding the content to the layout also makes it a child of the section, whatever parent its
    // builder gave it.
    column->addWidget(content);
    return section;
}

QWidget* ConversationProfilesView::buildEditor() {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar permanently shown, the width of the fields does not jump when rows appear or
    // vanish and the content grows past the visible height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* outer = new QWidget(scroll);
    auto* centring = new QHBoxLayout(outer);
    centring->setContentsMargins(0, 0, 0, 0);
    // Limits the form's width in a wide window; the surrounding layout keeps it in the middle.
    auto* holder = new QWidget(outer);
    holder->setMaximumWidth(FontUnits::px(680));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(26);
    m_lockNote = makePlainLabel(tr_(QStringLiteral("Profiles can't be changed while a session runs or the app is busy. Stop the session to edit them.")), holder);
    m_lockNote->setAccessibleName(tr_(QStringLiteral("Profiles lock note")));
    profilesOrange(m_lockNote);
    column->addWidget(m_lockNote);
    column->addWidget(editorSection(QStringLiteral("Profile"), QStringLiteral("x-office-address-book"), buildIdentity()));
    column->addWidget(editorSection(QStringLiteral("Session defaults"), QStringLiteral("view-list-bullet"), buildSessionDefaults()));
    column->addWidget(editorSection(QStringLiteral("Translation"), QStringLiteral("globe"), buildTranslation()));
    column->addWidget(editorSection(QStringLiteral("Conversation Context"), QStringLiteral("bubble-text"), buildContext()));
    column->addWidget(editorSection(QStringLiteral("Vocabulary"), QStringLiteral("accessories-dictionary"), buildVocabulary()));
    // The sections' fields start at one edge: every label column as wide as the widest label.
    int labelWidth = 0;
    // This must follow the five builders, which register their labels through fieldLabel(). Labels
    // in language rows that refresh() later hides count as well, so switching the language kind
    // does not shift the fields. Hints of 80, 120 and 100 give 120 for all three.
    for (QLabel* label : m_fieldLabels) labelWidth = std::max(labelWidth, label->sizeHint().width());
    for (QLabel* label : m_fieldLabels) label->setMinimumWidth(labelWidth);
    column->addStretch(1);
    centring->addStretch(1);
    // The factor of 100 against 1 on each side gives the form nearly all the width until it
    // reaches its maximum. What is left beyond that is shared by the two stretches.
    centring->addWidget(holder, 100);
    centring->addStretch(1);
    scroll->setWidget(outer);
    return scroll;
}

QLabel* ConversationProfilesView::fieldLabel(const QString& english, QWidget* parent) {
    QLabel* label = makePlainLabel(tr_(english), parent, false);
    // Registering the label is what makes it take part in the common width set at the end of
    // buildEditor().
    m_fieldLabels.push_back(label);
    return label;
}

QWidget* ConversationProfilesView::buildIdentity() {
    auto* box = new QWidget(this);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    m_name = new QLineEdit(box);
    m_name->setPlaceholderText(tr_(QStringLiteral("Profile name")));
    m_name->setAccessibleName(tr_(QStringLiteral("Name or contact")));
    m_name->setFixedWidth(FontUnits::px(360));
    // The filter reports when the focus leaves, after which the field takes the stored form of the
    // name.
    m_name->installEventFilter(this);
    // textChanged, not textEdited: a screen reader's edit sets the text as a whole.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        // setText() from refresh() raises this signal as well. Without the check, showing a
        // profile would count as editing it.
        if (m_refreshing) return;
        const QString cut = Text::graphemePrefix(text, ConversationProfile::maximumNameCharacterCount);
        // Setting the shortened text calls this handler again from inside. The inner call finds
        // nothing more to cut, so it goes no deeper, and the second setName() with the same text
        // has no effect.
        if (cut != text) m_name->setText(cut);
        m_model->setName(cut);
    });
    form->addRow(fieldLabel(QStringLiteral("Name or contact"), box), m_name);
    return box;
}

QWidget* ConversationProfilesView::buildSessionDefaults() {
    auto* box = new QWidget(this);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(14);
    m_purpose = profilesEnumMenu(kAllConversationWorkSessionPurposes, tr_(QStringLiteral("Default purpose")), 360, box);
    // The activated signal comes from a choice by the user and not from setCurrentIndex(), so the
    // menus need no check of m_refreshing.
    connect(m_purpose, &QComboBox::activated, this, [this](int i) {
        m_model->setDefaultSessionPurpose(static_cast<ConversationWorkSessionPurpose>(m_purpose->itemData(i).toInt()));
    });
    form->addRow(fieldLabel(QStringLiteral("Default purpose"), box), m_purpose);
    m_result = profilesEnumMenu(kAllConversationSessionOutputTypes, tr_(QStringLiteral("Preferred result")), 360, box, true);
    connect(m_result, &QComboBox::activated, this, [this](int i) {
        m_model->setPreferredSessionOutputType(static_cast<ConversationSessionOutputType>(m_result->itemData(i).toInt()));
    });
    form->addRow(fieldLabel(QStringLiteral("Preferred result"), box), m_result);
    m_automatic = new QCheckBox(tr_(QStringLiteral("Create the result automatically")), box);
    m_automatic->setToolTip(tr_(QStringLiteral("When a session stops, create its work result without asking.")));
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) {
        // Unlike activated, toggled also fires when refresh() sets the box. Passing that on would
        // stamp the record with a new time although the user did nothing.
        if (!m_refreshing) m_model->setCreatesResultAutomatically(on);
    });
    form->addRow(fieldLabel(QStringLiteral("After each session"), box), m_automatic);
    m_format = new QComboBox(box);
    m_format->setAccessibleName(tr_(QStringLiteral("Copy result as")));
    m_format->setFixedWidth(FontUnits::px(220));
    // These items are added by hand with the enum value as data, so refresh() selects them in the
    // same way as in the other menus.
    m_format->addItem(tr_(QStringLiteral("Markdown")), static_cast<int>(LocalOutcomeFormat::markdown));
    m_format->addItem(tr_(QStringLiteral("Plain text")), static_cast<int>(LocalOutcomeFormat::plainText));
    connect(m_format, &QComboBox::activated, this, [this](int i) {
        m_model->setDefaultLocalFormat(static_cast<LocalOutcomeFormat>(m_format->itemData(i).toInt()));
    });
    form->addRow(fieldLabel(QStringLiteral("Copy result as"), box), m_format);
    m_reminders = new QCheckBox(tr_(QStringLiteral("Offer local reminders for confirmed due dates")), box);
    m_reminders->setToolTip(
        tr_(QStringLiteral("The app asks at the point of use. It never requests notification permission or schedules a reminder automatically.")));
    connect(m_reminders, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing) m_model->setOffersDueDateReminders(on);
    });
    form->addRow(fieldLabel(QStringLiteral("Due-date reminders"), box), m_reminders);
    m_automationNote = makePlainLabel(tr_(QStringLiteral("These result settings were saved by a newer version of OmbriAI and are kept as they are.")), box);
    m_automationNote->setAccessibleName(tr_(QStringLiteral("Newer result settings note")));
    profilesOrange(m_automationNote);
    // The empty label puts the note into the field column, under the controls it explains.
    // refresh() shows it when the record is newer, and those controls are then disabled.
    form->addRow(QString(), m_automationNote);
    m_intent = profilesEnumMenu(kAllReplySuggestionIntents, tr_(QStringLiteral("Default reply approach")), 360, box);
    connect(m_intent, &QComboBox::activated, this, [this](int i) {
        m_model->setDefaultReplySuggestionIntent(static_cast<ReplySuggestionIntent>(m_intent->itemData(i).toInt()));
    });
    form->addRow(fieldLabel(QStringLiteral("Default reply approach"), box), m_intent);
    m_tone = profilesEnumMenu(kAllReplySuggestionTones, tr_(QStringLiteral("Default reply tone")), 360, box);
    connect(m_tone, &QComboBox::activated, this, [this](int i) {
        m_model->setDefaultReplySuggestionTone(static_cast<ReplySuggestionTone>(m_tone->itemData(i).toInt()));
    });
    form->addRow(fieldLabel(QStringLiteral("Default reply tone"), box), m_tone);
    return box;
}

QWidget* ConversationProfilesView::buildTranslation() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // Puts a label and a control into a widget of their own and returns it, so that refresh() can
    // hide both with one call. The label goes through fieldLabel() and so shares the common width.
    const auto labelled = [this, box, column](const QString& label, QWidget* control) {
        auto* row = new QWidget(box);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(fieldLabel(label, row));
        line->addWidget(control);
        line->addStretch(1);
        column->addWidget(row);
        return row;
    };
    // The box has no text of its own because the label stands in the row beside it; the accessible
    // name supplies it to screen readers.
    m_sameLanguage = new QCheckBox(box);
    m_sameLanguage->setAccessibleName(tr_(QStringLiteral("Same language")));
    m_sameLanguage->setToolTip(tr_(QStringLiteral("Both participants use one conversation language")));
    connect(m_sameLanguage, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing) return;
        m_model->setMonolingual(on);
        // The model may return without a signal, for instance when editing has just been locked.
        // The box has moved already, so the state is written back here in any case.
        refresh();
    });
    labelled(QStringLiteral("Same language"), m_sameLanguage);
    const InterfaceLanguageManager& language = m_environment.interfaceLanguage;
    // The lambda captures by reference, which is sound because it is called just within this
    // builder. The handlers stored in the pickers capture this instead.
    const auto picker = [&](SearchableLanguagePicker::Kind kind, const QString& title) {
        auto* p = new SearchableLanguagePicker(kind, title, language, box);
        p->setFixedWidth(FontUnits::px(360));
        p->setLanguages(m_model->languages());
        return p;
    };
    m_conversationLanguage = picker(SearchableLanguagePicker::Kind::profile, QStringLiteral("Conversation language"));
    m_conversationLanguage->onSelect = [this](std::optional<AppLanguage> chosen) {
        // A profile must have a spoken language, so an empty choice is ignored here and in the two
        // pickers that follow.
        if (chosen) m_model->chooseConversationLanguage(*chosen);
    };
    // This row serves same-language profiles, while the next two serve pairs. All are built once,
    // and refresh() shows the fitting ones.
    m_conversationRow = labelled(QStringLiteral("Conversation language"), m_conversationLanguage);
    m_myLanguage = picker(SearchableLanguagePicker::Kind::profile, QStringLiteral("My language"));
    m_myLanguage->onSelect = [this](std::optional<AppLanguage> chosen) {
        if (chosen) m_model->setSourceLanguage(*chosen);
    };
    m_myRow = labelled(QStringLiteral("My language"), m_myLanguage);
    m_partnerLanguage = picker(SearchableLanguagePicker::Kind::profile, QStringLiteral("Partner language"));
    m_partnerLanguage->onSelect = [this](std::optional<AppLanguage> chosen) {
        if (chosen) m_model->setTargetLanguage(*chosen);
    };
    m_partnerRow = labelled(QStringLiteral("Partner language"), m_partnerLanguage);
    m_transcriptLanguage = picker(SearchableLanguagePicker::Kind::optional, QStringLiteral("Translate transcript to"));
    m_transcriptLanguage->setDisplaysTitle(false);
    // Here an empty choice has a meaning and is passed on: the transcript is not translated.
    m_transcriptLanguage->onSelect = [this](std::optional<AppLanguage> chosen) { m_model->setTranscriptTranslationLanguage(chosen); };
    auto* transcriptColumn = new QWidget(box);
    auto* transcriptLines = new QVBoxLayout(transcriptColumn);
    transcriptLines->setContentsMargins(0, 0, 0, 0);
    transcriptLines->addWidget(m_transcriptLanguage);
    m_transcriptCaption = makePlainLabel(QString(), transcriptColumn, false);
    m_transcriptCaption->setAccessibleName(tr_(QStringLiteral("Transcript translation caption")));
    profilesSecondary(m_transcriptCaption);
    transcriptLines->addWidget(m_transcriptCaption);
    // The picker and its caption share one column, so the row hides them together.
    m_transcriptRow = labelled(QStringLiteral("Translate transcript to"), transcriptColumn);

    auto* modes = new QWidget(box);
    modes->setAccessibleName(tr_(QStringLiteral("Conversation mode")));
    auto* segments = new QHBoxLayout(modes);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_translatedVoice = new QPushButton(language.localized(QStringLiteral("Translated voice")), modes);
    m_originalAudio = new QPushButton(language.localized(QStringLiteral("Original audio")), modes);
    for (QPushButton* segment : {m_translatedVoice, m_originalAudio}) {
        segment->setCheckable(true);
        // Automatic exclusion works among buttons with the same parent. Both segments sit alone in
        // their own widget, so checking one unchecks the other and no other button is affected.
        segment->setAutoExclusive(true);
        segments->addWidget(segment);
    }
    modes->setFixedWidth(FontUnits::px(360));
    // The click has already checked the segment when the model is asked. setSessionMode() can
    // refuse the voice mode without a signal, so refresh() follows to show the mode the draft
    // really has.
    connect(m_translatedVoice, &QPushButton::clicked, this, [this] { m_model->setSessionMode(ConversationSessionMode::translatedVoice); refresh(); });
    connect(m_originalAudio, &QPushButton::clicked, this, [this] {
        m_model->setSessionMode(ConversationSessionMode::originalAudioWithTranscript);
        refresh();
    });
    labelled(QStringLiteral("Conversation mode"), modes);
    m_fast = new QCheckBox(tr_(QStringLiteral("Faster translated voice responses")), box);
    connect(m_fast, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing) m_model->setFastTranslationResponseEnabled(on);
    });
    column->addWidget(m_fast);
    m_correction = new QCheckBox(tr_(QStringLiteral("Correct obvious transcript errors with context")), box);
    connect(m_correction, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing) m_model->setContextualTranscriptCorrectionEnabled(on);
    });
    column->addWidget(m_correction);
    return box;
}

QWidget* ConversationProfilesView::buildContext() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    m_context = new PaddedTextEditor(box);
    m_context->setPlaceholderText(tr_(QStringLiteral("Business partner, software project, contract terms...")));
    m_context->setAccessibleName(tr_(QStringLiteral("Conversation Context")));
    // The height is four text lines plus the inset above and below. At a line spacing of 20 pixels
    // the text takes 80, and longer notes scroll inside the editor.
    m_context->setFixedHeight(m_context->fontMetrics().lineSpacing() * 4 + 2 * PaddedTextEditor::kVerticalInset);
    m_context->installEventFilter(this);
    connect(m_context, &PaddedTextEditor::boundTextEdited, this, [this](const QString& text) {
        // The model stores a bounded form of the note. refresh() does not write it back while the
        // editor has the focus, as that would disturb the typing, for example by taking away a
        // space just entered.
        m_model->setContextNote(text);
        // Past the word limit the field is cut at once; within it the user's spacing stays until focus leaves.
        if (Text::words(Text::trimmed(text)).size() > static_cast<qsizetype>(ConversationContext::userContextWordLimit))
            m_context->setBoundText(m_model->draft().conversationContextNote);
    });
    column->addWidget(m_context);
    m_wordCount = makePlainLabel(QString(), box, false);
    m_wordCount->setAccessibleName(tr_(QStringLiteral("Context word count")));
    profilesSecondary(m_wordCount, 0.85);
    column->addWidget(m_wordCount, 0, Qt::AlignRight);
    return box;
}

QWidget* ConversationProfilesView::buildVocabulary() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Row 0 holds the two headings and entry i goes to row i + 1. Column 0 is the user's term,
    // column 1 the partner's and column 2 the remove button.
    m_grid = new QGridLayout();
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(8);
    m_firstColumn = makePlainLabel(QString(), box, false);
    m_secondColumn = makePlainLabel(QString(), box, false);
    profilesSecondary(m_firstColumn);
    profilesSecondary(m_secondColumn);
    m_grid->addWidget(m_firstColumn, 0, 0);
    m_grid->addWidget(m_secondColumn, 0, 1);
    // Keeps room for the 22-pixel remove buttons even with no entries, so the headings do not move
    // when the first row is added.
    m_grid->setColumnMinimumWidth(2, 24);
    column->addLayout(m_grid);
    m_vocabularyWarning = makePlainLabel(tr_(QStringLiteral("Complete both terms or remove the row.")), box, false);
    m_vocabularyWarning->setAccessibleName(tr_(QStringLiteral("Complete both terms or remove the row.")));
    profilesOrange(m_vocabularyWarning);
    column->addWidget(m_vocabularyWarning);
    auto* row = new QHBoxLayout();
    m_addTerm = new QPushButton(SymbolIcons::icon(QStringLiteral("list-add")), tr_(QStringLiteral("Add Term")), box);
    m_addTerm->setAccessibleName(tr_(QStringLiteral("Add Term")));
    // The model adds the row and emits changed(). The fields then come from
    // refreshVocabularyRows(), not from this handler.
    connect(m_addTerm, &QPushButton::clicked, this, [this] { m_model->addVocabularyEntry(); });
    row->addWidget(m_addTerm);
    row->addStretch(1);
    m_termCount = makePlainLabel(QString(), box, false);
    m_termCount->setAccessibleName(tr_(QStringLiteral("Vocabulary count")));
    profilesSecondary(m_termCount, 0.85);
    row->addWidget(m_termCount);
    column->addLayout(row);
    return box;
}

void ConversationProfilesView::refreshVocabularyRows() {
    // The reference into the draft stays good during the method: setText() below does raise
    // textChanged, but the handlers return while m_refreshing is set and so cannot change the
    // vector.
    const std::vector<ConversationVocabularyEntry>& entries = m_model->draft().vocabulary;
    std::vector<QUuid> ids;
    for (const ConversationVocabularyEntry& e : entries) ids.push_back(e.id);
    const bool editable = m_model->canEditProfiles();
    // Fields are rebuilt when the IDs or their order differ, that is after adding or removing a
    // row or showing another profile. Typing changes the terms but not the IDs, so the field in
    // use survives and keeps its focus.
    if (ids != m_gridIDs) {
        for (auto& [local, partner, remove] : m_gridRows) {
            delete local;
            delete partner;
            delete remove;
        }
        m_gridRows.clear();
        m_gridIDs = ids;
        // The new fields get the same parent as the headings, the widget whose layout contains the
        // grid.
        QWidget* owner = m_firstColumn->parentWidget();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The ID is copied into the handlers. A reference into the draft's vector would not
            // outlive the next change of the draft.
            const QUuid id = entries[i].id;
            auto* local = new QLineEdit(owner);
            local->setPlaceholderText(tr_(QStringLiteral("Source term")));
            local->setAccessibleName(tr_(QStringLiteral("Source term")));
            auto* partner = new QLineEdit(owner);
            partner->setPlaceholderText(tr_(QStringLiteral("Preferred translation")));
            partner->setAccessibleName(tr_(QStringLiteral("Preferred translation")));
            for (QLineEdit* field : {local, partner}) field->installEventFilter(this);
            QToolButton* remove = profilesSymbolButton(QStringLiteral("user-trash"), tr_(QStringLiteral("Remove vocabulary term")), tr_(QStringLiteral("Remove term")), owner);
            remove->setFixedSize(22, 22);
            // Connects one field to one side of its entry. The arguments are captured by value, as
            // the connection lasts longer than this loop pass.
            const auto bound = [this](QLineEdit* field, const QUuid& entryID, bool isLocal) {
                connect(field, &QLineEdit::textChanged, this, [this, field, entryID, isLocal](const QString& text) {
                    if (m_refreshing) return;
                    const QString cut = Text::graphemePrefix(text, ConversationVocabularyEntry::maximumTermCharacterCount);
                    // As with the name, this raises the signal once more with text that needs no
                    // cutting, and the repeated edit changes nothing.
                    if (cut != text) field->setText(cut);
                    if (isLocal) m_model->setLocalTerm(entryID, cut);
                    else m_model->setPartnerTerm(entryID, cut);
                });
            };
            bound(local, id, true);
            bound(partner, id, false);
            connect(remove, &QToolButton::clicked, this, [this, id] { m_model->removeVocabularyEntry(id); });
            const int row = static_cast<int>(i) + 1;
            m_grid->addWidget(local, row, 0);
            m_grid->addWidget(partner, row, 1);
            m_grid->addWidget(remove, row, 2);
            m_gridRows.emplace_back(local, partner, remove);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The rows run parallel to the entries: either the IDs matched or the block above has just
        // rebuilt them in the same order.
        auto& [local, partner, remove] = m_gridRows[i];
        profilesSetText(local, entries[i].localTerm);
        profilesSetText(partner, entries[i].partnerTerm);
        // Locked fields are read-only and not disabled, so their text can still be selected and
        // copied.
        local->setReadOnly(!editable);
        partner->setReadOnly(!editable);
        remove->setEnabled(editable);
    }
}

// Refresh -------------------------------------------------------------------------------------------

void ConversationProfilesView::refresh() {
    // Stops a second run from starting inside the first, for instance when a widget's signal leads
    // back here. The flag is cleared on the last line and there is no return in between, so a new
    // early exit would have to clear it too.
    if (m_refreshing) return;
    m_refreshing = true;
    const InterfaceLanguageManager& language = m_environment.interfaceLanguage;
    const ConversationProfilesSheetModel& model = *m_model;
    // A reference to the live draft, not a copy. It stays valid because edits from widget signals
    // are held off until the method ends.
    const ConversationProfile& draft = model.draft();
    const bool editable = model.canEditProfiles();
    const bool unsaved = model.hasUnsavedProfileChanges();
    const std::size_t profileCount = model.profiles().size();

    m_count->setText(language.localizedFormat(QStringLiteral("%lld of %lld"), {static_cast<qint64>(profileCount),
                                                                               static_cast<qint64>(ConversationProfile::maximumProfileCount)}));
    // The button is hidden for the active profile, which needs no switching, and disabled while
    // edits are unsaved or the view model does not allow a switch.
    m_use->setVisible(model.selectedProfileID() != model.activeProfileID());
    m_use->setEnabled(!unsaved && model.canSwitchProfile());
    QString status;
    QPalette palette = m_status->palette();
    // The local variable named palette hides the widget's own method, so the sheet's palette has
    // to be read through this.
    palette.setColor(QPalette::WindowText, WindowColors::text(SemanticRole::secondaryText, this->palette()));
    // The order of the cases matters, since several can hold at once. A waiting save also means
    // unsaved changes, so it is tested first. After a failed save the draft is unsaved too, and
    // the error must win over the more general hints. The last case means that draft and store
    // agree.
    if (model.isProfileAutoSaving()) {
        status = tr_(QStringLiteral("Saving…"));
    } else if (model.profileSaveError()) {
        status = *model.profileSaveError();
        palette.setColor(QPalette::WindowText, WindowColors::text(SemanticRole::warning, this->palette()));
    } else if (model.offersDiscard()) {
        status = tr_(QStringLiteral("Changes can't be saved while a session runs."));
        palette.setColor(QPalette::WindowText, WindowColors::text(SemanticRole::warning, this->palette()));
    } else if (unsaved) {
        status = tr_(QStringLiteral("Complete the highlighted fields to save automatically."));
        palette.setColor(QPalette::WindowText, WindowColors::text(SemanticRole::warning, this->palette()));
    } else {
        status = tr_(QStringLiteral("Saved automatically"));
    }
    m_status->setText(status);
    m_status->setPalette(palette);
    m_discard->setVisible(model.offersDiscard());
    m_undo->setEnabled(model.canUndo());
    // Covers both a waiting save and a draft that cannot be saved yet, so the tooltip explains why
    // the close button is off.
    const bool blocked = model.blocksDismissal();
    m_close->setEnabled(!blocked);
    m_close->setToolTip(blocked ? tr_(QStringLiteral("Wait for valid changes to save automatically")) : tr_(QStringLiteral("Close")));
    m_lockNote->setVisible(!editable);

    refreshList();
    // Adding and duplicating both create a profile, so both stop at the same limit.
    const bool full = profileCount >= static_cast<std::size_t>(ConversationProfile::maximumProfileCount);
    m_add->setEnabled(!unsaved && editable && !full);
    m_duplicate->setEnabled(!unsaved && editable && !full);
    const bool selectedIsActive = model.selectedProfileID() == model.activeProfileID();
    // Neither the active profile nor the last one can be deleted here. With two profiles, the one
    // not in use can go, and with one profile the button stays off.
    m_delete->setEnabled(!unsaved && editable && !selectedIsActive && profileCount >= 2);
    m_delete->setToolTip(selectedIsActive ? tr_(QStringLiteral("Switch to another profile before deleting this one"))
                                          : tr_(QStringLiteral("Delete profile; keep existing sessions")));

    profilesSetText(m_name, draft.name);
    m_name->setReadOnly(!editable);

    // Finds the item by its data. A value the menu does not offer gives -1, which clears the
    // selection and shows no wrong entry.
    const auto choose = [](QComboBox* box, int value) { box->setCurrentIndex(box->findData(value)); };
    choose(m_purpose, static_cast<int>(draft.resolvedDefaultSessionPurpose()));
    choose(m_result, static_cast<int>(draft.resolvedPreferredSessionOutputType()));
    choose(m_intent, static_cast<int>(draft.resolvedDefaultReplySuggestionIntent()));
    choose(m_tone, static_cast<int>(draft.resolvedDefaultReplySuggestionTone()));
    const ProfileAutomationPreferences automation = draft.resolvedAutomationPreferences();
    // Changing the state raises toggled, which the handler ignores because m_refreshing is set.
    m_automatic->setChecked(automation.outcomeGenerationTiming == OutcomeGenerationTiming::afterStop);
    choose(m_format, static_cast<int>(automation.defaultLocalFormat));
    m_reminders->setChecked(automation.reminderPolicy == WorkReminderPolicy::askWhenDue);
    const bool newerAutomation = model.isAutomationRecordNewer();
    m_automationNote->setVisible(newerAutomation);
    // A record from a newer version keeps these three off even when the rest can be edited, in
    // line with editAutomation(), which refuses to change it. The list type is spelled out because
    // the widgets have different classes and no common type would be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{m_automatic, m_format, m_reminders}) control->setEnabled(editable && !newerAutomation);
    for (QWidget* control : std::initializer_list<QWidget*>{m_purpose, m_result, m_intent, m_tone}) control->setEnabled(editable);

    const bool mono = draft.isSameLanguage();
    m_sameLanguage->setChecked(mono);
    m_sameLanguage->setEnabled(editable);
    // Same-language profiles show one language row and the transcript row, two-language profiles
    // show the rows for both speakers.
    m_conversationRow->setVisible(mono);
    m_myRow->setVisible(!mono);
    m_partnerRow->setVisible(!mono);
    m_transcriptRow->setVisible(mono);
    // Hidden pickers are filled as well, so a row that becomes visible after a switch already has
    // the right language.
    m_conversationLanguage->setSelection(draft.sourceLanguage);
    m_myLanguage->setSelection(draft.sourceLanguage);
    m_partnerLanguage->setSelection(draft.targetLanguage);
    // The transcript choices leave out the spoken language, as translating into it would change
    // nothing.
    std::vector<AppLanguage> others;
    for (const AppLanguage& l : model.languages())
        if (!(l == draft.sourceLanguage)) others.push_back(l);
    m_transcriptLanguage->setLanguages(others);
    m_transcriptLanguage->setSelection(draft.transcriptTranslationLanguage);
    for (SearchableLanguagePicker* p : {m_conversationLanguage, m_myLanguage, m_partnerLanguage, m_transcriptLanguage})
        p->setDisabledByCaller(!editable || model.languages().empty());
    const QString captionSymbol = draft.transcriptTranslationLanguage ? QStringLiteral("translate") : QStringLiteral("quotation");
    m_transcriptCaption->setText(draft.transcriptTranslationLanguage ? tr_(QStringLiteral("Both speakers' transcripts are translated in History"))
                                                                     : tr_(QStringLiteral("Transcription only · No translated words used")));
    m_transcriptCaption->setProperty("symbol", captionSymbol);
    m_translatedVoice->setChecked(draft.sessionMode == ConversationSessionMode::translatedVoice);
    m_originalAudio->setChecked(draft.sessionMode == ConversationSessionMode::originalAudioWithTranscript);
    // The voice mode is off for a same-language draft, matching the model, which refuses it.
    // Original audio remains available in both cases.
    m_translatedVoice->setEnabled(editable && !mono);
    m_originalAudio->setEnabled(editable);
    m_fast->setVisible(!mono);
    m_fast->setChecked(draft.isFastTranslationResponseEnabled);
    m_fast->setEnabled(editable);
    m_correction->setVisible(ConversationLanguagePolicy::requiresTranslation(draft.sourceLanguage, draft.targetLanguage, draft.transcriptTranslationLanguage));
    m_correction->setChecked(draft.isContextualTranscriptCorrectionEnabled);
    m_correction->setEnabled(editable);

    // The note is rewritten once the editor has lost the focus, which is why the delayed refresh
    // from eventFilter() matters for it.
    if (!m_context->hasFocus()) m_context->setBoundText(draft.conversationContextNote);
    m_context->setDisabledForEditing(!editable);
    m_wordCount->setText(language.localizedFormat(QStringLiteral("%lld/%lld words"), {static_cast<qint64>(model.contextWordCount()),
                                                                                      static_cast<qint64>(ConversationContext::userContextWordLimit)}));

    const QString locale = toWire(language.resolvedLanguage());
    // With one shared language its name over both columns would not tell them apart, so the
    // headings name the speakers instead.
    m_firstColumn->setText(mono ? language.localized(QStringLiteral("My terms")) : draft.sourceLanguage.displayName(locale));
    m_secondColumn->setText(mono ? language.localized(QStringLiteral("Partner terms")) : draft.targetLanguage.displayName(locale));
    // Runs while m_refreshing is still set, as it writes into fields whose handlers would
    // otherwise edit the draft.
    refreshVocabularyRows();
    m_vocabularyWarning->setVisible(model.hasIncompleteVocabularyEntry());
    // The same limit is checked in addVocabularyEntry(); here it makes the button show that no
    // more terms fit.
    m_addTerm->setEnabled(editable && draft.vocabulary.size() < static_cast<std::size_t>(ConversationProfile::maximumVocabularyEntryCount));
    m_termCount->setText(language.localizedFormat(QStringLiteral("%lld/%lld"), {static_cast<qint64>(draft.vocabulary.size()),
                                                                                static_cast<qint64>(ConversationProfile::maximumVocabularyEntryCount)}));
    m_refreshing = false;
}

} // namespace ombrelo
