/*
 * Edits the settings of the next session in five folding sections and keeps its widgets in step
 * with a shared view model. User actions write to the view model; a change watcher then calls
 * sync(), which reads everything back into the widgets. The flag m_syncing stops text written by
 * the sheet itself from being taken as typing. Rows made by settingRow are recorded in m_rows,
 * from which sync() updates their origin text and restore button. The draft is persisted once when
 * the sheet is hidden or destroyed.
 */
#include "OmbreloApp/Ui/Details/SessionDetailsSheet.h"

#include "OmbreloApp/Localization/InterfaceDisplayName.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Details/SessionDetailsPresenter.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/ScaledFont.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

QLabel* detailsCaption(const QString& text, QWidget* parent) {
    QLabel* label = makePlainLabel(text, parent);
    label->setFont(scaledFont(parent->font(), 0.85));
    WindowColors::applyText(label, SemanticRole::secondaryText);
    return label;
}

QFrame* detailsDivider(QWidget* parent) {
    auto* line = new DividerLine(parent);
    return line;
}

// Writes only when the text differs, because QLineEdit::setText moves the cursor to the end and
// drops the undo history. sync() also runs while the user types, and would otherwise throw the
// cursor out of the middle of a word.
void detailsSetText(QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
}

// Gives the position of a value in the list that filled a combo box, so it doubles as the menu
// index. A value not in the list gives -1, which a combo box shows as no choice.
template <typename Value, std::size_t N>
int detailsIndexOf(const std::array<Value, N>& all, Value value) {
    for (std::size_t i = 0; i < N; ++i)
        if (all[i] == value) return static_cast<int>(i);
    return -1;
}

} // namespace

