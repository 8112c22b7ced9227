// The conferences, offscreen, each figure the median of rounds of the two sides in turn (the order reversed every other
// round) after one untimed round:
//  (a) the add-participants users source with 10,000 accounts (its list tab: first paint, 200 scroll steps and the
//      "jose" filter) beside a bare QListView over a QSortFilterProxyModel of the same names, which folds them (accents,
//      case) once as they arrive and filters on the folded names, as the users source does, so that both show the same
//      rows; rows of the same height on both sides, each painted by a delegate; each side's input made, and its names
//      folded, before its clock (the folding timed apart, for scale); target ≤ 1.5x each;
//  (b) 100 summaries in five pages of 20 through the facade beside the same requests (the user id, then the page)
//      made with the bare DefaultAPI calls, against the simulator's REST side over HTTPS; target ≤ 1.2x.
//   conferences_bench
#include "BareFolding.h"
#include "BareRowDelegate.h"
#include "BenchLoopback.h"
#include "BenchRest.h"
#include "BenchRounds.h"
#include "ConnectionManager.h"
#include "DefaultAPI.h"
#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "ServiceRegistry.h"
#include "TVXConferenceAddParticipantsViewController.h"
#include "TVXConferenceParticipantsViewModel.h"
#include "TVXRESTAPI.h"
#include "TolvanexAPIClientAPI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int AccountCount = 10000;
constexpr int ScrollSteps = 200;
constexpr int ListRounds = 7;

const char *const FirstNames[] = {"Anna", "José", "Jonas", "Ewa", "Lena", "Sam", "Mia", "Noah", "Jürgen", "Zoé"};
const char *const LastNames[] = {"Berger", "Ramírez", "Kraft", "Nowak", "Fischer", "Doe", "Klein", "Weiß", "Öztürk", "Moreau"};

QString nameOf(int i)
{
    return QStringLiteral("%1, %2 (%3)")
        .arg(QString::fromUtf8(LastNames[i % 10]), QString::fromUtf8(FirstNames[(i / 10) % 10]))
        .arg(2000 + i);
}

using BenchRounds::msSince;

void paint(QWidget *w)
{
    w->repaint();
    QApplication::processEvents();
}

void scroll(QListView *view)
{
    QScrollBar *bar = view->verticalScrollBar();
    const int step = std::max(1, bar->maximum() / ScrollSteps);
    for (int i = 0; i < ScrollSteps; ++i) {
        bar->setValue(std::min(bar->maximum(), i * step));
        view->viewport()->repaint();
    }
}

void usersSource(BenchRounds::Side &side, const Account::List &accounts)
{
    TVXConferenceAddUsersViewModel users({});
    QElapsedTimer timer;
    timer.start();
    users.setEntries(accounts);
    side.add("fold", msSince(timer));
    timer.restart();
    TVXConferenceAddFromListViewController tab(&users);
    tab.resize(420, 360);
    tab.show();
    paint(&tab);
    side.add("paint", msSince(timer));
    timer.restart();
    scroll(tab.listView());
    side.add("scroll", msSince(timer));
    timer.restart();
    tab.searchField()->setText(QStringLiteral("jose"));
    paint(&tab);
    side.add("filter", msSince(timer));
    side.add("rows", tab.listView()->model()->rowCount());
    side.add("row height", tab.listView()->sizeHintForRow(0));
}

// The height of the users source's rows, as its list paints them.
int usersRowHeight(const Account::List &accounts)
{
    TVXConferenceAddUsersViewModel users({});
    users.setEntries(accounts);
    TVXConferenceAddFromListViewController tab(&users);
    return tab.listView()->sizeHintForRow(0);
}

// The names, and each folded once as it arrives.
class FoldedNames : public QAbstractListModel {
public:
    static constexpr int FoldedRole = Qt::UserRole;
    explicit FoldedNames(const QStringList &names) : m_names(names)
    {
        m_folded.reserve(names.size());
        for (const QString &name : names)
            m_folded.append(bareFolded(name));
    }
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_names.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return m_names.at(index.row());
        if (role == FoldedRole)
            return m_folded.at(index.row());
        return {};
    }

private:
    QStringList m_names, m_folded;
};

void bareList(BenchRounds::Side &side, const QStringList &names, int rowHeight)
{
    QElapsedTimer timer;
    timer.start();
    FoldedNames model(names);
    side.add("fold", msSince(timer));
    timer.restart();
    QWidget window;
    QLineEdit field(&window);
    QListView view(&window);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterRole(FoldedNames::FoldedRole);
    view.setModel(&proxy);
    view.setItemDelegate(new BareRowDelegate(rowHeight, &view));
    view.setUniformItemSizes(true);
    view.setGeometry(0, 30, 420, 330);
    window.resize(420, 360);
    window.show();
    paint(&window);
    side.add("paint", msSince(timer));
    timer.restart();
    scroll(&view);
    side.add("scroll", msSince(timer));
    timer.restart();
    field.setText(QStringLiteral("jose"));
    proxy.setFilterFixedString(bareFolded(field.text()));
    paint(&window);
    side.add("filter", msSince(timer));
    side.add("rows", proxy.rowCount());
    side.add("row height", view.sizeHintForRow(0));
}

