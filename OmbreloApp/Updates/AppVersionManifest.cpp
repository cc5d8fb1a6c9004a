/*
 * Turns the backend's manifest into typed values and decides from them whether the running build
 * needs an update. decode() throws with the JSON path of an offending value, so a caller gets a
 * whole manifest or an exception. policy() then weighs the manifest against CurrentAppVersion
 * through compareBuild(), which prefers numbers and falls back to text order. The version text is
 * for display; the build alone decides.
 */
#include "OmbreloApp/Updates/AppVersionManifest.h"

#include "OmbreloCore/Desktop/Workspace.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <unicode/coll.h>
#include <unicode/unistr.h>
#include <memory>

namespace ombrelo {

CurrentAppVersion CurrentAppVersion::current() {
    const BundleInfo& bundle = BundleInfo::main();
    // A missing entry keeps its "0", against which a manifest build of "1" already counts as
    // newer.
    CurrentAppVersion version;
    if (const auto shortVersion = bundle.string(QStringLiteral("OMRVersion"))) version.version = *shortVersion;
    if (const auto build = bundle.string(QStringLiteral("OMRBuild"))) version.build = *build;
    return version;
}

namespace {

DecodingError manifestError(const QJsonValue& value, const QString& path, const char* expected) {
    // An undefined value means the key is absent. JSON null is a value of the wrong type, so a
    // required field set to null reports typeMismatch, not keyNotFound.
    if (value.isUndefined()) return DecodingError(DecodingError::Kind::keyNotFound, path, QStringLiteral("missing"));
    return DecodingError(DecodingError::Kind::typeMismatch, path, QString::fromLatin1(expected));
}

QString manifestRequiredString(const QJsonObject& object, const QString& key, const QString& path) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) throw manifestError(value, path + QLatin1Char('.') + key, "not a string");
    return value.toString();
}

std::optional<QString> manifestOptionalString(const QJsonObject& object, const QString& key, const QString& path) {
    const QJsonValue value = object.value(key);
    // Absent and null both mean no value, but a number or an object here still fails the decode
    // instead of being ignored.
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw manifestError(value, path + QLatin1Char('.') + key, "not a string");
    return value.toString();
}

std::optional<QUrl> manifestOptionalURL(const QJsonObject& object, const QString& key, const QString& path) {
    const std::optional<QString> text = manifestOptionalString(object, key, path);
    if (!text) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    // Text that is empty or no URL fails the whole manifest. It has to be sorted out before the
    // openability test below, which would quietly turn it into an absent address.
    if (!url.isValid() || text->isEmpty()) throw DecodingError(DecodingError::Kind::dataCorrupted, path + QLatin1Char('.') + key, QStringLiteral("not a URL"));
    // The manifest is not signed: an address the desktop should not be handed is no address.
    if (!AppVersionPolicy::isOpenableReleaseURL(url)) return std::nullopt;
    return url;
}

QJsonObject manifestObject(const QJsonObject& object, const QString& key, const QString& path) {
    const QJsonValue value = object.value(key);
    if (!value.isObject()) throw manifestError(value, path + QLatin1Char('.') + key, "not an object");
    return value.toObject();
}

} // namespace

AppVersionManifest AppVersionManifest::decode(const QByteArray& body) {
    const QJsonObject root = Json::parseObject(body, 1024 * 1024);
    AppVersionManifest manifest;
    const QString rootPath = QStringLiteral("$");
    const QJsonObject latest = manifestObject(root, QStringLiteral("latest"), rootPath);
    const QString latestPath = QStringLiteral("$.latest");
    // Texts shown to the user are bounded like every other text from the backend.
    manifest.latest.version =
        Text::graphemePrefix(manifestRequiredString(latest, QStringLiteral("version"), latestPath), kMaximumVersionCharacterCount);
    // Kept at full length, unlike the version: compareBuild() orders releases by it, and a cut
    // could change the order.
    manifest.latest.build = manifestRequiredString(latest, QStringLiteral("build"), latestPath);
    manifest.latest.downloadURL = manifestOptionalURL(latest, QStringLiteral("download_url"), latestPath);
    manifest.latest.releaseNotesURL = manifestOptionalURL(latest, QStringLiteral("release_notes_url"), latestPath);
    const QJsonValue installer = latest.value(QStringLiteral("requires_installer"));
    // Checked by type because toBool() answers false for anything else, so the text "true" or the
    // number 1 would pass as no installer needed.
    if (!installer.isBool()) throw manifestError(installer, latestPath + QStringLiteral(".requires_installer"), "not a Boolean");
    manifest.latest.requiresInstaller = installer.toBool();

    const QJsonValue minimum = root.value(QStringLiteral("minimum"));
    if (!minimum.isUndefined() && !minimum.isNull()) {
        if (!minimum.isObject()) throw manifestError(minimum, QStringLiteral("$.minimum"), "not an object");
        const QJsonObject object = minimum.toObject();
        Minimum parsed;
        // A minimum that is present must name its build; only its message may be left out.
        parsed.build = manifestRequiredString(object, QStringLiteral("build"), QStringLiteral("$.minimum"));
        parsed.message = manifestOptionalString(object, QStringLiteral("message"), QStringLiteral("$.minimum"));
        if (parsed.message) parsed.message = Text::graphemePrefix(*parsed.message, kMaximumMessageCharacterCount);
        manifest.minimum = parsed;
    }
    return manifest;
}

