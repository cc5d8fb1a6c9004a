/*
 * Loads all options from the defaults store into one value and writes each change back alone,
 * under its own key. Most saves go straight to the store. The two device choices and the mute flag
 * take another path, storeIdleConfiguration, which compares with the stored value, writes, and
 * then posts a notification on the bus. The store pointer is used without a check, so it must not
 * be null; the bus may be null, and then nothing is posted.
 */
#include "OmbreloCore/Model/AppOptionStorage.h"

#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/IdleConfigurationKeys.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Foundation/NotificationBus.h"

namespace ombrelo {

namespace {

// The keys declared in the class are plain ASCII, which Latin-1 reads unchanged.
QString key(const char* text) { return QString::fromLatin1(text); }

// Uses the same limit as ConversationContext, so the stored note is no longer than the one a
// context would keep: a note of 60 words is stored as its first 50.
QString boundedNote(const QString& note) {
    return ConversationContext::boundedUserContext(note, ConversationContext::userContextWordLimit);
}

} // namespace

AppOptionStorage::AppOptionStorage() : AppOptionStorage(DefaultsStore::standard(), NotificationBus::distributed()) {}

// Leaves m_bus null, which turns announce into a no-op.
AppOptionStorage::AppOptionStorage(std::shared_ptr<DefaultsStore> userDefaults) : m_defaults(std::move(userDefaults)) {}

AppOptionStorage::AppOptionStorage(std::shared_ptr<DefaultsStore> userDefaults, std::shared_ptr<NotificationBus> bus)
    : m_defaults(std::move(userDefaults)), m_bus(std::move(bus)) {}

// Being const protects only the pointer, not the store behind it: a load can change the store by
// removing the history key.
StoredAppOptions AppOptionStorage::load() const {
    DefaultsStore& d = *m_defaults;
    if (d.object(key(conversationHistoryKey))) d.remove(key(conversationHistoryKey));

    // A missing key and blank text both give std::nullopt. For the source and target languages the
    // default then steps in; for the transcript translation language the absence is itself the
    // value.
    const auto language = [&](const char* k) -> std::optional<AppLanguage> {
        if (auto text = d.string(key(k))) return AppLanguage::fromRawValue(*text);
        return std::nullopt;
    };
    const auto flag = [&](const char* k, bool fallback) { return d.boolean(key(k)).value_or(fallback); };

    // A default-constructed value supplies the fallbacks, so most defaults are not repeated here.
    const StoredAppOptions defaults;
    // The arguments are matched by position and many neighbours are bool, so two swapped lines
    // would still compile; keep them in the constructor's order. The bare `true` is a fixed value
    // with no key behind it. Overlay position and session mode compare with one exact text, and
    // anything else, a missing key included, gives the other choice.
    return StoredAppOptions(
        language(sourceLanguageKey).value_or(defaults.sourceLanguage), language(targetLanguageKey).value_or(defaults.targetLanguage),
        language(transcriptTranslationLanguageKey), d.string(key(IdleConfigurationKeys::physicalInputDeviceUIDKey)),
        d.string(key(IdleConfigurationKeys::physicalOutputDeviceUIDKey)),
        flag(IdleConfigurationKeys::outgoingMutedKey, defaults.isOutgoingMuted),
        flag(fastTranslationResponseKey, defaults.isFastTranslationResponseEnabled),
        flag(contextualTranscriptCorrectionKey, defaults.isContextualTranscriptCorrectionEnabled), true,
        flag(conversationOverlayEnabledKey, defaults.isConversationOverlayEnabled),
        d.string(key(conversationOverlayPositionKey)) == u"left" ? ConversationOverlayPosition::left : ConversationOverlayPosition::right,
        flag(replySuggestionsKey, defaults.isReplySuggestionsEnabled), flag(detailedDiagnosticsKey, defaults.isDetailedDiagnosticsEnabled),
        flag(detailedDiagnosticsPromptKey, defaults.hasAnsweredDetailedDiagnosticsPrompt),
        d.string(key(conversationContextNoteKey)).value_or(QString()),
        d.string(key(conversationSessionModeKey)) == u"original_audio_with_transcript" ? ConversationSessionMode::originalAudioWithTranscript
                                                                                       : ConversationSessionMode::translatedVoice);
}

// An absent value is stored as a missing key, which load reads back as absent. Nothing is
// announced from here.
void AppOptionStorage::setOrRemove(const char* k, const std::optional<QString>& value) {
    if (value) m_defaults->setString(key(k), *value);
    else m_defaults->remove(key(k));
}

void AppOptionStorage::announce() {
    if (m_bus) m_bus->post(key(IdleConfigurationKeys::idleConfigurationDidChangeNotification));
}

// The window publishes every option as it opens: a value the helper has already is not announced
// again (an announcement is a file written and flushed to disk).
void AppOptionStorage::storeIdleConfiguration(const char* k, const std::optional<QJsonValue>& value) {
    const QString name = key(k);
    // Two absent values are equal too, so clearing an option that was never stored ends here
    // without a notification.
    if (m_defaults->object(name) == value) return;
    if (value) m_defaults->set(name, *value);
    else m_defaults->remove(name);
    // Posted after the write, so that a listener reading the store in response finds the new
    // value.
    announce();
}

// Stores the normalised identifier, which load reads back through AppLanguage::fromRawValue.
void AppOptionStorage::saveSourceLanguage(const AppLanguage& language) { m_defaults->setString(key(sourceLanguageKey), language.localeIdentifier()); }
void AppOptionStorage::saveTargetLanguage(const AppLanguage& language) { m_defaults->setString(key(targetLanguageKey), language.localeIdentifier()); }

void AppOptionStorage::saveTranscriptTranslationLanguage(const std::optional<AppLanguage>& language) {
    setOrRemove(transcriptTranslationLanguageKey, language ? std::optional(language->localeIdentifier()) : std::nullopt);
}

// Passing std::nullopt removes the key, so load then reports no chosen device.
void AppOptionStorage::savePhysicalInputDeviceUID(const std::optional<QString>& uid) {
    storeIdleConfiguration(IdleConfigurationKeys::physicalInputDeviceUIDKey, uid ? std::optional<QJsonValue>(*uid) : std::nullopt);
}

void AppOptionStorage::savePhysicalOutputDeviceUID(const std::optional<QString>& uid) {
    storeIdleConfiguration(IdleConfigurationKeys::physicalOutputDeviceUIDKey, uid ? std::optional<QJsonValue>(*uid) : std::nullopt);
}

// The flag is written even when false. With nothing stored yet, saving false differs from the
// missing key, so it is stored and announced; saving false again does nothing.
void AppOptionStorage::saveOutgoingMuted(bool muted) { storeIdleConfiguration(IdleConfigurationKeys::outgoingMutedKey, QJsonValue(muted)); }

void AppOptionStorage::saveFastTranslationResponseEnabled(bool enabled) { m_defaults->setBool(key(fastTranslationResponseKey), enabled); }
void AppOptionStorage::saveContextualTranscriptCorrectionEnabled(bool enabled) {
    m_defaults->setBool(key(contextualTranscriptCorrectionKey), enabled);
}

// The argument has no effect: true and false both only clear a leftover value, as load does.
void AppOptionStorage::saveConversationHistoryEnabled(bool) {
    if (m_defaults->object(key(conversationHistoryKey))) m_defaults->remove(key(conversationHistoryKey));
}

void AppOptionStorage::saveConversationOverlayEnabled(bool enabled) { m_defaults->setBool(key(conversationOverlayEnabledKey), enabled); }
void AppOptionStorage::saveConversationOverlayPosition(ConversationOverlayPosition position) {
    // load recognises the text "left" literally, so what toWire gives for that position must stay
    // equal to it.
    m_defaults->setString(key(conversationOverlayPositionKey), toWire(position));
}
void AppOptionStorage::saveReplySuggestionsEnabled(bool enabled) { m_defaults->setBool(key(replySuggestionsKey), enabled); }
void AppOptionStorage::saveDetailedDiagnosticsEnabled(bool enabled) { m_defaults->setBool(key(detailedDiagnosticsKey), enabled); }
void AppOptionStorage::saveDetailedDiagnosticsPromptAnswered(bool answered) {
    m_defaults->setBool(key(detailedDiagnosticsPromptKey), answered);
}

void AppOptionStorage::saveConversationContextNote(const QString& note) {
    const QString bounded = boundedNote(note);
    // A blank note is empty once bounded, so saving it removes the key and does not store an empty
    // string.
    setOrRemove(conversationContextNoteKey, bounded.isEmpty() ? std::nullopt : std::optional(bounded));
}

void AppOptionStorage::saveConversationSessionMode(ConversationSessionMode mode) {
    // load compares this text with "original_audio_with_transcript"; a changed spelling on one
    // side would make that mode load as translatedVoice.
    m_defaults->setString(key(conversationSessionModeKey), toWire(mode));
}

} // namespace ombrelo
