#include "OmbreloApp/Ui/CallingApps/CallingAppSetupPresenter.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

namespace {

QString defaultMicrophoneName() { return QStringLiteral("OmbriAI Mic"); }
QString defaultSpeakerName() { return QStringLiteral("OmbriAI Speaker"); }

CallingAppRowView presentCallingAppRow(const InstalledCallingApp& app, const CallingAppSetupSnapshot& snapshot,
                                       const InterfaceLanguageManager& language) {
    CallingAppRowView row;
    row.id = app.id();
    row.name = app.definition.name;
    row.iconName = app.application.iconName;
    row.isSelected = snapshot.selectedAppID && *snapshot.selectedAppID == app.id();
    row.isEnabled = !snapshot.isConfiguring;
    if (app.definition.supportsDesktopAudioSetup()) {
        row.stateText = language.localized(app.isRunning ? QStringLiteral("Running") : QStringLiteral("Installed"));
        row.stateColor = app.isRunning ? QStringLiteral("green") : QStringLiteral("secondary");
        row.accessibleName = language.localizedFormat(QStringLiteral("%@, %@"),
                                                      {app.definition.name, language.localized(app.isRunning ? QStringLiteral("running")
                                                                                                             : QStringLiteral("installed"))});
    } else {
        row.stateText = language.localized(QStringLiteral("Web setup available"));
        row.stateColor = QStringLiteral("orange");
        row.accessibleName = language.localizedFormat(QStringLiteral("%@, web setup available"), {app.definition.name});
    }
    return row;
}

CallingAppGuidanceView presentCallingAppGuidance(const CallingAppDefinition& definition, bool usesAutomaticSetup, bool usesWebSetup,
                                                 const QString& microphoneName, const QString& speakerName,
                                                 const InterfaceLanguageManager& language) {
    CallingAppGuidanceView guidance;
    guidance.isWeb = usesWebSetup;
    QString guidanceName = definition.name;
    QStringList guidancePath = definition.guidancePath();
    if (usesWebSetup) {
        guidanceName = definition.webAudioSetup ? definition.webAudioSetup->name : language.localized(QStringLiteral("the web app"));
        guidancePath = definition.webAudioSetup ? definition.webAudioSetup->settingsPath : QStringList();
    }
    const QString path = guidancePath.join(QStringLiteral(" > "));
    // A fully formatted step with its own table entry is shown translated as a whole.
    const auto step = [&language](const QString& formatted) { return language.localized(formatted); };

    if (usesWebSetup) {
        guidance.title = language.localizedFormat(QStringLiteral("Set up %@"), {guidanceName});
        guidance.titleSymbol = QStringLiteral("globe");
        guidance.titleColor = QStringLiteral("orange");
        guidance.notes << language.localized(
            QStringLiteral("The desktop app does not expose the OmbriAI virtual devices reliably. Use the supported web version instead."));
        if (definition.webAudioSetup && !definition.webAudioSetup->recommendedBrowsers.isEmpty()) {
            guidance.notes << language.localizedFormat(QStringLiteral("Recommended: %@."),
                                                       {definition.webAudioSetup->recommendedBrowsers.join(QStringLiteral(", "))});
            guidance.notes << language.localized(QStringLiteral(
                "The button opens your default browser. If it cannot select both devices, reopen the address in one of the browsers above."));
        }
        if (definition.webAudioSetup && definition.webAudioSetup->availabilityNote)
            guidance.symbolNote = CallingAppBadgeView{language.localized(*definition.webAudioSetup->availabilityNote), QStringLiteral("info-filled"),
                                                      QStringLiteral("secondary")};
        guidance.steps << step(language.localizedFormat(QStringLiteral("Open %@ in a recommended browser and sign in."), {guidanceName}))
                       << step(language.localized(QStringLiteral("Start or join a call, then allow microphone access when the browser asks.")));
    } else {
        guidance.title = language.localizedFormat(QStringLiteral("Manual setup for %@"), {definition.name});
        guidance.titleSymbol = QStringLiteral("input-mouse");
        guidance.titleColor = QStringLiteral("primary");
        if (usesAutomaticSetup)
            guidance.symbolNote = CallingAppBadgeView{language.localized(QStringLiteral("Automatic setup is also available for FaceTime.")),
                                                      QStringLiteral("magic-wand"), QStringLiteral("tint")};
        guidance.steps << step(language.localizedFormat(QStringLiteral("Open %@ using the button below."), {definition.name}));
    }
    guidance.steps << step(language.localizedFormat(QStringLiteral("Go to %@."), {path}))
                   << step(language.localizedFormat(QStringLiteral("Set Microphone or Input to %@."), {microphoneName}))
                   << step(language.localizedFormat(QStringLiteral("Set Speaker or Output to %@."), {speakerName}));
    guidance.footnote = language.localized(
        QStringLiteral("Menu names can vary by app version. If this path has changed, look for Audio, Devices, Voice & Video, or Calls."));
    return guidance;
}

CallingAppStatusAreaView presentCallingAppStatusArea(const CallingAppSetupSnapshot& snapshot, const InterfaceLanguageManager& language) {
    CallingAppStatusAreaView area;
    if (!snapshot.isCallingAppAudioRouteAvailable) {
        area.content = CallingAppStatusAreaView::Content::virtualAudioUnavailable;
        area.kind = CallingAppSetupStatus::Kind::attention;
        area.title = language.localized(QStringLiteral("Virtual audio is not ready"));
        area.detail = language.localized(QStringLiteral("Reload audio devices before setting up a calling app."));
        area.symbol = QStringLiteral("dialog-warning");
        area.color = QStringLiteral("orange");
        ButtonView reload;
        reload.title = language.localized(QStringLiteral("Reload"));
        reload.isEnabled = !snapshot.isBusy;
        area.button = reload;
        return area;
    }
    if (!snapshot.status) return area;
    const CallingAppSetupStatus& status = *snapshot.status;
    area.content = CallingAppStatusAreaView::Content::status;
    area.kind = status.kind;
    area.title = status.title;
    area.detail = status.detail;
    switch (status.kind) {
    case CallingAppSetupStatus::Kind::progress: area.color = QStringLiteral("accent"); break;
    case CallingAppSetupStatus::Kind::success:
        area.symbol = QStringLiteral("emblem-default");
        area.color = QStringLiteral("green");
        break;
    case CallingAppSetupStatus::Kind::attention:
        area.symbol = QStringLiteral("dialog-warning");
        area.color = QStringLiteral("orange");
        break;
    case CallingAppSetupStatus::Kind::failure:
        area.symbol = QStringLiteral("close-circle-filled");
        area.color = QStringLiteral("red");
        break;
    }
    if (status.offersAccessibilitySettings) {
        ButtonView open;
        open.title = language.localized(QStringLiteral("Open Settings"));
        area.button = open;
    } else if (status.offersRestart) {
        QString name;
        for (const InstalledCallingApp& app : snapshot.installedApps)
            if (snapshot.selectedAppID == app.id()) name = app.definition.name;
        ButtonView restart;
        restart.title = language.localizedFormat(QStringLiteral("Restart %@"), {name});
        // Restarting a calling app ends its call: not while a conversation runs here.
        restart.isEnabled = !snapshot.isConversationRunning && !snapshot.isConfiguring;
        if (snapshot.isConversationRunning) restart.toolTip = language.localized(QStringLiteral("Stop the conversation first: a restart ends the call."));
        area.button = restart;
        area.buttonRestartsApp = true;
    }
    return area;
}

std::vector<CallingAppActionView> presentCallingAppActions(const CallingAppDefinition& definition, bool usesAutomaticSetup, bool usesWebSetup,
                                                           const CallingAppSetupSnapshot& snapshot, const InterfaceLanguageManager& language) {
    std::vector<CallingAppActionView> actions;
    if (usesWebSetup && definition.webAudioSetup) {
        CallingAppActionView web{CallingAppActionView::Kind::openWebSetup, {}, true};
        web.button.title = language.localizedFormat(QStringLiteral("Open %@"), {definition.webAudioSetup->name});
        web.button.symbol = QStringLiteral("send-to");
        web.button.isEnabled = !snapshot.isConfiguring;
        web.button.toolTip = language.localized(QStringLiteral("Open the supported web version without Accessibility access"));
        actions.push_back(web);
        return actions;
    }
    CallingAppActionView open{CallingAppActionView::Kind::openApp, {}, false};
    open.button.title = language.localized(QStringLiteral("Open App"));
    open.button.symbol = QStringLiteral("web-browser");
    open.button.isEnabled = !snapshot.isConfiguring;
    open.button.toolTip = language.localized(QStringLiteral("Open the app without Accessibility access"));
    open.button.accessibleName = language.localizedFormat(QStringLiteral("Open %@ for manual setup"), {definition.name});
    actions.push_back(open);

    CallingAppActionView automatic{CallingAppActionView::Kind::automaticSetup, {}, true};
    if (snapshot.isConfiguring) {
        automatic.button.title = language.localized(QStringLiteral("Working..."));
        automatic.button.showsProgress = true;
    } else if (usesAutomaticSetup) {
        automatic.button.title = language.localized(QStringLiteral("Configure FaceTime"));
        automatic.button.symbol = QStringLiteral("check-circle");
    } else {
        automatic.button.title = language.localized(QStringLiteral("Open Audio Settings"));
        automatic.button.symbol = QStringLiteral("applications-system");
    }
    automatic.button.isEnabled = !snapshot.isConfiguring && !snapshot.isBusy && snapshot.isCallingAppAudioRouteAvailable;
    automatic.button.toolTip = language.localized(usesAutomaticSetup ? QStringLiteral("Requires Accessibility access to select FaceTime audio devices")
                                                                     : QStringLiteral("Requires Accessibility access to open the app's audio settings"));
    actions.push_back(automatic);
    return actions;
}

} // namespace

