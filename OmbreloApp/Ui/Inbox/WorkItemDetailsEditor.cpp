/*
 * Edits a work item's title and due date, and hands the result to a save callback without storing
 * anything itself. The free functions in WorkItemDetailsRules hold the decisions on zones,
 * parsing, title length and output, and the widget keeps only the current title, mode and value.
 * User input updates those three members, and refresh then writes them back to the controls. The
 * m_applying flag marks such programmatic writes so that their signals are not taken for user
 * input. The due value is an instant in the item's zone, while the picker shows the same
 * wall-clock time labelled as UTC.
 */
#include "OmbreloApp/Ui/Inbox/WorkItemDetailsEditor.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Review/ReviewWidgets.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Foundation/TimeZones.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace WorkItemDetailsRules {

// Uses the system zone both when the item names no zone and when its zone name cannot be resolved.
QTimeZone editingZone(const WorkItemIndexEntry& item) {
    if (item.dueTimezone)
        if (const auto zone = TimeZones::zone(*item.dueTimezone)) return *zone;
    return TimeZones::system();
}

WorkItemDueEditorMode mode(WorkItemDuePrecision precision) {
    switch (precision) {
    case WorkItemDuePrecision::unspecified: return WorkItemDueEditorMode::none;
    case WorkItemDuePrecision::dateOnly: return WorkItemDueEditorMode::dateOnly;
    case WorkItemDuePrecision::dateTime: return WorkItemDueEditorMode::dateTime;
    }
    // Reached only by a value outside the three enumerators, which is then treated as having no
    // due date.
    return WorkItemDueEditorMode::none;
}

// Reads year, month and day split by hyphens. Empty and non-numeric pieces are dropped before
// counting, and anything other than three remaining numbers gives no date.
std::optional<QDateTime> date(const std::optional<QString>& text, const QTimeZone& zone) {
    if (!text) return std::nullopt;
    std::vector<int> numbers;
    for (const QString& piece : text->split(u'-', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = piece.toInt(&ok, 10);
        if (ok) numbers.push_back(value);
    }
    if (numbers.size() != 3) return std::nullopt;
    // Out-of-range numbers roll over as a calendar would, rather than being refused.
    const QDate first(numbers[0], 1, 1);
    // QDate has no year 0, so that input ends here.
    if (!first.isValid()) return std::nullopt;
    // Both steps are offsets from January 1. For "2024-02-31", one month gives February 1 and 30
    // days more give March 2, 2024.
    const QDate day = first.addMonths(numbers[1] - 1).addDays(numbers[2] - 1);
    if (!day.isValid()) return std::nullopt;
    // A bare day needs a time to become an instant. Switching such an item to date and time
    // without touching the picker therefore starts at 09:00.
    const QDateTime result(day, QTime(9, 0), zone);
    if (!result.isValid()) return std::nullopt;
    return result;
}

// Converts to the zone before taking the day, since one instant can fall on two dates: 23:30 UTC
// on May 1 is already May 2 at UTC+2. An invalid date comes out as "0001-01-01".
QString calendarDateString(const QDateTime& date, const QTimeZone& zone) {
    const QDate day = date.toTimeZone(zone).date();
    return QString::asprintf("%04d-%02d-%02d", day.isValid() ? day.year() : 1, day.isValid() ? day.month() : 1, day.isValid() ? day.day() : 1);
}

// An exact instant wins over a calendar day, and a missing or unreadable day falls back to the
// current time passed in.
QDateTime initialValue(const WorkItemIndexEntry& item, const QTimeZone& zone, const QDateTime& now) {
    if (item.dueAt) return *item.dueAt;
    if (const auto day = date(item.dueDate, zone)) return *day;
    return now;
}

// Counts graphemes, not UTF-16 units, so the cut cannot split an emoji or an accented letter. A
// title exactly at the limit is returned unchanged.
QString cappedTitle(const QString& title) {
    return Text::graphemeCount(title) > maximumTitleCharacterCount ? Text::graphemePrefix(title, maximumTitleCharacterCount) : title;
}

// Trims only for the test. The title that gets saved keeps its surrounding spaces.
bool canSave(const QString& title) { return !title.trimmed().isEmpty(); }

// Fills either the calendar day or the instant, never both, and sends the zone's name along with
// whichever is set. Without a due date, all due fields keep their defaults.
WorkItemDetailsEdit persist(const QString& title, WorkItemDueEditorMode mode, const QDateTime& value, const QTimeZone& zone) {
    switch (mode) {
    case WorkItemDueEditorMode::none: return {title, {}};
    case WorkItemDueEditorMode::dateOnly:
        return {title, {calendarDateString(value, zone), std::nullopt, QString::fromUtf8(zone.id()), WorkItemDuePrecision::dateOnly}};
    case WorkItemDueEditorMode::dateTime: return {title, {std::nullopt, value, QString::fromUtf8(zone.id()), WorkItemDuePrecision::dateTime}};
    }
    return {};
}

} // namespace WorkItemDetailsRules

