/*
 * Takes in work items and pending reviews and gives back user actions through callbacks, with a
 * derived snapshot of rows in between. The view holds scope, search text, filter and clock as its
 * own state, and DerivationKey bundles what decides whether the current rows are out of date. The
 * indexes are shared as pointers to const data, so the key compares a revision number instead of
 * their contents. A change to the indexes therefore shows in the key only when projectionRevision
 * changes with it.
 */
#pragma once

#include "OmbreloApp/Ui/Inbox/WorkInboxPresenter.h"
#include "OmbreloApp/Ui/Inbox/WorkItemDetailsEditor.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>


// Names are enough here because the class only holds pointers to these types. Code that calls
// their members needs the full headers. QDialog is included in full above because QPointer needs
// the complete type.
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace ombrelo {

class Clock;
class InterfaceLanguageManager;
class TaskHandle;
class WorkInboxListModel;
class WorkInboxRowDelegate;
struct WorkInboxShownRows;

// What the builder passes in: the indexes (shared, never copied per derivation) and their revision.
struct WorkInboxInputs {
    // Defaults to an empty vector, not a null pointer, so default-built inputs can be
    // dereferenced. A builder that assigns null gives up that guarantee.
    std::shared_ptr<const std::vector<WorkItemIndexEntry>> items = std::make_shared<const std::vector<WorkItemIndexEntry>>();
    std::shared_ptr<const std::vector<PendingOutcomeReviewIndexEntry>> pendingReviews =
        std::make_shared<const std::vector<PendingOutcomeReviewIndexEntry>>();
    bool isLoading = false;
    // Stands in for the contents of both indexes in DerivationKey. New vectors under an unchanged
    // revision compare as the same key.
    quint64 projectionRevision = 0;
    std::optional<QUuid> initialSessionID;
    QSet<QUuid> scheduledReminderWorkItemIDs;
};

// Where the rows' actions go; none returns anything.
struct WorkInboxCallbacks {
    // Any of these may be left unset, and calling an empty std::function throws
    // std::bad_function_call, so test before calling.
    std::function<void(WorkItemIndexEntry)> openSource;
    std::function<void(PendingOutcomeReviewIndexEntry)> openPendingReview;
    std::function<void(WorkItemIndexEntry)> createFollowUp;
    std::function<void(QUuid, WorkItemStatus)> updateStatus;
    std::function<void(QUuid)> confirmItem;
    std::function<void(QUuid, WorkItemOwnerKind, std::optional<QString>)> updateOwnership;
    std::function<void(QUuid, WorkItemDetailsEdit)> updateDetails;
    std::function<void(QUuid, std::optional<QDateTime>)> updateSnooze;
    std::function<void(WorkItemIndexEntry)> scheduleReminder;
    std::function<void(QUuid)> cancelReminder;
};

// The work inbox: header (search, scopes, session chip, filters), then the paged list of pending
// reviews and work items, a loading indicator or the empty state. It derives the projection off
// the main thread, 0.12 s after the last change of its key, and renews its clock every minute.
class WorkInboxView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds derivationDelay{120};
    static constexpr std::chrono::milliseconds clockInterval{60'000};

    // The language manager is kept as a reference and must outlive the view, while the clock is
    // shared and stays alive with it.
    WorkInboxView(WorkInboxInputs inputs, WorkInboxCallbacks callbacks, InterfaceLanguageManager& language, std::shared_ptr<Clock> clock,
                  QWidget* parent = nullptr);
    ~WorkInboxView() override;

    // New inputs; only a new initial session or revision acts on the view's own state.
    void setInputs(WorkInboxInputs inputs);

    WorkInboxScope scope() const { return m_scope; }
    // Refers to the live member, so a later setQuery changes what the caller sees. Copy it to keep
    // the old text.
    const QString& query() const { return m_query; }
    const WorkInboxFilter& filter() const { return m_filter; }
    const WorkInboxProjection& derivedSnapshot() const;
    qsizetype visibleRowLimit() const { return m_limit; }
    const QDateTime& now() const { return m_now; }
    int derivationCount() const { return m_derivationCount; }
    const std::optional<WorkItemIndexEntry>& itemBeingEdited() const { return m_itemBeingEdited; }

    void setScope(WorkInboxScope scope);
    void setQuery(const QString& query);
    void setFilter(const WorkInboxFilter& filter);
    void showMore();
    void setItemBeingEdited(std::optional<WorkItemIndexEntry> item);

    QListView* listView() const { return m_list; }
    WorkInboxListModel* listModel() const { return m_model; }
    WorkInboxRowDelegate* rowDelegate() const { return m_delegate; }
    // Null when no sheet exists, including after the dialog has been destroyed, because the member
    // is a QPointer.
    QDialog* editorSheet() const { return m_editorSheet; }
    // The menu a work-item row's action control opens (built on demand; the caller owns it).
    QMenu* makeWorkItemMenu(int row, QWidget* parent);
    void activateStatus(int row);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Two equal keys mean the rows would come out the same, so any new input that affects the rows
    // belongs in here.
    struct DerivationKey {
        quint64 projectionRevision = 0;
        WorkInboxScope scope = WorkInboxScope::attention;
        QString query;
        WorkInboxFilter filter;
        qint64 minuteBucket = 0;
        // Compares all five members, and a member added later joins in by itself. Its type needs
        // its own ==, otherwise this operator is deleted and comparisons stop compiling.
        friend bool operator==(const DerivationKey&, const DerivationKey&) = default;
    };
    DerivationKey derivationKey() const;
    void build();
    QWidget* buildHeader();
    QWidget* buildSessionChip(QWidget* header);
    QWidget* buildScopes(QWidget* header);
    void buildLoadingPage();
    void buildListPage();
    void buildEmptyPage();
    void refresh();
    void refreshHeader();
    void refreshContent();
    void rederiveIfKeyChanged();
    void startClock();
    void stopTasks();
    void applySnapshot(std::shared_ptr<const WorkInboxShownRows> snapshot);
    void resetRowLimit();
    void onControl(int control, int row, QPoint globalPosition);
    void perform(const WorkItemMenuEntry& entry, const WorkItemIndexEntry& item);
    void openEditorSheet();

    WorkInboxInputs m_inputs;
    WorkInboxCallbacks m_callbacks;
    InterfaceLanguageManager& m_language;
    std::shared_ptr<Clock> m_clock;
    QDateTime m_now;
    WorkInboxScope m_scope = WorkInboxScope::attention;
    QString m_query;
    WorkInboxFilter m_filter;
    // Null until a first snapshot is stored. The rows are const, so a finished snapshot can pass
    // between threads without a copy and is replaced whole, not edited.
    std::shared_ptr<const WorkInboxShownRows> m_snapshot;
    qsizetype m_limit = WorkInboxPaging::pageSize;
    std::optional<WorkItemIndexEntry> m_itemBeingEdited;
    // While empty it is unequal to every real key, even a default-built one, so "nothing recorded"
    // cannot be mistaken for a match.
    std::optional<DerivationKey> m_runningKey;
    std::shared_ptr<TaskHandle> m_derivation;
    std::shared_ptr<TaskHandle> m_clockTask;
    int m_derivationCount = 0;

    // These widget pointers start as null, so code that uses one has to run after the widget has
    // been created.
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_filterMenu = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_chip = nullptr;
    QLabel* m_chipText = nullptr;
    QPushButton* m_showAll = nullptr;
    QHBoxLayout* m_scopeLayout = nullptr;
    std::vector<QPushButton*> m_scopeButtons;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_listPage = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_showMore = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDescription = nullptr;
    WorkInboxListModel* m_model = nullptr;
    WorkInboxRowDelegate* m_delegate = nullptr;
    // Clears itself when the dialog is destroyed, where a raw pointer would be left dangling.
    QPointer<QDialog> m_editorSheet;
};

} // namespace ombrelo
