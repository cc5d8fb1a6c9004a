/*
 * Declares a Qt widget that edits a session draft through a view model it holds by reference, with
 * its controls split over five expandable sections. The section enum doubles as the index into a
 * fixed array of section parts, while setting rows are kept in a growing list and identified by
 * their configuration field. Callers can reach the section buttons, row origins and language
 * pickers through accessors that hand out the sheet's own widget pointers.
 */
#pragma once

#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Sessions/SessionConfigurationField.h"

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ombrelo {

class SearchableLanguagePicker;
class TranslatorViewModel;

// The "Session settings" sheet: the brief and the settings of the next session over the active
// profile's defaults, each setting showing where its value comes from and offering the profile's
// value back. It edits the view model's draft directly and saves it at once when it goes away.
class SessionDetailsSheet final : public QWidget {
    Q_OBJECT
public:
    // The enumerator values are array indexes: brief is 0 and advanced is 4, which just fits the
    // five entries of m_sections. A sixth section needs a larger array, and reordering changes
    // which entry each name selects.
    enum class Section { brief, conversation, assist, result, advanced };

    SessionDetailsSheet(TranslatorViewModel& viewModel, std::function<void()> manageProfiles, const SheetEnvironment& environment,
                        QWidget* parent = nullptr);
    ~SessionDetailsSheet() override;

    // The lookup has no bounds check. For example, Section::result casts to 3 and reads
    // m_sections[3]; the pointer is null until a button has been stored there.
    QPushButton* sectionButton(Section section) const { return m_sections[static_cast<std::size_t>(section)].button; }
    bool isExpanded(Section section) const { return m_sections[static_cast<std::size_t>(section)].expanded; }
    QLabel* overrideCountLabel() const { return m_countLine; }
    // The origin text of a setting row, and its restore button.
    QString originOf(SessionConfigurationField field) const;
    QPushButton* restoreButtonOf(SessionConfigurationField field) const;
    SearchableLanguagePicker* sourcePicker() const { return m_source; }
    SearchableLanguagePicker* transcriptLanguagePicker() const { return m_transcriptLanguage; }

protected:
    // Qt delivers this after the widget is hidden, which can happen more than once in its
    // lifetime, since a hidden widget can be shown again.
    void hideEvent(QHideEvent* event) override;

private:
    struct SectionParts {
        QPushButton* button = nullptr;
        QLabel* detail = nullptr;
        QWidget* content = nullptr;
        bool expanded = false;
    };
    struct SettingRowParts {
        // Has no default, unlike the two pointers below, so a row must be given its field when it
        // is created.
        SessionConfigurationField field;
        QLabel* origin = nullptr;
        QPushButton* restore = nullptr;
    };

    QWidget* addSection(QVBoxLayout* form, Section section, const QString& title);
    void toggle(Section section);
    QWidget* settingRow(QWidget* parent, const QString& title, SessionConfigurationField field, QWidget* control);
    QWidget* labelledRow(QWidget* parent, const QString& title, QWidget* control);
    void buildBrief(QWidget* content);
    void buildConversation(QWidget* content);
    void buildAssist(QWidget* content);
    void buildResult(QWidget* content);
    void buildAdvanced(QWidget* content);
    void sync();
    void persistOnce();

    // Held by reference and not owned, so the view model must outlive the sheet.
    TranslatorViewModel& m_viewModel;
    InterfaceLanguageManager& m_language;
    std::function<void()> m_manageProfiles;
    bool m_syncing = false;
    bool m_persisted = false;

    std::array<SectionParts, 5> m_sections;
    // Adding a row may reallocate the list, so pointers or references to earlier entries must not
    // be kept while rows are still being added. The widgets they point to do not move.
    std::vector<SettingRowParts> m_rows;
    QLabel* m_countLine = nullptr;

    QLineEdit* m_title = nullptr;
    QComboBox* m_purpose = nullptr;
    QLineEdit* m_participant = nullptr;
    QLineEdit* m_objective = nullptr;
    QLabel* m_followSelected = nullptr;
    QLabel* m_followSource = nullptr;
    QLabel* m_followNone = nullptr;
    QPushButton* m_followRemove = nullptr;
    QPushButton* m_clearBrief = nullptr;

    QLabel* m_profileName = nullptr;
    SearchableLanguagePicker* m_source = nullptr;
    SearchableLanguagePicker* m_target = nullptr;
    SearchableLanguagePicker* m_transcriptLanguage = nullptr;
    QPushButton* m_translatedVoice = nullptr;
    QPushButton* m_originalAudio = nullptr;
    QCheckBox* m_fast = nullptr;
    QCheckBox* m_correction = nullptr;
    // These lists are held by value, so they do not follow later changes to the lists they were
    // filled from.
    std::vector<AppLanguage> m_shownSupported;
    std::vector<AppLanguage> m_shownTranscriptOptions;

    QWidget* m_assistOn = nullptr;
    QWidget* m_assistOff = nullptr;
    QComboBox* m_intent = nullptr;
    QComboBox* m_tone = nullptr;

    QComboBox* m_outputType = nullptr;
    QCheckBox* m_afterStop = nullptr;

    QLabel* m_profileContext = nullptr;
    QPlainTextEdit* m_context = nullptr;
    QLabel* m_counter = nullptr;
};

} // namespace ombrelo
