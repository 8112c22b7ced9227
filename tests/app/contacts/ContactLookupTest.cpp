// The contact lookup over a real vCard folder: the matching rule, the caches and their invalidation by the folder's
// watcher, pictures, saving; and the vCard reader's bounds.
#include "ContactLookup.h"
#include "CallerContact.h"
#include "DispatchQueue.h"
#include "TVXContactSearch.h"
#include "TVXNumberNormaliser.h"
#include "TestSupport.h"
#include "VCardFolderAddressBook.h"
#include "VCardReader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Berlin, public access prefix "0", internal numbers 2000-2999: the simulator's line configuration.
std::shared_ptr<const TVXNumberNormaliser> berlin()
{
    // With this line, "+49 30 1234567" and "030 1234567" both come to the dial string "01234567":
    // country and area code go, the access prefix "0" goes in front. "2001" lies in the internal
    // range and is dialled as it is.
    return TVXNumberNormaliser::converterWithPublicAccessPrefix(QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("DE"),
                                                                {TVXNumberRange(QString(), 2000, 2999)}, std::nullopt);
}

// Puts one vCard 3.0 together as text. `n` goes in raw, so callers write the separators
// themselves, family name first ("Berger;Anna"). `extra` stands right before END:VCARD and must
// therefore end with its own line break. An empty `uid` leaves an empty UID line, which the reader
// takes as no UID.
QByteArray card(const char *uid, const char *n, const QStringList &numbers, const QByteArray &extra = {})
{
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + QByteArray(uid) + "\r\nN:" + n + "\r\n";
    for (const QString &number : numbers)
        text += "TEL;TYPE=work:" + number.toUtf8() + "\r\n";
    return text + extra + "END:VCARD\r\n";
}

struct Folder {
    Folder() : book(dir.path()) {}
    // The file is closed when `file` goes out of scope, so its content is on disk once this
    // returns. A failed ASSERT_TRUE leaves only this helper; the calling test runs on, marked as
    // failed.
    void write(const QString &name, const QByteArray &data)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // Must stay declared before `book`: members are built in this order, so the path exists when
    // the book is given it, and the book is gone before the directory is removed.
    QTemporaryDir dir;
    VCardFolderAddressBook book;
};

// Runs one lookup to its end. A rejected promise and a number without a contact both come back as
// nullopt; the two are told apart only by the EXPECT on isFulfilled(), which fails the test for
// the first.
std::optional<AddressBookContact> lookUp(ContactLookup &lookup, const QString &number,
                                         TVXPhoneNumberSource source = TVXPhoneNumberSourceServer)
{
    auto promise = lookup.contact(number, source);
    EXPECT_TRUE(TestSupport::waitFor(promise));
    EXPECT_TRUE(promise.isFulfilled());
    return promise.value().value_or(std::nullopt);
}

class ContactLookupTest : public ::testing::Test {
protected:
    // A member of the fixture and not a local of the tests: the lookups and books in a test body
    // are destroyed before it, so the queue they were given outlives them.
    DispatchQueue queue{QStringLiteral("com.tolvanex.ContactLookup")};
};

} // namespace

