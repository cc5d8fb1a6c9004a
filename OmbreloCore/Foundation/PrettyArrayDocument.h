#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <vector>

namespace ombrelo::Json {

// A pretty document with one array of objects, assembled from each element's text encoded once,
// byte for byte what pretty() writes for the whole document: a change of one element never means
// encoding the others again, and the size is known before anything is written.
class PrettyArrayDocument {
public:
    // `document` makes the whole document around the given array.
    explicit PrettyArrayDocument(const std::function<QJsonObject(const QJsonArray&)>& document);
    // One element as the writer nests it in the array (two levels deep).
    static QByteArray elementText(const QJsonObject& element);
    QByteArray assemble(const std::vector<QByteArray>& elements) const;
    // The same from views; `offsets`, when given, gets where each element begins in the result.
    QByteArray assemble(const std::vector<QByteArrayView>& elements, std::vector<qsizetype>* offsets = nullptr) const;
    // The bytes around the elements (the elements are joined by two more each: ",\n").
    qsizetype framingSize() const { return m_head.size() + m_tail.size(); }

private:
    QByteArray m_head;
    QByteArray m_tail;
    QByteArray m_empty;
};

} // namespace ombrelo::Json
