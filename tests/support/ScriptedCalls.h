#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <map>
#include <memory>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace ombrelo::test {

// What the scripted stores share: every call is recorded by name, may be held until released and
// may fail with a set message (always, or for the next such call only).
class ScriptedCalls {
public:
    QStringList calls;
    std::map<QString, QString> failures;                      // by call name
    std::map<QString, QString> failuresOnce;                  // by call name, for the next such call only
    std::map<QString, std::shared_ptr<QPromise<void>>> holds; // by call name

    void hold(const QString& call) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        holds[call] = promise;
    }
    void release(const QString& call) {
        if (auto found = holds.find(call); found != holds.end()) {
            found->second->finish();
            holds.erase(found);
        }
    }

protected:
    QCoro::Task<> step(QString call) {
        calls << call;
        if (auto held = holds.find(call); held != holds.end()) {
            QFuture<void> future = held->second->future();
            co_await future;
        }
        if (auto once = failuresOnce.find(call); once != failuresOnce.end()) {
            const QString message = once->second;
            failuresOnce.erase(once);
            throw AppError(QStringLiteral("test.store"), 1, message);
        }
        if (auto found = failures.find(call); found != failures.end()) throw AppError(QStringLiteral("test.store"), 1, found->second);
    }
};

} // namespace ombrelo::test