TEST(VCardReaderTest, ReadsNamesNumbersAndTypesOfTheThreeVersions)
{
    // `numbers` and `labels` run in parallel: the label at an index belongs to the number at the
    // same index.
    struct Case {
        const char *name;
        QByteArray data;
        QString given, family, organisation;
        QStringList numbers, labels;
        QString fullName;
    };
    // How some expected values come about: a folded line loses its break and one leading space, so
    // "+49 171" and "5550100" join to "+49 1715550100"; the group in "item1.TEL" is dropped;
    // =C3=A4 is the UTF-8 form of "ä", which gives "Bär"; and without an N line "Lee Park Jr" is
    // cut at its first space into "Lee" and "Park Jr".
    const Case cases[] = {
        {"3.0 with escapes and folding",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;Anna\\, Maria;;;\r\nORG:Acme\\; Co;Sales\r\nTEL;TYPE=CELL,VOICE:+49 "
         "171\r\n 5550100\r\n"
         "item1.TEL;TYPE=home:030 1234\r\nEND:VCARD\r\n",
         QStringLiteral("Anna, Maria"),
         QStringLiteral("Müller"),
         QStringLiteral("Acme; Co"),
         {QStringLiteral("+49 1715550100"), QStringLiteral("030 1234")},
         {QStringLiteral("cell"), QStringLiteral("home")},
         QStringLiteral("Anna, Maria Müller")},
        {"2.1 bare types, quoted-printable",
         "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE:B=C3=A4r;Jo\nTEL;FAX:0301\nEND:VCARD\n",
         QStringLiteral("Jo"),
         QStringLiteral("Bär"),
         QString(),
         {QStringLiteral("0301")},
         {QStringLiteral("fax")},
         QStringLiteral("Jo Bär")},
        {"4.0 formatted name only, tel URI",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Lee Park Jr\r\nTEL;VALUE=uri;TYPE=\"voice,main\":tel:+49-30-2007\r\nEND:VCARD\r\n",
         QStringLiteral("Lee"),
         QStringLiteral("Park Jr"),
         QString(),
         {QStringLiteral("+49-30-2007")},
         {QStringLiteral("main")},
         QStringLiteral("Lee Park Jr")},
        // The kind of a number comes from all its types: a home or work fax is a fax, a mobile a mobile.
        {"full name form, the kinds of a type set",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;Maria,Luise;Dr.;MBA\r\nFN:Anna Berg\r\nTEL;TYPE=HOME,FAX:1\r\n"
         "TEL;TYPE=WORK;TYPE=FAX:2\r\nTEL;TYPE=VOICE;TYPE=HOME:3\r\nTEL;TYPE=WORK,VOICE:4\r\nTEL;TYPE=IPHONE;TYPE=CELL:5\r\n"
         "TEL;TYPE=VOICE,MAIN:6\r\nTEL;TYPE=X-OTHER:7\r\nTEL;TYPE=HOME,CELL:8\r\nEND:VCARD\r\n",
         QStringLiteral("Anna"),
         QStringLiteral("Berg"),
         QString(),
         {"1", "2", "3", "4", "5", "6", "7", "8"},
         {"fax", "fax", "home", "work", "cell", "main", "", "cell"},
         QStringLiteral("Dr. Anna Maria Luise Berg MBA")},
        // A company's card: its formatted name is the company, not a person's.
        {"company cards",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Acme\r\nORG:Acme\r\nEND:VCARD\r\n",
         QString(),
         QString(),
         QStringLiteral("Acme"),
         {},
         {},
         QStringLiteral("Acme")},
        {"company cards of version 4",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nFN:Acme Labs\r\nORG:Acme\r\nEND:VCARD\r\n",
         QString(),
         QString(),
         QStringLiteral("Acme"),
         {},
         {},
         QStringLiteral("Acme")},
        // A trailing "=" continues a line only when its parameters say quoted-printable, never its value.
        {"a value ending in = that names quoted-printable",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna QUOTED-PRINTABLE=;;;\r\nFN:Anna QUOTED-PRINTABLE=\r\nTEL:1\r\n"
         "END:VCARD\r\n",
         QStringLiteral("Anna QUOTED-PRINTABLE="),
         QStringLiteral("Berg"),
         QString(),
         {QStringLiteral("1")},
         {QString()},
         QStringLiteral("Anna QUOTED-PRINTABLE= Berg")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<VCardContact> contacts;
        ASSERT_TRUE(VCardReader::read(c.data, QStringLiteral("f.vcf"), false, &contacts));
        // Each case holds one card. The ASSERT stops the test before contacts[0] is touched on an
        // empty list.
        ASSERT_EQ(contacts.size(), 1);
        // None of these cards has a UID, so the name handed to read() serves as the identifier,
        // without a position since the file gave a single card.
        EXPECT_EQ(contacts[0].contact.identifier, QStringLiteral("f.vcf"));
        EXPECT_EQ(contacts[0].contact.givenName, c.given);
        EXPECT_EQ(contacts[0].contact.familyName, c.family);
        EXPECT_EQ(contacts[0].contact.organizationName, c.organisation);
        EXPECT_EQ(contacts[0].contact.phoneNumbers, c.numbers);
        // A type the reader has no label for, such as X-OTHER, must still give an empty label;
        // leaving it out would shift the labels of the numbers after it.
        EXPECT_EQ(contacts[0].contact.phoneLabels, c.labels);
        // Without a person's name the full name is the organisation: the version 4 company card
        // gives "Acme" from ORG although its FN says "Acme Labs".
        EXPECT_EQ(contacts[0].contact.fullName(), c.fullName);
    }
}

TEST(VCardReaderTest, OversizedFilesLinesAndPhotosMakeTheFileUnreadable)
{
    QList<VCardContact> contacts;
    const QByteArray longLine = "BEGIN:VCARD\nNOTE:" + QByteArray(VCardReader::MaxLineBytes + 1, 'x') + "\nEND:VCARD\n";
    const QByteArray bigPhoto =
        "BEGIN:VCARD\nPHOTO;ENCODING=b:" + QByteArray(VCardReader::MaxPhotoBytes + 1, 'A') + "\nEND:VCARD\n";
    // Nothing but line breaks, so no single line or photo can be the cause of the refusal, only
    // the total size.
    const QByteArray bigFile(VCardReader::MaxFileBytes + 1, '\n');
    for (const QByteArray &data : {longLine, bigPhoto, bigFile}) {
        EXPECT_FALSE(VCardReader::read(data, QStringLiteral("x"), true, &contacts));
        // A refused file must leave no contact behind. The list is also used again below, where
        // exactly three cards are expected in it.
        EXPECT_TRUE(contacts.isEmpty());
    }
    // Two cards of one file without UID are told apart by their position; written cards read back.
    VCardContact written;
    // Filled by position: identifier, given name, family name, organisation, numbers. The names
    // hold ";" and "," on purpose: these are separators in a vCard, so the card only reads back
    // equal if write() escapes them and read() undoes it.
    written.contact = {
        QStringLiteral("u1"), QStringLiteral("Ann;a"), QStringLiteral("Berg"), QStringLiteral("A,B"), {QStringLiteral("201")}};
    written.contact.phoneLabels = QStringList{QStringLiteral("work")};
    written.contact.namePrefix = QStringLiteral("Dr.");
    written.contact.middleName = QStringLiteral("Maria, Luise");
    written.contact.nameSuffix = QStringLiteral("MBA");
    // The written card stands between two cards with an empty UID. The position counts every card
    // of the file, also the one with a UID of its own, so the last one is "two#2" and not "two#1".
    ASSERT_TRUE(VCardReader::read(card("", "A;B", {}) + VCardReader::write(written) + card("", "C;D", {}), QStringLiteral("two"),
                                  false, &contacts));
    ASSERT_EQ(contacts.size(), 3);
    EXPECT_EQ(contacts[0].contact.identifier, QStringLiteral("two#0"));
    EXPECT_EQ(contacts[1].contact, written.contact);
    EXPECT_EQ(contacts[2].contact.identifier, QStringLiteral("two#2"));
}

TEST_F(ContactLookupTest, MatchesExactDialStringsOnlyAndTheFirstOfTwoContacts)
{
    Folder folder;
    // Anna's number and Bernd's first one are written differently but have the same dial string,
    // "01234567". The file names put Anna first, which decides whom the lookup returns.
    folder.write(QStringLiteral("a.vcf"), card("anna", "Berger;Anna", {QStringLiteral("+49 30 1234567")}));
    folder.write(QStringLiteral("b.vcf"), card("bernd", "Schulz;Bernd", {QStringLiteral("030 1234567"), QStringLiteral("2001")}));
    // Carl's dial string is "012345678", one digit longer than Anna's. That makes "0123456" a
    // prefix of stored numbers and "0123456789" an extension of one, and neither may match.
    folder.write(QStringLiteral("c.vcf"), card("carl", "Long;Carl", {QStringLiteral("030 12345678")}));
    auto lookup = ContactLookup::make(berlin(), &folder.book, &queue);
    ASSERT_TRUE(lookup);

    struct Case {
        const char *number;
        TVXPhoneNumberSource source;
        const char *identifier; // none: no contact
    };
    const Case cases[] = {
        {"01234567", TVXPhoneNumberSourceServer, "anna"}, // both share it: the first file's
        {"+49301234567", TVXPhoneNumberSourceServer, "anna"},
        {"2001", TVXPhoneNumberSourceServer, "bernd"},
        {"0123456", TVXPhoneNumberSourceServer, nullptr},    // a prefix of stored numbers
        {"0123456789", TVXPhoneNumberSourceServer, nullptr}, // a stored number is a prefix of it
        {"", TVXPhoneNumberSourceServer, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        const auto found = lookUp(*lookup, QString::fromLatin1(c.number), c.source);
        // Compares presence before anything is read from the result, so a missing or an unexpected
        // contact ends the test here instead of dereferencing an empty optional.
        ASSERT_EQ(found.has_value(), c.identifier != nullptr);
        if (found) {
            EXPECT_EQ(found->identifier, QString::fromLatin1(c.identifier));
        }
    }
    auto name = lookup->name(QStringLiteral("2001"), TVXPhoneNumberSourceServer);
    ASSERT_TRUE(TestSupport::waitFor(name));
    // Two layers: the promise's own value, then the optional name in it, which is empty when no
    // contact has the number.
    EXPECT_EQ(name.value()->value_or(QString()), QStringLiteral("Bernd Schulz"));
}

// The folder's store, counting its passes.
class CountingBook : public VCardFolderAddressBook {
public:
    using VCardFolderAddressBook::VCardFolderAddressBook;
    std::optional<Error> enumerate(const std::function<bool(const VCardContact &)> &visit) const override
    {
        ++passes;
        return VCardFolderAddressBook::enumerate(visit);
    }
    // Mutable because enumerate() is const, and atomic because the lookup may run the pass on
    // another thread than the test that reads the count.
    mutable std::atomic<int> passes{0};
};

TEST_F(ContactLookupTest, NegativeEntriesLastUntilTheFolderChanges)
{
    // Folder does not fit here: it builds its book together with the directory, while this test
    // needs a file on disk first and a book that counts.
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    // Written before the folder is watched: its change would otherwise empty the caches between the lookups below.
    write(QStringLiteral("a.vcf"), card("anna", "Berger;Anna", {QStringLiteral("2001")}));
    CountingBook book(dir.path());
    auto lookup = ContactLookup::make(berlin(), &book, &queue);
    ASSERT_TRUE(lookup);
    EXPECT_FALSE(lookUp(*lookup, QStringLiteral("2002")));
    // The repeat has to come from the remembered miss. Were misses not kept, this would be a
    // second pass and the count below would be 2.
    EXPECT_FALSE(lookUp(*lookup, QStringLiteral("2002")));
    EXPECT_TRUE(lookUp(*lookup, QStringLiteral("2001")));
    EXPECT_EQ(book.passes, 1); // one pass over the store answers the miss, the repeat and the other number
    // A new file: the folder's watcher empties the caches, and the number is found.
    write(QStringLiteral("b.vcf"), card("bernd", "Schulz;Bernd", {QStringLiteral("2002")}));
    // Asked again and again because the watcher tells the change some time after the write; until
    // then the remembered miss for 2002 still answers.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return lookUp(*lookup, QStringLiteral("2002")).has_value(); }));
    EXPECT_EQ(lookUp(*lookup, QStringLiteral("2002"))->identifier, QStringLiteral("bernd"));
    EXPECT_EQ(lookUp(*lookup, QStringLiteral("2009")), std::nullopt);
}

// A card rewritten in place (to the same size: only its name changes) or replaced by an editor's save (written
// beside it, renamed over it) is read again, alone: the lookup and the search follow at once, and the other cards of
// the folder are not read again. Files of other kinds come and go unnoticed.
TEST_F(ContactLookupTest, RewrittenAndReplacedCardsAreReadAgainAlone)
{
    QTemporaryDir dir;
    const auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto write = [&](const QString &file, const QByteArray &data) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)); // truncates: the same file, written in place
        out.write(data);
    };
    // Twenty cards that must not be read again later. Their numbers run from 2050 to 2069, clear
    // of the 2001 to 2003 used below, and their names match neither "an" nor "ber".
    for (int i = 0; i < 20; ++i)
        write(dir.filePath(QStringLiteral("other%1.vcf").arg(i)), card(QByteArray("other" + QByteArray::number(i)).constData(),
                                                                       "Other;Person", {QStringLiteral("20%1").arg(50 + i)}));
    write(path("anna.vcf"), card("anna", "Berger;Anna", {QStringLiteral("2001")}));
    write(path("bernd.vcf"), card("bernd", "Schulz;Bernd", {QStringLiteral("2002")}));
    VCardFolderAddressBook book(dir.path());
    // The search and the lookup share one book, so filesRead() counts the reading done for both.
    TVXContactSearch search(&book);
    auto lookup = ContactLookup::make(berlin(), &book, &queue);
    ASSERT_TRUE(lookup);
    const auto nameOf = [&](const char *number) {
        auto name = lookup->name(QString::fromLatin1(number), TVXPhoneNumberSourceServer);
        EXPECT_TRUE(TestSupport::waitFor(name));
        // A rejected promise, no contact and no name all end up as an empty string here, which is
        // what the check after the removal waits for.
        return name.value().value_or(std::nullopt).value_or(QString());
    };
    const auto found = [&](const char *text) {
        auto contacts = search.contactsForText(QString::fromLatin1(text));
        EXPECT_TRUE(TestSupport::waitFor(contacts));
        QStringList names;
        for (const VCardContact &contact : contacts.value().value_or(QList<VCardContact>{}))
            names.append(contact.contact.fullName());
        return names.join(QLatin1Char(','));
    };
    EXPECT_EQ(nameOf("2001"), QStringLiteral("Anna Berger"));
    EXPECT_EQ(found("an"), QStringLiteral("Anna Berger"));
    const int read = book.filesRead();
    // 20 others plus Anna and Bernd. The lookup and the search have both been asked by now, yet
    // each file was read once: the second of them got the cards the book had already read.
    EXPECT_EQ(read, 22);

    // "Anna" and "Anne" are equally long, so the file's size says nothing about this change.
    write(path("anna.vcf"), card("anna", "Berger;Anne", {QStringLiteral("2001")}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return nameOf("2001") == QLatin1String("Anne Berger"); }))
        << nameOf("2001").toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return found("an") == QLatin1String("Anne Berger"); }));
    // One more file read, although both the lookup and the search gave the new name: the other 21
    // cards came from what the book kept.
    EXPECT_EQ(book.filesRead(), read + 1);

    QSaveFile save(path("bernd.vcf"));
    ASSERT_TRUE(save.open(QIODevice::WriteOnly));
    save.write(card("bernd", "Schulz;Berta", {QStringLiteral("2002")}));
    // Until commit() the folder still shows the old bernd.vcf; the new content appears under that
    // name in a single rename, not as a write to the watched file.
    ASSERT_TRUE(save.commit());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return nameOf("2002") == QLatin1String("Berta Schulz"); }));
    // "ber" finds Anne by her family name and Berta by her given name, so the result covers both
    // changed cards at once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return found("ber") == QLatin1String("Anne Berger,Berta Schulz"); }));
    EXPECT_EQ(book.filesRead(), read + 2);

    // Removed: gone from both.
    ASSERT_TRUE(QFile::remove(path("bernd.vcf")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return nameOf("2002").isEmpty(); }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return found("ber") == QLatin1String("Anne Berger"); }));
    // A removal takes the card out of what the book holds and costs no reading, so the count stays
    // where it was.
    EXPECT_EQ(book.filesRead(), read + 2);

    // Not cards: nothing to read, no change told.
    QSignalSpy changes(&book, &SystemAddressBook::didChange);
    write(path("notes.txt"), "not a card");
    write(path(".anna.vcf.swp"), "an editor's swap file");
    ASSERT_TRUE(QFile::rename(path("notes.txt"), path("notes.old")));
    // Comes last on purpose. Once Cecil is found, word of the earlier files has had its chance to
    // arrive, so a count of 1 below means they caused no change of their own and were not merely
    // late.
    write(path("cecil.vcf"), card("cecil", "Ober;Cecil", {QStringLiteral("2003")}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return nameOf("2003") == QLatin1String("Cecil Ober"); }));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(book.filesRead(), read + 3);

    // Other rights on the folder: told as a change (who may read it is the access to the address book).
    const QFileDevice::Permissions rights = QFileInfo(dir.path()).permissions();
    // The XOR flips the group's read right whatever it was before, so the rights do change on each
    // system. The owner's rights stay, and the folder remains readable to the test.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), rights ^ QFileDevice::ReadGroup));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return changes.count() == 2; }));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), rights));
}

