#include "OmbreloApp/Ui/Workspace/ConversationWorkspacePane.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>

namespace ombrelo {

ConversationWorkspacePane::ConversationWorkspacePane(MainWindowContext& window, QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Conversation workspace"), window.interfaceLanguage, {}, parent) {
    // The session brief's two ways in, so the session sheets can be reached.
    auto* row = new QHBoxLayout;
    MainWindowContext* context = &window;
    const auto addButton = [&](const char* label, const char* help, std::function<void()> action) {
        auto* button = new QPushButton(window.interfaceLanguage.localized(QString::fromUtf8(label)), this);
        button->setAccessibleName(button->text());
        if (*help) button->setToolTip(window.interfaceLanguage.localized(QString::fromUtf8(help)));
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        row->addWidget(button);
    };
    addButton("Use calendar",
              "Optionally choose one upcoming meeting to prefill this Session. Calendar access is requested only after this action.",
              [context] { context->state.isCalendarMeetingPickerPresented = true; });
    addButton("Session settings", "", [context] { context->state.isSessionDetailsPresented = true; });
    static_cast<QBoxLayout*>(layout())->insertLayout(layout()->count() - 1, row);
}

} // namespace ombrelo
