#include "OmbreloApp/Ui/Details/LocalMeetingPickerView.h"
#include "OmbreloApp/Ui/Details/SessionDetailsPresenter.h"
#include "OmbreloApp/Ui/Details/SessionDetailsSheet.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"
#include "Platform/Calendar/InMemoryCalendarStore.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <algorithm>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "../Window/ApplicationFontScope.h"
#include "../Window/WindowFixture.h"

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

const InterfaceLanguageManager& detailsLanguage() { return InterfaceLanguageManager::shared(); }

template <typename W>
W* childNamed(QWidget* root, const QString& name) {
    for (W* widget : root->findChildren<W*>())
        if (widget->accessibleName() == name) return widget;
    return nullptr;
}

// The sheet inside a dialog, as the window shows it: Return reaches the dialog's default button.
struct DetailsFixture {
    DetailsFixture() {
        dialog = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(dialog.get());
        sheet = new SessionDetailsSheet(*w.vm.viewModel, [this] { ++manageProfilesCalls; },
                                        SheetEnvironment{InterfaceLanguageManager::shared(), [this] { ++dismissCalls; }}, dialog.get());
        layout->addWidget(sheet);
        dialog->resize(720, 680);
        dialog->show();
        test::runUntilIdle();
    }
    ~DetailsFixture() {
        dialog.reset();
        test::runUntilIdle();
    }
    void settle() { test::runUntilIdle(); }

    test::WindowFixture w;
    std::unique_ptr<QDialog> dialog;
    SessionDetailsSheet* sheet = nullptr;
    int manageProfilesCalls = 0;
    int dismissCalls = 0;
};

} // namespace

TEST(SessionDetailsPresenter, TextsOfTheFrame) {
    const auto& l = detailsLanguage();
    EXPECT_EQ(SessionDetailsPresenter::originText(true, QStringLiteral("Sales"), l), QStringLiteral("This session"));
    EXPECT_EQ(SessionDetailsPresenter::originText(false, QStringLiteral("Sales"), l), QStringLiteral("From Sales"));
    EXPECT_EQ(SessionDetailsPresenter::originText(false, std::nullopt, l), QStringLiteral("From Default"));
    EXPECT_EQ(SessionDetailsPresenter::overrideCountLine(0, QStringLiteral("Sales"), l), std::nullopt);
    EXPECT_EQ(SessionDetailsPresenter::overrideCountLine(2, QStringLiteral("Sales"), l),
              QStringLiteral("2 settings use This session; all others come from Sales."));
    EXPECT_EQ(SessionDetailsPresenter::conversationSummary(QStringLiteral("Vietnamese"), QStringLiteral("English"),
                                                           ConversationSessionMode::translatedVoice, l),
              QStringLiteral("Vietnamese → English · Translated voice"));
    EXPECT_EQ(SessionDetailsPresenter::conversationSummary(QStringLiteral("English"), QStringLiteral("English"),
                                                           ConversationSessionMode::originalAudioWithTranscript, l),
              QStringLiteral("English → English · Original audio"));
    EXPECT_EQ(SessionDetailsPresenter::advancedSummary(QStringLiteral(" \n\t"), l), QStringLiteral("Profile context summary"));
    EXPECT_EQ(SessionDetailsPresenter::advancedSummary(QStringLiteral("two\nwords"), l), QStringLiteral("2 one-off words"));
    EXPECT_EQ(SessionDetailsPresenter::contextWordCounter(QStringLiteral("a   b\nc"), l), QStringLiteral("3 / 50 words"));
    EXPECT_EQ(SessionDetailsPresenter::contextWordCounter(QString(), l), QStringLiteral("0 / 50 words"));
    EXPECT_EQ(SessionDetailsPresenter::profileContextSummary(std::nullopt, l), QStringLiteral("No reusable context"));
    ConversationProfile profile = ConversationProfile::fromOptions(QStringLiteral("Sales"), StoredAppOptions(), QDateTime::currentDateTimeUtc());
    profile.conversationContextNote = QString();
    profile.vocabulary.clear();
    EXPECT_EQ(SessionDetailsPresenter::profileContextSummary(profile, l), QStringLiteral("0 context words · 0 vocabulary terms"));
    EXPECT_EQ(SessionDetailsPresenter::languageName(AppLanguage(QStringLiteral("vi-VN")), QStringLiteral("en")), QStringLiteral("Vietnamese (Vietnam)"));
    EXPECT_EQ(SessionDetailsPresenter::languageName(AppLanguage(QStringLiteral("vi-VN")), QStringLiteral("de")), QStringLiteral("Vietnamesisch (Vietnam)"));
}

