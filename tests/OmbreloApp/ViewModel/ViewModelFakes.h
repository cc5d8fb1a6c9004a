#pragma once

// Recording stand-ins for the families and services the view-model core reaches through its
// interfaces.

#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/ViewModel/MainActor.h"
#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloApp/ViewModel/SessionLibraryFamily.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"
#include "OmbreloApp/ViewModel/ViewModelErrorReporting.h"
#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <QStringList>
#include <exception>
#include <functional>
#include <vector>

namespace ombrelo::test {

class RecordingEngine final : public LiveConversationEngineFamily {
public:
    QStringList calls;
    static QString channelName(SpeechChannel channel) { return channel == SpeechChannel::local ? "local" : "partner"; }

    void handleFinalTranscriptEvent(const SequencedSpeechTranscriptEvent& event, SpeechChannel channel) override {
        calls << QStringLiteral("final:%1:%2").arg(channelName(channel)).arg(event.sequence);
    }
    void speechStarted(SpeechChannel channel) override { calls << "speechStarted:" + channelName(channel); }
    void recognitionFinished(SpeechChannel channel) override { calls << "recognitionFinished:" + channelName(channel); }
    void showError(const QString& message) override { calls << "showError:" + message; }
    void applyReplySuggestionsEnabled(bool enabled) override { calls << QStringLiteral("applyReplySuggestions:%1").arg(enabled); }
    void cancelPendingReplySuggestion(bool clear) override { calls << QStringLiteral("cancelPendingReplySuggestion:%1").arg(clear); }
    void clearManualReplySuggestionActions() override { calls << "clearManual"; }
    QCoro::Task<> finalizeRuntimeConversationSession(ConversationWorkSessionStatus status, QDateTime) override {
        calls << QStringLiteral("finalize:%1").arg(static_cast<int>(status));
        co_return;
    }
};

class RecordingRouting final : public AudioRoutingFamily {
public:
    explicit RecordingRouting(ViewModelContext& context) : context(context) {}
    ViewModelContext& context;
    QStringList calls;
    bool holdsOwnership = false;

    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool>, std::optional<QString>) override {
        calls << "idle:" + reason;
        co_return true;
    }
    QCoro::Task<> switchRunningConversationSessionMode(ConversationSessionMode mode) override {
        calls << "switch:" + toWire(mode);
        co_return;
    }
    void prepareForInactiveState(bool handsOff) override { calls << QStringLiteral("inactive:%1").arg(handsOff); }
    QCoro::Task<> loadInitialAudioDevices() override {
        calls << "loadDevices";
        co_return;
    }
    QCoro::Task<> handoffForegroundAudioToBackground(QString reason, std::function<void()> prepare) override {
        calls << "handoff:" + reason;
        if (prepare) prepare();
        calls << "relinquish";
        co_return;
    }
    BackgroundIdleAudioConfiguration backgroundIdleAudioConfiguration() const override {
        return {QStringLiteral("mic"), QStringLiteral("speaker"), context.state.routing.isOutgoingMuted()};
    }
    bool holdsAudioOwnership() const override { return holdsOwnership; }
    QCoro::Task<bool> sendBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration configuration) override {
        calls << QStringLiteral("send:%1:%2").arg(configuration.physicalInputDeviceUID.value_or("-"), configuration.physicalOutputDeviceUID.value_or("-"));
        co_return true;
    }
    QCoro::Task<> relinquishAvailabilityHeartbeat() override {
        calls << "relinquish";
        co_return;
    }
    QStringList idleReasons() const { return calls.filter(QStringLiteral("idle:")); }
};

class CountingOutcome final : public OutcomeGenerationFamily {
public:
    int refreshes = 0;
    void scheduleOutcomeRecoveryReceiptCacheRefresh() override { ++refreshes; }
};

class CountingReview final : public ReviewOperationsFamily {
public:
    int recounts = 0;
    void scheduleWorkInboxAttentionCountRefresh(const QDateTime&) override { ++recounts; }
};

// Finishes the archive load on a later turn, as a real load would.
class InstantLibrary final : public SessionLibraryFamily {
public:
    explicit InstantLibrary(ViewModelContext& context) : context(context) {}
    ViewModelContext& context;
    void startConversationSessionArchiveLoad() override {
        SessionLibraryState* library = &context.state.library;
        const auto lifetime = context.lifetime;
        MainActor::post([library, lifetime] {
            if (!lifetime.expired()) library->isConversationSessionArchiveLoading = false;
        });
    }
};

class RecordingErrorReporter final : public ViewModelErrorReporting {
public:
    struct Submission {
        QString operation, category, severity, message;
        bool detailed;
        AppErrorReport::ContextDetails context;
    };
    std::vector<Submission> submissions;
    void submit(std::exception_ptr error, const QString& operation, AppErrorCategory category, AppErrorSeverity severity, bool detailed,
                const AppErrorReport::ContextDetails& context) override {
        submissions.push_back({operation, toWire(category), toWire(severity), describeError(error), detailed, context});
    }
};

class RecordingWorkSessionStore final : public WorkSessionStore {
public:
    std::vector<std::pair<std::vector<OutcomeReviewRecord>, QUuid>> saved;
    std::optional<QString> failure;
    QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) override {
        if (failure) throw AppError(QStringLiteral("test.store"), 1, *failure);
        saved.emplace_back(std::move(reviews), record.id);
        co_return;
    }
};

} // namespace ombrelo::test