std::vector<InstalledCallingApp> CallingAppSetupPresenter::filteredApps(const std::vector<InstalledCallingApp>& apps, const QString& searchQuery) {
    const QString query = Text::trimmed(searchQuery);
    if (query.isEmpty()) return apps;
    // Case-insensitive containment that keeps diacritics apart.
    const QString folded = query.toCaseFolded();
    std::vector<InstalledCallingApp> matching;
    for (const InstalledCallingApp& app : apps)
        if (app.definition.name.toCaseFolded().contains(folded)) matching.push_back(app);
    return matching;
}

CallingAppSetupPageView CallingAppSetupPresenter::present(const CallingAppSetupSnapshot& snapshot, const InterfaceLanguageManager& language) {
    CallingAppSetupPageView view;
    view.listTitle = language.localized(QStringLiteral("INSTALLED APPS"));
    view.countText = QString::number(snapshot.installedApps.size());
    view.refresh.symbol = QStringLiteral("view-refresh");
    view.refresh.accessibleName = language.localized(QStringLiteral("Refresh installed calling apps"));
    view.refresh.toolTip = language.localized(QStringLiteral("Refresh installed apps"));
    view.refresh.isEnabled = !snapshot.isConfiguring;
    // The field stays while it holds a query, so a filter that hides every app can still be cleared.
    view.showsFilter = snapshot.installedApps.size() >= 11 || (!snapshot.installedApps.empty() && !Text::isBlank(snapshot.searchQuery));
    view.filterPlaceholder = language.localized(QStringLiteral("Filter apps"));

    const std::vector<InstalledCallingApp> filtered = filteredApps(snapshot.installedApps, snapshot.searchQuery);
    if (snapshot.installedApps.empty()) {
        view.listContent = CallingAppSetupPageView::ListContent::noApps;
        view.emptyTitle = language.localized(QStringLiteral("No supported calling apps installed"));
        view.emptyDetail = language.localized(QStringLiteral("Install a supported desktop app, then refresh this list."));
    } else if (filtered.empty()) {
        view.listContent = CallingAppSetupPageView::ListContent::noMatches;
        view.emptyTitle = language.localized(QStringLiteral("No matching apps"));
    } else {
        view.listContent = CallingAppSetupPageView::ListContent::rows;
        for (const InstalledCallingApp& app : filtered) view.rows.push_back(presentCallingAppRow(app, snapshot, language));
    }

    const InstalledCallingApp* selected = nullptr;
    if (snapshot.selectedAppID)
        for (const InstalledCallingApp& app : snapshot.installedApps)
            if (app.id() == *snapshot.selectedAppID) {
                selected = &app;
                break;
            }
    view.noSelectionText = language.localized(QStringLiteral("Select an installed app"));
    if (!selected) return view;

    const CallingAppDefinition& definition = selected->definition;
    const bool usesWebSetup = !definition.supportsDesktopAudioSetup();
    const bool usesAutomaticSetup = definition.setupStrategy == CallingAppSetupStrategy::deviceMenus;
    const QString microphoneName = snapshot.chatMicrophoneName.value_or(defaultMicrophoneName());
    const QString speakerName = snapshot.chatSpeakerName.value_or(defaultSpeakerName());

    view.hasSelection = true;
    view.appName = definition.name;
    view.appIconName = selected->application.iconName;
    if (usesWebSetup && definition.webAudioSetup) {
        view.badges.push_back({language.localized(QStringLiteral("Desktop app unsupported")), QStringLiteral("close-circle-filled"), QStringLiteral("orange")});
        view.badges.push_back({language.localizedFormat(QStringLiteral("%@ supported"), {definition.webAudioSetup->name}), QStringLiteral("globe"),
                               QStringLiteral("green")});
    } else if (selected->isRunning) {
        view.badges.push_back({language.localized(QStringLiteral("Running")), QStringLiteral("media-record"), QStringLiteral("green")});
    } else {
        view.badges.push_back({language.localized(QStringLiteral("Installed on this computer")), QStringLiteral("emblem-default"),
                               QStringLiteral("secondary")});
    }
    view.guidance = presentCallingAppGuidance(definition, usesAutomaticSetup, usesWebSetup, microphoneName, speakerName, language);
    view.routingTitle = language.localized(QStringLiteral("AUDIO ROUTING"));
    view.microphoneTitle = language.localized(QStringLiteral("Microphone"));
    view.microphoneName = microphoneName;
    view.speakerTitle = language.localized(QStringLiteral("Speaker"));
    view.speakerName = speakerName;
    view.statusArea = presentCallingAppStatusArea(snapshot, language);
    if (usesWebSetup)
        view.accessNote = language.localizedFormat(QStringLiteral("Opening %@ works without assistive technologies turned on."),
                                                   {definition.webAudioSetup ? definition.webAudioSetup->name
                                                                             : language.localized(QStringLiteral("the web app"))});
    else
        view.accessNote = language.localized(QStringLiteral("Manual setup works without assistive technologies turned on."));
    view.actions = presentCallingAppActions(definition, usesAutomaticSetup, usesWebSetup, snapshot, language);
    return view;
}

} // namespace ombrelo