// Builds every section before the first sync(), which writes to widgets of all five and has no
// null checks. The view model is held by reference and must outlive the sheet, as the destructor
// still uses it.
SessionDetailsSheet::SessionDetailsSheet(TranslatorViewModel& viewModel, std::function<void()> manageProfiles,
                                         const SheetEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_language(environment.interfaceLanguage), m_manageProfiles(std::move(manageProfiles)) {
    setAccessibleName(m_language.localized(QStringLiteral("Session settings")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: title, subtitle, the override count, and Done on Return.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(22, 22, 22, 22);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = makePlainLabel(m_language.localized(QStringLiteral("Session settings")), header);
    title->setFont(scaledFont(this->font(), 1.4, QFont::DemiBold));
    texts->addWidget(title);
    texts->addWidget(detailsCaption(m_language.localized(QStringLiteral("Optional changes for the next Session. Profile defaults stay unchanged.")), header));
    m_countLine = makePlainLabel({}, header);
    m_countLine->setFont(scaledFont(this->font(), 0.85));
    WindowColors::applyText(m_countLine, SemanticRole::accent);
    texts->addWidget(m_countLine);
    headerRow->addLayout(texts, 1);
    auto* done = new QPushButton(m_language.localized(QStringLiteral("Done")), header);
    done->setAccessibleName(done->text());
    // Return presses this button. The sheet's other plain buttons switch off autoDefault, so they
    // do not take over that role when focused.
    done->setDefault(true);
    done->setAutoDefault(true);
    // The callback is copied, so the handler does not depend on the environment object after
    // construction.
    const auto dismiss = environment.dismiss;
    connect(done, &QPushButton::clicked, this, [dismiss] {
        if (dismiss) dismiss();
    });
    headerRow->addWidget(done, 0, Qt::AlignTop);
    column->addWidget(header);
    column->addWidget(detailsDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* formHolder = new QWidget(scroll);
    auto* form = new QVBoxLayout(formHolder);
    form->setContentsMargins(18, 18, 18, 18);
    form->setSpacing(6);
    // The calls set the order on screen. Each addSection call records the section's widgets and
    // returns the empty container that the matching build method fills.
    buildBrief(addSection(form, Section::brief, QStringLiteral("Brief")));
    buildConversation(addSection(form, Section::conversation, QStringLiteral("Conversation")));
    buildAssist(addSection(form, Section::assist, QStringLiteral("Assist")));
    buildResult(addSection(form, Section::result, QStringLiteral("Result")));
    buildAdvanced(addSection(form, Section::advanced, QStringLiteral("Advanced")));
    form->addStretch();
    scroll->setWidget(formHolder);
    column->addWidget(scroll, 1);
    // Sections are created folded, so one toggle opens the brief at the start.
    toggle(Section::brief);

    // The sheet is the watcher's parent and deletes it, so the captured pointer is not used after
    // the sheet is gone.
    new ViewModelChangeWatcher(viewModel, nullptr, nullptr, [this] { sync(); }, this);
    // Fills the widgets once now; the watcher is there for later changes.
    sync();
}

// Covers a sheet destroyed without having been hidden. The call has to be here, because once this
// destructor has finished, a hide event no longer reaches this class's override.
SessionDetailsSheet::~SessionDetailsSheet() {
    persistOnce();
}

void SessionDetailsSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    persistOnce();
}

// Hiding and destruction both lead here, and the flag lets the first through only. It is not
// reset, so showing the sheet again does not arm a second write.
void SessionDetailsSheet::persistOnce() {
    if (m_persisted) return;
    m_persisted = true;
    m_viewModel.draft().persistSessionConfigurationDraft();
}

// Adds a header button, a hidden container and a divider to the form, and stores the first two
// under the section's index for toggle() and sync(). The returned container has a QVBoxLayout, and
// the build methods cast to that type.
QWidget* SessionDetailsSheet::addSection(QVBoxLayout* form, Section section, const QString& title) {
    SectionParts& parts = m_sections[static_cast<std::size_t>(section)];
    parts.button = new QPushButton(form->parentWidget());
    parts.button->setFlat(true);
    parts.button->setCheckable(true);
    parts.button->setAutoDefault(false);
    parts.button->setCursor(Qt::PointingHandCursor);
    parts.button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 6px 2px; }"));
    auto* row = new QHBoxLayout(parts.button);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(12);
    QLabel* name = makePlainLabel(m_language.localized(title), parts.button, false);
    name->setFont(scaledFont(this->font(), 1.0, QFont::DemiBold));
    // Clicks on the labels pass through to the button below them; the whole header then reacts,
    // not just the gaps.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(name);
    row->addStretch();
    parts.detail = makePlainLabel({}, parts.button, false);
    parts.detail->setFont(scaledFont(this->font(), 0.85));
    WindowColors::applyText(parts.detail, SemanticRole::secondaryText);
    parts.detail->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(parts.detail);
    // A button sizes itself by its own text, which is empty here, so the height comes from the
    // label: 20 px of text gives at least 36 px.
    parts.button->setMinimumHeight(name->sizeHint().height() + 16);
    // The title is a child label, not the button's text, so a screen reader needs it set here.
    parts.button->setAccessibleName(m_language.localized(title));
    // A click, the keyboard and a screen reader's toggle all change the checked state.
    connect(parts.button, &QPushButton::toggled, this, [this, section](bool on) {
        // Acts only when the button and the stored state differ. toggle() updates the state before
        // it checks the button, so the signal it causes finds both equal and ends here.
        if (on != m_sections[static_cast<std::size_t>(section)].expanded) toggle(section);
    });
    form->addWidget(parts.button);

    parts.content = new QWidget(form->parentWidget());
    auto* content = new QVBoxLayout(parts.content);
    content->setContentsMargins(8, 10, 8, 8);
    content->setSpacing(14);
    parts.content->hide();
    form->addWidget(parts.content);
    form->addWidget(detailsDivider(form->parentWidget()));
    return parts.content;
}

// Flips the stored state and brings the container and the button in line with it. The state must
// change before setChecked, whose signal calls the handler in addSection; in the reverse order
// that handler would toggle again.
void SessionDetailsSheet::toggle(Section section) {
    SectionParts& parts = m_sections[static_cast<std::size_t>(section)];
    parts.expanded = !parts.expanded;
    parts.content->setVisible(parts.expanded);
    parts.button->setChecked(parts.expanded);
}

// Wraps a control with its title, the origin of its value and a restore button, and records the
// row under its field. The origin text and the button's visibility are left to sync(), so they
// mean nothing before its first run.
QWidget* SessionDetailsSheet::settingRow(QWidget* parent, const QString& title, SessionConfigurationField field, QWidget* control) {
    auto* row = new QWidget(parent);
    auto* rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(7);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel* name = makePlainLabel(m_language.localized(title), row, false);
    name->setFont(scaledFont(this->font(), 1.0, QFont::Medium));
    top->addWidget(name);
    top->addStretch();
    SettingRowParts parts{field};
    parts.origin = makePlainLabel({}, row, false);
    parts.origin->setFont(scaledFont(this->font(), 0.8));
    top->addWidget(parts.origin);
    parts.restore = new QPushButton(m_language.localized(QStringLiteral("Restore Profile default")), row);
    parts.restore->setFlat(true);
    parts.restore->setAutoDefault(false);
    parts.restore->setFont(scaledFont(this->font(), 0.85));
    // The style sheet holds the accent colour as text, read from the button's palette when the row
    // is built.
    parts.restore->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }")
                                     .arg(WindowColors::css(WindowColors::text(SemanticRole::accent, parts.restore->palette()))));
    parts.restore->setAccessibleName(parts.restore->text());
    parts.restore->setAccessibleDescription(m_language.localized(title));
    // Only the view model is changed here. The control, the origin text and this button's
    // visibility follow when the sheet syncs.
    connect(parts.restore, &QPushButton::clicked, this, [this, field] { m_viewModel.draft().restoreSessionConfigurationField(field); });
    top->addWidget(parts.restore);
    rowColumn->addLayout(top);
    rowColumn->addWidget(control, 0, Qt::AlignRight);
    // Keeps a name that the control already has, such as a check box's own wording, and names the
    // others after the row title.
    if (control->accessibleName().isEmpty()) control->setAccessibleName(m_language.localized(title));
    // The entry is a copy holding pointers; the widgets themselves belong to the row and live as
    // long as the sheet's form.
    m_rows.push_back(parts);
    return row;
}

