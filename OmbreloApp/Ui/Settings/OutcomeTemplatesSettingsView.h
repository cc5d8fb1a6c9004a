#pragma once

#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Outcomes/OutcomeTemplate.h"

#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ombrelo {

class InterfaceLanguageManager;
class OutcomeTemplateLibraryController;
class SettingsCard;
class TaskHandle;

// The edits of the templates pane, as pure functions of the library.
namespace OutcomeTemplateEdits {
// The position of the selected custom template; none for a built-in one.
std::optional<std::size_t> selectedCustomIndex(const OutcomeTemplateLibrary& library);
// Switching off the last section (or destination) keeps it; the list follows the canonical order.
void setSection(OutcomeTemplate& value, OutcomeTemplateSection section, bool on, const QDateTime& now);
void setDestination(OutcomeTemplate& value, OutcomeTemplateDestination destination, bool on, const QDateTime& now);
// A selected copy of the selected template named by `copyName`; nothing at 30 custom templates.
void createCustomTemplate(OutcomeTemplateLibrary& library, const QString& copyName, const QDateTime& now);
// Removes the selected custom template and selects the general built-in one.
void deleteSelectedCustomTemplate(OutcomeTemplateLibrary& library);
} // namespace OutcomeTemplateEdits

// The outcome templates pane: the default template, the editor of the selected template (a
// built-in one read-only), new and delete. Every edit is published to the controller at once and
// saved 0.25 s after the last one, or at once when the pane goes away. A name field the user is
// typing in keeps its text until it loses focus.
class OutcomeTemplatesSettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSaveDelay{250};

    OutcomeTemplatesSettingsView(OutcomeTemplateLibraryController& controller, const InterfaceLanguageManager& language, std::shared_ptr<Clock> clock,
                                 QWidget* parent = nullptr);
    ~OutcomeTemplatesSettingsView() override;

    QComboBox* templatePicker() const noexcept { return m_picker; }
    QLineEdit* nameField() const noexcept { return m_name; }
    QLabel* nameLabel() const noexcept { return m_nameLabel; }
    QCheckBox* sectionToggle(OutcomeTemplateSection section) const { return m_sections[static_cast<std::size_t>(section)]; }
    QCheckBox* destinationToggle(OutcomeTemplateDestination destination) const { return m_destinations[static_cast<std::size_t>(destination)]; }
    QPushButton* newButton() const noexcept { return m_new; }
    QPushButton* deleteButton() const noexcept { return m_delete; }
    QLabel* readOnlyNote() const noexcept { return m_readOnlyNote; }
    bool hasPendingSave() const noexcept { return m_pending.has_value(); }

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The heading returns its bold font, which a built-in template's name shares.
    QFont buildHeader(QVBoxLayout& column);
    void buildTemplatePicker(QVBoxLayout& column);
    SettingsCard* buildEditor(const QFont& nameFont);
    // A heading and one check box per title on the editor card; a toggle the refresh makes is not an edit.
    void buildToggleGroup(SettingsCard& card, const QString& heading, std::array<QCheckBox*, 5>& toggles, const char* const* titles,
                          const std::function<void(std::size_t, bool)>& onToggle);
    QHBoxLayout* buildButtons();
    QString tr_(const QString& english) const;
    void change(const std::function<void(OutcomeTemplateLibrary&)>& edit);
    void scheduleSave();
    void saveNow();
    void refresh();

    OutcomeTemplateLibraryController& m_controller;
    const InterfaceLanguageManager& m_language;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskHandle> m_saveTask;
    std::optional<OutcomeTemplateLibrary> m_pending;
    bool m_refreshing = false;
    QComboBox* m_picker;
    QLineEdit* m_name;
    QLabel* m_nameLabel;
    std::array<QCheckBox*, 5> m_sections{};
    std::array<QCheckBox*, 5> m_destinations{};
    QLabel* m_readOnlyNote;
    QPushButton* m_new;
    QPushButton* m_delete;
};

} // namespace ombrelo
