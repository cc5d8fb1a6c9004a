#include "OmbreloApp/Ui/Settings/DetailedDiagnosticsPrompt.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Settings/PrivacySettingsPage.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/ViewModel/TranslatorViewModel.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {
std::optional<QUrl> diagnosticsPolicyURL() {
    try {
        return sitePageURL(ServerConfiguration::fromProcess().baseURL(), QStringLiteral("privacy"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
} // namespace

DetailedDiagnosticsPromptSheet::DetailedDiagnosticsPromptSheet(MainWindowContext& window, QWidget* parent) : QDialog(parent), m_window(window) {
    InterfaceLanguageManager& language = window.interfaceLanguage;
    const QString title = language.localized(QStringLiteral("Share diagnostics?"));
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(540, 330);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* question = new QWidget(this);
    auto* questionColumn = new QVBoxLayout(question);
    questionColumn->setContentsMargins(24, 24, 24, 24);
    questionColumn->setSpacing(18);
    auto* row = new QHBoxLayout();
    auto* tile = new QLabel(question);
    tile->setPixmap(SymbolIcons::icon(QStringLiteral("lock.shield.fill")).pixmap(32, 32));
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    QLabel* heading = makePlainLabel(title, question, false);
    QFont big = heading->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    heading->setFont(big);
    texts->addWidget(heading);
    texts->addWidget(makePlainLabel(
        language.localized(QStringLiteral("OmbriAI can send automatic error reports when something fails. Minimal reports are always used for reliability; "
                                          "detailed diagnostics add sanitized error messages, selected device names, and request correlation.")),
        question));
    row->addLayout(texts, 1);
    questionColumn->addLayout(row);
    questionColumn->addWidget(makePlainLabel(
        language.localized(QStringLiteral("Audio, transcripts, translations, and conversation context are never included in automatic error reports.")), question));
    column->addWidget(question);
    auto* divider = new DividerLine(this);
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(24, 24, 24, 24);
    buttons->setSpacing(12);
    m_policy = new QPushButton(SymbolIcons::icon(QStringLiteral("arrow.up.forward.app")), language.localized(QStringLiteral("Privacy policy")), this);
    m_policy->setAccessibleName(language.localized(QStringLiteral("Privacy policy")));
    m_policy->setAutoDefault(false);
    m_policy->setEnabled(diagnosticsPolicyURL().has_value());
    buttons->addWidget(m_policy);
    buttons->addStretch(1);
    m_minimal = new QPushButton(language.localized(QStringLiteral("Use minimal reports")), this);
    m_minimal->setAccessibleName(language.localized(QStringLiteral("Use minimal reports")));
    // The choice that shares less is the default and holds the keyboard focus.
    m_minimal->setDefault(true);
    buttons->addWidget(m_minimal);
    m_detailed = new QPushButton(SymbolIcons::icon(QStringLiteral("checkmark.circle.fill")), language.localized(QStringLiteral("Share detailed diagnostics")), this);
    m_detailed->setAccessibleName(language.localized(QStringLiteral("Share detailed diagnostics")));
    m_detailed->setAutoDefault(false);
    buttons->addWidget(m_detailed);
    column->addLayout(buttons);

    TranslatorViewModel* vm = &window.viewModel;
    m_minimal->setFocus(Qt::OtherFocusReason);
    connect(m_minimal, &QPushButton::clicked, this, [vm] { recordDetailedDiagnosticsChoice(*vm, false); });
    connect(m_detailed, &QPushButton::clicked, this, [vm] { recordDetailedDiagnosticsChoice(*vm, true); });
    connect(m_policy, &QPushButton::clicked, this, [vm] {
        if (const std::optional<QUrl> url = diagnosticsPolicyURL())
            if (const auto workspace = vm->services().workspace) workspace->openURL(*url);
    });
}

void DetailedDiagnosticsPromptSheet::reject() { recordDetailedDiagnosticsChoice(m_window.viewModel, false); }

void DetailedDiagnosticsPromptSheet::closeEvent(QCloseEvent* event) {
    // Not dismissed but by an answer.
    if (m_window.viewModel.state().setup.isDetailedDiagnosticsPromptPresented()) event->ignore();
    else event->accept();
}

DetailedDiagnosticsPromptHost::DetailedDiagnosticsPromptHost(MainWindowContext& window, QWidget* parent)
    : QObject(parent), m_window(window), m_parent(parent) {
    new ViewModelChangeWatcher(window.viewModel, nullptr, nullptr, [this] { sync(); }, this);
    sync();
}

DetailedDiagnosticsPromptHost::~DetailedDiagnosticsPromptHost() { delete m_prompt.data(); }

void DetailedDiagnosticsPromptHost::sync() {
    const bool wanted = m_window.viewModel.state().setup.isDetailedDiagnosticsPromptPresented();
    if (wanted && !m_prompt) {
        m_prompt = new DetailedDiagnosticsPromptSheet(m_window, m_parent);
        m_prompt->show();
    } else if (!wanted && m_prompt) {
        m_prompt->hide();
        m_prompt->deleteLater();
        m_prompt = nullptr;
    }
}

} // namespace ombrelo