// The plain variant for fields without a profile default. It is not recorded in m_rows, so it has
// no origin text and nothing to restore.
QWidget* SessionDetailsSheet::labelledRow(QWidget* parent, const QString& title, QWidget* control) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* name = makePlainLabel(m_language.localized(title), row, false);
    layout->addWidget(name);
    layout->addStretch();
    layout->addWidget(control);
    control->setAccessibleName(m_language.localized(title));
    name->setBuddy(control);
    return row;
}

void SessionDetailsSheet::buildBrief(QWidget* content) {
    // The cast is valid because addSection gives every container a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    ViewModelState& s = m_viewModel.state();
    // Makes one line field tied to one draft value. The target is captured by reference and
    // belongs to the view model's state, so that state has to stay in place as long as the field
    // exists.
    const auto briefField = [this, content](const QString& placeholder, qsizetype limit, Published<QString>& target) {
        auto* field = new QLineEdit(content);
        field->setFixedWidth(FontUnits::px(380));
        field->setPlaceholderText(m_language.localized(placeholder));
        // Typed, pasted or set by assistive technology alike; the sheet's own write-backs are skipped.
        connect(field, &QLineEdit::textChanged, this, [this, field, limit, &target](const QString& text) {
            // Text that sync() writes came from the draft, so storing it again would be pointless.
            if (m_syncing) return;
            const QString bounded = SessionDetailsPresenter::boundedBriefText(text, limit);
            if (bounded != text) {
                // Setting the shortened text raises textChanged again, and the flag makes that
                // inner call return at once. Pasting 103 characters into the title leaves the
                // first 100 in the field.
                m_syncing = true;
                field->setText(bounded);
                m_syncing = false;
            }
            // Stored after the field is corrected, so a sync caused by this assignment finds both
            // equal and leaves the cursor alone.
            target = bounded;
        });
        return field;
    };
    m_title = briefField(QStringLiteral("For example: Weekly launch review"), SessionDetailsPresenter::kTitleCharacterLimit, s.draft.workSessionTitle);
    layout->addWidget(labelledRow(content, QStringLiteral("Title"), m_title));

    m_purpose = new QComboBox(content);
    m_purpose->setFixedWidth(FontUnits::px(260));
    for (ConversationWorkSessionPurpose purpose : kAllConversationWorkSessionPurposes) m_purpose->addItem(interfaceDisplayName(purpose));
    // activated comes from the user's choice and not from setCurrentIndex, so sync() can set the
    // menu without this handler writing back. This is why it does not test m_syncing.
    connect(m_purpose, &QComboBox::activated, this, [this](int index) {
        // Items were added in array order, so the menu index is also the array index. The check
        // turns away -1 and anything past the end.
        if (index >= 0 && index < static_cast<int>(kAllConversationWorkSessionPurposes.size()))
            m_viewModel.state().draft.workSessionPurpose = kAllConversationWorkSessionPurposes[static_cast<std::size_t>(index)];
    });
    layout->addWidget(settingRow(content, QStringLiteral("Purpose"), SessionConfigurationField::purpose, m_purpose));

    m_participant = briefField(QStringLiteral("Optional"), SessionDetailsPresenter::kParticipantCharacterLimit, s.draft.workSessionParticipantLabel);
    layout->addWidget(labelledRow(content, QStringLiteral("Participant or company"), m_participant));
    m_objective = briefField(QStringLiteral("What should this conversation accomplish?"), SessionDetailsPresenter::kObjectiveCharacterLimit,
                             s.draft.workSessionObjective);
    layout->addWidget(labelledRow(content, QStringLiteral("Objective"), m_objective));
    layout->addWidget(detailsDivider(content));

    // This area has two faces, and sync() switches between them: the count with its source and the
    // remove button, or the hint that nothing is selected.
    auto* follow = new QHBoxLayout;
    follow->setSpacing(12);
    auto* followTexts = new QVBoxLayout;
    followTexts->setSpacing(4);
    QLabel* heading = makePlainLabel(m_language.localized(QStringLiteral("Follow-up work")), content);
    heading->setFont(scaledFont(this->font(), 1.0, QFont::Medium));
    followTexts->addWidget(heading);
    m_followSelected = makePlainLabel({}, content);
    WindowColors::applyText(m_followSelected, SemanticRole::accent);
    followTexts->addWidget(m_followSelected);
    m_followSource = detailsCaption({}, content);
    followTexts->addWidget(m_followSource);
    m_followNone = detailsCaption(
        m_language.localized(QStringLiteral("None selected. Use Follow up from a Work Inbox item to carry only that item into this draft.")), content);
    followTexts->addWidget(m_followNone);
    follow->addLayout(followTexts, 1);
    m_followRemove = new QPushButton(m_language.localized(QStringLiteral("Remove")), content);
    m_followRemove->setAutoDefault(false);
    m_followRemove->setAccessibleName(m_followRemove->text());
    connect(m_followRemove, &QPushButton::clicked, this, [this] { m_viewModel.draft().clearWorkSessionFollowUpItems(); });
    follow->addWidget(m_followRemove, 0, Qt::AlignTop);
    layout->addLayout(follow);

    m_clearBrief = new QPushButton(m_language.localized(QStringLiteral("Clear optional brief")), content);
    m_clearBrief->setAutoDefault(false);
    m_clearBrief->setAccessibleName(m_clearBrief->text());
    // Empties the three text values and drops the carried work items, the same four things
    // hasOptionalBrief looks at. The purpose stays, because it has its own restore button. The
    // fields are not touched here; sync() empties them from the draft.
    connect(m_clearBrief, &QPushButton::clicked, this, [this] {
        ViewModelState& state = m_viewModel.state();
        state.draft.workSessionTitle = QString();
        state.draft.workSessionParticipantLabel = QString();
        state.draft.workSessionObjective = QString();
        m_viewModel.draft().clearWorkSessionFollowUpItems();
    });
    layout->addWidget(m_clearBrief, 0, Qt::AlignLeft);
}