TEST(SessionDetailsPresenter, CountsMeetTheirNounsInTheFormOfTheirNumber) {
    const auto& l = detailsLanguage();
    const struct {
        int count;
        const char* overrides; // null: no line
        const char* oneOff;
        const char* context;
    } cases[] = {
        {0, nullptr, "Profile context summary", "0 context words · 0 vocabulary terms"},
        {1, "1 setting uses This session; all others come from Sales.", "1 one-off word", "1 context word · 1 vocabulary term"},
        {2, "2 settings use This session; all others come from Sales.", "2 one-off words", "2 context words · 2 vocabulary terms"},
    };
    ConversationProfile profile = ConversationProfile::fromOptions(QStringLiteral("Sales"), StoredAppOptions(), QDateTime::currentDateTimeUtc());
    for (const auto& c : cases) {
        QStringList words;
        profile.vocabulary.clear();
        for (int i = 0; i < c.count; ++i) {
            words << QStringLiteral("w%1").arg(i);
            profile.vocabulary.push_back({QUuid::createUuid(), QStringLiteral("term %1").arg(i), QStringLiteral("Begriff %1").arg(i)});
        }
        profile.conversationContextNote = words.join(u' ');
        EXPECT_EQ(SessionDetailsPresenter::overrideCountLine(c.count, QStringLiteral("Sales"), l),
                  c.overrides ? std::optional<QString>(QString::fromUtf8(c.overrides)) : std::nullopt)
            << c.count;
        EXPECT_EQ(SessionDetailsPresenter::advancedSummary(words.join(u' '), l), QString::fromUtf8(c.oneOff)) << c.count;
        EXPECT_EQ(SessionDetailsPresenter::profileContextSummary(profile, l), QString::fromUtf8(c.context)) << c.count;
    }
}

TEST(SessionDetailsPresenter, BoundsOfTheBriefAndTheOneOffContext) {
    QStringList fifty;
    for (int i = 0; i < 50; ++i) fifty << QStringLiteral("w%1").arg(i);
    const QString lines = fifty.join(u'\n');
    EXPECT_EQ(SessionDetailsPresenter::boundedSessionContext(lines), lines) << "fifty words keep their line breaks";
    EXPECT_EQ(SessionDetailsPresenter::boundedSessionContext(lines + QStringLiteral("\nextra")), fifty.join(u' '));
    const QString longWord(4100, u'a');
    EXPECT_EQ(SessionDetailsPresenter::boundedSessionContext(longWord), QString(4000, u'a'));
    QString accented;
    for (int i = 0; i < 101; ++i) accented += QStringLiteral("e\u0301");
    EXPECT_EQ(SessionDetailsPresenter::boundedBriefText(accented, 100).size(), 200);
    EXPECT_EQ(SessionDetailsPresenter::boundedBriefText(QString(600, u'o'), 600), QString(600, u'o'));
    EXPECT_TRUE(SessionDetailsPresenter::hasOptionalBrief(QStringLiteral(" "), {}, {}, {}));
    EXPECT_FALSE(SessionDetailsPresenter::hasOptionalBrief({}, {}, {}, {}));
    EXPECT_TRUE(SessionDetailsPresenter::hasOptionalBrief({}, {}, {}, {QUuid::createUuid()}));
}

