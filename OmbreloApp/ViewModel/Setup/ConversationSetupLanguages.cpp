/*
 * Changes the conversation's languages and brings them into line with the speech catalogue. The
 * source, partner and same-language setters first ask whether an edit is allowed, then meet in
 * applyLanguageConfiguration, which publishes the languages and changes the mode if they require
 * it. The catalogue is fetched on a pool thread and applied to the shared state afterwards. If a
 * conversation is active by then, the lists are published at once but the chosen languages are
 * reconciled later, through reconcileDeferredLanguageCatalog.
 */
#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/Setup/ConversationSetup.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QPromise>
#include <QThreadPool>
#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {

// The catalogue from a pool thread: the enumeration of recognisers and voices is slow.
QFuture<std::vector<AppLanguage>> catalogueOffMainThread(std::function<std::vector<AppLanguage>()> provider) {
    // A QPromise can be moved but not copied. Sharing it lets the closure be copied and keeps the
    // promise alive until the worker has finished, long after this function has returned.
    auto promise = std::make_shared<QPromise<std::vector<AppLanguage>>>();
    promise->start();
    QFuture<std::vector<AppLanguage>> future = promise->future();
    workerPool().start(
        [promise, provider = std::move(provider)] {
            std::vector<AppLanguage> languages;
            try {
                // Calling an empty std::function would throw, so an unset provider is skipped and
                // leaves the list empty.
                if (provider) languages = provider();
            } catch (...) {
                // The provider never fails; a failure reads as "nothing known".
            }
            // A result is added on every path, even after an exception, so the waiting side gets a
            // list and not a future that finished without one. An empty list takes the
            // empty-catalogue branch of applyLanguageCatalog.
            promise->addResult(std::move(languages));
            promise->finish();
        },
        QThread::LowPriority);
    return future;
}

} // namespace

// The language setters ask this before they touch anything. applyLanguageConfiguration does not
// ask it, so a caller that goes there directly, such as the catalogue reconciliation, has to make
// its own checks.
bool ConversationSetup::refusesLanguageEdit() const {
    const ViewModelState& s = m_context.state;
    return s.live.isRunning() || s.routing.isBusy() || s.lifecycle.isTerminating || s.profiles.isConversationProfileSwitching();
}

void ConversationSetup::setSourceLanguage(const AppLanguage& language) {
    if (refusesLanguageEdit()) return;
    const auto& setup = m_context.state.setup;
    applyLanguageConfiguration(language, setup.targetLanguage(), setup.transcriptTranslationLanguage(), true,
                               QStringLiteral("source_language_selection"));
}

void ConversationSetup::setTargetLanguage(const AppLanguage& language) {
    if (refusesLanguageEdit()) return;
    const auto& setup = m_context.state.setup;
    applyLanguageConfiguration(setup.sourceLanguage(), language, setup.transcriptTranslationLanguage(), true,
                               QStringLiteral("partner_language_selection"));
}

void ConversationSetup::setMonolingualLanguage(const AppLanguage& language) {
    // Acts only in a same-language conversation. Passing the language as both source and partner
    // asks for the conversation to stay one; with two languages in use, the call is ignored.
    if (refusesLanguageEdit() || !m_context.state.setup.isMonolingual()) return;
    applyLanguageConfiguration(language, language, m_context.state.setup.transcriptTranslationLanguage(), true,
                               QStringLiteral("monolingual_language_selection"));
}

void ConversationSetup::setTranscriptTranslationLanguage(const std::optional<AppLanguage>& language) {
    if (refusesLanguageEdit()) return;
    auto& setup = m_context.state.setup;
    const bool monolingual = setup.isMonolingual();
    std::optional<AppLanguage> kept;
    // A transcript translation is kept only in a same-language conversation and only when it
    // differs from the source. With English on both sides, French is kept, while English becomes
    // no translation.
    if (monolingual && language && *language != setup.sourceLanguage()) kept = language;
    setup.transcriptTranslationLanguage = kept;
    // Choosing no translation is remembered too. With two languages, the published value is
    // cleared but the remembered one stays for the next same-language conversation.
    if (monolingual) setup.lastMonolingualTranscriptLanguage = kept;
}

