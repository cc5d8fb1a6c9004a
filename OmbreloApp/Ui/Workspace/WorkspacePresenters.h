#pragma once

#include "OmbreloApp/Ui/Window/ButtonView.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Outcomes/PendingOutcomeGenerationReceipt.h"
#include "OmbreloCore/Sessions/ConversationSessionMarkerKind.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionStatus.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// The saved session the workspace shows, as its title and strip read it.
struct WorkspaceSavedSession {
    QString title;
    QString profileNameSnapshot;
    QDateTime startedAt;
    ConversationWorkSessionStatus status = ConversationWorkSessionStatus::completed;
};

// What the workspace's title, subtitle, preparation panel and empty state read of the view model.
struct WorkspaceHeaderInput {
    bool isRunning = false;
    QString workSessionTitle;
    std::optional<WorkspaceSavedSession> selectedSession;
    bool isConversationTranscriptLoading = false;
    qint64 transcriptCount = 0;
    AppLanguage sourceLanguage = AppLanguage::english();
    AppLanguage targetLanguage = AppLanguage::english();
    std::optional<AppLanguage> transcriptTranslationLanguage;
    bool requiresServerTranslation = false;
    std::optional<QString> activeProfileName;
    ConversationSessionMode mode = ConversationSessionMode::translatedVoice;
    int overriddenFieldCount = 0;
};

QString conversationWorkspaceTitle(const WorkspaceHeaderInput& input, const InterfaceLanguageManager& language);
QString conversationToolbarSubtitle(const WorkspaceHeaderInput& input, const InterfaceLanguageManager& language);
QString emptyConversationMessage(const WorkspaceHeaderInput& input, const InterfaceLanguageManager& language);
// The display title of a marker kind.
QString markerKindTitle(ConversationSessionMarkerKind kind, const InterfaceLanguageManager& language);

// The band above the transcript.
enum class WorkspacePhaseBand { preparation, review, objective, none };
WorkspacePhaseBand workspacePhaseBand(bool isRunning, bool hasSelectedSession, const QString& objective);

struct PreparationPanelView {
    QString title;
    QStringList summary; // the texts of the summary line, separators included
    QStringList languageNames; // in the summary, each kept whole on one line where it wraps
    ButtonView calendarButton;
    ButtonView settingsButton;
};
PreparationPanelView presentPreparationPanel(const WorkspaceHeaderInput& input, const InterfaceLanguageManager& language);

// What the review strip reads.
struct ReviewStripInput {
    std::optional<ConversationWorkSessionStatus> status;
    qint64 transcriptCount = 0;
    qint64 markerCount = 0;
    struct SavedOutput {
        QString typeName; // in the interface language
        bool matchesTranscript = true;
    };
    std::vector<SavedOutput> savedOutputs;
    bool isSummarizing = false;
    std::optional<OutcomeGenerationRecoveryDisposition> disposition;
    std::optional<QString> recoveryMessage;
    QString primaryActionTitle; // English
    bool isServerUnderMaintenance = false;
};

struct ReviewStripView {
    QString symbol;
    bool isWarning = false; // orange icon instead of green
    QString title;
    std::optional<QString> markerCount;
    std::optional<QString> outputCount;
    QStringList savedOutputTitles; // empty: no menu
    ButtonView primaryButton;      // shows progress while generating
    bool primaryOpensConfirmation = false;
    QString caption;
    std::optional<QString> recoveryMessage;
};
ReviewStripView presentReviewStrip(const ReviewStripInput& input, const InterfaceLanguageManager& language);

// The status bar under the transcript.
struct StatusBarView {
    QString message;
    std::optional<QString> queuedText;
};
StatusBarView presentStatusBar(const std::optional<QString>& blockingMessage, const QString& statusMessage, qint64 queuedPhraseCount,
                               const InterfaceLanguageManager& language);

// The conversation toolbar's buttons.
struct ToolbarInput {
    bool hasSelectedSession = false;
    bool isConversationOverlayEnabled = false;
    bool canClearConversationTranscript = false;
    bool isConversationTranscriptLoading = false;
    bool isTranscriptEmpty = true;
    bool usesCompactDesktopLayout = false;
    bool isCompactSidebarPresented = false;
};

struct ToolbarView {
    bool showsNoteButton = false;
    QString captionsSymbol;
    QString captionsValue; // "Shown" / "Hidden"
    bool exportEnabled = false;
    bool clearEnabled = false;
    bool showsCompactPair = false;
    QString sidebarValue;
    QString sidebarToolTip;
};
ToolbarView presentToolbar(const ToolbarInput& input, const InterfaceLanguageManager& language);

// The session mode picker.
struct ModePickerInput {
    ConversationSessionMode mode = ConversationSessionMode::translatedVoice;
    bool isBusy = false;
    bool isProfileSwitching = false;
    bool isModeSwitching = false;
    bool isRunning = false;
    bool languagesEqual = false;
};

struct ModePickerView {
    struct Item {
        ConversationSessionMode mode;
        QString title;
        bool isEnabled = true;
    };
    std::vector<Item> items;
    ConversationSessionMode selected = ConversationSessionMode::translatedVoice;
    bool isEnabled = true;
    QString hint;
};
ModePickerView presentModePicker(const ModePickerInput& input, const InterfaceLanguageManager& language);

} // namespace ombrelo