void SessionDetailsSheet::buildConversation(QWidget* content) {
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    auto* profileRow = new QHBoxLayout;
    profileRow->addWidget(makePlainLabel(m_language.localized(QStringLiteral("Profile")), content, false));
    m_profileName = makePlainLabel({}, content, false);
    WindowColors::applyText(m_profileName, SemanticRole::secondaryText);
    m_profileName->setAccessibleName(m_language.localized(QStringLiteral("Profile")));
    profileRow->addWidget(m_profileName);
    profileRow->addStretch();
    auto* manage = new QPushButton(m_language.localized(QStringLiteral("Manage Profiles")), content);
    manage->setAutoDefault(false);
    manage->setAccessibleName(manage->text());
    connect(manage, &QPushButton::clicked, this, [this] {
        if (m_manageProfiles) m_manageProfiles();
    });
    profileRow->addWidget(manage);
    layout->addLayout(profileRow);
    layout->addWidget(detailsCaption(
        m_language.localized(QStringLiteral("Changing a value here applies only to this Session. Restore it to follow future Profile changes again.")),
        content));

    // The pickers show what the view model holds: a choice it declines springs back on the next read.
    const auto languagePicker = [this, content](SearchableLanguagePicker::Kind kind, const QString& title) {
        auto* picker = new SearchableLanguagePicker(kind, title, m_language, content);
        picker->setFixedWidth(FontUnits::px(380));
        picker->setAutoDefault(false);
        return picker;
    };
    // Handlers of this section go through setup(), not straight to the state, so the view model
    // can refuse a value. Each then calls sync() itself: a refused choice may change nothing in
    // the model, and the control would go on showing what the user picked.
    m_source = languagePicker(SearchableLanguagePicker::Kind::single, QStringLiteral("My language"));
    m_source->onSelect = [this](std::optional<AppLanguage> chosen) {
        // A call without a language is ignored, as a session needs this one. sync() still runs and
        // shows the current language again.
        if (chosen) m_viewModel.setup().setSourceLanguage(*chosen);
        sync();
    };
    layout->addWidget(settingRow(content, QStringLiteral("My language"), SessionConfigurationField::sourceLocale, m_source));
    m_target = languagePicker(SearchableLanguagePicker::Kind::single, QStringLiteral("Partner language"));
    m_target->onSelect = [this](std::optional<AppLanguage> chosen) {
        if (chosen) m_viewModel.setup().setTargetLanguage(*chosen);
        sync();
    };
    layout->addWidget(settingRow(content, QStringLiteral("Partner language"), SessionConfigurationField::targetLocale, m_target));
    m_transcriptLanguage = languagePicker(SearchableLanguagePicker::Kind::optional, QStringLiteral("Translate transcript to"));
    m_transcriptLanguage->setDisplaysTitle(false);
    m_transcriptLanguage->onSelect = [this](std::optional<AppLanguage> chosen) {
        // Here an absent language is a real choice and is passed on, unlike in the two pickers
        // above.
        m_viewModel.setup().setTranscriptTranslationLanguage(chosen);
        sync();
    };
    layout->addWidget(
        settingRow(content, QStringLiteral("Transcript translation"), SessionConfigurationField::transcriptTranslationLocale, m_transcriptLanguage));

    auto* modes = new QWidget(content);
    // The two buttons sit in one widget, so settingRow can treat the pair as a single control.
    modes->setFixedWidth(FontUnits::px(380));
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    // A button group is exclusive by default, so checking one mode unchecks the other.
    auto* modeGroup = new QButtonGroup(modes);
    m_translatedVoice = new QPushButton(m_language.localized(QStringLiteral("Translated voice")), modes);
    m_originalAudio = new QPushButton(m_language.localized(QStringLiteral("Original audio")), modes);
    for (QPushButton* segment : {m_translatedVoice, m_originalAudio}) {
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setAccessibleName(segment->text());
        modeGroup->addButton(segment);
        modeRow->addWidget(segment, 1);
    }
    // Uses clicked and not toggled, because setChecked in sync() raises toggled and would send the
    // mode back to the view model.
    connect(m_translatedVoice, &QPushButton::clicked, this, [this] {
        m_viewModel.setup().selectConversationSessionMode(ConversationSessionMode::translatedVoice);
        sync();
    });
    connect(m_originalAudio, &QPushButton::clicked, this, [this] {
        m_viewModel.setup().selectConversationSessionMode(ConversationSessionMode::originalAudioWithTranscript);
        sync();
    });
    layout->addWidget(settingRow(content, QStringLiteral("Conversation mode"), SessionConfigurationField::sessionMode, modes));

    m_fast = new QCheckBox(m_language.localized(QStringLiteral("Prefer lower translation latency")), content);
    m_fast->setAccessibleName(m_fast->text());
    // clicked carries the new checked state and is not raised by setChecked, so sync() does not
    // trigger this.
    connect(m_fast, &QCheckBox::clicked, this, [this](bool on) {
        m_viewModel.setup().setFastTranslationResponseEnabled(on);
        sync();
    });
    layout->addWidget(settingRow(content, QStringLiteral("Faster response"), SessionConfigurationField::fastTranslationResponseEnabled, m_fast));
    m_correction = new QCheckBox(m_language.localized(QStringLiteral("Correct transcript using bounded context")), content);
    m_correction->setAccessibleName(m_correction->text());
    connect(m_correction, &QCheckBox::clicked, this, [this](bool on) {
        m_viewModel.setup().setContextualTranscriptCorrectionEnabled(on);
        sync();
    });
    layout->addWidget(
        settingRow(content, QStringLiteral("Context correction"), SessionConfigurationField::contextualTranscriptCorrectionEnabled, m_correction));
}