std::vector<AppLanguage> ConversationSetup::availableTranscriptTranslationLanguages() const {
    const auto& setup = m_context.state.setup;
    std::vector<AppLanguage> languages;
    // The source is left out because setTranscriptTranslationLanguage would turn that choice into
    // no translation.
    for (const AppLanguage& language : setup.supportedLanguages())
        if (language != setup.sourceLanguage()) languages.push_back(language);
    return languages;
}

bool ConversationSetup::requiresServerTranslation() const {
    const auto& setup = m_context.state.setup;
    return ConversationLanguagePolicy::requiresTranslation(setup.sourceLanguage(), setup.targetLanguage(),
                                                           setup.transcriptTranslationLanguage());
}

void ConversationSetup::applyLanguageConfiguration(const AppLanguage& wantedSource, const AppLanguage& wantedPartner,
                                                   const std::optional<AppLanguage>& wantedTranscript,
                                                   bool reconfigureAudioIfNeeded, const QString& reason) {
    auto& setup = m_context.state.setup;
    // The languages that come back may differ from those wanted, so everything below goes by the
    // chosen ones. They are held apart from the state, so the assignments below cannot alter their
    // own input. The returned mode is not read; the mode is settled further down.
    const ConversationLanguagePolicy::ConversationLanguages chosen =
        setup.prepared({wantedSource, wantedPartner, wantedTranscript, setup.conversationSessionMode()});
    const AppLanguage& source = chosen.source;
    const AppLanguage& partner = chosen.partner;
    const bool monolingual = source == partner;
    // Remembered only while the languages differ, so the last real partner outlives a
    // same-language phase and setMonolingualConversationEnabled can bring it back.
    if (!monolingual) setup.lastBilingualPartnerLanguage = partner;
    setup.sourceLanguage = source;
    setup.targetLanguage = partner;
    // English with English and French for the transcript gives French. English with German gives
    // none, whatever transcript language was asked for, and then the remembered one is left alone.
    const std::optional<AppLanguage> normalized =
        monolingual && chosen.transcriptTranslation && *chosen.transcriptTranslation != source ? chosen.transcriptTranslation
                                                                                                : std::nullopt;
    setup.transcriptTranslationLanguage = normalized;
    if (monolingual) setup.lastMonolingualTranscriptLanguage = normalized;

    // A language change never switches a conversation to translated voice.
    const ConversationSessionMode required =
        monolingual ? ConversationSessionMode::originalAudioWithTranscript : setup.conversationSessionMode();
    // With two different languages, required is the current mode, so the method ends here without
    // saving a mode or touching the audio. It goes on only when the languages have become the same
    // and the mode is not yet original audio.
    if (required == setup.conversationSessionMode()) return;
    // The languages are already published at this point, and the commit relies on that: it asks
    // isMonolingual() before it remembers a bilingual mode.
    commitConversationSessionModeSelection(required);
    if (reconfigureAudioIfNeeded) startBackgroundIdleAudioConfiguration(reason);
}

void ConversationSetup::startBackgroundIdleAudioConfiguration(const QString& reason) {
    // The task may run on after this method has returned, so it holds its own copy of the reason,
    // not the reference. The result of the update is dropped, and no status is set here.
    const OwnerGuard guard = m_context.guard;
    AudioRoutingFamily* routing = m_context.links.routing;
    m_context.guard.startTask([guard, routing, reason](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<bool> update = routing->applyBackgroundIdleAudioConfiguration(reason, std::nullopt, std::nullopt);
        (void)co_await guard(std::move(update));
    });
}

// Narrower than refusesLanguageEdit: quitting and a profile switch do not count here, so
// reconcileDeferredLanguageCatalog checks for quitting itself.
bool ConversationSetup::conversationIsActive() const {
    return m_context.state.live.isRunning() || m_context.state.routing.isBusy();
}

