#pragma once

#include "OmbreloApp/Ui/Search/SessionSearchController.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloApp/Ui/Window/StateCell.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"

#include <QPushButton>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

class QLabel;
class QLayout;
class QLineEdit;
class QListView;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ombrelo {

class SessionSearchResultsModel;
class SheetHeader;
class TranslatorViewModel;
class ViewModelChangeWatcher;

// The "Search sessions" sheet: a query, a scope, and the matches of the saved sessions grouped by
// session; a match opens its session, and the sheet closes once it did. `isPresented` is the
// window's cell, `isOpeningResult` the cell that holds the sheet's close back while a match opens.
class ConversationSessionSearchView final : public QWidget {
    Q_OBJECT
public:
    using OpenResult = std::function<QCoro::Task<bool>(ConversationSessionSearchResult)>;

    ConversationSessionSearchView(TranslatorViewModel& viewModel, StateCell<bool>& isPresented, OpenResult openResult,
                                  const SheetEnvironment& environment, std::shared_ptr<Clock> clock = nullptr,
                                  StateCell<bool>* isOpeningResult = nullptr, QWidget* parent = nullptr);
    ~ConversationSessionSearchView() override;

    SessionSearchController& controller() noexcept { return *m_controller; }
    QLineEdit* searchField() const noexcept { return m_field; }
    QListView* resultList() const noexcept { return m_resultList; }
    SessionSearchResultsModel& resultsModel() const noexcept { return *m_resultsModel; }
    // The texts of the section headers, in order (empty without sections).
    QStringList sectionTitles() const;
    QPushButton* doneButton() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<SessionSearchController> makeController(StateCell<bool>& isPresented, OpenResult openResult, std::shared_ptr<Clock> clock);
    QWidget* buildControls();
    // The area under the controls: one of the empty panels, the progress, or the results.
    QWidget* buildResultsArea();
    void buildEmptyPanel();
    void buildSearchingPanel();
    void buildResultsPanel();
    QLayout* buildFooter();
    void sync();
    void retranslate();
    // Opens the match of a row when it is ready and nothing else is opening.
    void openRow(int row);

    TranslatorViewModel& m_viewModel;
    InterfaceLanguageManager& m_language;
    StateCell<bool>* m_isOpeningResult;
    std::unique_ptr<SessionSearchController> m_controller;
    ViewModelChangeWatcher* m_watcher = nullptr;

    SheetHeader* m_header = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QPushButton* m_thisSession = nullptr;
    QPushButton* m_allSessions = nullptr;
    QLabel* m_lockNote = nullptr;
    QStackedWidget* m_area = nullptr;
    QWidget* m_emptyPanel = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDescription = nullptr;
    QWidget* m_searchingPanel = nullptr;
    QWidget* m_resultsPanel = nullptr;
    QLabel* m_resultCount = nullptr;
    QLabel* m_sessionCount = nullptr;
    QLabel* m_truncated = nullptr;
    QProgressBar* m_summarySpinner = nullptr;
    SessionSearchResultsModel* m_resultsModel = nullptr;
    QListView* m_resultList = nullptr;
    QLabel* m_footer = nullptr;
};

} // namespace ombrelo
