#pragma once

#include "OmbreloApp/Ui/Captions/CaptionsOverlayPresenter.h"
#include "OmbreloCore/Model/AppLanguage.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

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

// The characters the shown labels and buttons below `root` draw that their own font lacks: an empty
// box on a desktop whose fonts have no fallback for them.
inline QString charactersMissingFromTheirFont(const QWidget& root) {
    QString missing;
    const auto check = [&](const QWidget& widget, const QString& text) {
        const QFontMetrics metrics(widget.font());
        for (const char32_t c : text.toUcs4())
            if (c > 0x7F && !metrics.inFontUcs4(c)) missing += QString::fromUcs4(&c, 1);
    };
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root)) check(*label, label->text());
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&root)) check(*button, button->text());
    return missing;
}

} // namespace ombrelo::test