void ConversationSetup::loadSupportedLanguages() {
    const OwnerGuard guard = m_context.guard;
    ConversationSetup* self = this;
    auto provider = m_context.services.supportedLanguages;
    m_context.guard.startTask([guard, self, provider](CancellationToken) -> QCoro::Task<> {
        QFuture<std::vector<AppLanguage>> loading = catalogueOffMainThread(provider);
        // The wait goes through the guard, and self, a plain pointer, is used only after it has
        // returned.
        std::vector<AppLanguage> catalogue = co_await guard(std::move(loading));
        self->applyLanguageCatalog(std::move(catalogue));
    });
}

void ConversationSetup::applyLanguageCatalog(std::vector<AppLanguage> catalogue) {
    auto& setup = m_context.state.setup;
    if (catalogue.empty()) {
        // An empty catalogue says speech support is missing, not that the user's languages are
        // wrong: keep them, and keep them selectable.
        m_context.state.setStatus(StatusColor::orange, QString::fromUtf8(kEmptyCatalogueNotice));
        // Nothing reconciles them, so they are stored as the start restored them.
        AppOptionStorage& options = *m_context.services.optionStorage;
        options.saveSourceLanguage(setup.sourceLanguage());
        options.saveTargetLanguage(setup.targetLanguage());
        options.saveTranscriptTranslationLanguage(setup.transcriptTranslationLanguage());
        setup.hasNoSpeechLanguages = true;
        setup.isLanguageCatalogLoading = false;
        return;
    }
    setup.hasNoSpeechLanguages = false;
    // Copied first, then moved into the selectable list; the other order would copy from a vector
    // already emptied. Both lists are set before any reconciliation.
    setup.speechCatalogue = catalogue;
    setup.supportedLanguages = std::move(catalogue);
    // An active conversation keeps the languages it runs with. The flag records that they still
    // have to be compared with the new catalogue.
    if (conversationIsActive()) {
        setup.isLanguageCatalogReconciliationDeferred = true;
    } else {
        reconcileLanguagesWithCatalog();
    }
    // Lowered last, as in the empty case, when the other fields are settled. A deferred
    // reconciliation does not keep the loading state up.
    setup.isLanguageCatalogLoading = false;
}

void ConversationSetup::reconcileDeferredLanguageCatalog() {
    auto& setup = m_context.state.setup;
    // If a conversation is still active or the program is quitting, the flag stays set and a later
    // call can do the work. Without the flag, the call does nothing.
    if (!setup.isLanguageCatalogReconciliationDeferred || conversationIsActive() || m_context.state.lifecycle.isTerminating) return;
    setup.isLanguageCatalogReconciliationDeferred = false;
    reconcileLanguagesWithCatalog();
}

void ConversationSetup::reconcileLanguagesWithCatalog() {
    const auto& setup = m_context.state.setup;
    // Applies the current languages to themselves: the only changes come from what prepared() and
    // the same-language rule make of them.
    applyLanguageConfiguration(setup.sourceLanguage(), setup.targetLanguage(), setup.transcriptTranslationLanguage(), true,
                               QStringLiteral("language_catalog_load"));
}

// Works on its own copy and reads no view model state. Unlike applyLanguageConfiguration it also
// takes over the mode the policy returns; fields other than these four pass through unchanged.
// SessionDraft uses the result as the baseline for finding the user's changes.
ConversationProfile ConversationSetup::profileWithinCatalogue(ConversationProfile profile, const std::vector<AppLanguage>& catalogue) {
    const ConversationLanguagePolicy::ConversationLanguages chosen = ConversationLanguagePolicy::withinCatalogue(
        {profile.sourceLanguage, profile.targetLanguage, profile.transcriptTranslationLanguage, profile.sessionMode}, catalogue);
    profile.sourceLanguage = chosen.source;
    profile.targetLanguage = chosen.partner;
    profile.sessionMode = chosen.mode;
    profile.transcriptTranslationLanguage = chosen.transcriptTranslation;
    return profile;
}

} // namespace ombrelo