TEST(SessionDetailsSheet, OpensOnTheBriefAndTogglesSectionsFromTheirLabels) {
    DetailsFixture f;
    EXPECT_TRUE(f.sheet->isExpanded(SessionDetailsSheet::Section::brief));
    for (auto section : {SessionDetailsSheet::Section::conversation, SessionDetailsSheet::Section::assist, SessionDetailsSheet::Section::result,
                         SessionDetailsSheet::Section::advanced})
        EXPECT_FALSE(f.sheet->isExpanded(section));
    QPushButton* conversation = f.sheet->sectionButton(SessionDetailsSheet::Section::conversation);
    // A click in the empty space between title and detail counts too.
    QTest::mouseClick(conversation, Qt::LeftButton, {}, QPoint(conversation->width() / 2, conversation->height() / 2));
    EXPECT_TRUE(f.sheet->isExpanded(SessionDetailsSheet::Section::conversation));
    QTest::mouseClick(conversation, Qt::LeftButton);
    EXPECT_FALSE(f.sheet->isExpanded(SessionDetailsSheet::Section::conversation));
    // A screen reader's toggle action changes only the checked state: the section follows it.
    conversation->toggle();
    EXPECT_TRUE(f.sheet->isExpanded(SessionDetailsSheet::Section::conversation));
    EXPECT_TRUE(conversation->isChecked());
}

TEST(SessionDetailsSheet, ShowsWhereEachSettingComesFromAndRestoresIt) {
    DetailsFixture f;
    ViewModelState& s = f.w.vm.state();
    const std::optional<ConversationProfile> profile = f.w.vm.viewModel->activeConversationProfile();
    ASSERT_TRUE(profile);
    const QString from = QStringLiteral("From ") + profile->name;
    EXPECT_EQ(f.sheet->originOf(SessionConfigurationField::purpose), from);
    EXPECT_FALSE(f.sheet->overrideCountLabel()->isVisible());

    const auto other = s.draft.workSessionPurpose() == ConversationWorkSessionPurpose::sales ? ConversationWorkSessionPurpose::support
                                                                                              : ConversationWorkSessionPurpose::sales;
    s.draft.workSessionPurpose = other;
    f.settle();
    EXPECT_EQ(f.sheet->originOf(SessionConfigurationField::purpose), QStringLiteral("This session"));
    EXPECT_TRUE(f.sheet->restoreButtonOf(SessionConfigurationField::purpose)->isVisible());
    EXPECT_TRUE(f.sheet->overrideCountLabel()->isVisible());
    EXPECT_EQ(f.sheet->overrideCountLabel()->text(), QStringLiteral("1 setting uses This session; all others come from ") + profile->name + u'.');
    EXPECT_FALSE(f.sheet->restoreButtonOf(SessionConfigurationField::outputType)->isVisible());

    QTest::mouseClick(f.sheet->restoreButtonOf(SessionConfigurationField::purpose), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.sheet->originOf(SessionConfigurationField::purpose), from);
    EXPECT_FALSE(f.sheet->restoreButtonOf(SessionConfigurationField::purpose)->isVisible());
    EXPECT_FALSE(f.sheet->overrideCountLabel()->isVisible());
}

