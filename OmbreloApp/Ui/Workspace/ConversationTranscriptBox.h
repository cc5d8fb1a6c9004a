#pragma once

#include "OmbreloApp/Ui/Window/ConversationTranscriptSearchJump.h"
#include "OmbreloApp/Ui/Workspace/TranscriptDelegate.h"
#include "OmbreloCore/Backend/ReplySuggestion.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"

#include <QFrame>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVariantAnimation;

namespace ombrelo {

class InterfaceLanguageManager;
class ReplySuggestionCards;
class TranscriptListModel;

// What the transcript list shows besides its entries and markers.
struct TranscriptBoxInputs {
    std::optional<ReplySuggestion> replySuggestion;
    bool isReplySuggestionUsed = false;
    std::optional<ReplySuggestionRoute> pendingReplySuggestionRoute;
    bool isReplySuggestionLoading = false;
    std::optional<QUuid> replySuggestionSourceEntryID;
    QSet<QUuid> manualReplySuggestionEntryIDs;
    bool canRequestManualReplySuggestion = false;
    bool isLoading = false;
    bool isRunning = false;
    std::optional<ConversationTranscriptSearchJump> searchJump;
    bool showsSpeakAction = false;
    bool canSpeakSuggestion = false;
    bool isSpeakingSuggestion = false;
    QString emptyStateMessage;
    bool canMarkEntries = false;
    bool canCorrectEntries = false;
};

// What the list's controls do; each carries the entry's id where it acts on one.
struct TranscriptBoxActions {
    std::function<void()> speakSuggestion;
    std::function<void()> dismissSuggestion;
    std::function<void(QUuid)> requestSuggestion;
    std::function<void(QUuid, ConversationSessionMarkerKind)> toggleMarker;
    std::function<void(QUuid, QString)> correctEntry;
    std::function<void(QUuid, std::optional<QString>)> labelSpeaker;
    std::function<void(QUrl)> openURL;
};

// The list view that says when its rows have been laid out or scrolled.
class TranscriptListView final : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;
    // Lays out pending rows now, so row rectangles are current.
    void layoutNow() { executeDelayedItemsLayout(); }
    // Places every row again now (a row's height changed).
    void relayout() {
        scheduleDelayedItemsLayout();
        executeDelayedItemsLayout();
    }
    // Runs before each paint of the rows (the list lays out the rows in view there).
    void setBeforePaint(std::function<void()> work) { m_beforePaint = std::move(work); }

signals:
    void rowsMoved();

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_beforePaint;
    bool m_inBeforePaint = false;
};

class BubbleRowControls;

// The scrolling transcript: one painted bubble per entry in a list view, the suggestion cards
// under the entry they answer or at the end, a loading and an empty state. Only the rows in view
// get widgets for their buttons and editors. It follows every change of the entries to the
// bottom, brings a search target to the middle and rings it, and brings a new suggestion into view.
class ConversationTranscriptBox final : public QFrame {
    Q_OBJECT
public:
    ConversationTranscriptBox(const InterfaceLanguageManager& language, TranscriptBoxActions actions, QWidget* parent = nullptr);
    ~ConversationTranscriptBox() override;

    void setInputs(const std::vector<ConversationTranscriptEntry>& entries, const std::vector<ConversationSessionMarker>& markers,
                   const TranscriptBoxInputs& inputs);

    // Scrolls jump at once instead of easing out (tests, benchmarks).
    void setScrollAnimated(bool animated) { m_scrollAnimated = animated; }

    enum class Page { list, empty, loading };
    Page page() const;
    TranscriptListView* listView() const { return m_list; }
    TranscriptListModel& model() const { return *m_model; }
    TranscriptDelegate& delegate() const { return *m_delegate; }
    ReplySuggestionCards* suggestionCards() const { return m_cards; }
    QString emptyTitle() const;
    QString emptyMessage() const;
    bool showsStartHint() const;
    // The controls of an entry row in view; null when its row is not in view.
    BubbleRowControls* controlsFor(const QUuid& entryID) const;
    int liveRowWidgetCount() const { return static_cast<int>(m_rows.size()); }
    const TranscriptRowFlags& rowFlags() const noexcept { return m_flags; }
    // Lays out and places the row widgets now (otherwise on the next turn).
    void syncNow();

    // Bubble actions, as the row controls call them.
    void openCorrection(const QUuid& entryID);
    void openLabel(const QUuid& entryID);
    void closeEditor(const QUuid& entryID);
    void editText(const QUuid& entryID, const QString& text);
    void saveCorrection(const QUuid& entryID);
    void saveLabel(const QUuid& entryID);
    void usePartner(const QUuid& entryID);
    const TranscriptBoxActions& actions() const noexcept { return m_actions; }
    const InterfaceLanguageManager& language() const noexcept { return m_language; }

signals:
    // After every scroll this list made by itself (tests).
    void scrolledBy(QString reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updatePage();
    void scheduleSync();
    void syncRowWidgets();
    // `anchorRow`: the row to keep where it stands (else the bottom when shown, or the first row in view).
    void layOutRowsInView(int anchorRow = -1);
    void scheduleScroll(std::function<void()> scroll, const QString& reason);
    void scrollToBottom();
    void scrollToRowCentre(int row);
    void animateTo(int value, int milliseconds);
    void applySuggestion();

    const InterfaceLanguageManager& m_language;
    TranscriptBoxActions m_actions;
    TranscriptRowFlags m_flags;
    TranscriptBoxInputs m_inputs;
    bool m_hasInputs = false;
    bool m_scrollAnimated = true;
    bool m_syncPosted = false;

    std::unique_ptr<TranscriptListModel> m_model;
    TranscriptDelegate* m_delegate;
    QStackedLayout* m_pages;
    QWidget* m_listPage;
    TranscriptListView* m_list;
    QWidget* m_layer; // over the list's viewport: the widgets of the rows in view
    ReplySuggestionCards* m_cards;
    QWidget* m_emptyPage;
    QLabel* m_emptyTitle;
    QLabel* m_emptyMessage;
    QLabel* m_emptyHint;
    QWidget* m_loadingPage;
    QVariantAnimation* m_scrollAnimation;
    QHash<QUuid, BubbleRowControls*> m_rows;
};

// The buttons and editors of one bubble in view, placed over its painted row.
class BubbleRowControls final : public QWidget {
    Q_OBJECT
public:
    BubbleRowControls(ConversationTranscriptBox& box, const QUuid& entryID, QWidget* parent);
    void apply(const BubbleView& view, const BubbleGeometry& geometry, const BubbleEditState& edit);

    QToolButton* markerButton() const { return m_marker; }
    QToolButton* labelButton() const { return m_label; }
    QToolButton* correctButton() const { return m_correct; }
    QPushButton* suggestionButton() const { return m_suggestion; }
    QLineEdit* labelField() const { return m_labelField; }
    QPlainTextEdit* correctionField() const { return m_correctionField; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* usePartnerButton() const { return m_usePartner; }
    QPushButton* saveButton() const { return m_save; }

private:
    void ensureEditors();

    ConversationTranscriptBox& m_box;
    QUuid m_entryID;
    BubbleEditor m_editor = BubbleEditor::none;
    QToolButton* m_marker;
    QToolButton* m_label;
    QToolButton* m_correct;
    QPushButton* m_suggestion;
    QLineEdit* m_labelField = nullptr;
    QPlainTextEdit* m_correctionField = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_usePartner = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace ombrelo
