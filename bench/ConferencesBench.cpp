// The conferences, offscreen, each figure the median of rounds of the two sides in turn after one untimed round:
//  (a) the add-participants users source with 10,000 accounts (its list tab: first paint, 200 scroll steps and the
//      "jose" filter) beside a bare QListView over a QSortFilterProxyModel of the same names; target ≤ 1.5x each;
//  (b) 100 summaries in five pages of 20 through the facade beside the same requests (the user id, then the page)
//      made with the bare DefaultAPI calls, against the simulator's REST side over HTTPS; target ≤ 1.2x.
//   conferences_bench
#include "BenchLoopback.h"
#include "BenchRest.h"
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

struct Times {
    double paint = 0, scroll = 0, filter = 0;
    double fold = 0; // the part of the first paint that folds the names
    int rows = 0;    // shown for "jose"
};

double median(std::vector<Times> rounds, double Times::*field)
{
    std::sort(rounds.begin(), rounds.end(), [field](const Times &a, const Times &b) { return a.*field < b.*field; });
    return rounds[rounds.size() / 2].*field;
}

double msSince(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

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

Times usersSource()
{
    Account::List accounts;
    accounts.reserve(AccountCount);
    for (int i = 0; i < AccountCount; ++i)
        accounts.push_back(std::make_shared<Account>(i + 1, nameOf(i), QString(), QString(), QString(), true,
                                                     QString::number(2000 + i), Account::Type::user));
    TVXConferenceAddUsersViewModel users({});
    Times t;
    QElapsedTimer timer;
    timer.start();
    users.setEntries(accounts);
    t.fold = msSince(timer);
    TVXConferenceAddFromListViewController tab(&users);
    tab.resize(420, 360);
    tab.show();
    paint(&tab);
    t.paint = msSince(timer);
    timer.restart();
    scroll(tab.listView());
    t.scroll = msSince(timer);
    timer.restart();
    tab.searchField()->setText(QStringLiteral("jose"));
    paint(&tab);
    t.filter = msSince(timer);
    t.rows = tab.listView()->model()->rowCount();
    return t;
}

Times bareList()
{
    Times t;
    QElapsedTimer timer;
    timer.start();
    QStringList names;
    names.reserve(AccountCount);
    for (int i = 0; i < AccountCount; ++i)
        names.append(nameOf(i));
    QWidget window;
    QLineEdit field(&window);
    QListView view(&window);
    QStringListModel model(names);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    view.setModel(&proxy);
    view.setUniformItemSizes(true);
    view.setGeometry(0, 30, 420, 330);
    window.resize(420, 360);
    window.show();
    paint(&window);
    t.paint = msSince(timer);
    timer.restart();
    scroll(&view);
    t.scroll = msSince(timer);
    timer.restart();
    field.setText(QStringLiteral("jose"));
    proxy.setFilterFixedString(field.text());
    paint(&window);
    t.filter = msSince(timer);
    t.rows = proxy.rowCount();
    return t;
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

double medianOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVANEX_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // (a) Warm both once (fonts, styles), then rounds of the two in turn: each figure is the median of its rounds,
    // so that neither side alone meets a slow moment of the machine or a heap that must grow.
    usersSource();
    bareList();
    std::vector<Times> ours, bare;
    for (int i = 0; i < ListRounds; ++i) {
        ours.push_back(usersSource());
        bare.push_back(bareList());
    }
    const auto report = [&](const char *what, double Times::*field) {
        const double o = median(ours, field), b = median(bare, field);
        std::printf("(a) %s: users source %.1f ms, bare %.1f ms (medians of %d), ratio %.2f (target <= 1.5)\n", what, o, b,
                    ListRounds, o / b);
    };
    std::printf("users source: %d rows shown for \"jose\"; bare list: %d (no accent folding)\n", ours.back().rows,
                bare.back().rows);
    report("first paint", &Times::paint);
    const double fold = median(ours, &Times::fold);
    std::printf("    of which folding the names %.2f ms, %.0f ns a name\n", fold, fold * 1e6 / AccountCount);
    report("200 scroll steps", &Times::scroll);
    report("\"jose\" filter", &Times::filter);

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
    std::vector<double> facadeTimes, bareTimes;
    bool ok = timedOnce(viaFacade) >= 0 && timedOnce(viaBare) >= 0;
    for (int i = 0; ok && i < Rounds; ++i) {
        facadeTimes.push_back(timedOnce(viaFacade));
        bareTimes.push_back(timedOnce(viaBare));
        ok = facadeTimes.back() >= 0 && bareTimes.back() >= 0;
    }
    if (!ok) {
        std::fprintf(stderr, "a paged fetch failed\n");
        return 1;
    }
    const double f = medianOf(facadeTimes), b = medianOf(bareTimes);
    std::printf("(b) 100 summaries in 5 pages: facade %.1f ms, bare DefaultAPI %.1f ms (medians of %d), ratio %.2f "
                "(target <= 1.2)\n",
                f, b, Rounds, f / b);
    ServiceRegistry::setConnectionManager(nullptr);
    return 0;
}