TEST(SessionDetailsSheet, LanguagePickersWriteThroughTheViewModelAndShowWhatItKept) {
    DetailsFixture f;
    ViewModelState& s = f.w.vm.state();
    SearchableLanguagePicker* source = f.sheet->sourcePicker();
    SearchableLanguagePicker* transcript = f.sheet->transcriptLanguagePicker();
    ASSERT_TRUE(source && transcript);
    EXPECT_EQ(source->selection(), std::optional(s.setup.sourceLanguage()));
    EXPECT_EQ(source->accessibleName(), detailsLanguage().localized(QStringLiteral("My language")));
    EXPECT_EQ(transcript->accessibleName(), detailsLanguage().localized(QStringLiteral("Translate transcript to")));

    // Another language through the picker's own list: the view model holds it and the row says so.
    int other = -1;
    for (int row = 0; row < source->model().rowCount(); ++row)
        if (source->model().languageAt(row) != s.setup.sourceLanguage() && source->model().languageAt(row) != s.setup.targetLanguage()) other = row;
    ASSERT_GE(other, 0);
    const AppLanguage chosen = source->model().languageAt(other);
    source->choose(other);
    f.settle();
    EXPECT_EQ(s.setup.sourceLanguage(), chosen);
    EXPECT_EQ(source->selection(), std::optional(chosen));
    EXPECT_EQ(f.sheet->originOf(SessionConfigurationField::sourceLocale), QStringLiteral("This session"));

    // A transcript language is kept only while both conversation languages are the same: with two
    // different ones the view model declines it and the picker springs back to "Off".
    ASSERT_NE(s.setup.sourceLanguage(), s.setup.targetLanguage());
    if (transcript->model().rowCount() > 0) {
        transcript->choose(0);
        f.settle();
        EXPECT_EQ(s.setup.transcriptTranslationLanguage(), std::nullopt);
        EXPECT_EQ(transcript->selection(), std::nullopt);
    }
    transcript->chooseOff();
    f.settle();
    EXPECT_EQ(transcript->selection(), std::nullopt);
}

