#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

namespace ombrelo {

enum class OutcomePublicationDestination { copy, markdown, actionCSV, calendar, emailDraft };
enum class OutcomePublicationStatus { completed, draftPrepared };

inline constexpr std::array<OutcomePublicationDestination, 5> kAllOutcomePublicationDestinations{
    OutcomePublicationDestination::copy, OutcomePublicationDestination::markdown, OutcomePublicationDestination::actionCSV,
    OutcomePublicationDestination::calendar, OutcomePublicationDestination::emailDraft};
inline constexpr std::array<OutcomePublicationStatus, 2> kAllOutcomePublicationStatuses{OutcomePublicationStatus::completed,
                                                                                       OutcomePublicationStatus::draftPrepared};

QString toWire(OutcomePublicationDestination destination);
std::optional<OutcomePublicationDestination> outcomePublicationDestinationFromWire(const QString& raw);
QString toWire(OutcomePublicationStatus status);
std::optional<OutcomePublicationStatus> outcomePublicationStatusFromWire(const QString& raw);

// True when a's canonical upper-case text sorts before b's, without building either text.
bool uuidTextPrecedes(const QUuid& a, const QUuid& b) noexcept;

class OutcomePublicationReceiptValidationError : public AppError {
public:
    enum class Case { unsupportedSchema, invalidIdempotencyKey, invalidIncludedWorkItems };

    static OutcomePublicationReceiptValidationError unsupportedSchema(qint64 version);
    static OutcomePublicationReceiptValidationError of(Case kase);

    Case kind() const noexcept { return m_case; }
    qint64 version() const noexcept { return m_version; }
    friend bool operator==(const OutcomePublicationReceiptValidationError& a, const OutcomePublicationReceiptValidationError& b) {
        return a.m_case == b.m_case && a.m_version == b.m_version;
    }

private:
    OutcomePublicationReceiptValidationError(Case kase, qint64 version, const QString& message);
    Case m_case;
    qint64 m_version;
};

// One publication of an outcome: where it went, with what result, which work items it carried.
struct OutcomePublicationReceipt {
    static constexpr qint64 currentSchemaVersion = 2;
    static constexpr qsizetype maximumIdempotencyKeyCharacterCount = 100;
    static constexpr qsizetype maximumIncludedWorkItemCount = 1000;

    OutcomePublicationReceipt() = default;
    // Without a key the key is the id's lower-case text; the key is trimmed and cut to 100
    // characters; the work items are sorted by their upper-case text. The time keeps whole
    // seconds, the precision the receipts file keeps, so a replayed receipt equals its stored twin.
    OutcomePublicationReceipt(qint64 schemaVersion, QUuid id, QUuid outcomeID, QUuid sessionID, OutcomePublicationDestination destination,
                              OutcomePublicationStatus status, const std::optional<QString>& idempotencyKey,
                              const QSet<QUuid>& includedWorkItemIDs, const QDateTime& createdAt);

    qint64 schemaVersion = currentSchemaVersion;
    QUuid id;
    QUuid outcomeID;
    QUuid sessionID;
    OutcomePublicationDestination destination = OutcomePublicationDestination::copy;
    OutcomePublicationStatus status = OutcomePublicationStatus::completed;
    QString idempotencyKey;
    std::vector<QUuid> includedWorkItemIDs;
    QDateTime createdAt;

    void validate() const; // throws OutcomePublicationReceiptValidationError

    // Validates first. Dates in whole seconds.
    QJsonObject toJson() const;
    // Validates last.
    static OutcomePublicationReceipt fromJson(const QJsonValue& value, const QString& codingPath = {});

    // Keys compare under canonical equivalence (precomposed equals decomposed).
    static bool sameKey(const QString& a, const QString& b);
    friend bool operator==(const OutcomePublicationReceipt& a, const OutcomePublicationReceipt& b);
};

} // namespace ombrelo
