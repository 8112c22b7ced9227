// The contacts subsystem over a folder of 50,000 vCards, in one run: suggestions for 1-4 letter prefixes from the end
// of the typing pause (the search of the snapshot, the suggestions built and ranked, the pop-up's rows painted)
// beside the same work done plainly: the same folded names scanned for the first 25 matches on a worker thread, a
// plain title for each back on the main thread (its bold run found by a plain word-start test), their pictures asked
// of the worker in one job, the same ranking, shown by a bare QListView of the same size with the same portrait
// (alternating rounds, medians); 10,000 number lookups through the contact lookup beside a plain hash of the same dial
// strings; and the folder's read after one file was rewritten beside a read of the whole folder. Offscreen platform;
// prints one line per figure.
#include "ContactLookup.h"
#include "ContactsConstants.h"
#include "ContactsImages.h"
#include "DispatchQueue.h"
#include "TVXContactSearch.h"
#include "TVXNumberNormaliser.h"
#include "TVXSuggestionsViewController.h"
#include "TVXSuggestionsWindowController.h"
#include "TestSupport.h"
#include "VCardFolderAddressBook.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int Contacts = 50000;
constexpr int CardsPerFile = 100;
constexpr int Lookups = 10000;
constexpr int Rounds = 5; // timed rounds of the lookups and of the plain hash
const char *Given[] = {"Anna",  "Anton", "Bernd", "Clara", "Dieter", "Eva",  "Frank", "Greta", "Hans", "Ida",  "Jonas", "Karin",
                       "Lukas", "Mira",  "Nils",  "Olga",  "Paul",   "Rita", "Sven",  "Tina",  "Uwe",  "Vera", "Willi", "Zoe"};
const char *Family[] = {"Müller",  "Schmidt", "Schneider",  "Fischer", "Weber",   "Meyer",  "Wagner",
                        "Becker",  "Schulz",  "Hoffmann",   "Koch",    "Richter", "Klein",  "Wolf",
                        "Neumann", "Schwarz", "Zimmermann", "Braun",   "Krüger",  "Hofmann"};

QString numberOf(int i)
{
    return QStringLiteral("030 %1").arg(1000000 + i);
}

void writeFolder(const QString &folder)
{
    for (int file = 0; file < Contacts / CardsPerFile; ++file) {
        QByteArray data;
        for (int c = 0; c < CardsPerFile; ++c) {
            const int i = file * CardsPerFile + c;
            const QString given = QString::fromUtf8(Given[i % 24]) + QString::number(i / 480);
            const QString family = QString::fromUtf8(Family[(i / 24) % 20]);
            data += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u" + QByteArray::number(i) + "\r\nN:" + family.toUtf8() + ';' +
                    given.toUtf8() + ";;;\r\nORG:Firma " + QByteArray::number(i % 97) +
                    "\r\nTEL;TYPE=work:" + numberOf(i).toUtf8() + "\r\nEND:VCARD\r\n";
        }
        QFile out(folder + QStringLiteral("/f%1.vcf").arg(file, 4, 10, QLatin1Char('0')));
        out.open(QIODevice::WriteOnly);
        out.write(data);
    }
}

// The bare pop-up's rows: plain titles, each with the suggestions' placeholder portrait.
class BareSuggestions : public QAbstractListModel {
public:
    void setTitles(QStringList titles)
    {
        beginResetModel();
        m_titles = std::move(titles);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_titles.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return m_titles.value(index.row());
        if (role == Qt::DecorationRole)
            return m_portrait;
        return {};
    }

private:
    QStringList m_titles;
    QImage m_portrait = contactsImage(QStringLiteral("blf_dummy_portrait_32x32"));
};

// Where a word of text begins with typed (case ignored), or -1: the bold run of a title, found plainly.
int wordStartOf(const QString &text, const QString &typed)
{
    for (int i = 0; i + typed.size() <= text.size(); ++i)
        if ((i == 0 || !text.at(i - 1).isLetterOrNumber()) && QStringView(text).mid(i).startsWith(typed, Qt::CaseInsensitive))
            return i;
    return -1;
}

