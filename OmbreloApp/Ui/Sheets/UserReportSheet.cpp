/*
 * Edits a feedback report or app review, with the window's state cells as the place where the
 * entries are kept. Input in a widget is written to its cell, and a change in a connected cell
 * calls render(), which reads the cells, asks the presenter for a view and updates the widgets.
 * Setting a widget can in turn signal back to its cell, so texts are replaced only when they
 * differ. Sending checks the form and starts an asynchronous submission. The build methods create
 * the widgets and must all have run before the first render().
 */
#include "OmbreloApp/Ui/Sheets/UserReportSheet.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Sheets/UserReportSubmission.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/ProgressButton.h"
#include "OmbreloApp/Ui/Window/ScaledFont.h"
#include "OmbreloApp/Ui/Window/SheetHeader.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ombrelo {

namespace {

// Headings start empty; render() gives them their text, as it can change with the form.
QLabel* reportHeading(QWidget* parent) {
    QLabel* label = makePlainLabel({}, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QFrame* reportDivider(QWidget* parent) {
    auto* divider = new DividerLine(parent);
    return divider;
}

// The editor bound to the form's text: the cell's echo of what was typed leaves the cursor and the
// undo history alone; only a change from elsewhere replaces the text.
void showText(QPlainTextEdit* editor, const QString& text) {
    if (editor->toPlainText() != text) editor->setPlainText(text);
}

// Without the comparison, each key typed would come back through the cell as setText(), which
// moves the cursor to the end and makes editing in the middle impossible.
void showText(QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
}

} // namespace

UserReportSheet::UserReportSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_window(window), m_environment(environment) {
    MainWindowState& s = window.state;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SheetHeader(QStringLiteral("Feedback & review"), QStringLiteral("Share feedback with the OmbriAI team or leave an app review."),
                                      QStringLiteral("conversation-filled"), environment.dismiss, environment.interfaceLanguage, this));
    column->addWidget(reportDivider(this));
    column->addWidget(buildForm(), 1);
    column->addWidget(reportDivider(this));
    column->addLayout(buildFooter());

    // One slot serves all eight cells, so any change redraws the whole form. The list names its
    // type so that the addresses of the cells convert to pointers to their common base. Connecting
    // comes after the build calls because render() uses the widgets they create.
    for (StateCellSignal* cell : std::initializer_list<StateCellSignal*>{
             &s.userReportCategory, &s.userReportRating, &s.userReportPublicReviewConsent, &s.userReportPublicReviewerName, &s.userReportSubject,
             &s.userReportMessage, &s.isSubmittingUserReport, &s.userReportSubmissionMessage})
        connect(cell, &StateCellSignal::changed, this, &UserReportSheet::render);
    render();
}

// The form scrolls when the sheet is too short for it (a large font, the rating card shown) rather
// than squeezing its texts.
QScrollArea* UserReportSheet::buildForm() {
    auto* formScroll = new QScrollArea(this);
    formScroll->setFrameShape(QFrame::NoFrame);
    // Lets the form grow with the scroll area; otherwise it would keep its own size and the
    // stretch given to the message would have no effect.
    formScroll->setWidgetResizable(true);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* formWidget = new QWidget(formScroll);
    auto* formColumn = new QVBoxLayout(formWidget);
    formColumn->setContentsMargins(22, 22, 22, 22);
    formColumn->setSpacing(16);

    formColumn->addLayout(buildCategoryPicker(formWidget));
    formColumn->addWidget(buildRatingCard(formWidget));
    formColumn->addWidget(buildSubjectBlock(formWidget));
    // The message is the one part with a stretch, so it gets the spare height.
    formColumn->addLayout(buildMessageBlock(formWidget), 1);

    m_result = makePlainLabel({}, formWidget);
    formColumn->addWidget(m_result);
    // Set after the layout is in place, as QScrollArea requires for the widget to be shown
    // properly.
    formScroll->setWidget(formWidget);
    // Has to follow setWidget(), which turns the background fill on; in the other order the form
    // would paint over the sheet's background.
    formWidget->setAutoFillBackground(false);
    return formScroll;
}

QHBoxLayout* UserReportSheet::buildCategoryPicker(QWidget* form) {
    auto* pickerRow = new QHBoxLayout;
    m_categoryLabel = makePlainLabel({}, form, false);
    m_category = new QComboBox(form);
    // Ties the label to the box, so that a shortcut in the label moves the focus there and
    // assistive tools can relate the two.
    m_categoryLabel->setBuddy(m_category);
    pickerRow->addWidget(m_categoryLabel);
    pickerRow->addWidget(m_category, 1);
    // `activated` reports choices by the user alone. With currentIndexChanged, the clear() and
    // setCurrentIndex() calls in render() would write to the state as well.
    connect(m_category, &QComboBox::activated, this, [this](int index) {
        // The row number is used directly as an index into kAllUserReportCategories, so the
        // presenter has to list its categories in that same order. The range check comes before
        // the cast, which would turn -1 into a huge index.
        if (index >= 0 && index < static_cast<int>(kAllUserReportCategories.size()))
            m_window.state.userReportCategory = kAllUserReportCategories[static_cast<std::size_t>(index)];
    });
    return pickerRow;
}

QWidget* UserReportSheet::buildRatingCard(QWidget* form) {
    m_ratingCard = new QFrame(form);
    m_ratingCard->setObjectName(QStringLiteral("ratingCard"));
    // Selecting by object name keeps the card's background and rounded corners off the widgets
    // inside it.
    m_ratingCard->setStyleSheet(QStringLiteral("#ratingCard { background-color: palette(button); border-radius: 12px; }"));
    auto* rating = new QVBoxLayout(m_ratingCard);
    rating->setContentsMargins(14, 14, 14, 14);
    rating->setSpacing(8);
    m_ratingHeading = reportHeading(m_ratingCard);
    rating->addWidget(m_ratingHeading);
    auto* starsRow = new QHBoxLayout;
    starsRow->setSpacing(6);
    // Ratings count from 1 and the array from 0: the fourth star is kept in m_stars[3] and writes
    // 4 to the state.
    for (int value = 1; value <= 5; ++value) {
        auto* star = new QToolButton(m_ratingCard);
        star->setFixedSize(32, 32);
        star->setAutoRaise(true);
        QFont font = star->font();
        font.setPointSize(18);
        star->setFont(font);
        star->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }")
                                .arg(WindowColors::css(WindowColors::text(SemanticRole::warning, star->palette()))));
        starsRow->addWidget(star);
        m_stars[static_cast<std::size_t>(value - 1)] = star;
        // The click stores the number and leaves the stars alone; they are redrawn when the cell
        // reports the change. `value` is captured by copy because the loop variable is gone by
        // then.
        connect(star, &QToolButton::clicked, this, [this, value] { m_window.state.userReportRating = value; });
    }
    m_ratingCaption = makePlainLabel({}, m_ratingCard, false);
    WindowColors::applyText(m_ratingCaption, SemanticRole::secondaryText);
    m_ratingCaption->setFont(scaledFont(m_ratingCaption->font(), 1.0, QFont::DemiBold));
    starsRow->addWidget(m_ratingCaption);
    starsRow->addStretch(1);
    rating->addLayout(starsRow);
    m_consent = new QCheckBox(m_ratingCard);
    rating->addWidget(m_consent);
    // `toggled` fires for render()'s setChecked() too, but what it writes then is the value just
    // read from the state.
    connect(m_consent, &QCheckBox::toggled, this, [this](bool on) { m_window.state.userReportPublicReviewConsent = on; });
    m_consentCaption = makePlainLabel({}, m_ratingCard);
    WindowColors::applyText(m_consentCaption, SemanticRole::secondaryText);
    rating->addWidget(m_consentCaption);
    m_reviewerName = new QLineEdit(m_ratingCard);
    rating->addWidget(m_reviewerName);
    // The same echo as for the check box: textChanged also follows a setText() from render(), and
    // writes the text the cell already holds.
    connect(m_reviewerName, &QLineEdit::textChanged, this, [this](const QString& text) { m_window.state.userReportPublicReviewerName = text; });
    return m_ratingCard;
}

