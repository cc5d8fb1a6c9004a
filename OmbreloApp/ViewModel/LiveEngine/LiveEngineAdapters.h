/*
 * Implements the interfaces the live engine depends on by wrapping concrete services, so the
 * engine needs no knowledge of them. The speech classes pass calls straight through, SharedAccount
 * answers from whichever account manager is installed at the moment, and ReviewPromptWordCounter
 * keeps its totals in a DefaultsStore. The factory function supplies translation services that
 * share one HTTP transport.
 */
#pragma once

// The live engine's neighbours on the application's real services.

#include "OmbreloApp/Speech/SpeechTranscriptionService.h"
#include "OmbreloApp/Speech/TextToSpeechService.h"
#include "OmbreloApp/ViewModel/LiveEngineNeighbours.h"
#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

namespace ombrelo {

// The service must not be null, as calls go to it without a test. Ownership is shared, so the
// service can also be used elsewhere while this adapter holds it.
class SpeechTranscriptionRecognizer final : public LiveSpeechRecognizer {
public:
    explicit SpeechTranscriptionRecognizer(std::shared_ptr<SpeechTranscriptionService> service) : m_service(std::move(service)) {}
    Token start(const AppLanguage& language, const AudioDeviceInfo& inputDevice, SpeechRecognitionCommitPolicy policy,
                bool preservesFinalSegmentForCompletedUtterance, const QStringList& contextualStrings) override;
    Token startExternalAudio(const AppLanguage& language, const QStringList& contextualStrings) override;
    std::optional<SequencedSpeechTranscriptEvent> stop(bool commitPendingTranscript) override;
    void setInputSuppressed(bool suppressed) override;
    void setCommitPolicy(SpeechRecognitionCommitPolicy policy) override { m_service->setRecognitionCommitPolicy(policy); }
    void setPreservesFinalSegmentForCompletedUtterance(bool preserves) override {
        m_service->setPreservesFinalSegmentForCompletedUtterance(preserves);
    }

private:
    std::shared_ptr<SpeechTranscriptionService> m_service;
};

class TextToSpeechOutput final : public LiveSpeechOutput {
public:
    explicit TextToSpeechOutput(std::shared_ptr<TextToSpeechService> service) : m_service(std::move(service)) {}
    QCoro::Task<> speak(QString text, AppLanguage language, LiveSpeechRoute route, QUuid traceID, CancellationToken token) override;
    void prepareVirtualMicrophone(const AudioDeviceInfo& device) override { m_service->prepareVirtualMicrophoneOutput(device); }
    void stopLocalPlayer(const QString& reason) override;
    void stopVirtualPlayer(const QString& reason) override;

private:
    std::shared_ptr<TextToSpeechService> m_service;
};

// The process's account manager; signed out while none is installed.
class SharedAccount final : public LiveAccount {
public:
    // Empty both when no manager is installed and when the manager has no token, so callers need
    // one check for the two cases.
    std::optional<QString> accessToken() const override;
    std::optional<qint64> userID() const override;
    bool isServerUnderMaintenance() const override;
    std::optional<AIServiceAccess> aiServiceAccess() const override;
    void applyAIServiceAccess(const AIServiceAccess& access) override;
    bool handleMaintenanceResponse(std::exception_ptr error) override;
    QString userFacingMessage(const AIServiceAccess& access) const override;
};

// The rating prompt's per-user word count in the standard defaults.
class ReviewPromptWordCounter final : public RatingPromptWordCounting {
public:
    // The threshold itself qualifies: a total going from 199 to 200 is enough.
    static constexpr qint64 eligibilityWordCount = 200;
    using PostReviewRecorder = std::function<void(qint64 words, qint64 userID)>;

    // The launch id is fixed for the counter's lifetime, so make one counter for each launch.
    // Without postReview, words translated after a submitted review are dropped.
    ReviewPromptWordCounter(std::shared_ptr<DefaultsStore> defaults, QString launchID, PostReviewRecorder postReview = {})
        : m_defaults(std::move(defaults)), m_launchID(std::move(launchID)), m_postReview(std::move(postReview)) {}
    // "Ombrelo.reviewPrompt.user.<id>.<key>"
    static QString key(const QString& name, qint64 userID);
    // Reads the stored total, adds to it and writes it back on each call. The counter caches
    // nothing, so another instance on the same store continues from the same number.
    void recordTranslatedWords(qint64 words, qint64 userID) override;

private:
    std::shared_ptr<DefaultsStore> m_defaults;
    QString m_launchID;
    // May be empty, and calling an empty std::function throws, so it is tested before each use.
    PostReviewRecorder m_postReview;
};

// The backend client of a session over one transport.
TranslationServiceFactory serverTranslationServiceFactory(std::shared_ptr<HttpTransport> transport);

} // namespace ombrelo
