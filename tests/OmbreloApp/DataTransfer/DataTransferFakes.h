#pragma once

#include "OmbreloApp/DataTransfer/ConfigurationTransfer.h"
#include "OmbreloApp/DataTransfer/DataTransferHost.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "Platform/Workspace/RecordingWorkspace.h"

#include "OmbreloApp/Concurrency/OwnerGuard.h"

#include <QStringList>
#include <algorithm>
#include <deque>
#include <functional>

namespace ombrelo::test {

// Answers the password prompts and the confirmation from scripts, and records what they showed.
class ScriptedDataTransferDialogs final : public DataTransferDialogs {
public:
    std::deque<std::optional<ArchivePasswordEntry>> passwords; // empty: cancelled
    bool confirms = true;
    std::vector<ArchivePasswordPromptView> shownPrompts;
    QStringList confirmations; // informative texts

    std::optional<ArchivePasswordEntry> askPassword(const ArchivePasswordPromptView& view) override {
        // Recorded before the script is checked, so a cancelled prompt is counted too.
        shownPrompts.push_back(view);
        if (passwords.empty()) return std::nullopt;
        // Copied out before the pop, which destroys the front element.
        std::optional<ArchivePasswordEntry> next = passwords.front();
        passwords.pop_front();
        return next;
    }
    // One entry holds both texts joined by a bar, so "A" and "B" are stored as "A|B". The last two
    // strings are dropped.
    bool confirmImport(const QString& message, const QString& informativeText, const QString&, const QString&) override {
        confirmations << message + QStringLiteral("|") + informativeText;
        return confirms;
    }
};

// A failure of a store in a test.
class ScriptedStoreFailure : public AppError {
public:
    // The first two arguments are fixed, so tests can tell failures apart by the message alone.
    explicit ScriptedStoreFailure(const QString& message) : AppError(QStringLiteral("test.store"), 1, message) {}
};

// The view model as the transfer sees it, in memory: the state it reads, the files it "writes" and
// every call in order.
class FakeDataTransferHost final : public DataTransferHost {
public:
    OwnerLifetime owner;
    bool canEdit = true;
    bool busy = false;
    // Every value passed to setBusy, repeats included: on and then off leaves {true, false}.
    std::vector<bool> busyHistory;
    StatusColor color = StatusColor::secondary;
    QString message = QStringLiteral("Ready");
    DataTransferSnapshot live;
    bool reviewsFlush = true;
    // Stays set until the test clears it, so each flush throws, unlike the counted save failures
    // below.
    std::optional<QString> transcriptFlushFailure;
    std::vector<ConversationWorkSessionSnapshot> savedSessions;
    std::optional<ConversationProfileLibrary> profilesFile;
    std::optional<OutcomeTemplateLibrary> templatesFile;
    // Separate from savedSessions: loading reads that list, importing checks this one. A test that
    // wants a session to count as already present must put its id here.
    std::vector<QUuid> sessionStore; // ids of the sessions in the store
    int profileSaveFailures = 0;     // the next n profile writes fail
    int templateSaveFailures = 0;
    std::optional<QString> sessionImportFailure;
    std::optional<QString> refreshFailure;
    QStringList calls;
    // Runs in the middle of a transfer, which lets a test change the state between two steps.
    std::function<void()> duringReviewFlush;

    OwnerGuard guard() const override { return owner.guard(); }
    // Turns false as soon as the host is marked busy, even when canEdit is true.
    bool canEditConversationProfiles() const override { return canEdit && !busy; }
    void setBusy(bool value) override {
        busy = value;
        busyHistory.push_back(value);
    }
    StatusColor statusColor() const override { return color; }
    QString statusMessage() const override { return message; }
    void setStatus(StatusColor c, const QString& m) override {
        color = c;
        message = m;
    }
    DataTransferSnapshot snapshot() const override { return live; }
    QCoro::Task<bool> flushOutcomeReviewPersistence() override {
        calls << QStringLiteral("flush-reviews");
        // Called before reviewsFlush is read, so the hook can still change the result. Calling an
        // empty std::function would throw, hence the check.
        if (duringReviewFlush) duringReviewFlush();
        co_return reviewsFlush;
    }
    void cancelConversationTranscriptLoad() override { calls << QStringLiteral("cancel-transcript-load"); }
    QCoro::Task<> flushTranscript() override {
        calls << QStringLiteral("flush-transcript");
        if (transcriptFlushFailure) throw ScriptedStoreFailure(*transcriptFlushFailure);
        co_return;
    }
    QCoro::Task<std::vector<ConversationWorkSessionSnapshot>> loadAllSessions() override {
        calls << QStringLiteral("load-sessions");
        std::vector<ConversationWorkSessionSnapshot> copy = savedSessions;
        co_return copy;
    }
    void saveProfiles(const ConversationProfileLibrary& library) override {
        calls << QStringLiteral("save-profiles");
        // With a count of 1 the first write throws and the second succeeds. A failed write leaves
        // profilesFile as it was.
        if (profileSaveFailures > 0) {
            --profileSaveFailures;
            throw ScriptedStoreFailure(QStringLiteral("profiles disk full"));
        }
        profilesFile = library;
    }
    QCoro::Task<> saveTemplates(OutcomeTemplateLibrary library) override {
        calls << QStringLiteral("save-templates");
        if (templateSaveFailures > 0) {
            --templateSaveFailures;
            throw ScriptedStoreFailure(QStringLiteral("templates disk full"));
        }
        // The normalized library is kept, so compare it with a normalized one and not with the raw
        // input.
        templatesFile = library.normalized();
        co_return;
    }
    QCoro::Task<ConversationWorkSessionImportResult> importSessions(std::vector<ConversationWorkSessionSnapshot> snapshots) override {
        calls << QStringLiteral("import-sessions:%1").arg(snapshots.size());
        // Thrown before the loop, so a failed import adds no ids.
        if (sessionImportFailure) throw ScriptedStoreFailure(*sessionImportFailure);
        qint64 imported = 0, skipped = 0;
        for (const auto& s : snapshots) {
            // Ids added earlier in the same batch are found too. With A in the store, importing A,
            // B, B gives 1 imported and 2 skipped.
            if (std::find(sessionStore.begin(), sessionStore.end(), s.record.id) != sessionStore.end()) {
                ++skipped;
                continue;
            }
            sessionStore.push_back(s.record.id);
            ++imported;
        }
        co_return ConversationWorkSessionImportResult(imported, skipped);
    }
    // Copies the profiles, the active id and three settings into the live state; its other fields
    // keep their values. The name of the active profile goes into the log, as in "apply:Work".
    void applyImportedState(const ConversationProfileLibrary& library, const ConversationProfile& active, const PortableAppSettings& settings) override {
        calls << QStringLiteral("apply:") + active.name;
        live.profiles = library.profiles;
        live.activeProfileID = library.activeProfileID;
        live.isConversationOverlayEnabled = settings.isConversationOverlayEnabled;
        live.conversationOverlayPosition = settings.conversationOverlayPosition;
        live.isReplySuggestionsEnabled = settings.isReplySuggestionsEnabled;
    }
    // Only the number of profiles is logged and the id is ignored. The live state is not touched,
    // whether this fails or not.
    QCoro::Task<> refreshAfterImport(std::vector<ConversationProfile> profiles, QUuid) override {
        calls << QStringLiteral("refresh:%1").arg(profiles.size());
        if (refreshFailure) throw ScriptedStoreFailure(*refreshFailure);
        co_return;
    }
};

} // namespace ombrelo::test