QWidget* UserReportSheet::buildSubjectBlock(QWidget* form) {
    m_subjectBlock = new QWidget(form);
    auto* subject = new QVBoxLayout(m_subjectBlock);
    subject->setContentsMargins(0, 0, 0, 0);
    subject->setSpacing(7);
    m_subjectHeading = reportHeading(m_subjectBlock);
    m_subject = new QLineEdit(m_subjectBlock);
    m_subjectHeading->setBuddy(m_subject);
    subject->addWidget(m_subjectHeading);
    subject->addWidget(m_subject);
    connect(m_subject, &QLineEdit::textChanged, this, [this](const QString& text) { m_window.state.userReportSubject = text; });
    return m_subjectBlock;
}

QVBoxLayout* UserReportSheet::buildMessageBlock(QWidget* form) {
    auto* messageBlock = new QVBoxLayout;
    messageBlock->setSpacing(7);
    m_messageHeading = reportHeading(form);
    messageBlock->addWidget(m_messageHeading);
    m_message = new QPlainTextEdit(form);
    m_message->setObjectName(QStringLiteral("reportMessage"));
    m_message->setMinimumHeight(160);
    m_message->document()->setDocumentMargin(10);
    m_message->setStyleSheet(QStringLiteral("#reportMessage { background-color: palette(base); border: 1px solid %1; border-radius: 10px; }")
                                 .arg(WindowColors::css(WindowColors::outline(palette()))));
    m_messageHeading->setBuddy(m_message);
    messageBlock->addWidget(m_message, 1);
    // The review's hint lies over the editor and lets the pointer through.
    m_messagePlaceholder = makePlainLabel({}, m_message->viewport());
    m_messagePlaceholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    WindowColors::applyText(m_messagePlaceholder, SemanticRole::secondaryText);
    // The left inset of 14 belongs to the 28 taken off in placeMessagePlaceholder(), which leaves
    // 14 on the right as well; change them together.
    m_messagePlaceholder->move(14, 12);
    // The signal carries no text, so the whole message is read back. When render() follows, it
    // finds the editor and the cell equal and leaves the cursor where it is.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] { m_window.state.userReportMessage = m_message->toPlainText(); });

    // The viewport is watched, not the editor, because the hint's width depends on it and it can
    // change by itself, for instance when a scroll bar appears. The filter uses m_message and the
    // placeholder, so both are set before this.
    m_message->viewport()->installEventFilter(this);
    return messageBlock;
}