TEST(SessionDetailsSheet, EditsTheBriefWithinItsLimits) {
    DetailsFixture f;
    ViewModelState& s = f.w.vm.state();
    auto* title = childNamed<QLineEdit>(f.sheet, QStringLiteral("Title"));
    ASSERT_TRUE(title);
    QTest::keyClicks(title, QString(101, u't'));
    EXPECT_EQ(s.draft.workSessionTitle(), QString(100, u't'));
    EXPECT_EQ(title->text(), QString(100, u't'));
    f.settle();

    auto* clear = childNamed<QPushButton>(f.sheet, QStringLiteral("Clear optional brief"));
    ASSERT_TRUE(clear);
    const ConversationWorkSessionPurpose purpose = s.draft.workSessionPurpose();
    EXPECT_TRUE(clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
    f.settle();
    EXPECT_EQ(s.draft.workSessionTitle(), QString());
    EXPECT_EQ(s.draft.workSessionPurpose(), purpose);
    EXPECT_FALSE(clear->isEnabled());

    // The one-off context keeps line breaks up to 50 words; a 51st word joins them on one line.
    QTest::mouseClick(f.sheet->sectionButton(SessionDetailsSheet::Section::advanced), Qt::LeftButton);
    auto* context = childNamed<QPlainTextEdit>(f.sheet, QStringLiteral("One-off context"));
    ASSERT_TRUE(context);
    QStringList fifty;
    for (int i = 0; i < 50; ++i) fifty << QStringLiteral("w%1").arg(i);
    context->setPlainText(fifty.join(u'\n'));
    EXPECT_EQ(s.draft.workSessionContextAppendix(), fifty.join(u'\n'));
    context->moveCursor(QTextCursor::End);
    QTest::keyClicks(context, QStringLiteral(" e"));
    EXPECT_EQ(s.draft.workSessionContextAppendix(), fifty.join(u' '));
    f.settle();
    EXPECT_EQ(f.sheet->sectionButton(SessionDetailsSheet::Section::advanced)->accessibleDescription(), QStringLiteral("50 one-off words"));
}

TEST(SessionDetailsSheet, ReturnClosesFromAFieldButNotFromTheEditorAndClosingSaves) {
    DetailsFixture f;
    auto* objective = childNamed<QLineEdit>(f.sheet, QStringLiteral("Objective"));
    ASSERT_TRUE(objective);
    objective->setFocus();
    QTest::keyClicks(objective, QStringLiteral("Agree the price"));
    QTest::keyClick(objective, Qt::Key_Return);
    EXPECT_EQ(f.dismissCalls, 1);

    QTest::mouseClick(f.sheet->sectionButton(SessionDetailsSheet::Section::advanced), Qt::LeftButton);
    auto* context = childNamed<QPlainTextEdit>(f.sheet, QStringLiteral("One-off context"));
    context->setFocus();
    QTest::keyClick(context, Qt::Key_Return);
    EXPECT_EQ(f.dismissCalls, 1);

    const QString draftFile = f.w.vm.viewModel->services().paths.draftFile();
    QFile::remove(draftFile);
    f.dialog->hide();
    f.settle();
    QFile saved(draftFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "closing saves the draft at once";
    EXPECT_TRUE(saved.readAll().contains("Agree the price"));
}

TEST(SessionDetailsSheet, ManageProfilesFromBothSections) {
    DetailsFixture f;
    QTest::mouseClick(f.sheet->sectionButton(SessionDetailsSheet::Section::conversation), Qt::LeftButton);
    QTest::mouseClick(f.sheet->sectionButton(SessionDetailsSheet::Section::advanced), Qt::LeftButton);
    QTest::mouseClick(childNamed<QPushButton>(f.sheet, QStringLiteral("Manage Profiles")), Qt::LeftButton);
    QTest::mouseClick(childNamed<QPushButton>(f.sheet, QStringLiteral("Edit in Profiles")), Qt::LeftButton);
    EXPECT_EQ(f.manageProfilesCalls, 2);
}

namespace {

CalendarEvent pickerEvent(const QString& title, qint64 inSeconds, bool allDay = false) {
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(inSeconds);
    CalendarEvent event{title, title, start, start.addSecs(1800), {}, std::nullopt};
    event.isAllDay = allDay;
    return event;
}

struct PickerFixture {
    explicit PickerFixture(std::shared_ptr<InMemoryCalendarStore> calendar) : store(std::move(calendar)) {
        view = std::make_unique<LocalMeetingPickerView>([this](const CalendarMeeting& meeting) { selected << meeting.title; },
                                                        [this] { ++cancelled; }, SheetEnvironment{InterfaceLanguageManager::shared(), {}}, store);
        view->show();
        EXPECT_TRUE(test::waitUntil([this] { return !view->isLoading(); }));
    }
    std::shared_ptr<InMemoryCalendarStore> store;
    std::unique_ptr<LocalMeetingPickerView> view;
    QStringList selected;
    int cancelled = 0;
};

} // namespace

TEST(LocalMeetingPickerView, ListsMeetingsAndHandsTheClickedOneOver) {
    std::vector<CalendarEvent> events{pickerEvent(QStringLiteral("<b>Launch</b>"), 3600), pickerEvent(QStringLiteral("Holiday"), 60, true)};
    events[0].participants = {{QStringLiteral("Ann"), {}}, {QStringLiteral("Bo"), {}}, {QStringLiteral("Cy"), {}}, {QStringLiteral("Di"), {}},
                              {QStringLiteral("Ed"), {}}, {QStringLiteral("Flo"), {}}, {QStringLiteral("Gus"), {}}};
    for (int i = 0; i < 60; ++i) events.push_back(pickerEvent(QStringLiteral("Sync %1").arg(i), 7200 + i * 600));
    PickerFixture f(std::make_shared<InMemoryCalendarStore>(events));
    ASSERT_EQ(f.view->rows().size(), 50u);
    MeetingPickerRow* first = f.view->rows()[0];
    EXPECT_EQ(first->accessibleName(), QStringLiteral("<b>Launch</b>"));
    bool literal = false;
    for (QLabel* label : first->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("<b>Launch</b>")) literal = label->textFormat() == Qt::PlainText;
        EXPECT_NE(label->text(), QStringLiteral("Ann, Bo, Cy, Di, Ed, Flo"));
    }
    EXPECT_TRUE(literal);
    EXPECT_TRUE(first->accessibleDescription().endsWith(QStringLiteral("Ann, Bo, Cy, Di, Ed")));
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(f.selected, (QStringList{QStringLiteral("<b>Launch</b>"), QStringLiteral("<b>Launch</b>")}));
    QTest::mouseClick(childNamed<QPushButton>(f.view.get(), QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(f.cancelled, 1);
}

TEST(LocalMeetingPickerView, ShowsWhyThereIsNothingToChoose) {
    auto denied = std::make_shared<InMemoryCalendarStore>(std::vector<CalendarEvent>{pickerEvent(QStringLiteral("Hidden"), 600)});
    denied->setAuthorizationStatus(CalendarAuthorizationStatus::denied);
    PickerFixture off(denied);
    EXPECT_EQ(off.view->shownTitle(), QStringLiteral("Calendar unavailable"));
    EXPECT_EQ(off.view->shownDescription(),
              QStringLiteral("Calendar access is off: OmbriAI cannot read your calendar files. Make them readable to your user to prepare from a meeting."));
    EXPECT_TRUE(off.view->rows().empty());

    PickerFixture allDay(std::make_shared<InMemoryCalendarStore>(std::vector<CalendarEvent>{pickerEvent(QStringLiteral("Holiday"), 600, true)}));
    EXPECT_EQ(allDay.view->shownTitle(), QStringLiteral("No upcoming meetings"));
    EXPECT_EQ(meetingPickerContent(true, QStringLiteral("x"), {}), MeetingPickerContent::loading);
}

// Each meeting row is as tall as its lines: title, time and people follow one another at the
// layout's spacing, at the usual and a larger font, with or without people, however wide the sheet.
TEST(LocalMeetingPickerView, RowsSpaceTheirLinesEvenly) {
    std::vector<CalendarEvent> events{pickerEvent(QStringLiteral("Team standup"), 3600), pickerEvent(QStringLiteral("Quarterly pricing review"), 7200),
                                      pickerEvent(QStringLiteral("Team standup"), 10800)};
    events[1].participants = {{QStringLiteral("Ann Lee"), {}}, {QStringLiteral("bo@e2e.example"), {}}};
    for (const double scale : test::kCheckedFontScales) {
        SCOPED_TRACE(scale);
        const test::ScaledApplicationFont font(scale);
        PickerFixture f(std::make_shared<InMemoryCalendarStore>(events));
        for (const int width : {FontUnits::px(620), FontUnits::px(420)}) {
            SCOPED_TRACE(width);
            f.view->resize(width, FontUnits::px(480));
            test::runUntilIdle();
            ASSERT_EQ(f.view->rows().size(), 3u);
            const int spacing = static_cast<QBoxLayout*>(f.view->rows()[0]->layout()->itemAt(1)->layout())->spacing();
            std::vector<int> heights;
            for (MeetingPickerRow* row : f.view->rows()) {
                std::vector<QRect> lines;
                for (QLabel* label : row->findChildren<QLabel*>()) {
                    if (label->text().isEmpty() || label->text() == QStringLiteral("›")) continue;
                    lines.push_back(label->geometry());
                    // A label taller than its text draws it centred, a gap above and below.
                    const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
                    EXPECT_EQ(label->height(), needed) << label->text().toStdString();
                }
                std::sort(lines.begin(), lines.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
                ASSERT_GE(lines.size(), 2u);
                for (std::size_t i = 1; i < lines.size(); ++i)
                    EXPECT_EQ(lines[i].top() - lines[i - 1].bottom() - 1, spacing) << row->accessibleName().toStdString() << ", line " << i;
                const QMargins margins = row->layout()->contentsMargins();
                EXPECT_EQ(row->height() - lines.back().bottom() - 1, margins.bottom()) << row->accessibleName().toStdString() << " ends in a gap";
                EXPECT_EQ(lines.front().top(), margins.top());
                heights.push_back(row->height());
            }
            EXPECT_EQ(heights[0], heights[2]) << "two rows alike, two heights";
        }
    }
}