// Builds both versions of the section, the reply menus and the text for suggestions being off.
// sync() shows exactly one of them, so switching suggestions on or off elsewhere needs no
// rebuilding.
void SessionDetailsSheet::buildAssist(QWidget* content) {
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    m_assistOn = new QWidget(content);
    auto* on = new QVBoxLayout(m_assistOn);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(14);
    on->addWidget(detailsCaption(m_language.localized(QStringLiteral("These choices shape suggestions for this Session only.")), m_assistOn));
    m_intent = new QComboBox(m_assistOn);
    m_intent->setFixedWidth(FontUnits::px(300));
    for (ReplySuggestionIntent intent : kAllReplySuggestionIntents) m_intent->addItem(interfaceDisplayName(intent));
    // As with the purpose menu, only the user's choice arrives here, and the index leads straight
    // into the array that filled the menu.
    connect(m_intent, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(kAllReplySuggestionIntents.size()))
            m_viewModel.state().draft.replySuggestionIntent = kAllReplySuggestionIntents[static_cast<std::size_t>(index)];
    });
    on->addWidget(settingRow(m_assistOn, QStringLiteral("Reply approach"), SessionConfigurationField::replySuggestionIntent, m_intent));
    m_tone = new QComboBox(m_assistOn);
    m_tone->setFixedWidth(FontUnits::px(300));
    for (ReplySuggestionTone tone : kAllReplySuggestionTones) m_tone->addItem(interfaceDisplayName(tone));
    connect(m_tone, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(kAllReplySuggestionTones.size()))
            m_viewModel.state().draft.replySuggestionTone = kAllReplySuggestionTones[static_cast<std::size_t>(index)];
    });
    on->addWidget(settingRow(m_assistOn, QStringLiteral("Reply tone"), SessionConfigurationField::replySuggestionTone, m_tone));
    layout->addWidget(m_assistOn);
    m_assistOff = makePlainLabel(
        m_language.localized(QStringLiteral(
            "Suggested replies are currently On request. Their Profile defaults stay available and no extra setup is required.")),
        content);
    WindowColors::applyText(m_assistOff, SemanticRole::secondaryText);
    layout->addWidget(m_assistOff);
}