// The initialisers read m_item because the parameter has already been moved from. Members are
// initialised in the order the class declares them, so m_item must be declared before m_zone, and
// both before m_value.
WorkItemDetailsEditor::WorkItemDetailsEditor(WorkItemIndexEntry item, std::function<void()> cancel, std::function<void(WorkItemDetailsEdit)> save,
                                             InterfaceLanguageManager& language, const QDateTime& now, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_cancel(std::move(cancel)), m_save(std::move(save)), m_language(language),
      m_zone(WorkItemDetailsRules::editingZone(m_item)), m_title(m_item.title), m_mode(WorkItemDetailsRules::mode(m_item.duePrecision)),
      m_value(WorkItemDetailsRules::initialValue(m_item, m_zone, now)) {
    setAccessibleName(language.localized(QStringLiteral("Edit Work Item")));
    setFixedWidth(FontUnits::px(520));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* heading = makePlainLabel(language.localized(QStringLiteral("Edit Work Item")), this);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setBold(true);
    heading->setFont(font);
    auto* caption = makePlainLabel(language.localized(QStringLiteral("Changes stay on this computer and update only this Session.")), this);
    ReviewWidgets::setSmallFont(caption);
    ReviewWidgets::applyTint(caption, ReviewTint::secondary);
    header->addWidget(heading);
    header->addWidget(caption);
    column->addLayout(header);

    m_titleField = new QPlainTextEdit(this);
    // Lets Tab move on to the next control instead of inserting a tab character into the title.
    m_titleField->setTabChangesFocus(true);
    m_titleField->setAccessibleName(language.localized(QStringLiteral("Work Item title")));
    m_titleField->setPlaceholderText(m_titleField->accessibleName());
    // Keeps the field between two and six text lines tall plus 12 pixels; a line spacing of 16
    // gives 44 to 108.
    m_titleField->setMinimumHeight(m_titleField->fontMetrics().lineSpacing() * 2 + 12);
    m_titleField->setMaximumHeight(m_titleField->fontMetrics().lineSpacing() * 6 + 12);
    // Must come before textChanged is connected below, because that handler calls refresh, which
    // uses widgets that do not exist yet.
    m_titleField->setPlainText(m_title);
    column->addWidget(m_titleField);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(0);
    auto* dueTitle = makePlainLabel(language.localized(QStringLiteral("Due")), this, false);
    modes->addWidget(dueTitle);
    modes->addSpacing(8);
    m_modes = new QButtonGroup(this);
    const std::pair<WorkItemDueEditorMode, const char*> labels[] = {
        {WorkItemDueEditorMode::none, "No due date"}, {WorkItemDueEditorMode::dateOnly, "Date"}, {WorkItemDueEditorMode::dateTime, "Date & time"}};
    for (const auto& [mode, label] : labels) {
        auto* segment = new QToolButton(this);
        segment->setCheckable(true);
        // A button reads an ampersand in its text as a shortcut marker, which matters for "Date &
        // time". The accessible name has no such rule and takes the translation as it is.
        segment->setText(ReviewWidgets::literalMenuText(language.localized(QString::fromUtf8(label))));
        segment->setAccessibleName(language.localized(QString::fromUtf8(label)));
        // The enum value serves as the button id, so the click handler and refresh can convert
        // between the two with a plain cast.
        m_modes->addButton(segment, static_cast<int>(mode));
        modes->addWidget(segment);
    }
    modes->addStretch(1);
    column->addLayout(modes);

    auto* pickerRow = new QHBoxLayout;
    m_pickerTitle = makePlainLabel({}, this, false);
    m_picker = new QDateTimeEdit(this);
    m_picker->setCalendarPopup(true);
    // The picker shows the wall-clock time of the item's zone; it holds it as a zone-less value.
    m_picker->setTimeSpec(Qt::UTC);
    pickerRow->addWidget(m_pickerTitle);
    pickerRow->addWidget(m_picker, 1);
    column->addLayout(pickerRow);
    m_noDue = makePlainLabel(language.localized(QStringLiteral("No reminder or due-date filter will apply.")), this);
    ReviewWidgets::setSmallFont(m_noDue);
    ReviewWidgets::applyTint(m_noDue, ReviewTint::secondary);
    column->addWidget(m_noDue);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new QPushButton(language.localized(QStringLiteral("Cancel")), this);
    cancelButton->setAccessibleName(cancelButton->text());
    m_saveButton = new QPushButton(language.localized(QStringLiteral("Save")), this);
    m_saveButton->setAccessibleName(m_saveButton->text());
    m_saveButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);

    connect(m_titleField, &QPlainTextEdit::textChanged, this, [this] {
        if (m_applying) return;
        const QString typed = m_titleField->toPlainText();
        m_title = WorkItemDetailsRules::cappedTitle(typed);
        // Rewrites the field only when the cap removed something, since setPlainText clears the
        // undo history and sends the cursor to the start. With a limit of 5, typing X after the a
        // in "abcde" leaves "aXbcd".
        if (m_title != typed) {
            m_applying = true;
            m_titleField->setPlainText(m_title);
            m_titleField->moveCursor(QTextCursor::End);
            // Must be cleared before refresh runs, because refresh sets and clears the same flag
            // without saving its earlier state.
            m_applying = false;
        }
        refresh();
    });
    // idClicked fires for clicks but not for setChecked, so refresh can check a button without
    // coming back here.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) {
        m_mode = static_cast<WorkItemDueEditorMode>(id);
        refresh();
    });
    connect(m_picker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
        // Takes the digits over without converting: 14:30 in the picker becomes 14:30 in the
        // item's zone. If the picker is never touched, the original instant survives, including
        // seconds that are not shown.
        if (!m_applying) m_value = QDateTime(value.date(), value.time(), m_zone);
    });
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (m_cancel) m_cancel();
    });
    connect(m_saveButton, &QPushButton::clicked, this, &WorkItemDetailsEditor::persist);
    refresh();
}

