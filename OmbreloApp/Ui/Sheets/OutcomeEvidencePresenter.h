#pragma once

#include "OmbreloCore/Model/ConversationTranscriptEntry.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace ombrelo {

// What the evidence sheet shows of one transcript entry.
struct OutcomeEvidenceView {
    QString title;
    QString date;
    QString speaker;
    QString speakerSymbol;
    QString evidence;
    QString recognitionTitle;
    std::optional<QString> recognitionBeforeCorrection; // only for a corrected entry
    friend bool operator==(const OutcomeEvidenceView&, const OutcomeEvidenceView&) = default;
};

namespace OutcomeEvidencePresenter {

// `localeIdentifier` formats the date (abbreviated date, standard time) in the time zone named.
OutcomeEvidenceView present(const ConversationTranscriptEntry& entry, const std::function<QString(const QString&)>& localized,
                            const QString& localeIdentifier, const QByteArray& timeZoneID);

} // namespace OutcomeEvidencePresenter

} // namespace ombrelo
