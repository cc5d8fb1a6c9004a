#pragma once

#include "OmbreloApp/Ui/Workspace/WorkspacePresenters.h"

#include <QLabel>
#include <QWidget>

class QPushButton;
class QToolButton;
class QProgressBar;

namespace ombrelo {

struct MainWindowContext;
struct WorkspaceOperations;

// A one-line label that cuts its text with an ellipsis instead of widening the window.
class ElidingLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    // Wraps at word boundaries over up to this many lines, eliding only what does not fit then (1:
    // one line, the default).
    void setMaximumLines(int lines);
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString m_full;
    int m_maximumLines = 1;
};

// The band over a new session: what it will use, and the calendar and session-settings entries.
class PreparationPanel final : public QWidget {
    Q_OBJECT
public:
    explicit PreparationPanel(MainWindowContext& window, QWidget* parent = nullptr);
    void apply(const PreparationPanelView& view);
    ElidingLabel* summaryLabel() const { return m_summary; }
    QPushButton* calendarButton() const { return m_calendar; }
    QPushButton* settingsButton() const { return m_settings; }
    const PreparationPanelView& view() const noexcept { return m_view; }

private:
    PreparationPanelView m_view;
    QLabel* m_title;
    ElidingLabel* m_summary;
    QPushButton* m_calendar;
    QPushButton* m_settings;
};

// The band over a saved session: how it ended, its counts, its saved outputs and the outcome action.
class ReviewStrip final : public QWidget {
    Q_OBJECT
public:
    ReviewStrip(MainWindowContext& window, WorkspaceOperations& operations, QWidget* parent = nullptr);
    void apply(const ReviewStripView& view, const std::vector<QUuid>& savedOutputIDs);
    QPushButton* primaryButton() const { return m_primary; }
    QToolButton* savedOutputsMenu() const { return m_outputs; }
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
    QToolButton* m_outputs;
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
