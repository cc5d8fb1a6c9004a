/*
 * Forwards the live engine's calls to the speech, account, defaults and backend services. The
 * speech adapters hold their service, while the account adapter looks up the shared manager on
 * each call, so installing or removing one takes effect at once. The word counter alone has logic
 * of its own: it keeps a running total for each user in the defaults store and notes the launch in
 * which the total reaches the threshold.
 */
#include "OmbreloApp/ViewModel/LiveEngine/LiveEngineAdapters.h"

#include "OmbreloApp/Account/AIServiceAccessText.h"
#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloCore/Backend/ServerTranslationService.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

LiveSpeechRecognizer::Token SpeechTranscriptionRecognizer::start(const AppLanguage& language, const AudioDeviceInfo& inputDevice,
                                                                 SpeechRecognitionCommitPolicy policy, bool preserves,
                                                                 const QStringList& contextualStrings) {
    return m_service->start(language, inputDevice, policy, preserves, contextualStrings);
}

LiveSpeechRecognizer::Token SpeechTranscriptionRecognizer::startExternalAudio(const AppLanguage& language, const QStringList& contextualStrings) {
    return m_service->startExternalAudio(language, contextualStrings);
}

// The event is handed back as it came from the service; a caller that ignores the result loses
// whatever event it held.
std::optional<SequencedSpeechTranscriptEvent> SpeechTranscriptionRecognizer::stop(bool commitPendingTranscript) {
    return m_service->stop(commitPendingTranscript);
}

void SpeechTranscriptionRecognizer::setInputSuppressed(bool suppressed) { m_service->setInputSuppressed(suppressed); }

QCoro::Task<> TextToSpeechOutput::speak(QString text, AppLanguage language, LiveSpeechRoute route, QUuid traceID, CancellationToken token) {
    // Any kind other than virtualMicrophone is played on the local device. The converted route
    // lives in this coroutine's frame and so stays valid until the awaited speech has ended.
    const TextToSpeechService::OutputRoute output = route.kind == LiveSpeechRoute::Kind::virtualMicrophone
                                                        ? TextToSpeechService::OutputRoute::virtualMicrophone(route.device)
                                                        : TextToSpeechService::OutputRoute::localDevice(route.device);
    QCoro::Task<> speaking = m_service->speak(std::move(text), std::move(language), output, traceID, token);
    co_await std::move(speaking);
}

void TextToSpeechOutput::stopLocalPlayer(const QString& reason) { m_service->localOutputPlayer().stop(reason); }
void TextToSpeechOutput::stopVirtualPlayer(const QString& reason) { m_service->virtualOutputPlayer().stop(reason); }

std::optional<QString> SharedAccount::accessToken() const {
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    return manager ? manager->accessToken() : std::nullopt;
}

std::optional<qint64> SharedAccount::userID() const {
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    // The order of the two tests matters, as user() may be called only on an existing manager. No
    // manager and no user give the same empty answer.
    if (!manager || !manager->user()) return std::nullopt;
    return manager->user()->id;
}

bool SharedAccount::isServerUnderMaintenance() const {
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    // The null test comes first and short-circuits, so without a manager the answer is false,
    // meaning no maintenance.
    return manager && manager->isServerUnderMaintenance();
}

std::optional<AIServiceAccess> SharedAccount::aiServiceAccess() const {
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    return manager ? manager->aiAccess() : std::nullopt;
}

void SharedAccount::applyAIServiceAccess(const AIServiceAccess& access) {
    if (AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled()) manager->applyAIServiceAccess(access);
}

bool SharedAccount::handleMaintenanceResponse(std::exception_ptr error) {
    AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    return manager && manager->handleMaintenanceResponse(error);
}

QString SharedAccount::userFacingMessage(const AIServiceAccess& access) const { return AIServiceAccessText::userFacingMessage(access); }

QString ReviewPromptWordCounter::key(const QString& name, qint64 userID) {
    // The first arg fills %1 with the id and the second fills %2 with the name: "translatedWords"
    // for user 42 gives "Ombrelo.reviewPrompt.user.42.translatedWords".
    return QStringLiteral("Ombrelo.reviewPrompt.user.%1.%2").arg(userID).arg(name);
}

void ReviewPromptWordCounter::recordTranslatedWords(qint64 words, qint64 userID) {
    // Zero and negative counts stop here, so the total never shrinks and the subtraction in the
    // overflow test below cannot itself overflow.
    if (words < 1) return;
    // Once this user has submitted a review the stored total stays frozen, and later words go to
    // the callback, if one was given.
    if (m_defaults->boolean(key(QStringLiteral("didSubmitReview"), userID)).value_or(false)) {
        if (m_postReview) m_postReview(words, userID);
        return;
    }
    const QString counted = key(QStringLiteral("translatedWords"), userID);
    const std::optional<QJsonValue> stored = m_defaults->object(counted);
    // A missing entry or one that is not a number counts as 0. isDouble is also true for whole
    // numbers, as JSON has one number type.
    const qint64 old = stored && stored->isDouble() ? static_cast<qint64>(stored->toDouble()) : 0;
    // Tests for overflow before adding, because signed overflow is undefined; the total stays at
    // the maximum instead of wrapping.
    const qint64 now = old > std::numeric_limits<qint64>::max() - words ? std::numeric_limits<qint64>::max() : old + words;
    m_defaults->set(counted, QJsonValue(now));
    // True just for the call that crosses the threshold. From 195, ten words give 205 and store
    // the launch id; the next call starts at 205 and leaves that id alone.
    if (old < eligibilityWordCount && now >= eligibilityWordCount)
        m_defaults->setString(key(QStringLiteral("becameEligibleLaunchID"), userID), m_launchID);
}

TranslationServiceFactory serverTranslationServiceFactory(std::shared_ptr<HttpTransport> transport) {
    // The lambda shares ownership of the transport, so it lives as long as the factory or a
    // service made by it. Each call makes a new service with its own configuration and token.
    return [transport](const ServerConfiguration& configuration, const QString& token, std::function<void(const QUuid&, int, int, bool)> pacing) {
        return std::make_shared<ServerTranslationService>(configuration, token, transport, std::move(pacing));
    };
}

} // namespace ombrelo
