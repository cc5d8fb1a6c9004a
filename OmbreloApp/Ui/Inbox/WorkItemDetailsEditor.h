#pragma once

#include "OmbreloCore/WorkItems/WorkItemDue.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QDateTime>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <optional>

class QButtonGroup;
class QDateTimeEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ombrelo {

class InterfaceLanguageManager;

// Which kind of due value the editor edits; in the order of WorkItemDuePrecision.
enum class WorkItemDueEditorMode { none, dateOnly, dateTime };

// What Save hands on: the title as typed and the due value in the item's own zone.
struct WorkItemDetailsEdit {
    QString title;
    WorkItemDue due;

    friend bool operator==(const WorkItemDetailsEdit&, const WorkItemDetailsEdit&) = default;
};

// The editor's rules, apart from its widgets.
namespace WorkItemDetailsRules {
constexpr qsizetype maximumTitleCharacterCount = 4000;

// The item's zone when the system knows it, else the system's.
QTimeZone editingZone(const WorkItemIndexEntry& item);
WorkItemDueEditorMode mode(WorkItemDuePrecision precision);
// A day text ("2025-3-7" too) as 09:00 of that day in the zone; none unless it has exactly three numbers.
std::optional<QDateTime> date(const std::optional<QString>& text, const QTimeZone& zone);
QString calendarDateString(const QDateTime& date, const QTimeZone& zone);
// Where the picker starts: the due instant, else the due day, else now.
QDateTime initialValue(const WorkItemIndexEntry& item, const QTimeZone& zone, const QDateTime& now);
QString cappedTitle(const QString& title);
bool canSave(const QString& title);
WorkItemDetailsEdit persist(const QString& title, WorkItemDueEditorMode mode, const QDateTime& value, const QTimeZone& zone);
} // namespace WorkItemDetailsRules

// The sheet in which one work item's title and due value are edited; it calls only its two actions.
class WorkItemDetailsEditor final : public QWidget {
    Q_OBJECT
public:
    WorkItemDetailsEditor(WorkItemIndexEntry item, std::function<void()> cancel, std::function<void(WorkItemDetailsEdit)> save,
                          InterfaceLanguageManager& language, const QDateTime& now, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    WorkItemDueEditorMode dueMode() const { return m_mode; }
    QDateTime dueValue() const { return m_value; }
    const QTimeZone& dueTimeZone() const { return m_zone; }

private:
    void refresh();
    void persist();

    WorkItemIndexEntry m_item;
    std::function<void()> m_cancel;
    std::function<void(WorkItemDetailsEdit)> m_save;
    InterfaceLanguageManager& m_language;
    QTimeZone m_zone;
    QString m_title;
    WorkItemDueEditorMode m_mode = WorkItemDueEditorMode::none;
    QDateTime m_value;
    bool m_applying = false;

    QPlainTextEdit* m_titleField = nullptr;
    QButtonGroup* m_modes = nullptr;
    QLabel* m_pickerTitle = nullptr;
    QDateTimeEdit* m_picker = nullptr;
    QLabel* m_noDue = nullptr;
    QPushButton* m_saveButton = nullptr;
};

} // namespace ombrelo