QHBoxLayout* UserReportSheet::buildFooter() {
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(22, 22, 22, 22);
    footer->setSpacing(12);
    m_cancel = new QPushButton(this);
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    m_send = new ProgressButton(this);
    m_send->setDefault(true);
    footer->addWidget(m_send);
    // Cancel lowers the presented flag in the state and clears none of the form's cells here. The
    // header has its own way out through `environment.dismiss`.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_window.state.isUserReportPresented = false; });
    connect(m_send, &QPushButton::clicked, this, &UserReportSheet::send);
    return footer;
}

bool UserReportSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_message->viewport() && event->type() == QEvent::Resize) placeMessagePlaceholder();
    // The event is passed on, not consumed: the hint is placed in addition to whatever else
    // handles the resize.
    return QWidget::eventFilter(watched, event);
}

void UserReportSheet::placeMessagePlaceholder() {
    // A viewport 500 wide gives the hint 472. At 120 the difference would be 92, so the lower
    // limit of 100 applies and keeps the text from shrinking to a sliver.
    const int width = std::max(100, m_message->viewport()->width() - 28);
    // The label is in no layout, so nobody else sizes it; its height is asked for at the chosen
    // width, since a narrower label needs more lines.
    m_messagePlaceholder->resize(width, m_messagePlaceholder->heightForWidth(width));
}

// Copies the eight cells into one value, so that send() and render() judge the same form. The
// values are given by position and have to follow the order of the fields in UserReportForm.
UserReportForm UserReportSheet::form() const {
    const MainWindowState& s = m_window.state;
    return UserReportForm{s.userReportCategory(), s.userReportRating(),  s.userReportPublicReviewConsent(), s.userReportPublicReviewerName(),
                          s.userReportSubject(),  s.userReportMessage(), s.isSubmittingUserReport(),          s.userReportSubmissionMessage()};
}

void UserReportSheet::send() {
    // Checked against the state itself, whatever the button looks like: an invalid form is not
    // sent, and a second click during a submission starts nothing.
    if (!UserReportSheetPresenter::isFormValid(form()) || m_window.state.isSubmittingUserReport()) return;
    // The coroutine gets the window and not `this`, because the sheet may be closed and deleted
    // while the submission is still running. Code added to it must not touch the sheet's widgets
    // either.
    MainWindowContext* window = &m_window;
    startAsyncAction(window->state.guard(), [window]() -> QCoro::Task<> {
        QCoro::Task<> submitting = UserReportSubmission::submit(*window);
        co_await std::move(submitting);
    });
}

