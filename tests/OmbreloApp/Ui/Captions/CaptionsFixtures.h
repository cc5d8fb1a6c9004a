#pragma once

#include "OmbreloApp/Ui/Captions/CaptionsOverlayPresenter.h"
#include "OmbreloCore/Model/AppLanguage.h"

namespace ombrelo::test {

// A caption as the engine writes it: English recognised, Vietnamese translated.
inline ConversationTranscriptEntry caption(ConversationParticipant speaker, const QString& text,
                                           ConversationTranscriptTranslationStatus status = ConversationTranscriptTranslationStatus::completed,
                                           bool translationRequested = true, QUuid id = QUuid::createUuid()) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    return ConversationTranscriptEntry(id, speaker, std::nullopt, at, at, AppLanguage::english(), text, std::nullopt, std::nullopt,
                                       AppLanguage::vietnamese(), status == ConversationTranscriptTranslationStatus::completed ? text + QStringLiteral(" (vi)") : QString(),
                                       status, translationRequested);
}

inline ReplySuggestion suggestion(const QString& local = QStringLiteral("Sounds good"), const QString& partner = QStringLiteral("Nghe hay đó"),
                                  const QString& localLanguage = QStringLiteral("en"), const QString& partnerLanguage = QStringLiteral("vi")) {
    return ReplySuggestion{local, partner, localLanguage, partnerLanguage, {}};
}

// Fixed texts as they are, languages by their English name.
inline CaptionsOverlayLanguage englishCaptionsLanguage() {
    return CaptionsOverlayLanguage{[](const QString& text) { return text; },
                                   [](const AppLanguage& language) { return language.englishDisplayName(); }};
}

} // namespace ombrelo::test