// The same requests without the facade: the user id, then the page, five times.
Promise<size_t> barePages(qint64 page, std::shared_ptr<size_t> collected)
{
    return DefaultAPI::shared()
        .usersMeGet()
        .then([page](const User::Ptr &user) {
            return DefaultAPI::shared().getManagedConferenceList(user->id().value_or(-1), page, std::nullopt,
                                                                 QStringLiteral("startTime"), QStringLiteral("DESC"));
        })
        .then([page, collected](const ManagedConferenceSummary::List &summaries) {
            *collected += summaries.size();
            if (summaries.size() >= 20 && *collected < 100)
                return barePages(page + 1, collected);
            return Promise<size_t>::fulfilled(*collected);
        });
}

// One run of a paged fetch in ms; negative when it failed.
double timedOnce(const std::function<Promise<size_t>()> &run)
{
    QElapsedTimer timer;
    timer.start();
    const Promise<size_t> p = run();
    if (!BenchLoopback::spinUntil([&] { return !p.isPending(); }) || !p.isFulfilled() || *p.value() != 100) {
        std::fprintf(stderr, "%s\n", p.error() ? qPrintable(p.error()->toString()) : "no answer, or not 100 summaries");
        return -1;
    }
    return msSince(timer);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVANEX_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // (a) The input of each side made before the clocks; one untimed round of each (fonts, styles), then rounds of the
    // two in turn: each figure is the median of its rounds, so that neither side alone meets a slow moment of the
    // machine or a heap that must grow.
    Account::List accounts;
    QStringList names;
    accounts.reserve(AccountCount);
    names.reserve(AccountCount);
    for (int i = 0; i < AccountCount; ++i) {
        accounts.push_back(std::make_shared<Account>(i + 1, nameOf(i), QString(), QString(), QString(), true,
                                                     QString::number(2000 + i), Account::Type::user));
        names.append(nameOf(i));
    }
    BenchRounds::Side ours("users source", [&](BenchRounds::Side &side) { usersSource(side, accounts); });
    const int rowHeight = usersRowHeight(accounts);
    BenchRounds::Side bare("bare list", [&](BenchRounds::Side &side) { bareList(side, names, rowHeight); });
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&ours, &bare}, ListRounds);
    std::printf("(a) %d accounts, %d rounds: users source %.0f rows shown for \"jose\", bare list %.0f\n", AccountCount,
                ListRounds, ours.median("rows"), bare.median("rows"));
    BenchRounds::printRatio("first paint", ours, bare, "paint", 1.5);
    std::printf("  rows %.0f px high in the users source, %.0f px in the bare list, each painted by a delegate\n",
                ours.median("row height"), bare.median("row height"));
    const double fold = ours.median("fold");
    std::printf("  folding the names before the clock: users source %.2f ms (%.0f ns a name), bare list %.2f ms\n", fold,
                fold * 1e6 / AccountCount, bare.median("fold"));
    BenchRounds::printRatio("200 scroll steps", ours, bare, "scroll", 1.5);
    BenchRounds::printRatio("\"jose\" filter", ours, bare, "filter", 1.5);

    // (b) The simulator's REST side with 100 conferences of user 1 (alex), pages of 20.
    QTemporaryDir folder;
    PbxRestModel model;
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 100; ++i)
        list.push_back({{"conferenceId", i + 1},
                        {"eMailBody", ""},
                        {"name", "Conference " + std::to_string(i)},
                        {"occurrence", "ONCE"},
                        {"startTime", 1765627200000LL + i * 60000LL}});
    model.data["managedConferences"]["1"] = list;
    PbxRestServer server(&model);
    if (!BenchRest::serve(server, folder.path()))
        return 1;
    // The facade serves only while connected (no XMPP login is measured here); a change of state away from 2
    // drops the token, so the REST login comes after.
    ConnectionManager manager;
    ServiceRegistry::setConnectionManager(&manager);
    manager.setConnectionState(TVXConnectionStateConnected);
    if (!BenchRest::logIn()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    TVXRESTAPI facade;

    // One untimed round of each (connections, caches), then rounds of the two in turn.
    constexpr int Rounds = 41;
    const std::function<Promise<size_t>()> viaFacade = [&facade] {
        return facade.getManagedConferenceSummaries(0, {}, 20, 100).then([](const ManagedConferenceSummary::List &s) {
            return s.size();
        });
    };
    const std::function<Promise<size_t>()> viaBare = [] { return barePages(0, std::make_shared<size_t>(0)); };
    bool ok = true;
    BenchRounds::Side facadeSide("facade", [&](BenchRounds::Side &side) {
        const double ms = timedOnce(viaFacade);
        ok = ok && ms >= 0;
        side.add("fetch", ms);
    });
    BenchRounds::Side bareSide("bare DefaultAPI", [&](BenchRounds::Side &side) {
        const double ms = timedOnce(viaBare);
        ok = ok && ms >= 0;
        side.add("fetch", ms);
    });
    BenchRounds::alternate({&facadeSide, &bareSide}, Rounds);
    if (!ok) {
        std::fprintf(stderr, "a paged fetch failed\n");
        return 1;
    }
    std::printf("(b) 100 summaries in 5 pages, %d rounds:\n", Rounds);
    BenchRounds::printRatio("paged fetch", facadeSide, bareSide, "fetch", 1.2);
    BenchRounds::printLoad("at the end");
    ServiceRegistry::setConnectionManager(nullptr);
    return 0;
}
