#pragma once

#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Model/AppLanguage.h"

#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ombrelo {

class ConversationProfilesSheetModel;
class PaddedTextEditor;
class SearchableLanguagePicker;
class TranslatorViewModel;

// The conversation profiles sheet: the list of profiles with add, duplicate and delete, and the
// auto-saving editor of the selected one (profile, session defaults, translation, context,
// vocabulary). A field the user is typing in keeps its text while the stored form is saved; it
// shows the stored form once it loses focus. Closing it, by the user or by the frame, saves a
// waiting valid change first.
class ConversationProfilesView final : public QWidget {
    Q_OBJECT
public:
    ConversationProfilesView(TranslatorViewModel& viewModel, std::vector<AppLanguage> languages, const SheetEnvironment& environment,
                             QWidget* parent = nullptr, std::shared_ptr<Clock> clock = Clock::system());
    ~ConversationProfilesView() override;

    ConversationProfilesSheetModel& model() noexcept { return *m_model; }
    // The sheet may not be dismissed now (a change waits or the draft differs from the stored profile).
    bool blocksDismissal() const;

    QLabel* statusLabel() const noexcept { return m_status; }
    QToolButton* closeButton() const noexcept { return m_close; }
    QLineEdit* nameField() const noexcept { return m_name; }
    QPushButton* discardButton() const noexcept { return m_discard; }
    QLabel* automationNote() const noexcept { return m_automationNote; }
    QCheckBox* automaticResultSwitch() const noexcept { return m_automatic; }
    PaddedTextEditor* contextField() const noexcept { return m_context; }
    // The list's rows, one per profile in the list's order.
    const std::vector<QPushButton*>& profileRows() const noexcept { return m_rowButtons; }

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString tr_(const QString& english) const;
    QWidget* buildHeader();
    QWidget* buildList();
    QWidget* buildEditor();
    QWidget* editorSection(const QString& title, const QString& symbol, QWidget* content);
    // The label of a field in the editor's one label column.
    QLabel* fieldLabel(const QString& english, QWidget* parent);
    QWidget* buildIdentity();
    QWidget* buildSessionDefaults();
    QWidget* buildTranslation();
    QWidget* buildContext();
    QWidget* buildVocabulary();
    void refresh();
    void refreshList();
    void refreshVocabularyRows();
    void confirmDelete();

    TranslatorViewModel& m_viewModel;
    SheetEnvironment m_environment;
    ConversationProfilesSheetModel* m_model;
    bool m_refreshing = false;

    QLabel* m_count = nullptr;
    QPushButton* m_use = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_discard = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_lockNote = nullptr;

    QVBoxLayout* m_rows = nullptr;
    std::vector<QPushButton*> m_rowButtons;
    QToolButton* m_add = nullptr;
    QToolButton* m_duplicate = nullptr;
    QToolButton* m_delete = nullptr;

    QLineEdit* m_name = nullptr;
    QComboBox* m_purpose = nullptr;
    QComboBox* m_result = nullptr;
    QCheckBox* m_automatic = nullptr;
    QComboBox* m_format = nullptr;
    QCheckBox* m_reminders = nullptr;
    QLabel* m_automationNote = nullptr;
    QComboBox* m_intent = nullptr;
    QComboBox* m_tone = nullptr;

    QCheckBox* m_sameLanguage = nullptr;
    QWidget* m_conversationRow = nullptr;
    SearchableLanguagePicker* m_conversationLanguage = nullptr;
    QWidget* m_myRow = nullptr;
    SearchableLanguagePicker* m_myLanguage = nullptr;
    QWidget* m_partnerRow = nullptr;
    SearchableLanguagePicker* m_partnerLanguage = nullptr;
    QWidget* m_transcriptRow = nullptr;
    SearchableLanguagePicker* m_transcriptLanguage = nullptr;
    QLabel* m_transcriptCaption = nullptr;
    QPushButton* m_translatedVoice = nullptr;
    QPushButton* m_originalAudio = nullptr;
    QCheckBox* m_fast = nullptr;
    QCheckBox* m_correction = nullptr;

    PaddedTextEditor* m_context = nullptr;
    QLabel* m_wordCount = nullptr;

    QGridLayout* m_grid = nullptr;
    std::vector<QLabel*> m_fieldLabels;
    QLabel* m_firstColumn = nullptr;
    QLabel* m_secondColumn = nullptr;
    std::vector<QUuid> m_gridIDs;
    std::vector<std::tuple<QLineEdit*, QLineEdit*, QToolButton*>> m_gridRows;
    QLabel* m_vocabularyWarning = nullptr;
    QPushButton* m_addTerm = nullptr;
    QLabel* m_termCount = nullptr;
};

} // namespace ombrelo
