#include "OmbreloApp/Speech/TextToSpeechService.h"

#include "OmbreloApp/Speech/SupportedLanguageProvider.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Speech/SpeechAudioBufferProcessingError.h"

namespace ombrelo {

TextToSpeechService::TextToSpeechService(std::shared_ptr<OutputEngine> outputEngine, std::shared_ptr<AudioHardware> hardware,
                                                   std::shared_ptr<SpeechSynthesisEngine> synthesis, std::shared_ptr<Clock> clock,
                                                   VoiceLookup voiceLookup)
    : m_synthesis(synthesis), m_clock(clock),
      m_voiceLookup(voiceLookup ? std::move(voiceLookup) : VoiceLookup(&SupportedLanguageProvider::voice)),
      m_localOutputPlayer(std::make_unique<AudioDeviceOutputPlayer>(std::move(outputEngine), synthesis, clock)),
      m_virtualOutputPlayer(std::make_unique<DirectAudioDeviceOutputPlayer>(std::move(hardware), synthesis, clock)) {}

QCoro::Task<> TextToSpeechService::speak(QString text, AppLanguage language, OutputRoute route, QUuid traceID,
                                              CancellationToken token) {
    const SpeechUtterance utterance{text, m_voiceLookup(language), m_synthesis->defaultRate()};
    bool retryAvailable = true;
    for (;;) {
        try {
            if (route.kind == OutputRoute::Kind::localDevice) {
                co_await m_localOutputPlayer->speak(utterance, route.device, traceID);
            } else {
                co_await m_virtualOutputPlayer->speak(utterance, route.device, traceID);
            }
            co_return;
        } catch (const SpeechAudioBufferProcessingError& error) {
            if (error.kind() != SpeechAudioBufferProcessingErrorCase::noAudio || !retryAvailable) throw;
        }
        if (PlaybackDiagnostics::isDebugLoggingEnabled()) {
            PlaybackDiagnostics::log(PlaybackDiagnostics::Level::error,
                                     QStringLiteral("event=tts_no_audio_retry trace=%1 attempt=1 character_count=%2")
                                         .arg(traceID.toString(QUuid::WithoutBraces).toUpper())
                                         .arg(text.size()));
        }
        token.throwIfCancelled();
        co_await m_clock->sleep(noAudioRetryPause);
        token.throwIfCancelled();
        retryAvailable = false;
    }
}

void TextToSpeechService::prepareVirtualMicrophoneOutput(const AudioDeviceInfo& device) {
    m_virtualOutputPlayer->prepareOutputDevice(device);
}

void TextToSpeechService::stop(const QString& reason) {
    m_localOutputPlayer->stop(reason);
    m_virtualOutputPlayer->stop(reason);
}

void TextToSpeechService::stopVirtualMicrophoneOutput(const QString& reason) { m_virtualOutputPlayer->stop(reason); }

void TextToSpeechService::routeLocalOutputDevice(AudioDeviceID device, const QString& reason) {
    m_localOutputPlayer->routeOutputDevice(device, reason);
}

} // namespace ombrelo