// Brings the controls in line with the title, mode and value. The flag stays set throughout
// because changing the picker's format or value can emit dateTimeChanged, which would otherwise
// overwrite m_value.
void WorkItemDetailsEditor::refresh() {
    m_applying = true;
    m_modes->button(static_cast<int>(m_mode))->setChecked(true);
    const bool dated = m_mode != WorkItemDueEditorMode::none;
    m_pickerTitle->setVisible(dated);
    m_picker->setVisible(dated);
    m_noDue->setVisible(!dated);
    if (m_mode == WorkItemDueEditorMode::dateTime) {
        m_pickerTitle->setText(m_language.localized(QStringLiteral("Due date and time")));
        m_picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    } else {
        m_pickerTitle->setText(m_language.localized(QStringLiteral("Due date")));
        m_picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    // Copied from the label, so it has to follow the branch that sets the text.
    m_picker->setAccessibleName(m_pickerTitle->text());
    const QDateTime wall = m_value.toTimeZone(m_zone);
    // Relabels the zone's wall-clock time as UTC, which has no daylight-saving gaps and can hold
    // any time of day. For a zone at UTC+2, an instant of 12:00 UTC shows as 14:00.
    m_picker->setDateTime(QDateTime(wall.date(), wall.time(), Qt::UTC));
    m_saveButton->setEnabled(WorkItemDetailsRules::canSave(m_title));
    m_applying = false;
}

void WorkItemDetailsEditor::persist() {
    // Repeats the check behind the button's enabled state, so a blank title is refused however
    // this method is reached.
    if (!WorkItemDetailsRules::canSave(m_title) || !m_save) return;
    // Closing the editor is left to the callback. No member is used after the call.
    m_save(WorkItemDetailsRules::persist(m_title, m_mode, m_value, m_zone));
}

} // namespace ombrelo
