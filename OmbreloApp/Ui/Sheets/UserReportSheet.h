#pragma once

#include "OmbreloApp/Ui/Sheets/UserReportSheetPresenter.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ombrelo {

class ProgressButton;
struct MainWindowContext;

// The feedback and review sheet: a star rating with an optional review and public-display
// consent, or written feedback in one of four categories, sent to the backend as one report.
// The form lives in the window's state, so what the user typed survives closing the sheet.
class UserReportSheet final : public QWidget {
    Q_OBJECT
public:
    UserReportSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent = nullptr);

    const UserReportSheetView& shown() const noexcept { return m_shown; }
    QComboBox* categoryPicker() const { return m_category; }
    QToolButton* starButton(int value) const { return m_stars[static_cast<std::size_t>(value - 1)]; }
    QCheckBox* consentToggle() const { return m_consent; }
    QLineEdit* reviewerNameField() const { return m_reviewerName; }
    QLineEdit* subjectField() const { return m_subject; }
    QPlainTextEdit* messageEditor() const { return m_message; }
    QLabel* messagePlaceholder() const { return m_messagePlaceholder; }
    QLabel* resultLabel() const { return m_result; }
    QPushButton* cancelButton() const { return m_cancel; }
    ProgressButton* sendButton() const { return m_send; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The scrolling form and its blocks top to bottom, then Cancel and Send.
    QScrollArea* buildForm();
    QHBoxLayout* buildCategoryPicker(QWidget* form);
    QWidget* buildRatingCard(QWidget* form);
    QWidget* buildSubjectBlock(QWidget* form);
    QVBoxLayout* buildMessageBlock(QWidget* form);
    QHBoxLayout* buildFooter();
    UserReportForm form() const;
    void render();
    // The review's hint over the editor, as wide as the editor and as tall as its wrapped text.
    void placeMessagePlaceholder();
    void send();

    MainWindowContext& m_window;
    SheetEnvironment m_environment;
    UserReportSheetView m_shown;
    bool m_hasRendered = false;

    QComboBox* m_category;
    QWidget* m_ratingCard;
    QLabel* m_ratingHeading;
    std::array<QToolButton*, 5> m_stars{};
    QLabel* m_ratingCaption;
    QCheckBox* m_consent;
    QLabel* m_consentCaption;
    QLineEdit* m_reviewerName;
    QWidget* m_subjectBlock;
    QLabel* m_subjectHeading;
    QLineEdit* m_subject;
    QLabel* m_messageHeading;
    QPlainTextEdit* m_message;
    QLabel* m_messagePlaceholder;
    QLabel* m_result;
    QPushButton* m_cancel;
    ProgressButton* m_send;
    QLabel* m_categoryLabel;
};

} // namespace ombrelo