// The folder's store, holding its reader after a pass until the test lets it go.
class HeldBook : public VCardFolderAddressBook {
public:
    using VCardFolderAddressBook::VCardFolderAddressBook;
    // Stops after the pass and not before it: the cards have been read in their old state when the
    // test changes the file, which is the moment under test.
    std::optional<Error> enumerate(const std::function<bool(const VCardContact &)> &visit) const override
    {
        const std::optional<Error> error = VCardFolderAddressBook::enumerate(visit);
        // Looked at on each pass, so only passes ending while `hold` is set stop here; the others
        // run through as in the base class.
        if (hold) {
            passed.release();
            proceed.acquire();
        }
        return error;
    }
    std::atomic<bool> hold{false};
    // Both start at zero. The reader releases `passed` to say that its pass is done, then blocks
    // on `proceed` until the test releases that.
    mutable QSemaphore passed, proceed;
};

// A change told while a lookup is reading the store is not lost: what that pass read answers its own question but is
// not kept, and the next lookup reads the store again.
TEST_F(ContactLookupTest, AChangeDuringAPassOverTheStoreIsNotLost)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("anna.vcf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(card("anna", "Berger;Anna", {QStringLiteral("2001")}));
    // Closed before the book is built, so the first content is complete on disk and is not told as
    // a change later.
    file.close();
    HeldBook book(dir.path());
    auto lookup = ContactLookup::make(berlin(), &book, &queue);
    ASSERT_TRUE(lookup);
    // Set only after make(), so that whatever make() does with the store cannot get stuck on the
    // semaphore.
    book.hold = true;
    auto first = lookup->name(QStringLiteral("2001"), TVXPhoneNumberSourceServer);
    // From here on the reader stands still with the old card in hand. The time limit turns a pass
    // that never comes into a failed test instead of a hang.
    ASSERT_TRUE(book.passed.tryAcquire(1, 10000));
    QSignalSpy changes(&book, &SystemAddressBook::didChange);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(card("anna", "Berger;Anne", {QStringLiteral("2001")}));
    file.close();
    // The reader is still held, so the change is certain to be told in the middle of the lookup
    // and not after it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return changes.count() > 0; }));
    // Cleared before the release: a pass that the resumed reader or the next lookup starts would
    // otherwise stop again, with nobody left to let it go.
    book.hold = false;
    book.proceed.release();
    ASSERT_TRUE(TestSupport::waitFor(first));
    // The old name is right for this question, since it was read before the change. Keeping it
    // would show below, where the next lookup must say "Anne".
    EXPECT_EQ(first.value().value_or(std::nullopt).value_or(QString()), QStringLiteral("Anna Berger"));
    auto next = lookup->name(QStringLiteral("2001"), TVXPhoneNumberSourceServer);
    ASSERT_TRUE(TestSupport::waitFor(next));
    EXPECT_EQ(next.value().value_or(std::nullopt).value_or(QString()), QStringLiteral("Anne Berger"));
}