namespace {

// As a file manager orders names: case aside, runs of digits by their numeric value.
int standardBuildTextCompare(const QString& a, const QString& b) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_SUCCESS(status) && collator) {
        // SECONDARY strength ignores case but keeps accents apart, and numeric collation puts "b9"
        // before "b10".
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        const icu::UnicodeString left(reinterpret_cast<const char16_t*>(a.utf16()), static_cast<int32_t>(a.size()));
        const icu::UnicodeString right(reinterpret_cast<const char16_t*>(b.utf16()), static_cast<int32_t>(b.size()));
        // A failure in setAttribute() stays in status, and ICU calls do nothing once it is set, so
        // one test after compare() covers both.
        const UCollationResult result = collator->compare(left, right, status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }
    // Reached when ICU gives no answer; digits then count as single characters.
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

namespace AppVersionPolicy {

bool isOpenableReleaseURL(const QUrl& url) {
    // Exactly what the desktop will be handed: a link it would refuse makes no button.
    return url.isValid() && url.scheme() == QLatin1String("https") && Workspace::isOpenable(url);
}

std::optional<std::vector<qint64>> numericBuildParts(const QString& build) {
    static const QRegularExpression separators(QStringLiteral("[.\\-_+]"));
    // "1.2-3" gives 1, 2, 3 and "1..2" gives 1, 2, since empty pieces are dropped. One piece such
    // as "2b" makes the whole build non-numeric, as does a text of separators alone.
    const QStringList pieces = build.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    std::vector<qint64> parts;
    parts.reserve(pieces.size());
    for (const QString& piece : pieces) {
        bool ok = false;
        // Decimal digits only, with an optional sign, as a signed 64-bit integer.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        if (!decimal.match(piece).hasMatch()) return std::nullopt;
        const qint64 value = piece.toLongLong(&ok, 10);
        // Digits beyond the signed 64-bit range, such as 9223372036854775808, pass the pattern but
        // not the conversion.
        if (!ok) return std::nullopt;
        parts.push_back(value);
    }
    return parts;
}

int compareBuild(const QString& a, const QString& b) {
    const auto left = numericBuildParts(a);
    const auto right = numericBuildParts(b);
    // One non-numeric side sends both to the text comparison.
    if (!left || !right) return standardBuildTextCompare(a, b);
    const std::size_t count = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < count; ++i) {
        // The shorter build is padded with zeros: "1.2" equals "1.2.0", and "1.10" beats "1.9"
        // because 10 is greater than 9.
        const qint64 l = i < left->size() ? (*left)[i] : 0;
        const qint64 r = i < right->size() ? (*right)[i] : 0;
        if (l != r) return l > r ? 1 : -1;
    }
    return 0;
}

std::optional<AppUpdatePolicy> policy(const AppVersionManifest& manifest, const CurrentAppVersion& current) {
    AppUpdatePolicy result;
    result.version = manifest.latest.version;
    result.build = manifest.latest.build;
    result.downloadURL = manifest.latest.downloadURL;
    result.releaseNotesURL = manifest.latest.releaseNotesURL;
    result.requiresInstaller = manifest.latest.requiresInstaller;
    // The minimum goes first, so a blocking update wins over an optional one. With minimum 100 and
    // latest 120, build 90 gets required, 110 gets available and 120 gets nothing. The version and
    // addresses shown are the latest release's in both cases.
    if (manifest.minimum && compareBuild(manifest.minimum->build, current.build) > 0) {
        result.kind = AppUpdatePolicy::Kind::required;
        result.message = manifest.minimum->message ? *manifest.minimum->message
                                                   : QStringLiteral("Update to version ") + manifest.latest.version + QStringLiteral(" before continuing.");
        return result;
    }
    if (compareBuild(manifest.latest.build, current.build) > 0) {
        result.kind = AppUpdatePolicy::Kind::available;
        result.message = QStringLiteral("Version ") + manifest.latest.version + QStringLiteral(" is available.");
        return result;
    }
    return std::nullopt;
}

} // namespace AppVersionPolicy

} // namespace ombrelo
