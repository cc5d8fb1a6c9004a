#pragma once

#include "OmbreloAudioSupport/VirtualAudioDriver.h"
#include "OmbreloCore/Desktop/SleepWakeNotifier.h"
#include "OmbreloApp/Speech/AudioDeviceQueryService.h"
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"
#include "OmbreloApp/Speech/SpeechWorkScheduler.h"
#include "OmbreloApp/Speech/TextToSpeechService.h"
#include "OmbreloApp/ViewModel/ViewModelErrorReporting.h"
#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloAudioBridge/AudioDevicePassThroughService.h"
#include "OmbreloAudioSupport/AudioHardware.h"
#include "OmbreloAudioSupport/OutputEngine.h"
#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"
#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Desktop/LocalNotificationCenter.h"
#include "OmbreloCore/Desktop/SavePanel.h"
#include "OmbreloCore/Desktop/Workspace.h"
#include "OmbreloCore/Foundation/NotificationBus.h"
#include "OmbreloCore/Model/AppOptionStorage.h"
#include "OmbreloCore/Model/ConversationProfileLibrary.h"
#include "OmbreloCore/Outcomes/OutcomePayloadProcessor.h"
#include "OmbreloCore/Outcomes/OutcomeTemplateStorage.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"
#include "OmbreloCore/Sessions/SessionConfigurationDraftStorage.h"
#include "OmbreloCore/Speech/SpeechRecognitionEngine.h"
#include "OmbreloCore/Store/ConversationSessionSearchService.h"
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

// Where the view model's files live, all below one data folder.
struct ViewModelDataPaths {
    QString dataFolder;

    QString profilesFile() const;          // conversation-profiles.json
    QString workSessionsFolder() const;    // work-sessions
    QString outcomeTemplatesFile() const;  // outcome-templates.json
    QString draftFile() const;             // work-session-draft.json
    QString legacyTranscriptFile() const;  // conversation-transcript.jsonl
    QString profileHistoryFile(const QUuid& profileID) const; // conversation-history/<id>.jsonl
};

// The backends the services are built on; the composition root (or a test) chooses them.
struct ViewModelPlatform {
    QString dataFolder;
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<DefaultsStore> userDefaults;
    std::shared_ptr<NotificationBus> notificationBus; // announces idle-configuration changes to the helper
    BundleInfo bundleInfo;
    QHash<QString, QString> environment;
    std::shared_ptr<AudioHardware> audioHardware;
    std::shared_ptr<OutputEngine> outputEngine;
    std::shared_ptr<SpeechSynthesisEngine> speechSynthesis;
    std::shared_ptr<SpeechRecognitionEngine> speechRecognition;
    std::shared_ptr<SpeechWorkScheduler> speechScheduler;
    std::shared_ptr<AudioDeviceQueryService> audioDeviceQueries;
    // Slow: enumerates recognisers and voices. Runs off the main thread.
    std::function<std::vector<AppLanguage>()> supportedLanguages;
    std::shared_ptr<ViewModelErrorReporting> errorReporter;
    // Replaces the families' door to the session store (tests script it); none: the real store.
    std::shared_ptr<WorkSessionStore> workSessionStore;
    // Asks where to write an exported file; none means cancelled. None given: every export is cancelled.
    std::function<std::optional<QString>(const QString& proposedName)> chooseExportFile;
    // The backend's transport for outcomes; none: every outcome call fails as unreachable.
    std::shared_ptr<HttpTransport> httpTransport;
    // The bearer token of the signed-in account; none given: the account manager's.
    std::function<std::optional<QString>()> backendAccessToken;
    // Local reminders, links and mail, the clipboard and the save dialog of the review operations.
    // None given: reminders are refused, nothing is copied or opened and every save is cancelled.
    std::shared_ptr<LocalNotificationCenter> notificationCenter;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<SavePanel> savePanel;
    // The wake-up from sleep: the inbox badge and the reminder marks are read again then. None: only
    // the clock's own timers.
    std::shared_ptr<SleepWakeNotifier> sleepWake;
};

// Every service and store the view model keeps for its whole life.
struct ViewModelServices {
    ViewModelDataPaths paths;
    std::shared_ptr<Clock> clock;
    BundleInfo bundleInfo;
    QHash<QString, QString> environment;

    std::shared_ptr<AudioHardware> audioHardware; // outlives the services built on it
    std::shared_ptr<SpeechRecognitionEngine> speechRecognition; // a session start warms its models
    std::shared_ptr<SpeechTranscriptionService> localSpeechService;
    std::shared_ptr<SpeechTranscriptionService> partnerSpeechService;
    std::shared_ptr<TextToSpeechService> textToSpeechService;
    std::shared_ptr<AudioDevicePassThroughService> passThroughService;
    std::shared_ptr<AudioDeviceQueryService> audioDeviceQueryService;
    VirtualAudioRuntimeConfiguration runtimeConfiguration;
    std::shared_ptr<AppOptionStorage> optionStorage;
    std::shared_ptr<ConversationProfileStorage> profileStorage;
    // The saved-session store and its search, both on paths.workSessionsFolder(); the families
    // reach them through workSessionStore.
    std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> workSessionPersistence;
    std::shared_ptr<ConversationSessionSearchService> workSessionSearch;
    std::shared_ptr<WorkSessionStore> workSessionStore;
    std::shared_ptr<OutcomePayloadProcessor> outcomePayloadProcessor;
    std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItemPersistence;
    std::shared_ptr<OutcomeTemplateStorage> outcomeTemplateStorage;
    std::shared_ptr<SessionConfigurationDraftStorage> sessionConfigurationDraftStorage;
    std::function<std::vector<AppLanguage>()> supportedLanguages;
    std::shared_ptr<ViewModelErrorReporting> errorReporter;
    std::function<std::optional<QString>(const QString& proposedName)> chooseExportFile;
    std::shared_ptr<HttpTransport> httpTransport;
    std::function<std::optional<QString>()> backendAccessToken;
    std::shared_ptr<LocalNotificationCenter> notificationCenter;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<SavePanel> savePanel;
    std::shared_ptr<SleepWakeNotifier> sleepWake;

    // Builds the services in their fixed order; creates no file.
    static ViewModelServices make(const ViewModelPlatform& platform);

    std::optional<QString> environmentValue(const QString& name) const;

    // The names of the platform hooks that the families call and that are not set. A hook left
    // unset turns its feature into a silent no-op (an export that never asks where), so the
    // program's own composition must leave this empty.
    QStringList unsetPlatformHooks() const;
};

} // namespace ombrelo
