/*
 * Turns one transcript entry into the ready-made strings the evidence sheet shows. Fixed titles
 * pass through the caller's `localized`, while the entry's own words go on untranslated and
 * unchanged.
 */
#include "OmbreloApp/Ui/Sheets/OutcomeEvidencePresenter.h"

#include "OmbreloApp/Ui/Window/DateTimeText.h"

#include <QTimeZone>

namespace ombrelo::OutcomeEvidencePresenter {

OutcomeEvidenceView present(const ConversationTranscriptEntry& entry, const std::function<QString(const QString&)>& localized,
                            const QString& localeIdentifier, const QByteArray& timeZoneID) {
    OutcomeEvidenceView view;
    view.title = localized(QStringLiteral("Transcript evidence"));
    // The one sheet whose time keeps its seconds: it points at a single moment of the transcript.
    view.date = DateTimeText::format(entry.startedAt(), DateTimeText::Style::dateTimeWithSeconds, localeIdentifier,
                                     QTimeZone(timeZoneID));
    // The local participant is "You" even if the entry carries a speaker label; the label is read
    // only for anyone else.
    if (entry.speaker() == ConversationParticipant::local) {
        view.speaker = localized(QStringLiteral("You"));
        view.speakerSymbol = QStringLiteral("avatar-default");
    } else {
        // "Partner" stands in only when there is no label at all: a label that is present but
        // empty is kept as it is.
        view.speaker = entry.speakerLabel().value_or(localized(QStringLiteral("Partner")));
        view.speakerSymbol = QStringLiteral("system-users");
    }
    view.evidence = entry.originalText();
    view.recognitionTitle = localized(QStringLiteral("Recognition before correction"));
    view.recognitionBeforeCorrection = entry.recognitionOriginalText();
    return view;
}

} // namespace ombrelo::OutcomeEvidencePresenter