// Offers every output type except custom, and a check box that stands for the two generation
// timings. Both write to the draft directly.
void SessionDetailsSheet::buildResult(QWidget* content) {
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    m_outputType = new QComboBox(content);
    m_outputType->setFixedWidth(FontUnits::px(300));
    // Leaving out custom keeps menu and array indexes equal only while custom is the last array
    // entry. Types added later must go before it.
    for (ConversationSessionOutputType type : kAllConversationSessionOutputTypes)
        if (type != ConversationSessionOutputType::custom) m_outputType->addItem(interfaceDisplayName(type));
    connect(m_outputType, &QComboBox::activated, this, [this](int index) {
        // The last array position is excluded, as custom has no menu entry. With six types the
        // menu has five entries, and 0 to 4 are accepted.
        if (index >= 0 && index < static_cast<int>(kAllConversationSessionOutputTypes.size()) - 1)
            m_viewModel.state().draft.workSessionPreferredOutputType = kAllConversationSessionOutputTypes[static_cast<std::size_t>(index)];
    });
    layout->addWidget(settingRow(content, QStringLiteral("Result type"), SessionConfigurationField::outputType, m_outputType));
    m_afterStop = new QCheckBox(m_language.localized(QStringLiteral("Create one reviewable result for this Session")), content);
    m_afterStop->setAccessibleName(m_afterStop->text());
    connect(m_afterStop, &QCheckBox::clicked, this, [this](bool on) {
        // Unchecking stores manual explicitly; going back to the profile's value is what the row's
        // restore button does.
        m_viewModel.state().draft.workSessionGenerationTiming = on ? OutcomeGenerationTiming::afterStop : OutcomeGenerationTiming::manual;
    });
    layout->addWidget(settingRow(content, QStringLiteral("After Stop"), SessionConfigurationField::generationTiming, m_afterStop));
    layout->addWidget(detailsCaption(
        m_language.localized(QStringLiteral("Uses the Profile default until changed here. A change applies only to this Session. "
                                            "Automatic creation runs after Stop and never publishes or sends the result.")),
        content));
}

// Shows the profile's context as a read-only summary and, below it, an editor for text that
// belongs to this session alone. Editing the former goes through the same callback as Manage
// Profiles.
void SessionDetailsSheet::buildAdvanced(QWidget* content) {
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    auto* inherited = new QHBoxLayout;
    inherited->setSpacing(16);
    auto* inheritedTexts = new QVBoxLayout;
    inheritedTexts->setSpacing(4);
    QLabel* heading = makePlainLabel(m_language.localized(QStringLiteral("Inherited Profile context")), content);
    heading->setFont(scaledFont(this->font(), 1.0, QFont::Medium));
    inheritedTexts->addWidget(heading);
    m_profileContext = detailsCaption({}, content);
    inheritedTexts->addWidget(m_profileContext);
    inherited->addLayout(inheritedTexts, 1);
    auto* edit = new QPushButton(m_language.localized(QStringLiteral("Edit in Profiles")), content);
    edit->setAutoDefault(false);
    edit->setAccessibleName(edit->text());
    connect(edit, &QPushButton::clicked, this, [this] {
        if (m_manageProfiles) m_manageProfiles();
    });
    inherited->addWidget(edit, 0, Qt::AlignTop);
    layout->addLayout(inherited);
    layout->addWidget(detailsDivider(content));

    // Editor and counter share one widget, which settingRow places as a single control.
    auto* editor = new QWidget(content);
    auto* editorColumn = new QVBoxLayout(editor);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(4);
    m_context = new QPlainTextEdit(editor);
    m_context->setFixedSize(FontUnits::size(380, 92));
    // Tab moves to the next control instead of typing a tab character, so keyboard users can leave
    // the editor.
    m_context->setTabChangesFocus(true);
    m_context->setAccessibleName(m_language.localized(QStringLiteral("One-off context")));
    editorColumn->addWidget(m_context);
    m_counter = makePlainLabel({}, editor, false);
    m_counter->setFont(scaledFont(this->font(), 0.8));
    editorColumn->addWidget(m_counter, 0, Qt::AlignRight);
    // Cuts the text to what may be stored, corrects the editor if the two differ, then updates the
    // draft. Programmatic changes raise this signal too, so m_syncing filters out those made by
    // the sheet.
    connect(m_context, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing) return;
        const QString typed = m_context->toPlainText();
        const QString stored = SessionDetailsPresenter::boundedSessionContext(typed);
        // Within the limits the text comes back unchanged and the editor keeps its cursor and undo
        // history. A 51st word causes a rewrite with the first 50 words, joined by single spaces,
        // so line breaks are lost at that point.
        if (stored != typed) {
            m_syncing = true;
            m_context->setPlainText(stored);
            // setPlainText puts the cursor at the start; without this, typing on at the limit
            // would continue in front of the text.
            m_context->moveCursor(QTextCursor::End);
            m_syncing = false;
        }
        // The draft gets the new text before persistence is scheduled, so whatever is written
        // includes this edit.
        m_viewModel.state().draft.workSessionContextAppendix = stored;
        m_viewModel.draft().scheduleSessionConfigurationDraftPersistence();
    });
    layout->addWidget(settingRow(content, QStringLiteral("One-off context"), SessionConfigurationField::sessionContextAppendix, editor));
    layout->addWidget(detailsCaption(
        m_language.localized(QStringLiteral("Use this for information unique to the next call. It does not change Profile context or vocabulary.")),
        content));
}