TEST_F(ContactLookupTest, PicturesAreReadOnceAndABadFileIsSkipped)
{
    Folder folder;
    // Width and height differ, so the size check further down also notices swapped sides.
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The name sorts before the two good files, so an ordered pass meets the unreadable one first
    // and has to go on past it to find Anna and Bernd.
    folder.write(QStringLiteral("0-bad.vcf"),
                 "BEGIN:VCARD\nNOTE:" + QByteArray(VCardReader::MaxLineBytes + 10, 'x') + "\nEND:VCARD\n");
    folder.write(QStringLiteral("a.vcf"),
                 card("anna", "Berger;Anna", {QStringLiteral("2001")}, "PHOTO;ENCODING=b;TYPE=PNG:" + png.toBase64() + "\r\n"));
    folder.write(QStringLiteral("b.vcf"), card("bernd", "Schulz;Bernd", {QStringLiteral("2002")}));
    auto lookup = ContactLookup::make(berlin(), &folder.book, &queue);
    const auto anna = lookUp(*lookup, QStringLiteral("2001"));
    ASSERT_TRUE(anna);
    auto image = lookup->image(*anna);
    ASSERT_TRUE(TestSupport::waitFor(image));
    EXPECT_EQ(image.value()->size(), QSize(8, 4));
    // A known contact without a picture is a success with a null image; an identifier the book
    // does not know, as below, is a rejection. Callers can tell the two apart.
    auto none = lookup->image(*lookUp(*lookup, QStringLiteral("2002")));
    ASSERT_TRUE(TestSupport::waitFor(none));
    EXPECT_TRUE(none.value()->isNull());
    auto unknown = lookup->image(AddressBookContact{QStringLiteral("nobody"), {}, {}, {}, {}});
    ASSERT_TRUE(TestSupport::waitFor(unknown));
    EXPECT_TRUE(unknown.isRejected());
    // Cached: answered at once, without the queue.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(lookup->image(*anna).isFulfilled());
}

