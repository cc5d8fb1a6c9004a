#pragma once

#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"

#include <qcoro/qcorotask.h>

namespace ombrelo {

// What the application delegate tells the view model: the console changed hands, the helper's
// agent was registered, a reminder was opened, the application quits. Main thread.
class ApplicationLifecycle {
public:
    explicit ApplicationLifecycle(ViewModelContext& context) : m_context(context) {}

    void setConsoleSessionActive(bool active);
    void applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult result);
    void receiveLocalReminderNavigation(const LocalWorkReminderNavigation& navigation);
    // Hands the audio back to the background helper, then writes what is pending.
    QCoro::Task<> prepareForTerminationAndHandoff();
    // Only the first call acts.
    void prepareForTermination();
    // True when nothing had to be written or the write succeeded.
    QCoro::Task<bool> flushOutcomeReviewPersistence();

private:
    QCoro::Task<> flushTranscriptAndFinalizeInterruptedSession();

    ViewModelContext& m_context;
};

} // namespace ombrelo
