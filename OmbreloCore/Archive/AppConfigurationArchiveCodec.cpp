#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"

#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QJsonDocument>

namespace ombrelo::AppConfigurationArchiveCodec {

namespace {

const QString kOutcomeTemplates = QStringLiteral("outcome_templates");

[[noreturn]] void tooLarge() { throw AppConfigurationArchiveError::of(AppConfigurationArchiveError::Case::archiveTooLarge); }

} // namespace

QByteArray encode(const AppConfigurationArchive& archive) {
    const std::optional<OutcomeTemplateLibrary> templates = archive.outcomeTemplateLibrary();
    archive.validateForTransfer();
    QJsonObject document = archive.toJson();
    // The written library is always the normalised one; the document itself is not copied for it.
    if (templates) document.insert(kOutcomeTemplates, PortableOutcomeTemplateLibrary(*templates).toJson());
    else document.remove(kOutcomeTemplates);
    QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    document = QJsonObject();
    const qsizetype limit = archive.sessions ? maximumSessionArchiveByteCount : maximumConfigurationArchiveByteCount;
    if (bytes.size() > limit) tooLarge();
    return bytes;
}

AppConfigurationArchive decode(const QByteArray& bytes) {
    if (bytes.size() > maximumSessionArchiveByteCount) tooLarge();
    AppConfigurationArchive archive = [&] {
        // The parsed tree lives only while the document is read out of it.
        const QJsonDocument document = Json::parseStrict(bytes, maximumSessionArchiveByteCount);
        if (!document.isObject()) throw DecodingError::typeMismatch({}, QStringLiteral("Expected an object."));
        return AppConfigurationArchive::fromJson(document.object());
    }();
    if (!archive.sessions && bytes.size() > maximumConfigurationArchiveByteCount) tooLarge();
    archive.validateForTransfer();
    const std::optional<OutcomeTemplateLibrary> templates = archive.outcomeTemplateLibrary();
    if (templates) archive.outcomeTemplates = PortableOutcomeTemplateLibrary(*templates);
    else archive.outcomeTemplates.reset();
    return archive;
}

} // namespace ombrelo::AppConfigurationArchiveCodec