void UserReportSheet::render() {
    // A copy made once per call. The setters below can fire signals that write to the cells, and
    // `current` stays the same throughout.
    const UserReportForm current = form();
    const UserReportSheetView view = UserReportSheetPresenter::present(current, m_environment.interfaceLanguage);
    m_shown = view;
    const bool enabled = view.inputsEnabled;

    m_categoryLabel->setText(view.categoryLabel);
    m_category->setAccessibleName(view.categoryLabel);
    // The items are filled on the first call and again if their number changes. Every typed
    // character leads here, and refilling each time would disturb the box while it is in use.
    if (!m_hasRendered || m_category->count() != static_cast<int>(view.categories.size())) {
        m_category->clear();
        for (const auto& entry : view.categories) m_category->addItem(entry.title);
    }
    // Follows the refill, because clear() drops the selection.
    m_category->setCurrentIndex(view.selectedCategory);
    m_category->setEnabled(enabled);

    // Hiding the card leaves the cells behind it alone, so rating, consent and name are still
    // there when it is shown again.
    m_ratingCard->setVisible(view.showsRatingCard);
    m_ratingHeading->setText(view.ratingHeading);
    // The loop runs over the widgets, so the view must supply at least as many stars as there are
    // buttons.
    for (std::size_t i = 0; i < m_stars.size(); ++i) {
        // The presenter names a symbol and the sheet draws it as a character: a filled star for
        // "starred", an outlined one for any other name.
        m_stars[i]->setText(view.stars[i].symbol == u"starred" ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
        m_stars[i]->setAccessibleName(view.stars[i].accessibleName);
        m_stars[i]->setEnabled(enabled);
    }
    m_ratingCaption->setText(view.ratingCaption);
    m_ratingCaption->setAccessibleName(view.ratingCaption);
    m_consent->setText(view.consentTitle);
    m_consent->setChecked(current.publicReviewConsent);
    m_consent->setEnabled(enabled);
    m_consentCaption->setText(view.consentCaption);
    m_reviewerName->setVisible(view.showsReviewerName);
    m_reviewerName->setPlaceholderText(view.reviewerNamePlaceholder);
    m_reviewerName->setAccessibleName(view.reviewerNamePlaceholder);
    // Updated even while the field is hidden, so it holds the right name as soon as it appears.
    showText(m_reviewerName, current.publicReviewerName);
    m_reviewerName->setEnabled(enabled);

    m_subjectBlock->setVisible(view.showsSubject);
    m_subjectHeading->setText(view.subjectHeading);
    m_subject->setPlaceholderText(view.subjectPlaceholder);
    m_subject->setAccessibleName(view.subjectHeading);
    showText(m_subject, current.subject);
    m_subject->setEnabled(enabled);

    m_messageHeading->setText(view.messageHeading);
    m_message->setAccessibleName(view.messageHeading);
    showText(m_message, current.message);
    m_message->setEnabled(enabled);
    // The presenter decides when the hint is due; with no value the label is hidden and its text
    // emptied.
    m_messagePlaceholder->setVisible(view.messagePlaceholder.has_value());
    m_messagePlaceholder->setText(view.messagePlaceholder.value_or(QString()));
    // Needed here as well as on resize: a new hint text can need a different height without the
    // viewport changing size.
    placeMessagePlaceholder();

    // The line takes no room in the form until there is a result. Its text is emptied too, so an
    // old result does not linger in the hidden label.
    m_result->setVisible(view.result.has_value());
    m_result->setText(view.result.value_or(QString()));
    m_result->setAccessibleName(view.result.value_or(QString()));
    // The colour is set on each call because the same label serves for success and failure, and a
    // second attempt can turn one into the other.
    WindowColors::applyText(m_result, view.resultIsSuccess ? SemanticRole::success : SemanticRole::danger);

    m_cancel->setText(view.cancel.title);
    m_cancel->setAccessibleName(view.cancel.title);
    // Cancel has its own flag in the view and does not follow `enabled` like the inputs above.
    m_cancel->setEnabled(view.cancel.isEnabled);
    m_send->apply(view.send);
    m_hasRendered = true;
}

} // namespace ombrelo
