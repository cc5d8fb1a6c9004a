/*
 * Merges a session draft over its profile into one validated snapshot. resolve() first checks that
 * the draft's schema and profile match, then settles each field through required() or a rule of
 * its own. Locales are checked as given and normalised before they are compared, because the
 * session mode and the transcript language depend on whether source and target are equal. The
 * first failing check throws, so the order of the steps decides which error a caller sees.
 */
#include "OmbreloCore/Sessions/SessionConfigurationResolver.h"

#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/AppLanguage.h"


namespace ombrelo {

namespace {

using ResolutionError = SessionConfigurationResolutionError;
using F = SessionConfigurationField;

// A required setting: inherit takes the base, value replaces it, clear is refused.
template <typename T>
T required(const SessionConfigurationOverride<T>& override_, T base, F field) {
    // Clear must be ruled out first, since the next line dereferences the payload for whatever is
    // not inherit.
    if (override_.isClear()) throw ResolutionError::requiredFieldCannotBeCleared(field);
    return override_.isInherit() ? std::move(base) : *override_.payload();
}

void checkLocale(const QString& text, F field) {
    // Trims only for the check; the caller's text stays as it was until it is normalised.
    if (!isWellFormedLocaleIdentifier(Text::trimmed(text))) throw ResolutionError::invalidLocale(field);
}

std::optional<QString> boundedAppendix(const SessionConfigurationOverride<QString>& override_) {
    // Inherit and clear both end here, as there is no profile value to fall back on.
    if (!override_.payload()) return std::nullopt;
    const QString text = Text::trimmed(*override_.payload());
    const QStringList words = Text::words(text);
    if (words.isEmpty()) return std::nullopt;
    // A text of 60 words is cut to its first 50, rejoined with single spaces; one of 50 or fewer
    // keeps its own inner spacing.
    if (words.size() > 50) return words.mid(0, 50).join(u' ');
    return text;
}

} // namespace

ResolutionError::SessionConfigurationResolutionError(Case kase, const QString& message)
    : AppError(QStringLiteral("OmbreloCore.SessionConfigurationResolutionError"), static_cast<int>(kase), message), m_case(kase) {}

ResolutionError ResolutionError::unsupportedDraftSchema(qint64 version) {
    ResolutionError e(Case::unsupportedDraftSchema, QStringLiteral("The Session draft uses unsupported schema version %1.").arg(version));
    // Set after construction because the constructor takes only the case and message; in the other
    // cases the version stays 0.
    e.m_version = version;
    return e;
}

ResolutionError ResolutionError::requiredFieldCannotBeCleared(SessionConfigurationField field) {
    ResolutionError e(Case::requiredFieldCannotBeCleared, toWire(field) + QStringLiteral(" cannot be cleared for a runnable Session."));
    e.m_field = field;
    return e;
}

ResolutionError ResolutionError::invalidLocale(SessionConfigurationField field) {
    ResolutionError e(Case::invalidLocale, toWire(field) + QStringLiteral(" is not a valid locale identifier."));
    e.m_field = field;
    return e;
}

ResolutionError ResolutionError::profileMismatch() {
    return ResolutionError(Case::profileMismatch, QStringLiteral("The Session draft does not belong to the selected profile."));
}

ResolutionError ResolutionError::unsupportedOutputType() {
    return ResolutionError(Case::unsupportedOutputType, QStringLiteral("Custom output instructions cannot be a Profile result default."));
}

QString SessionConfigurationResolver::normalizedLocaleIdentifier(const QString& identifier) {
    // One normalisation for every locale identifier, so a resolved session and its languages agree.
    return AppLanguage::normalize(identifier);
}

ResolvedSessionConfigurationSnapshot SessionConfigurationResolver::resolve(const SessionConfigurationDraft& draft,
                                                                           const ConversationProfile& profile, const QDateTime& resolvedAt) {
    const SessionConfigurationOverrides& o = draft.overrides;
    if (draft.schemaVersion != SessionConfigurationDraft::currentSchemaVersion) throw ResolutionError::unsupportedDraftSchema(draft.schemaVersion);
    if (draft.profileID != profile.id) throw ResolutionError::profileMismatch();

    // Both locales are merged before either is checked, so a cleared target is reported ahead of a
    // malformed source.
    QString source = required(o.sourceLocale, profile.sourceLanguage.localeIdentifier(), F::sourceLocale);
    QString target = required(o.targetLocale, profile.targetLanguage.localeIdentifier(), F::targetLocale);
    checkLocale(source, F::sourceLocale);
    checkLocale(target, F::targetLocale);

    // An override value wins and inherit takes the profile's language if it has one; clear is
    // allowed here and leaves none.
    std::optional<QString> transcript;
    if (o.transcriptTranslationLocale.payload()) transcript = *o.transcriptTranslationLocale.payload();
    else if (o.transcriptTranslationLocale.isInherit() && profile.transcriptTranslationLanguage)
        transcript = profile.transcriptTranslationLanguage->localeIdentifier();
    // Checked even though the language may be dropped further down, so a malformed one still fails
    // the whole draft.
    if (transcript) checkLocale(*transcript, F::transcriptTranslationLocale);

    // Must come before the comparisons below: "en_US" and "en-US" are the same language only once
    // normalised.
    source = normalizedLocaleIdentifier(source);
    target = normalizedLocaleIdentifier(target);

    ConversationSessionMode mode = required(o.sessionMode, profile.sessionMode, F::sessionMode);
    // With equal languages there is nothing to translate into, so translated voice gives way to
    // the original audio, even if the draft asked for it.
    if (mode == ConversationSessionMode::translatedVoice && source == target) mode = ConversationSessionMode::originalAudioWithTranscript;

    // Falls back in two steps: the draft's value, then the profile's preference, then a concise
    // summary.
    const ConversationSessionOutputType outputType =
        required(o.outputType, profile.preferredSessionOutputType.value_or(ConversationSessionOutputType::conciseSummary), F::outputType);
    // Tested on the merged value, so a custom type is refused whether it came from the draft or
    // the profile.
    if (outputType == ConversationSessionOutputType::custom) throw ResolutionError::unsupportedOutputType();

    const std::optional<QString> appendix = boundedAppendix(o.sessionContextAppendix);

    if (transcript) {
        transcript = normalizedLocaleIdentifier(*transcript);
        // A separate transcript language survives only when source and target are equal and it
        // differs from them: en-US to en-US with de-DE keeps it, while en-US to de-DE drops it.
        if (source != target || *transcript == source) transcript.reset();
    }

    const bool fast = required(o.fastTranslationResponseEnabled, profile.isFastTranslationResponseEnabled, F::fastTranslationResponseEnabled);
    const bool correction = required(o.contextualTranscriptCorrectionEnabled, profile.isContextualTranscriptCorrectionEnabled,
                                     F::contextualTranscriptCorrectionEnabled);
    const ConversationWorkSessionPurpose purpose =
        required(o.purpose, profile.defaultSessionPurpose.value_or(ConversationWorkSessionPurpose::other), F::purpose);
    const ReplySuggestionIntent intent = required(
        o.replySuggestionIntent, profile.defaultReplySuggestionIntent.value_or(ReplySuggestionIntent::answerDirectly), F::replySuggestionIntent);
    const ReplySuggestionTone tone =
        required(o.replySuggestionTone, profile.defaultReplySuggestionTone.value_or(ReplySuggestionTone::professional), F::replySuggestionTone);
    const OutcomeGenerationTiming timing =
        required(o.generationTiming, profile.resolvedAutomationPreferences().outcomeGenerationTiming, F::generationTiming);

    // overriddenFields() is read from the draft's overrides, so it does not reflect a mode
    // switched or a transcript language dropped above.
    ResolvedSessionConfigurationSnapshot snapshot(
        ResolvedSessionConfigurationSnapshot::currentSchemaVersion, profile.id, profile.boundedName(), profile.updatedAt, source, target,
        transcript, mode, fast, correction, purpose, outputType, draft.brief.title, draft.brief.objective, draft.brief.participantLabel,
        intent, tone, appendix, timing, draft.brief.selectedWorkItemIDs, o.overriddenFields(), resolvedAt);
    // Runs last, on the finished values, so a snapshot that fails it is never returned.
    snapshot.validate();
    return snapshot;
}

} // namespace ombrelo