// Reads the text sync() last put in the field's row. A field without a row gives an empty string.
QString SessionDetailsSheet::originOf(SessionConfigurationField field) const {
    for (const SettingRowParts& row : m_rows)
        if (row.field == field) return row.origin->text();
    return {};
}

// Gives null for a field without a row, so callers must check. The button exists even when hidden
// because nothing is overridden.
QPushButton* SessionDetailsSheet::restoreButtonOf(SessionConfigurationField field) const {
    for (const SettingRowParts& row : m_rows)
        if (row.field == field) return row.restore;
    return nullptr;
}

// Copies the view model's state into every widget. It runs after each watched change and after the
// handlers in the conversation section, so it must be cheap to repeat and must not disturb a field
// being edited. Text fields and language lists are therefore compared before they are written.
void SessionDetailsSheet::sync() {
    // Held until the last line, so the text handlers ignore everything written in between. An
    // early return added to this method would leave the flag set and the sheet deaf to typing.
    m_syncing = true;
    const ViewModelState& s = m_viewModel.state();
    const std::optional<ConversationProfile> profile = m_viewModel.activeConversationProfile();
    // Without an active profile the name stays absent, and the texts below say "Default" instead.
    const std::optional<QString> profileName = profile ? std::optional(profile->name) : std::nullopt;
    const std::set<SessionConfigurationField> overridden = m_viewModel.draft().sessionConfigurationOverriddenFields();

    // Absent while nothing is overridden; the line is then hidden as well as emptied, so the
    // header closes up.
    const std::optional<QString> count = SessionDetailsPresenter::overrideCountLine(static_cast<qsizetype>(overridden.size()), profileName, m_language);
    m_countLine->setText(count.value_or(QString()));
    m_countLine->setVisible(count.has_value());
    for (const SettingRowParts& row : m_rows) {
        const bool isOverridden = overridden.count(row.field) > 0;
        row.origin->setText(SessionDetailsPresenter::originText(isOverridden, profileName, m_language));
        // Drops the colour of the previous pass before the new role is applied, because a row can
        // change between overridden and inherited.
        row.origin->setPalette(QPalette());
        WindowColors::applyText(row.origin, isOverridden ? SemanticRole::accent : SemanticRole::secondaryText);
        row.restore->setVisible(isOverridden);
    }

    // Section details.
    const QString locale = toWire(m_language.resolvedLanguage());
    const auto detail = [this](Section section, const QString& text) { m_sections[static_cast<std::size_t>(section)].detail->setText(text); };
    detail(Section::brief, m_language.localized(QStringLiteral("Optional details and follow-up work")));
    detail(Section::conversation, SessionDetailsPresenter::conversationSummary(SessionDetailsPresenter::languageName(s.setup.sourceLanguage(), locale),
                                                                               SessionDetailsPresenter::languageName(s.setup.targetLanguage(), locale),
                                                                               s.setup.conversationSessionMode(), m_language));
    detail(Section::assist, SessionDetailsPresenter::assistDetail(s.setup.isReplySuggestionsEnabled(), m_language));
    detail(Section::result, SessionDetailsPresenter::resultDetail(s.draft.workSessionGenerationTiming(), m_language));
    detail(Section::advanced, SessionDetailsPresenter::advancedSummary(s.draft.workSessionContextAppendix(), m_language));
    // The detail is a label inside the button, so its text is repeated as the description for
    // screen readers. This has to follow the detail calls above to pick up the new texts.
    for (SectionParts& parts : m_sections) parts.button->setAccessibleDescription(parts.detail->text());

    // Brief.
    detailsSetText(m_title, s.draft.workSessionTitle());
    m_purpose->setCurrentIndex(detailsIndexOf(kAllConversationWorkSessionPurposes, s.draft.workSessionPurpose()));
    detailsSetText(m_participant, s.draft.workSessionParticipantLabel());
    detailsSetText(m_objective, s.draft.workSessionObjective());
    const std::vector<QUuid>& items = s.draft.workSessionSelectedWorkItemIDs();
    m_followSelected->setVisible(!items.empty());
    m_followSelected->setText(
        m_language.localizedCount(static_cast<qint64>(items.size()), QStringLiteral("%lld Work Item selected"), QStringLiteral("%lld Work Items selected")));
    const std::optional<QString>& source = s.draft.workSessionContinuitySourceTitle();
    // Needs both a selection and a known source, so a source title that remains after the items
    // are removed is not shown.
    m_followSource->setVisible(!items.empty() && source.has_value());
    m_followSource->setText(source ? m_language.localizedFormat(QStringLiteral("From %@"), {FormatArgument(*source)}) : QString());
    m_followNone->setVisible(items.empty());
    m_followRemove->setVisible(!items.empty());
    // Looks at the same values that the button clears, so it is disabled when pressing it would
    // change nothing.
    m_clearBrief->setEnabled(SessionDetailsPresenter::hasOptionalBrief(s.draft.workSessionTitle(), s.draft.workSessionParticipantLabel(),
                                                                      s.draft.workSessionObjective(), items));

    // Conversation.
    m_profileName->setText(profileName.value_or(m_language.localized(QStringLiteral("Default"))));
    // The pickers are refilled only when the supported languages differ from those shown last, as
    // this method runs on every change. The selections below are set each time, after the lists
    // they belong to.
    if (m_shownSupported != s.setup.supportedLanguages()) {
        m_shownSupported = s.setup.supportedLanguages();
        m_source->setLanguages(m_shownSupported);
        m_target->setLanguages(m_shownSupported);
    }
    m_source->setSelection(s.setup.sourceLanguage());
    m_target->setSelection(s.setup.targetLanguage());
    // These options are asked for anew on each pass and kept apart from the supported languages,
    // because they can change on their own.
    const std::vector<AppLanguage> transcriptOptions = m_viewModel.setup().availableTranscriptTranslationLanguages();
    if (transcriptOptions != m_shownTranscriptOptions) {
        m_shownTranscriptOptions = transcriptOptions;
        m_transcriptLanguage->setLanguages(m_shownTranscriptOptions);
    }
    m_transcriptLanguage->setSelection(s.setup.transcriptTranslationLanguage());
    const ConversationSessionMode mode = s.setup.conversationSessionMode();
    // In an exclusive group the checked button ignores setChecked(false). Going from translated
    // voice to original audio, this line has no effect, and checking the other button in the next
    // one clears it.
    m_translatedVoice->setChecked(mode == ConversationSessionMode::translatedVoice);
    m_originalAudio->setChecked(mode == ConversationSessionMode::originalAudioWithTranscript);
    // A mode that is not supported stays visible but cannot be clicked, even if it is the one now
    // checked.
    m_translatedVoice->setEnabled(m_viewModel.setup().supportsConversationSessionMode(ConversationSessionMode::translatedVoice));
    m_originalAudio->setEnabled(m_viewModel.setup().supportsConversationSessionMode(ConversationSessionMode::originalAudioWithTranscript));
    m_fast->setChecked(s.setup.isFastTranslationResponseEnabled());
    m_correction->setChecked(s.setup.isContextualTranscriptCorrectionEnabled());

    // Assist, result, advanced.
    m_assistOn->setVisible(s.setup.isReplySuggestionsEnabled());
    m_assistOff->setVisible(!s.setup.isReplySuggestionsEnabled());
    m_intent->setCurrentIndex(detailsIndexOf(kAllReplySuggestionIntents, s.draft.replySuggestionIntent()));
    m_tone->setCurrentIndex(detailsIndexOf(kAllReplySuggestionTones, s.draft.replySuggestionTone()));
    // A custom output type has no entry: the menu then shows none chosen.
    const ConversationSessionOutputType output = s.draft.workSessionPreferredOutputType();
    // For the other types the position in the full array equals the menu index, since custom, the
    // one left out of the menu, comes last.
    m_outputType->setCurrentIndex(output == ConversationSessionOutputType::custom ? -1 : detailsIndexOf(kAllConversationSessionOutputTypes, output));
    m_afterStop->setChecked(s.draft.workSessionGenerationTiming() == OutcomeGenerationTiming::afterStop);
    m_profileContext->setText(SessionDetailsPresenter::profileContextSummary(profile, m_language));
    // Compared first for the same reason as the line fields: setPlainText would reset the cursor
    // and the undo history on each keystroke.
    if (m_context->toPlainText() != s.draft.workSessionContextAppendix()) m_context->setPlainText(s.draft.workSessionContextAppendix());
    // Counts the stored text, not the editor's, so the number stays within the limit even while
    // excess text is being cut.
    m_counter->setText(SessionDetailsPresenter::contextWordCounter(s.draft.workSessionContextAppendix(), m_language));
    m_syncing = false;
}

} // namespace ombrelo
