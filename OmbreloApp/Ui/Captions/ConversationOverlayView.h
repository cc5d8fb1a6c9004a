#pragma once

#include "OmbreloApp/Ui/Captions/CaptionsOverlayPresenter.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ombrelo {

class CaptionBubble;
class CaptionsLoadingCard;
class CaptionsSuggestionCard;
class ConversationOverlayState;
class InterfaceLanguageManager;

// What the panel's buttons ask for; the controller turns each into a view-model call.
struct ConversationOverlayActions {
    std::function<void(const QUuid& entryID)> requestSuggestion;
    std::function<void()> speakSuggestion;
    std::function<void()> dismissSuggestion;
    std::function<void(ConversationOverlayPosition)> position;
    std::function<void()> close;
    std::function<void(const QUrl&)> openLink; // https links of a suggestion's web sources
};

// The content of the floating captions panel: a header with the status and the docking
// buttons, the last captions with their translations, the suggested reply being prepared and
// the suggested reply itself, or an empty state. It draws only the state it is given, at most
// once per turn of the event loop, reusing its rows, and scrolls to the end after new content.
class ConversationOverlayView final : public QWidget {
    Q_OBJECT
public:
    ConversationOverlayView(ConversationOverlayState& state, InterfaceLanguageManager& language, ConversationOverlayActions actions,
                            QString bottomAnchor, int messageLaneInset, QWidget* parent = nullptr);
    ~ConversationOverlayView() override;

    // What it shows now, and how often it has drawn a new state.
    const CaptionsOverlayView& shown() const noexcept { return m_shown; }
    int renderCount() const noexcept { return m_renderCount; }
    // Draws a pending change at once (tests, and before a screenshot).
    void renderNow();

    QPushButton* dockButton(ConversationOverlayPosition position) const;
    QPushButton* closeButton() const { return m_close; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* bottomMarker() const { return m_bottomMarker; }
    int visibleCaptionRows() const;

private:
    // The header (status, docking, close) and the scrolling content (empty state or caption list).
    QWidget* buildHeader();
    QWidget* buildDocking(QWidget* header);
    QScrollArea* buildContent(const QString& bottomAnchor);
    QWidget* buildEmptyState(QWidget* content);
    QWidget* buildList(QWidget* content, const QString& bottomAnchor);
    void scheduleRender();
    void render();
    void scheduleScrollToLatest();

    ConversationOverlayState& m_state;
    InterfaceLanguageManager& m_language;
    ConversationOverlayActions m_actions;
    int m_inset;

    CaptionsOverlayView m_shown;
    bool m_hasRendered = false;
    bool m_renderPending = false;
    bool m_scrollPending = false;
    int m_renderCount = 0;

    QLabel* m_title;
    QLabel* m_statusDot;
    QLabel* m_status;
    QLabel* m_onRequestBadge;
    QPushButton* m_dockLeft;
    QPushButton* m_dockRight;
    QPushButton* m_close;
    QScrollArea* m_scroll;
    QWidget* m_emptyState;
    QLabel* m_emptyTitle;
    QLabel* m_emptyCaption;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    std::vector<CaptionBubble*> m_rows;
    CaptionsLoadingCard* m_loading;
    CaptionsSuggestionCard* m_suggestion;
    QWidget* m_bottomMarker;
};

} // namespace ombrelo
