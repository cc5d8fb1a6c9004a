#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"

#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QJsonDocument>
#include <algorithm>
#include <cstring>

namespace ombrelo::AppConfigurationArchiveCodec {

namespace {

const QString kCodecOutcomeTemplates = QStringLiteral("outcome_templates");

[[noreturn]] void tooLarge() { throw AppConfigurationArchiveError::of(AppConfigurationArchiveError::Case::archiveTooLarge); }

// Qt indents by four spaces a level; two keep a document of many nested sessions a good deal smaller.
// Every line break of the text is structural (breaks inside strings are escaped), so each line's
// leading run of spaces is its indentation. Rewritten in place: the text only shrinks.
void halveIndentation(QByteArray& text) {
    char* out = text.data();
    const char* in = text.constData();
    const char* const end = in + text.size();
    bool atLineStart = true;
    while (in != end) {
        if (atLineStart) {
            const char* first = in;
            while (in != end && *in == ' ') ++in;
            const qsizetype width = (in - first) / 2;
            std::fill(out, out + width, ' ');
            out += width;
            atLineStart = false;
            continue;
        }
        const char* lineEnd = std::find(in, end, '\n');
        const qsizetype length = lineEnd - in + (lineEnd != end ? 1 : 0);
        std::memmove(out, in, static_cast<std::size_t>(length));
        out += length;
        in += length;
        atLineStart = true;
    }
    text.truncate(out - text.constData());
}

} // namespace

QByteArray encode(const AppConfigurationArchive& archive) {
    const std::optional<OutcomeTemplateLibrary> templates = archive.outcomeTemplateLibrary();
    archive.validateForTransfer();
    QJsonObject document = archive.toJson();
    // The written library is always the normalised one; the document itself is not copied for it.
    if (templates) document.insert(kCodecOutcomeTemplates, PortableOutcomeTemplateLibrary(*templates).toJson());
    else document.remove(kCodecOutcomeTemplates);
    QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    document = QJsonObject();
    Json::replaceLoneSurrogateEscapes(bytes); // the decoder refuses them
    halveIndentation(bytes);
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