TEST_F(ContactLookupTest, SavedContactsAreFoundAfterTheChangeAndTheBuilderDropsPlaceholders)
{
    struct Case {
        std::optional<QString> name, number;
        QString given, family;
        QStringList numbers;
    };
    // The expectations fit a name that is trimmed and cut at each single space, with the second
    // piece as family name: "Anna Maria Berg" gives "Maria", and the double space in "Anna  Berg"
    // leaves that piece empty. "---" and "Unknown" count as no name, and a number of blanks only
    // as no number.
    const Case cases[] = {
        {QStringLiteral("  Anna  Berg "), QStringLiteral(" 2005 "), QStringLiteral("Anna"), QString(), {QStringLiteral("2005")}},
        {QStringLiteral("Anna Maria Berg"), std::nullopt, QStringLiteral("Anna"), QStringLiteral("Maria"), {}},
        {QStringLiteral("---"), QStringLiteral("   "), QString(), QString(), {}},
        {QStringLiteral("Unknown"), QStringLiteral("1"), QString(), QString(), {QStringLiteral("1")}},
        {std::nullopt, std::nullopt, QString(), QString(), {}},
    };
    for (const Case &c : cases) {
        const AddressBookContact made = callerContact(c.name, c.number);
        EXPECT_EQ(made.givenName, c.given);
        EXPECT_EQ(made.familyName, c.family);
        EXPECT_EQ(made.phoneNumbers, c.numbers);
    }

    Folder folder;
    QString opened;
    // The callback stands in for the contacts program and only notes which contact it was to open.
    // It writes to `opened` by reference, which is why that is declared before the lookup.
    auto lookup =
        ContactLookup::make(berlin(), &folder.book, &queue, [&](const QString &identifier, bool, bool) { opened = identifier; });
    // Leaves a remembered miss for 2005. Finding the number after the save therefore also shows
    // that saving emptied the caches.
    EXPECT_FALSE(lookUp(*lookup, QStringLiteral("2005")));
    lookup->saveContactAndOpenInContactsApp(callerContact(QStringLiteral("Anna Berg"), QStringLiteral("2005")), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !opened.isEmpty(); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return lookUp(*lookup, QStringLiteral("2005")).has_value(); }));
    EXPECT_EQ(lookUp(*lookup, QStringLiteral("2005"))->identifier, opened);
}

