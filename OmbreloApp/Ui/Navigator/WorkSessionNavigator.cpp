#include "OmbreloApp/Ui/Navigator/WorkSessionNavigator.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowActions.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QToolButton>

namespace ombrelo {

WorkSessionNavigator::WorkSessionNavigator(MainWindowContext& window, QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Session navigator"), window.interfaceLanguage, {}, parent) {
    auto* footer = new QHBoxLayout;
    footer->setSpacing(4);
    const auto addButton = [&](const char* symbol, const char* label, const char* help, std::function<void()> action) {
        auto* button = new QToolButton(this);
        button->setIcon(SymbolIcons::icon(QString::fromLatin1(symbol)));
        button->setText(window.interfaceLanguage.localized(QString::fromUtf8(label)));
        button->setAccessibleName(button->text());
        button->setToolTip(window.interfaceLanguage.localized(QString::fromUtf8(help)));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        button->setMinimumHeight(28);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
        footer->addWidget(button);
    };
    MainWindowContext* context = &window;
    addButton("magnifyingglass", "Search sessions and transcripts", "Search sessions and transcripts",
              [context] { context->state.isConversationSessionSearchPresented = true; });
    addButton("bubble.left.and.bubble.right.fill", "Send feedback", "Send feedback",
              [context] { WindowActions::presentUserReportSheet(*context, UserReportCategory::general, false); });
    addButton("person.crop.circle.fill", "Account", "Open your account", [context] { context->state.isAccountPresented = true; });
    addButton("gearshape.fill", "Settings", "Open settings", [context] { context->state.isSettingsPresented = true; });
    static_cast<QBoxLayout*>(layout())->addLayout(footer);
}

} // namespace ombrelo
