/*
 * Tracks how far the user has come in a guide with ordered stages and supplies the banner texts
 * for each stage. The tracker reads its stage and dismissed flag from the defaults once, when it
 * is built, and afterwards works from memory. Each change is stored before the changed signal goes
 * out, so a listener finds memory and defaults in agreement. The banner function keeps no state
 * and depends on the stage and language it is given.
 */
#include "OmbreloApp/Ui/Review/FirstOutcomeOnboarding.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QJsonValue>
#include <cmath>

namespace ombrelo {

std::optional<FirstOutcomeOnboardingStage> firstOutcomeOnboardingStageFromRaw(qint64 raw) {
    // The bounds must follow the enum: a stage added after complete would be rejected here until
    // the upper limit is raised.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<FirstOutcomeOnboardingStage>(raw);
}

FirstOutcomeOnboardingTracker::FirstOutcomeOnboardingTracker(std::shared_ptr<DefaultsStore> defaults, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults)) {
    qint64 raw = 0;
    if (const auto stored = m_defaults->object(QString::fromLatin1(kStageKey)); stored && stored->isDouble()) {
        const double value = stored->toDouble();
        // JSON numbers are doubles, so the value is checked before the cast; casting NaN or a
        // value beyond qint64 is undefined behaviour. A stored 2 becomes stage 2, while 2.5
        // becomes -1, which the range check turns into createResult.
        if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15) raw = static_cast<qint64>(value);
        else raw = -1;
    }
    m_stage = firstOutcomeOnboardingStageFromRaw(raw).value_or(FirstOutcomeOnboardingStage::createResult);
    m_isDismissed = m_defaults->boolean(QString::fromLatin1(kDismissedKey)).value_or(false);
}

FirstOutcomeOnboardingTracker& FirstOutcomeOnboardingTracker::shared() {
    // Never deleted, so the reference stays valid even for code that runs during shutdown.
    static FirstOutcomeOnboardingTracker* const tracker = new FirstOutcomeOnboardingTracker(DefaultsStore::standard());
    return *tracker;
}

void FirstOutcomeOnboardingTracker::advance(FirstOutcomeOnboardingStage target) {
    // Stages may be skipped but not revisited: from 1 a call with 3 moves on, while from 3 a call
    // with 1 or 3 stores nothing and emits nothing.
    if (static_cast<int>(m_stage) >= static_cast<int>(target)) return;
    m_stage = target;
    m_defaults->set(QString::fromLatin1(kStageKey), QJsonValue(static_cast<int>(target)));
    // The dismissed flag is stored too, so the guide stays hidden on the next start.
    if (target == FirstOutcomeOnboardingStage::complete) {
        m_isDismissed = true;
        m_defaults->setBool(QString::fromLatin1(kDismissedKey), true);
    }
    emit changed();
}

// Emits changed on each call, even when the guide was already dismissed.
void FirstOutcomeOnboardingTracker::dismiss() {
    m_isDismissed = true;
    m_defaults->setBool(QString::fromLatin1(kDismissedKey), true);
    emit changed();
}

FirstOutcomeOnboardingBannerView presentFirstOutcomeOnboardingBanner(FirstOutcomeOnboardingStage stage, const InterfaceLanguageManager& language) {
    struct Texts {
        const char* symbol;
        const char* title;
        const char* message;
    };
    // Zeroed so that a value matching no case yields empty strings instead of reading
    // uninitialised pointers.
    Texts texts{};
    switch (stage) {
    case FirstOutcomeOnboardingStage::createResult:
        texts = {"sparkles", "Create one work result",
                 "After a saved session, create one canonical Outcome. No template or external work integration setup is required."};
        break;
    case FirstOutcomeOnboardingStage::reviewEvidence:
        texts = {"bubble-check", "Check only what needs attention",
                 "Open an evidence link when something is ambiguous; clear items can be confirmed together."};
        break;
    case FirstOutcomeOnboardingStage::finishReview:
        texts = {"view-list-bullet", "Turn confirmed actions into work",
                 "Finish review to save confirmed actions in Work Inbox. Nothing is sent automatically."};
        break;
    case FirstOutcomeOnboardingStage::publishLocally:
        texts = {"document-send", "Send it where you work", "Use Copy or Export/Share for Markdown, email, calendar or CSV after review."};
        break;
    case FirstOutcomeOnboardingStage::complete:
        texts = {"check-seal-filled", "Outcome workflow learned",
                 "You can create, review and publish work results without changing session settings."};
        break;
    }
    // The English title and message double as lookup keys for the translation, so rewording one
    // here needs the same change in the translations. The symbol is a name and is not translated.
    return {QString::fromLatin1(texts.symbol), language.localized(QString::fromUtf8(texts.title)),
            language.localized(QString::fromUtf8(texts.message)), language.localized(QStringLiteral("Dismiss Outcome tutorial"))};
}

} // namespace ombrelo
