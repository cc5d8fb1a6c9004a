#pragma once

#include "OmbreloApp/Ui/Workspace/WorkspacePresenters.h"

#include "OmbreloApp/Ui/Window/PlainLabel.h"

#include <QLabel>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QPushButton;
class QToolButton;
class QProgressBar;
class QVBoxLayout;

namespace ombrelo {

struct MainWindowContext;
struct WorkspaceOperations;

// A one-line label that cuts its text with an ellipsis instead of widening the window.
class ElidingLabel final : public PlainLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    // `spoken` is what a screen reader and the tooltip read where the shown text differs (non-breaking
    // spaces); empty: the text itself.
    void setFullText(const QString& text, const QString& spoken = QString());
    // Wraps at word boundaries over up to this many lines, eliding only what does not fit then (1:
    // one line, the default).
    void setMaximumLines(int lines);
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void elide();
    QString cutText(int width) const;
    QString m_full;
    int m_maximumLines = 1;
    // What the shown text was cut for: every layout pass resizes the label and every refresh sets
    // its text again, mostly to what it already has, and each cut lays the text out anew.
    struct Cut {
        QString full;
        QFont font;
        int width = 0;
        int lines = 0;
        int dpi = 0;
        QString shown;
        bool operator==(const Cut&) const = default;
    };
    std::optional<Cut> m_cut;
};

// The band over a new session: what it will use, and the calendar and session-settings entries.
// Where the summary would not fit beside the buttons, the buttons go under it, and the summary wraps
// between its parts rather than inside a language's name.
class PreparationPanel final : public QWidget {
    Q_OBJECT
public:
    explicit PreparationPanel(MainWindowContext& window, QWidget* parent = nullptr);
    void apply(const PreparationPanelView& view);
    ElidingLabel* summaryLabel() const { return m_summary; }
    QPushButton* calendarButton() const { return m_calendar; }
    QPushButton* settingsButton() const { return m_settings; }
    const PreparationPanelView& view() const noexcept { return m_view; }
    bool buttonsBelowSummary() const noexcept { return m_stacked; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void arrange();
    PreparationPanelView m_view;
    QHBoxLayout* m_row;
    QVBoxLayout* m_texts;
    QLabel* m_badge;
    QLabel* m_title;
    ElidingLabel* m_summary;
    QWidget* m_buttons;
    QPushButton* m_calendar;
    QPushButton* m_settings;
    bool m_stacked = false;
};

// The band over a saved session: how it ended, its counts, its saved outputs and the outcome action.
class ReviewStrip final : public QWidget {
    Q_OBJECT
public:
    ReviewStrip(MainWindowContext& window, WorkspaceOperations& operations, QWidget* parent = nullptr);
    void apply(const ReviewStripView& view, const std::vector<QUuid>& savedOutputIDs);
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* savedOutputsMenu() const { return m_outputs; }
    QLabel* captionLabel() const { return m_caption; }
    const ReviewStripView& view() const noexcept { return m_view; }

private:
    MainWindowContext& m_window;
    WorkspaceOperations& m_operations;
    ReviewStripView m_view;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_markerIcon;
    QLabel* m_markerCount;
    QLabel* m_outputIcon;
    QLabel* m_counts; // the saved outputs' count
    QPushButton* m_outputs;
    QPushButton* m_primary;
    QLabel* m_caption;
    QLabel* m_recovery;
};

// The running session's objective.
class ObjectiveBand final : public QWidget {
    Q_OBJECT
public:
    explicit ObjectiveBand(QWidget* parent = nullptr);
    void setObjective(const QString& objective);
    QLabel* textLabel() const { return m_text; }

private:
    QLabel* m_text;
};

// The line under the transcript: the status colour, the message and the queued phrases.
class WorkspaceStatusBar final : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceStatusBar(QWidget* parent = nullptr);
    void apply(const StatusBarView& view, const QColor& color);
    ElidingLabel* messageLabel() const { return m_message; }
    QLabel* queuedLabel() const { return m_queued; }

private:
    QLabel* m_dot;
    ElidingLabel* m_message;
    QLabel* m_queued;
};

} // namespace ombrelo
