/*
 * Turns a platform description into the set of services that the view model keeps, and names the
 * files they work on. make() sets the paths and the clock first, builds the storage and speech
 * services from them, and copies the remaining hooks across unchanged. The path methods only join
 * names to the data folder, so the persistence services and the search get the same folder from
 * one place. unsetPlatformHooks() looks at the finished services, not at the platform, so it is
 * called on the result of make().
 */
#include "OmbreloApp/ViewModel/ViewModelServices.h"

#include <QDir>

namespace ombrelo {

// QDir::filePath only joins strings: these path methods neither check that a file exists nor
// create one. With a data folder of /data this gives /data/conversation-profiles.json.
QString ViewModelDataPaths::profilesFile() const { return QDir(dataFolder).filePath(QStringLiteral("conversation-profiles.json")); }
QString ViewModelDataPaths::workSessionsFolder() const { return QDir(dataFolder).filePath(QStringLiteral("work-sessions")); }
QString ViewModelDataPaths::outcomeTemplatesFile() const { return QDir(dataFolder).filePath(QStringLiteral("outcome-templates.json")); }
QString ViewModelDataPaths::draftFile() const { return QDir(dataFolder).filePath(QStringLiteral("work-session-draft.json")); }
QString ViewModelDataPaths::legacyTranscriptFile() const {
    return QDir(dataFolder).filePath(QStringLiteral("conversation-transcript.jsonl"));
}
// The id is written without braces and in lower case, which gives one spelling per profile even
// where file names are case-sensitive. A null id is not refused: it gives
// 00000000-0000-0000-0000-000000000000.jsonl, one name for all null ids.
QString ViewModelDataPaths::profileHistoryFile(const QUuid& profileID) const {
    return QDir(dataFolder).filePath(QStringLiteral("conversation-history/") + profileID.toString(QUuid::WithoutBraces).toLower() +
                                     QStringLiteral(".jsonl"));
}

// Needs platform.audioHardware to be set, because the pass-through service is built from the
// object and not from the pointer. The other pointers are handed on as they are, null or not.
ViewModelServices ViewModelServices::make(const ViewModelPlatform& platform) {
    ViewModelServices services;
    // Must come before the storages below, which take their file and folder names from
    // services.paths while they are constructed.
    services.paths = {platform.dataFolder};
    services.clock = platform.clock;
    services.bundleInfo = platform.bundleInfo;
    services.environment = platform.environment;
    services.audioHardware = platform.audioHardware;
    services.speechRecognition = platform.speechRecognition;

    // One set of dependencies serves both recognition services, so the two directions share the
    // engine, the hardware, the clock and the scheduler. The values are matched by position.
    const SpeechTranscriptionService::Dependencies recognition{platform.speechRecognition, platform.audioHardware, platform.clock,
                                                               platform.speechScheduler};
    services.localSpeechService = std::make_shared<SpeechTranscriptionService>(QStringLiteral("local_to_partner"), recognition);
    services.partnerSpeechService = std::make_shared<SpeechTranscriptionService>(QStringLiteral("partner_to_local"), recognition);
    services.textToSpeechService = std::make_shared<TextToSpeechService>(platform.outputEngine, platform.audioHardware,
                                                                         platform.speechSynthesis, platform.clock);
    // Gets a reference and so no share in the hardware's life. services.audioHardware holds one,
    // and being declared earlier in the struct it is released after this service.
    services.passThroughService = std::make_shared<AudioDevicePassThroughService>(*platform.audioHardware, platform.clock);
    services.audioDeviceQueryService = platform.audioDeviceQueries;
    services.runtimeConfiguration = VirtualAudioRuntimeConfiguration::fromBundle(platform.bundleInfo);
    // Without a bus the storage is built by its one-argument constructor; a null bus is never
    // passed in.
    services.optionStorage = platform.notificationBus ? std::make_shared<AppOptionStorage>(platform.userDefaults, platform.notificationBus)
                                                      : std::make_shared<AppOptionStorage>(platform.userDefaults);
    services.profileStorage = std::make_shared<ConversationProfileStorage>(services.paths.profilesFile());
    services.workSessionPersistence = std::make_shared<ConversationWorkSessionPersistenceCoordinator>(
        services.paths.workSessionsFolder(), WorkSessionFileService::standard(), nullptr, platform.clock);
    services.outcomePayloadProcessor = std::make_shared<OutcomePayloadProcessor>();
    services.workItemPersistence = std::make_shared<ConversationWorkItemPersistenceCoordinator>(services.paths.workSessionsFolder());
    services.outcomeTemplateStorage = std::make_shared<OutcomeTemplateStorage>(services.paths.outcomeTemplatesFile());
    services.sessionConfigurationDraftStorage =
        std::make_shared<SessionConfigurationDraftStorage>(services.paths.draftFile(), platform.clock);
    services.workSessionSearch = std::make_shared<ConversationSessionSearchService>(services.paths.workSessionsFolder());
    // Has to follow the persistence coordinator and the search, since the default store wraps
    // both. A store given by the platform replaces only this door: the other two are still built,
    // but are not handed to it.
    services.workSessionStore = platform.workSessionStore
                                    ? platform.workSessionStore
                                    : std::make_shared<CoordinatorWorkSessionStore>(services.workSessionPersistence, services.workSessionSearch);
    services.supportedLanguages = platform.supportedLanguages;
    services.errorReporter = platform.errorReporter;
    services.chooseExportFile = platform.chooseExportFile;
    services.httpTransport = platform.httpTransport;
    services.backendAccessToken = platform.backendAccessToken;
    services.notificationCenter = platform.notificationCenter;
    services.sleepWake = platform.sleepWake;
    services.workspace = platform.workspace;
    services.savePanel = platform.savePanel;
    return services;
}

// Tells a missing variable from an empty one: a name stored with an empty value returns that empty
// string, and only an absent name returns nullopt.
std::optional<QString> ViewModelServices::environmentValue(const QString& name) const {
    const auto it = environment.constFind(name);
    if (it == environment.constEnd()) return std::nullopt;
    return it.value();
}

// The names come back in the order of the checks, spelled as in ViewModelPlatform, so a null
// audioDeviceQueryService is listed as audioDeviceQueries. sleepWake and backendAccessToken are
// not looked at, so an empty list says nothing about them.
QStringList ViewModelServices::unsetPlatformHooks() const {
    QStringList unset;
    const auto check = [&unset](bool isSet, const char* name) {
        if (!isSet) unset << QString::fromLatin1(name);
    };
    check(audioHardware != nullptr, "audioHardware");
    check(speechRecognition != nullptr, "speechRecognition");
    check(audioDeviceQueryService != nullptr, "audioDeviceQueries");
    // std::function converts to bool only explicitly, so passing it as the bool argument needs the
    // cast.
    check(static_cast<bool>(supportedLanguages), "supportedLanguages");
    check(errorReporter != nullptr, "errorReporter");
    check(static_cast<bool>(chooseExportFile), "chooseExportFile");
    check(httpTransport != nullptr, "httpTransport");
    check(notificationCenter != nullptr, "notificationCenter");
    check(workspace != nullptr, "workspace");
    check(savePanel != nullptr, "savePanel");
    return unset;
}

} // namespace ombrelo
