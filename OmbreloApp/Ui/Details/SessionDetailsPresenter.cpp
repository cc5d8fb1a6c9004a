/*
 * Turns session settings into the short texts that a settings sheet displays, and cuts typed text
 * to its limits. The functions keep no state: values and the language manager come in as arguments
 * and a new string goes out. Two private helpers supply the shared parts, one naming a missing
 * profile and the other turning a language identifier into an ICU locale. Word counts in the
 * summary, the counter and the limit all come from Text::words, so they agree with each other.
 */
#include "OmbreloApp/Ui/Details/SessionDetailsPresenter.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Foundation/Text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ombrelo::SessionDetailsPresenter {

namespace {

// Only an absent name becomes "Default"; a profile whose name is empty is shown as it is.
QString detailsProfileName(const std::optional<QString>& profileName, const InterfaceLanguageManager& language) {
    return profileName ? *profileName : language.localized(QStringLiteral("Default"));
}

// Tries the identifier as a language tag first. If ICU rejects it, the same characters go to the
// plain Locale constructor, which reports no error, so callers get a locale in either case.
icu::Locale detailsLocaleOf(const QString& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray tag = identifier.toUtf8();
    icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(tag.constData(), static_cast<int32_t>(tag.size())), status);
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale(tag.constData());
    return locale;
}

} // namespace

QString originText(bool isOverridden, const std::optional<QString>& profileName, const InterfaceLanguageManager& language) {
    if (isOverridden) return language.localized(QStringLiteral("This session"));
    return language.localizedFormat(QStringLiteral("From %@"), {FormatArgument(detailsProfileName(profileName, language))});
}

std::optional<QString> overrideCountLine(qsizetype overriddenCount, const std::optional<QString>& profileName,
                                         const InterfaceLanguageManager& language) {
    if (overriddenCount <= 0) return std::nullopt;
    // The count goes in twice, first as the number being counted and again as the first format
    // argument, because this text has a second argument, the profile name. With 1 the text is the
    // singular one, "1 setting uses This session…".
    return language.localizedCount(static_cast<qint64>(overriddenCount), QStringLiteral("%lld setting uses This session; all others come from %@."),
                                   QStringLiteral("%lld settings use This session; all others come from %@."),
                                   {FormatArgument(static_cast<qint64>(overriddenCount)), FormatArgument(detailsProfileName(profileName, language))});
}

// Asks ICU for the name of one locale in the language of the other. An empty answer or one that
// only echoes the identifier, in either its given or its ICU spelling, falls back to the
// language's own display name, so a raw code is not shown.
QString languageName(const AppLanguage& language, const QString& interfaceLocaleIdentifier) {
    const icu::Locale in = detailsLocaleOf(interfaceLocaleIdentifier);
    const icu::Locale spoken = detailsLocaleOf(language.localeIdentifier());
    icu::UnicodeString name;
    spoken.getDisplayName(in, name);
    std::string utf8;
    name.toUTF8String(utf8);
    const QString text = QString::fromStdString(utf8);
    // ICU answers the bare identifier when it knows no name in that locale.
    if (text.isEmpty() || text == language.localeIdentifier() || text.compare(QString::fromLatin1(spoken.getName()), Qt::CaseInsensitive) == 0)
        return language.displayName();
    return text;
}

QString conversationSummary(const QString& sourceName, const QString& targetName, ConversationSessionMode mode,
                            const InterfaceLanguageManager& language) {
    const QString modeName = language.localized(mode == ConversationSessionMode::originalAudioWithTranscript ? QStringLiteral("Original audio")
                                                                                                          : QStringLiteral("Translated voice"));
    return language.localizedFormat(QStringLiteral("%@ → %@ · %@"), {FormatArgument(sourceName), FormatArgument(targetName), FormatArgument(modeName)});
}

// Judges by words, not by length, so an appendix without a word in it shows the general label
// instead of "0 one-off words".
QString advancedSummary(const QString& contextAppendix, const InterfaceLanguageManager& language) {
    const qsizetype words = Text::words(contextAppendix).size();
    if (words == 0) return language.localized(QStringLiteral("Profile context summary"));
    return language.localizedCount(static_cast<qint64>(words), QStringLiteral("%lld one-off word"), QStringLiteral("%lld one-off words"));
}

QString assistDetail(bool isReplySuggestionsEnabled, const InterfaceLanguageManager& language) {
    return language.localized(isReplySuggestionsEnabled ? QStringLiteral("Suggested reply behavior")
                                                        : QStringLiteral("Uses Profile defaults until suggestions are enabled"));
}

QString resultDetail(OutcomeGenerationTiming timing, const InterfaceLanguageManager& language) {
    return language.localized(timing == OutcomeGenerationTiming::afterStop ? QStringLiteral("Create after Stop for this Session")
                                                                            : QStringLiteral("Create manually after Stop"));
}

// Both counts are formatted on their own, each with its singular and plural, then joined: 12 words
// and 1 term give "12 context words · 1 vocabulary term".
QString profileContextSummary(const std::optional<ConversationProfile>& profile, const InterfaceLanguageManager& language) {
    if (!profile) return language.localized(QStringLiteral("No reusable context"));
    return language.localizedFormat(
        QStringLiteral("%@ · %@"),
        {language.localizedCount(static_cast<qint64>(Text::words(profile->conversationContextNote).size()), QStringLiteral("%lld context word"),
                                 QStringLiteral("%lld context words")),
         language.localizedCount(static_cast<qint64>(profile->vocabulary.size()), QStringLiteral("%lld vocabulary term"),
                                 QStringLiteral("%lld vocabulary terms"))});
}

// Counts the text as given. For stored context that has been through boundedSessionContext, 12
// words read "12 / 50 words".
QString contextWordCounter(const QString& contextAppendix, const InterfaceLanguageManager& language) {
    return language.localizedFormat(QStringLiteral("%lld / %lld words"), {FormatArgument(static_cast<qint64>(Text::words(contextAppendix).size())),
                                                                          FormatArgument(static_cast<qint64>(kContextWordLimit))});
}

// The character limit is applied first and the words are counted in what remains, so a very long
// single word is bounded too. For example, 60 short words in 300 characters pass the first step
// whole and come back as the first 50.
QString boundedSessionContext(const QString& text) {
    const QString cut = Text::graphemeCount(text) > kContextCharacterLimit ? Text::graphemePrefix(text, kContextCharacterLimit) : text;
    const QStringList words = Text::words(cut);
    if (words.size() > kContextWordLimit) return words.mid(0, kContextWordLimit).join(u' ');
    // Within the word limit the text keeps its own spacing and line breaks; only the branch above
    // rewrites them.
    return cut;
}

// Counts graphemes, so a letter with a combining accent is one character and the cut does not
// separate the two.
QString boundedBriefText(const QString& text, qsizetype limit) {
    return Text::graphemeCount(text) > limit ? Text::graphemePrefix(text, limit) : text;
}

// Covers the four things that the sheet's clear button resets. The purpose is not among them, as
// it has a profile default to go back to.
bool hasOptionalBrief(const QString& title, const QString& participant, const QString& objective,
                      const std::vector<QUuid>& selectedWorkItemIDs) {
    return !title.isEmpty() || !participant.isEmpty() || !objective.isEmpty() || !selectedWorkItemIDs.empty();
}

} // namespace ombrelo::SessionDetailsPresenter
