/*
 * Turns the backend's base address into the support page address and opens it, either in the
 * browser or through a replacement opener. The address is worked out afresh on each call, and the
 * opener is the one thing kept between calls.
 */
#include "OmbreloApp/Ui/Navigator/SupportLink.h"

#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"

#include <QDesktopServices>
#include <QHash>
#include <QJsonObject>
#include <QUrlQuery>

namespace ombrelo::SupportLink {

namespace {
std::function<void(const QUrl&)>& supportLinkOpener() {
    static std::function<void(const QUrl&)> opener;
    return opener;
}
} // namespace

std::optional<QUrl> url(const QHash<QString, QString>& environment, const QJsonObject& bundleInfo) {
    QUrl base;
    try {
        base = ServerConfiguration::fromRuntime(environment, bundleInfo).baseURL();
    } catch (...) {
        return std::nullopt;
    }
    QString path = base.path();
    // A base path of "/api" gives "/api/support", and an empty path gives "/support".
    if (!path.endsWith(u'/')) path += u'/';
    base.setPath(path + QStringLiteral("support"));
    if (!base.isValid()) return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("from_app"), QStringLiteral("1"));
    // This replaces a query that the base address may already carry.
    base.setQuery(query);
    return base;
}

std::optional<QUrl> url(TranslatorViewModel& viewModel) {
    return url(viewModel.services().environment, viewModel.services().bundleInfo.values());
}

void open(TranslatorViewModel& viewModel) {
    const std::optional<QUrl> address = url(viewModel);
    if (!address) return;
    // An empty function counts as false, which is how the browser is chosen.
    if (supportLinkOpener()) supportLinkOpener()(*address);
    else QDesktopServices::openUrl(*address);
}

void setOpener(std::function<void(const QUrl&)> opener) { supportLinkOpener() = std::move(opener); }

} // namespace ombrelo::SupportLink
