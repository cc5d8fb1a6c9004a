#pragma once

#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Sessions/ProfileAutomationPreferences.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// The texts and rules of the session settings sheet, apart from its widgets.
namespace SessionDetailsPresenter {

constexpr qsizetype kTitleCharacterLimit = 100;
constexpr qsizetype kParticipantCharacterLimit = 100;
constexpr qsizetype kObjectiveCharacterLimit = 600;
constexpr qsizetype kContextCharacterLimit = 4000;
constexpr qsizetype kContextWordLimit = 50;

// Where a setting's value comes from: "This session", or the profile's name ("Default" without one).
QString originText(bool isOverridden, const std::optional<QString>& profileName, const InterfaceLanguageManager& language);
// The header's third line; none while nothing is overridden.
std::optional<QString> overrideCountLine(qsizetype overriddenCount, const std::optional<QString>& profileName,
                                         const InterfaceLanguageManager& language);
// A language's name in the interface locale, else its own display name.
QString languageName(const AppLanguage& language, const QString& interfaceLocaleIdentifier);
QString conversationSummary(const QString& sourceName, const QString& targetName, ConversationSessionMode mode,
                            const InterfaceLanguageManager& language);
QString advancedSummary(const QString& contextAppendix, const InterfaceLanguageManager& language);
QString assistDetail(bool isReplySuggestionsEnabled, const InterfaceLanguageManager& language);
QString resultDetail(OutcomeGenerationTiming timing, const InterfaceLanguageManager& language);
QString profileContextSummary(const std::optional<ConversationProfile>& profile, const InterfaceLanguageManager& language);
QString contextWordCounter(const QString& contextAppendix, const InterfaceLanguageManager& language);

// What the one-off context stores of a typed text: at most 4,000 characters; beyond 50 words only
// the first 50, joined by single spaces.
QString boundedSessionContext(const QString& text);
// A brief text cut to its limit in characters as a reader counts them; unchanged within it.
QString boundedBriefText(const QString& text, qsizetype limit);
// Any brief text not empty (untrimmed), or a work item carried in.
bool hasOptionalBrief(const QString& title, const QString& participant, const QString& objective,
                      const std::vector<QUuid>& selectedWorkItemIDs);

} // namespace SessionDetailsPresenter

} // namespace ombrelo