// A contact the program saved is changed in place or removed; a card another program wrote or changed never is.
TEST(VCardFolderAddressBookTest, OnlyItsOwnUnchangedCardsAreUpdatedOrRemoved)
{
    Folder folder;
    QString identifier;
    // save(), update() and remove() return an error or nothing, so in this test a FALSE check
    // means that the call succeeded and a TRUE check that it was refused.
    ASSERT_FALSE(
        folder.book.save(VCardContact{callerContact(QStringLiteral("Robin Miller"), QStringLiteral("2002")), {}}, &identifier));
    // Drops what the book holds before each pass, so the result comes from the disk and does not
    // depend on when the watcher speaks up. The visitor returns false once the contact is found,
    // as there is nothing more to look for.
    const auto read = [&](const QString &id) {
        std::optional<AddressBookContact> found;
        folder.book.invalidate();
        folder.book.enumerate([&](const VCardContact &c) {
            if (c.contact.identifier == id)
                found = c.contact;
            return !found;
        });
        return found;
    };
    VCardContact changed;
    changed.contact = *read(identifier);
    changed.contact.familyName = QStringLiteral("Miller-Okafor");
    ASSERT_FALSE(folder.book.update(changed));
    EXPECT_EQ(read(identifier)->familyName, QStringLiteral("Miller-Okafor"));
    // The update was made from a full copy of the stored contact with one field changed, so the
    // number has to survive it.
    EXPECT_EQ(read(identifier)->phoneNumbers, QStringList{QStringLiteral("2002")});

    // Cards of other programs, and the own card once another program added to it, stay as they are.
    folder.write(QStringLiteral("anna.vcf"), card("anna", "Berg;Anna;;;", {QStringLiteral("2005")}));
    const QByteArray own = [&] {
        QFile file(folder.dir.filePath(identifier + QStringLiteral(".vcf")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Plays another program that adds an e-mail line to the saved card. The replacement works on a
    // copy because replace() changes the array it is called on.
    folder.write(identifier + QStringLiteral(".vcf"),
                 QByteArray(own).replace("END:VCARD", "EMAIL:robin@example.org\r\nEND:VCARD"));
    // The four kinds to refuse: another program's card, the own card changed from outside, an
    // identifier whose path would lead out of the folder, and an empty one.
    for (const QString &id : {QStringLiteral("anna"), identifier, QStringLiteral("../anna"), QString()}) {
        VCardContact other;
        other.contact.identifier = id;
        other.contact.familyName = QStringLiteral("Overwritten");
        EXPECT_TRUE(folder.book.update(other)) << id.toStdString();
        EXPECT_TRUE(folder.book.remove(id)) << id.toStdString();
    }
    // A returned error alone does not prove that nothing was written, so both cards are read back
    // from disk after the refused calls.
    EXPECT_EQ(read(QStringLiteral("anna"))->familyName, QStringLiteral("Berg"));
    EXPECT_EQ(read(identifier)->familyName, QStringLiteral("Miller-Okafor"));

    // A card of its own, unchanged, goes with its file.
    QString added;
    ASSERT_FALSE(folder.book.save(VCardContact{callerContact(QStringLiteral("Lee Park"), QStringLiteral("2007")), {}}, &added));
    ASSERT_TRUE(read(added));
    EXPECT_FALSE(folder.book.remove(added));
    EXPECT_FALSE(read(added));
    // Looks at the directory itself: a contact merely hidden from enumerate() while its file
    // stayed would pass the check above.
    EXPECT_FALSE(QFile::exists(folder.dir.filePath(added + QStringLiteral(".vcf"))));
    EXPECT_TRUE(read(QStringLiteral("anna")));
}

TEST_F(ContactLookupTest, AnUnreadableFolderGivesNoLookup)
{
    QTemporaryDir dir;
    VCardFolderAddressBook book(dir.filePath(QStringLiteral("contacts")));
    // Holds whether or not the book made the folder when it was built: removeRecursively() also
    // returns true for a directory that does not exist.
    ASSERT_TRUE(QDir(book.folder()).removeRecursively());
    // make() reports the unreadable folder by returning no lookup, so callers have to test the
    // result before they use it.
    EXPECT_FALSE(ContactLookup::make(berlin(), &book, &queue));
}
