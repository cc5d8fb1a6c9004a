#pragma once

#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Sessions/CalendarMeeting.h"
#include "OmbreloCore/Sessions/CalendarStore.h"

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace ombrelo {

class LocalCalendarMeetingProvider;

// What the meeting picker's content area shows, decided in this order.
enum class MeetingPickerContent { loading, failed, empty, list };
MeetingPickerContent meetingPickerContent(bool isLoading, const std::optional<QString>& errorMessage,
                                          const std::vector<CalendarMeeting>& meetings);

// One meeting in the picker's list: a flat button showing its title, start and first participants.
class MeetingPickerRow final : public QPushButton {
    Q_OBJECT
public:
    MeetingPickerRow(const CalendarMeeting& meeting, QWidget* parent);
    const CalendarMeeting& meeting() const noexcept { return m_meeting; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    CalendarMeeting m_meeting;
};

// The "Prepare from calendar" sheet: loads the timed meetings of the next 14 days once, when it is
// shown, and hands the clicked one to `select`. It never closes itself: `select` and `cancel` do.
class LocalMeetingPickerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHorizonSeconds = 1'209'600;
    static constexpr int kMaximumCount = 50;

    LocalMeetingPickerView(std::function<void(const CalendarMeeting&)> select, std::function<void()> cancel,
                           const SheetEnvironment& environment, std::shared_ptr<CalendarStore> store = nullptr,
                           std::shared_ptr<Clock> clock = nullptr, QWidget* parent = nullptr);
    ~LocalMeetingPickerView() override;

    bool isLoading() const noexcept { return m_isLoading; }
    const std::optional<QString>& errorMessage() const noexcept { return m_errorMessage; }
    const std::vector<CalendarMeeting>& meetings() const noexcept { return m_meetings; }
    std::vector<MeetingPickerRow*> rows() const { return m_rows; }
    QString shownTitle() const;       // the panel's title, or empty for the list
    QString shownDescription() const; // the panel's description

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void apply();

    std::function<void(const CalendarMeeting&)> m_select;
    InterfaceLanguageManager& m_language;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<LocalCalendarMeetingProvider> m_provider;
    CancellationToken m_loadCancellation;
    bool m_loadStarted = false;

    std::vector<CalendarMeeting> m_meetings;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;

    QStackedWidget* m_area = nullptr;
    QWidget* m_loadingPanel = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_panelIcon = nullptr;
    QLabel* m_panelTitle = nullptr;
    QLabel* m_panelDescription = nullptr;
    QWidget* m_listPanel = nullptr;
    QVBoxLayout* m_list = nullptr;
    std::vector<MeetingPickerRow*> m_rows;
};

} // namespace ombrelo
