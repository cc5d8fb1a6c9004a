#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Search/SessionSearchResultsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

ConversationSessionSearchResult modelMatch(int session, int source, const QString& title, std::optional<QString> secondary = std::nullopt) {
    ConversationSessionSearchResult result;
    result.sessionID = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(session, 12, 10, QChar(u'0')));
    result.sourceID = QUuid(QStringLiteral("30000000-0000-0000-0000-%1").arg(source, 12, 10, QChar(u'0')));
    result.sessionTitle = title;
    result.profileName = QStringLiteral("Sales");
    result.sessionStartedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + session, Qt::UTC);
    result.matchKind = ConversationSessionSearchMatchKind::transcript;
    result.speaker = source % 2 ? ConversationParticipant::local : ConversationParticipant::partner;
    result.primaryText = QStringLiteral("match %1").arg(source);
    result.secondaryText = std::move(secondary);
    if (source % 2) result.occurredAt = QDateTime::fromSecsSinceEpoch(1'700'000'600, Qt::UTC);
    return result;
}

QStringList modelRows(const SessionSearchResultsModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        rows << (index.data(SessionSearchResultsModel::IsSessionHeaderRole).toBool() ? QStringLiteral("# ") : QString()) +
                    index.data(Qt::AccessibleTextRole).toString();
    }
    return rows;
}

const auto kAlwaysOpens = [](const ConversationSessionSearchResult&) { return true; };

} // namespace

TEST(SessionSearchResultsModel, AllSessionsGroupUnderHeadersAndTheCurrentSessionListsMatchesAlone) {
    const InterfaceLanguageManager& language = InterfaceLanguageManager::shared();
    SessionSearchResultsModel model(language);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const ConversationSessionSearchResponse response(
        {modelMatch(1, 1, QStringLiteral("<b>x</b>"), QStringLiteral("a second line")), modelMatch(2, 2, QStringLiteral("Review")),
         modelMatch(1, 3, QStringLiteral("later title"))},
        2, false);

    model.setResponse(response, ConversationSessionSearchScope::allSessions);
    model.setRowStates(std::nullopt, kAlwaysOpens);
    EXPECT_EQ(modelRows(model), (QStringList{QStringLiteral("# <b>x</b>"), QStringLiteral("match 1"), QStringLiteral("match 3"),
                                             QStringLiteral("# Review"), QStringLiteral("match 2")}));
    EXPECT_EQ(model.sectionTitles(), (QStringList{QStringLiteral("<b>x</b>"), QStringLiteral("Review")}));
    EXPECT_EQ(model.resultCount(), 3);
    // A header is not selectable; a match is, and reads its kind, time and second line.
    EXPECT_EQ(model.flags(model.index(0)) & Qt::ItemIsSelectable, Qt::NoItemFlags);
    EXPECT_TRUE(model.index(0).data(SessionSearchResultsModel::HeaderDetailsRole).toString().endsWith(QStringLiteral(" · Sales")));
    const QModelIndex first = model.index(1);
    EXPECT_TRUE(model.flags(first) & Qt::ItemIsSelectable);
    EXPECT_EQ(first.data(SessionSearchResultsModel::KindLabelRole).toString(), language.localized(QStringLiteral("You")));
    EXPECT_EQ(first.data(SessionSearchResultsModel::KindSymbolRole).toString(), QStringLiteral("avatar-outline"));
    EXPECT_FALSE(first.data(SessionSearchResultsModel::TimeTextRole).toString().isEmpty());
    EXPECT_TRUE(first.data(Qt::AccessibleDescriptionRole).toString().endsWith(QStringLiteral(" · a second line")));
    EXPECT_TRUE(model.index(2).data(SessionSearchResultsModel::TimeTextRole).toString().isEmpty() == false);
    EXPECT_TRUE(model.index(4).data(SessionSearchResultsModel::TimeTextRole).toString().isEmpty());
    EXPECT_EQ(model.rowOfResult(response.results[1].id()), 4);

    model.setResponse(response, ConversationSessionSearchScope::currentSession);
    model.setRowStates(std::nullopt, kAlwaysOpens);
    EXPECT_EQ(modelRows(model), (QStringList{QStringLiteral("match 1"), QStringLiteral("match 2"), QStringLiteral("match 3")}));
    EXPECT_TRUE(model.sectionTitles().isEmpty());

    model.setResponse(ConversationSessionSearchResponse::empty(), ConversationSessionSearchScope::currentSession);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.resultAt(0), nullptr);
}

TEST(SessionSearchResultsModel, TheSameAnswerAgainKeepsTheRowsAndStatesChangeOnlyTheirRows) {
    SessionSearchResultsModel model(InterfaceLanguageManager::shared());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const ConversationSessionSearchResponse response({modelMatch(1, 1, QStringLiteral("A")), modelMatch(2, 2, QStringLiteral("B"))}, 2, false);
    model.setResponse(response, ConversationSessionSearchScope::allSessions);
    model.setRowStates(std::nullopt, kAlwaysOpens);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setResponse(response, ConversationSessionSearchScope::allSessions);
    model.setRowStates(std::nullopt, kAlwaysOpens);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 0) << "nothing changed, nothing is drawn again";

    // The match of session 2 is locked: only its row changes and it can no longer be chosen.
    const QUuid locked = response.results[1].sessionID;
    model.setRowStates(std::nullopt, [&](const ConversationSessionSearchResult& r) { return r.sessionID != locked; });
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(changes[0][1].toModelIndex().row(), 3);
    EXPECT_EQ(model.stateAt(3), SessionSearchRowState::locked);
    EXPECT_EQ(model.flags(model.index(3)) & Qt::ItemIsEnabled, Qt::NoItemFlags);
    EXPECT_EQ(model.index(3).data(Qt::ToolTipRole).toString(),
              InterfaceLanguageManager::shared().localized(QStringLiteral("Stop the active session to open a different session.")));

    // While one match opens, every match is disabled and only that one shows it opens.
    changes.clear();
    model.setRowStates(response.results[0].id(), kAlwaysOpens);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.stateAt(1), SessionSearchRowState::opening);
    EXPECT_EQ(model.stateAt(3), SessionSearchRowState::ready);
    for (int row : {1, 3}) EXPECT_EQ(model.flags(model.index(row)) & Qt::ItemIsEnabled, Qt::NoItemFlags) << row;
    model.setRowStates(std::nullopt, kAlwaysOpens);
    for (int row : {1, 3}) EXPECT_TRUE(model.flags(model.index(row)) & Qt::ItemIsSelectable) << row;

    // Another scope or answer replaces the rows.
    model.setResponse(response, ConversationSessionSearchScope::currentSession);
    EXPECT_EQ(resets.count(), 1);
}
