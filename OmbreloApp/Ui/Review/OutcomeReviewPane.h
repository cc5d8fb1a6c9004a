#pragma once

#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

namespace ombrelo {

struct MainWindowContext;
class OutcomeReviewView;
class ViewModelChangeWatcher;
struct OutcomeReviewInput;
struct OutcomeTemplate;
struct OutcomeTemplateLibrary;

// The outcome review as the workspace shows it: an OutcomeReviewView over the view model's current
// outcome and its review, its callbacks bound to the review operations. Empty while the view
// model holds no outcome with a review.
class OutcomeReviewPane final : public QWidget {
    Q_OBJECT
public:
    // `templateLibrary` reads the outcome template library (its selected template decides the
    // destinations); none: the library file of the view model's services.
    explicit OutcomeReviewPane(MainWindowContext& window, std::function<OutcomeTemplateLibrary()> templateLibrary = {},
                               QWidget* parent = nullptr);
    ~OutcomeReviewPane() override;

    // Whether the view model holds an outcome and its review to show.
    bool hasReview() const;
    OutcomeReviewView* view() const { return m_view; }

signals:
    void availabilityChanged(bool hasReview);

private:
    void sync();
    std::optional<OutcomeReviewInput> currentInput() const;
    OutcomeTemplate selectedTemplate() const;

    MainWindowContext& m_window;
    std::function<OutcomeTemplateLibrary()> m_templateLibrary;
    OutcomeReviewView* m_view = nullptr;
    std::optional<QUuid> m_shownOutcomeID;
    ViewModelChangeWatcher* m_watcher = nullptr;
    bool m_hadReview = false;
};

} // namespace ombrelo
