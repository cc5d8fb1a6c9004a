#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Outcomes/OutcomeTemplate.h"
#include "OmbreloCore/Sessions/ProfileAutomationPreferences.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

struct OutcomeReviewRecord;
struct WorkItem;
struct WorkOutcomeBundle;

// A work item the calendar export cannot place.
class LocalOutcomeRenderingError : public AppError {
public:
    enum class Case { invalidDueDate, invalidTimezone };

    static LocalOutcomeRenderingError invalidDueDate(const QUuid& workItemID);
    static LocalOutcomeRenderingError invalidTimezone(const QUuid& workItemID);

    Case kind() const noexcept { return m_case; }
    const QUuid& workItemID() const noexcept { return m_id; }
    friend bool operator==(const LocalOutcomeRenderingError& a, const LocalOutcomeRenderingError& b) {
        return a.m_case == b.m_case && a.m_id == b.m_id;
    }

private:
    LocalOutcomeRenderingError(Case kase, QUuid id, const QString& message);
    Case m_case;
    QUuid m_id;
};

// Outcome documents made on this machine: Markdown, plain text, one section, the action CSV,
// the iCalendar file and the e-mail message. The reviewed forms apply a completed review
// (and throw what the projection throws); the others take the bundle as it came. A work-item
// list that is absent (nullptr) differs from an empty one.
class LocalOutcomeRenderer {
public:
    LocalOutcomeRenderer() = delete;

    // Markdown in which the user's text is escaped, so it reads as written and never as structure.
    static QString markdown(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review, const std::vector<WorkItem>* workItems = nullptr,
                            const std::optional<OutcomeTemplate>& outcomeTemplate = std::nullopt);
    static QString markdown(const WorkOutcomeBundle& bundle, const std::vector<WorkItem>* workItems = nullptr,
                            const std::optional<OutcomeTemplate>& outcomeTemplate = std::nullopt);
    // The same document as plain text, the user's text unchanged.
    static QString plainText(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review, const std::vector<WorkItem>* workItems = nullptr,
                             const std::optional<OutcomeTemplate>& outcomeTemplate = std::nullopt);
    static QString plainText(const WorkOutcomeBundle& bundle, const std::vector<WorkItem>* workItems = nullptr,
                             const std::optional<OutcomeTemplate>& outcomeTemplate = std::nullopt);
    // One section with its heading, or the empty text when it has nothing to show.
    static QString sectionText(OutcomeTemplateSection section, const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review,
                               const std::vector<WorkItem>* workItems, LocalOutcomeFormat format);
    static QString sectionText(OutcomeTemplateSection section, const WorkOutcomeBundle& bundle, const std::vector<WorkItem>* workItems,
                               LocalOutcomeFormat format);

    // Byte-order mark, header and one CR LF line per item in the given order.
    static QString actionCSV(const std::vector<WorkItem>& workItems);
    // One tentative event per item that is not dismissed; times in UTC. Throws LocalOutcomeRenderingError.
    static QString calendar(const std::vector<WorkItem>& workItems, const QDateTime& generatedAt);

    // A MIME message whose body is the plain-text document.
    static QString emailMessage(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review, const std::vector<WorkItem>* workItems,
                                const QString& subject, const std::optional<OutcomeTemplate>& outcomeTemplate = std::nullopt);
    static QString emailMessage(const WorkOutcomeBundle& bundle, const std::vector<WorkItem>* workItems, const QString& subject,
                                const std::optional<OutcomeTemplate>& outcomeTemplate = std::nullopt);

    // A cell a spreadsheet would read as a formula gets a leading apostrophe.
    static QString spreadsheetSafe(const QString& value);
    static QString markdownEscaped(const QString& text);
};

} // namespace ombrelo
