#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace ombrelo {

class TranslatorViewModel;

// The support page: the backend's base address with the path component "support" and the single
// query item from_app=1. None when the backend configuration is refused.
namespace SupportLink {

std::optional<QUrl> url(const QHash<QString, QString>& environment, const QJsonObject& bundleInfo);
// From the view model's environment and bundle information.
std::optional<QUrl> url(TranslatorViewModel& viewModel);
// Computes the address again and opens it in the default browser; nothing without one.
void open(TranslatorViewModel& viewModel);
// Tests put a recorder in place of the browser; none restores it.
void setOpener(std::function<void(const QUrl&)> opener);

} // namespace SupportLink

} // namespace ombrelo
