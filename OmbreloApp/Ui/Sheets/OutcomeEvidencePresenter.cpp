#include "OmbreloApp/Ui/Sheets/OutcomeEvidencePresenter.h"

#include <memory>
#include <string>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace ombrelo::OutcomeEvidencePresenter {

namespace {

QString evidenceDate(const QDateTime& at, const QString& localeIdentifier, const QByteArray& timeZoneID) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string tag = localeIdentifier.toStdString();
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus()) locale = icu::Locale::getEnglish();
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
    if (!format) return at.toString(Qt::ISODate);
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID.toStdString())));
    icu::UnicodeString text;
    format->format(static_cast<UDate>(at.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

OutcomeEvidenceView present(const ConversationTranscriptEntry& entry, const std::function<QString(const QString&)>& localized,
                            const QString& localeIdentifier, const QByteArray& timeZoneID) {
    OutcomeEvidenceView view;
    view.title = localized(QStringLiteral("Transcript evidence"));
    view.date = evidenceDate(entry.startedAt(), localeIdentifier, timeZoneID);
    if (entry.speaker() == ConversationParticipant::local) {
        view.speaker = localized(QStringLiteral("You"));
        view.speakerSymbol = QStringLiteral("person.fill");
    } else {
        view.speaker = entry.speakerLabel().value_or(localized(QStringLiteral("Partner")));
        view.speakerSymbol = QStringLiteral("person.2.fill");
    }
    view.evidence = entry.originalText();
    view.recognitionTitle = localized(QStringLiteral("Recognition before correction"));
    view.recognitionBeforeCorrection = entry.recognitionOriginalText();
    return view;
}

} // namespace ombrelo::OutcomeEvidencePresenter