// Runs the event loop, asleep between events, until done() holds (each side's result comes back as an event).
void waitForEvents(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    writeFolder(dir.path());

    // One card file rewritten in place: the folder's next read once the watcher told the change (the one file read
    // again) beside the same read after the whole folder was forgotten, alternated.
    {
        // A store of its own, which nothing else reads meanwhile.
        VCardFolderAddressBook book(dir.path());
        QElapsedTimer clock;
        const QString rewritten = dir.path() + QStringLiteral("/f0007.vcf");
        QFile in(rewritten);
        in.open(QIODevice::ReadOnly);
        QByteArray data = in.readAll();
        in.close();
        std::vector<double> changed, whole;
        int contacts = 0;
        const auto readAll = [&] {
            contacts = 0;
            book.enumerate([&](const VCardContact &) { return ++contacts > 0; });
        };
        readAll();
        for (int round = 0; round < 7; ++round) {
            data.replace(round % 2 ? "FIRMA" : "Firma", round % 2 ? "Firma" : "FIRMA"); // the same size
            QSignalSpy told(&book, &SystemAddressBook::didChange);
            QFile out(rewritten);
            out.open(QIODevice::WriteOnly);
            out.write(data);
            out.close();
            TestSupport::waitUntil([&] { return told.count() > 0; }, 10000);
            const int before = book.filesRead();
            clock.restart();
            readAll();
            changed.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (book.filesRead() != before + 1 || contacts != Contacts)
                std::printf("the rewritten file was not read alone (%d files, %d contacts)\n", book.filesRead() - before,
                            contacts);

            book.invalidate();
            clock.restart();
            readAll();
            whole.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("read after one of %d files was rewritten: %.1f ms; after the whole folder was forgotten %.1f ms; "
                    "ratio %.2f\n",
                    Contacts / CardsPerFile, median(changed), median(whole), median(changed) / std::max(1e-6, median(whole)));
    }

    VCardFolderAddressBook book(dir.path());
    TVXContactSearch search(&book);
    QElapsedTimer clock;
    clock.start();
    auto warm = search.contactsForText(QStringLiteral("x"));
    TestSupport::waitFor(warm, 120000);
    std::printf("snapshot of %d contacts: %.0f ms\n", Contacts, double(clock.elapsed()));

    // The plain side's contacts and their names, folded once, as the snapshot holds them: those with a number, in the
    // store's order.
    QList<AddressBookContact> people;
    QList<std::array<QString, 3>> names;
    book.enumerate([&](const VCardContact &c) {
        if (c.contact.phoneNumbers.isEmpty())
            return true;
        people.append(c.contact);
        names.append({TVXContactSearch::folded(c.contact.givenName), TVXContactSearch::folded(c.contact.familyName),
                      TVXContactSearch::folded(c.contact.organizationName)});
        return true;
    });

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *suggestions = new TVXSuggestionsViewController(&window);
    layout->addWidget(field);
    layout->addWidget(suggestions);
    suggestions->setSources(&search, nullptr);
    suggestions->setSuggestionsTextField(field);
    window.show();
    TestSupport::waitUntilPainted(&window);

    // The bare pop-up: a plain list in a frameless tool window, as wide as ours.
    BareSuggestions bareModel;
    QListView bareList;
    bareList.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    bareList.setModel(&bareModel);
    bareList.setUniformItemSizes(true);
    bareList.setIconSize(QSize(24, 24));
    bareList.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The bare side's worker thread, and its pictures (none, as none of the cards has one).
    QHash<QString, QImage> bareImages;
    QThread bareThread;
    QObject bareWorker;
    bareWorker.moveToThread(&bareThread);
    bareThread.start();

    constexpr int SuggestionRounds = 15;
    const int limit = ContactsConstants::MaxLocalSuggestions;
    for (const char *prefix : {"m", "mu", "mül", "müll", "a", "an", "ann", "anna"}) {
        const QString text = QString::fromUtf8(prefix);
        const auto ours = [&] {
            clock.restart();
            bool shown = false;
            // As the suggestions chain asks, and on as its continuation goes.
            search.contactsForText(text, limit).then([&](const QList<VCardContact> &found) {
                auto items = suggestions->suggestionsFromContacts(found, text);
                items = TVXSuggestionsViewController::sortSuggestionsArray(items, text);
                TVXSuggestionsWindowController *popup = suggestions->suggestionsWindowController();
                popup->setSuggestions(items);
                if (!popup->isShown())
                    popup->beginForTextField(field);
                popup->menu()->listView()->viewport()->repaint();
                shown = true;
            });
            waitForEvents([&] { return shown; });
            return double(clock.nsecsElapsed()) / 1e6;
        };
        const auto bare = [&] {
            clock.restart();
            // The scan on the plain worker thread, its matches back on this one, as ours searches on its queue.
            const QString needle = TVXContactSearch::folded(text);
            QList<int> matches;
            bool scanned = false;
            QMetaObject::invokeMethod(
                &bareWorker,
                [&] {
                    QList<int> found;
                    for (int i = 0; i < names.size() && found.size() < limit; ++i) {
                        const auto &n = names[i];
                        if (n[0].startsWith(needle) || n[1].startsWith(needle) || n[2].startsWith(needle))
                            found.append(i);
                    }
                    QMetaObject::invokeMethod(
                        &app,
                        [&, found] {
                            matches = found;
                            scanned = true;
                        },
                        Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
            waitForEvents([&] { return scanned; });
            // Titles with the typed text's word start found plainly (the bold run), then the pictures asked for in
            // one job of the worker; the rows do not wait for them.
            QStringList titles;
            QStringList identifiers;
            int boldRuns = 0;
            for (const int i : std::as_const(matches)) {
                const QString name = people[i].personName();
                const QString organization = people[i].organizationName;
                titles.append(organization.isEmpty() ? name : name + QStringLiteral(" (") + organization + QLatin1Char(')'));
                boldRuns += wordStartOf(name, text) >= 0;
                boldRuns += wordStartOf(organization, text) >= 0;
                identifiers.append(people[i].identifier);
            }
            QMetaObject::invokeMethod(
                &bareWorker,
                [&app, &bareImages, identifiers] {
                    QHash<QString, QImage> found;
                    for (const QString &identifier : identifiers)
                        found.insert(identifier, bareImages.value(identifier));
                    QMetaObject::invokeMethod(
                        &app, [found] { Q_UNUSED(found); }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
            if (boldRuns < 0)
                return 0.0;
            std::sort(titles.begin(), titles.end());
            std::stable_partition(titles.begin(), titles.end(),
                                  [&](const QString &title) { return TVXContactSearch::folded(title).startsWith(needle); });
            bareModel.setTitles(titles);
            bareList.setFixedSize(302, std::max(1, std::min<int>(int(titles.size()), 10)) * 34 + 2);
            if (!bareList.isVisible())
                bareList.show();
            bareList.viewport()->repaint();
            return double(clock.nsecsElapsed()) / 1e6;
        };
        // Before each side, what the other left on the threads (its pictures' answers) done: a round trip through
        // each worker, behind them.
        const auto settle = [&] {
            bool searchDone = false;
            search.imageForContactIdentifier(QStringLiteral("-")).finally([&] { searchDone = true; });
            bool bareDone = false;
            QMetaObject::invokeMethod(
                &bareWorker,
                [&] {
                    QMetaObject::invokeMethod(
                        &app, [&] { bareDone = true; }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
            waitForEvents([&] { return searchDone && bareDone; });
        };
        const auto timedOurs = [&] {
            settle();
            return ours();
        };
        const auto timedBare = [&] {
            settle();
            return bare();
        };
        // One round of each untimed, then rounds that alternate which side goes first.
        timedOurs();
        timedBare();
        std::vector<double> shown, plain;
        for (int round = 0; round < SuggestionRounds; ++round) {
            if (round % 2 == 0) {
                shown.push_back(timedOurs());
                plain.push_back(timedBare());
            } else {
                plain.push_back(timedBare());
                shown.push_back(timedOurs());
            }
        }
        const double ratio = median(shown) / std::max(1e-6, median(plain));
        std::printf("suggestions \"%s\": %.2f ms to painted rows; the same done plainly (scan on a thread, titles, "
                    "pictures asked, ranking, a bare list painted) %.2f ms (medians of %d alternating rounds); ratio %.2f "
                    "(target: under 50 ms and within 3x): "
                    "%s\n",
                    prefix, median(shown), median(plain), SuggestionRounds, ratio,
                    median(shown) < 50 && ratio <= 3 ? "met" : "not met");
    }

    bareThread.quit();
    bareThread.wait();

    const auto normaliser = TVXNumberNormaliser::converterWithPublicAccessPrefix(
        QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("DE"), {TVXNumberRange(QString(), 2000, 2999)}, std::nullopt);
    DispatchQueue queue(QStringLiteral("com.tolvanex.ContactLookup"));
    auto lookup = ContactLookup::make(normaliser, &book, &queue);
    QStringList asked;
    for (int i = 0; i < Lookups; ++i)
        asked.append(numberOf(int(QRandomGenerator::global()->bounded(Contacts * 2)))); // half of them nobody's
    // Warm: the one pass over the store that the first miss costs.
    clock.restart();
    auto first = lookup->contact(asked.first(), TVXPhoneNumberSourceExternalText);
    TestSupport::waitFor(first, 120000);
    std::printf("first lookup (one pass over %d contacts): %.0f ms\n", Contacts, double(clock.elapsed()));

    QHash<QString, int> hash;
    book.enumerate([&](const VCardContact &c) {
        for (const QString &n : c.contact.phoneNumbers)
            hash.insert(normaliser->dialStringForPhoneNumber(n, TVXPhoneNumberSourceExternalText), 1);
        return true;
    });
    // Both sides alike: a first round of each untimed (the heap's growth for 10,000 outstanding promises, cold
    // caches), then the median of the timed rounds.
    std::vector<double> lookupRounds, hashRounds;
    int hits = 0;
    for (int round = 0; round <= Rounds; ++round) {
        clock.restart();
        std::vector<Promise<std::optional<AddressBookContact>>> promises;
        promises.reserve(Lookups);
        for (const QString &number : asked)
            promises.push_back(lookup->contact(number, TVXPhoneNumberSourceExternalText));
        TestSupport::waitUntil(
            [&] { return std::none_of(promises.begin(), promises.end(), [](const auto &p) { return p.isPending(); }); }, 120000);
        const double lookupRound = double(clock.nsecsElapsed()) / 1e6;

        clock.restart();
        hits = 0;
        for (const QString &number : asked)
            hits += hash.value(normaliser->dialStringForPhoneNumber(number, TVXPhoneNumberSourceExternalText));
        const double hashRound = double(clock.nsecsElapsed()) / 1e6;
        if (round > 0) {
            lookupRounds.push_back(lookupRound);
            hashRounds.push_back(hashRound);
        }
    }
    const double lookupMs = median(lookupRounds);
    const double hashMs = median(hashRounds);
    const double ratio = lookupMs / std::max(1e-6, hashMs);
    std::printf("%d lookups: %.1f ms; plain hash of the dial strings %.1f ms (%d hits); ratio %.2f (target: within 3x): %s\n",
                Lookups, lookupMs, hashMs, hits, ratio, ratio <= 3 ? "met" : "not met");
    return 0;
}
