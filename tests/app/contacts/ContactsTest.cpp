// The contacts subsystem's pure parts and offscreen widgets: the phone-number formatter, summary values and drag
// data, avatars, the search of the user's own address book, suggestion titles and ranking, and the suggestion
// pop-up's keys over a real vCard folder.
#include "AddressBookTexts.h"
#include "ContactSummaryValues.h"
#include "Log.h"
#include "TVXAddressBookPhoneNumberFormatter.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXContactDetailViewController.h"
#include "TVXContactDetailViewModel.h"
#include "TVXContactSearch.h"
#include "TVXSuggestionsViewController.h"
#include "TVXSuggestionsWindowController.h"
#include "TestSupport.h"
#include "VCardFolderAddressBook.h"
#include "VCardReader.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Builds a schema column or a filled-in attribute: the key becomes the display key and, in lower
// case, the fourth argument. A null value means the attribute has none, while "" is a value that
// is present and empty, a difference the empty private number in the summary test depends on.
Attribute::Ptr attribute(const char *key, const char *value = nullptr)
{
    return std::make_shared<Attribute>(std::nullopt, Attribute::DisplayKey(QString::fromLatin1(key)), std::nullopt,
                                       QString::fromLatin1(key).toLower(),
                                       value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt);
}

// Only the summary values vary between these rows. The identifier is fixed and there are no
// additional values or phone numbers, so a title can come from nothing but the values and the
// page's schema.
ContactSummary::Ptr row(const QStringList &values)
{
    return std::make_shared<ContactSummary>(QMap<QString, QString>{}, QStringLiteral("c"), QStringList{}, values);
}

// Each bold run is a start and a length. The runs are cut from the title and joined with "|", so
// two bold words read as "An|An" and a title without bold as "". A test for "An" therefore also
// proves that there is just one run.
QString boldText(const TVXSuggestionTitle &title)
{
    QStringList runs;
    for (const auto &run : title.bold)
        runs.append(title.text.mid(run.first, run.second));
    return runs.join(QLatin1Char('|'));
}

// Wraps the body's lines in a complete card. The body must end in CRLF, since END:VCARD is
// appended directly to it. Writing under an existing name truncates that file and writes it in
// place. A failed open ends this helper only and not the calling test, as ASSERT returns from the
// function it stands in.
void writeCard(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n");
}

// A vCard photo line of a square of one colour.
QByteArray photoLine(const QColor &colour)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    // The buffer writes into png itself, so the encoded picture is there for toBase64 as soon as
    // save returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The whole picture goes on one unfolded line, with its own CRLF, so that the result can be
    // appended to a card's other lines.
    return "PHOTO;ENCODING=b;TYPE=PNG:" + png.toBase64() + "\r\n";
}

} // namespace

// The table pins what is dropped besides letters: a plus after the start ("12+3" gives "123"), a
// second slash ("1//2/3" gives "1/23") and a closing bracket right after its opening one. Blanks
// are not squeezed to one in every case: two become one, but three become two.
TEST(AddressBookPhoneNumberFormatterTest, FiltersToTheCharactersOfANumber)
{
    const std::pair<const char *, const char *> cases[] = {
        {"+49 (0)  30--1/2/3", "+49 (0) 30-1/23"},
        {"a1b2", "12"},
        {"()", "("},
        {"+", "+"},
        {"", ""},
        {"1//2/3", "1/23"},
        {"(()", "(("},
        {"1   2", "1  2"},
        {"12+3", "123"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(TVXAddressBookPhoneNumberFormatter::filterString(QString::fromUtf8(input)), QString::fromUtf8(expected))
            << input;
    TVXAddressBookPhoneNumberFormatter formatter;
    // validate corrects the text in place instead of rejecting it. The x of "030x" is removed, the
    // cursor moves from 4 to 3 so that it stays within the shorter text, and the state is
    // Acceptable, because what remains is a number.
    QString typed = QStringLiteral("030x");
    int pos = 4;
    EXPECT_EQ(formatter.validate(typed, pos), QValidator::Acceptable);
    EXPECT_EQ(typed, QStringLiteral("030"));
    EXPECT_EQ(pos, 3);
}

// Runs the title formatter over pages with different schemas, then collects the numbers and
// addresses of a full contact, then sends a row through drag data and back.
TEST(ContactSummaryValuesTest, TitlesByTheSchemaAndSortedNumbers)
{
    const auto schema = [](std::vector<Attribute::Ptr> columns) { return std::make_shared<Block>(std::move(columns)); };
    // The fourth argument is the schema of the summary values: it says which position holds the
    // given name, the family name and the company. The four pages differ in it only, and noSchema
    // leaves it out.
    ContactList named(std::vector<std::shared_ptr<ContactSummary>>{}, nullptr, nullptr,
                      schema({attribute("NAME"), attribute("SURNAME"), attribute("COMPANY")}));
    ContactList noCompany(std::vector<std::shared_ptr<ContactSummary>>{}, nullptr, nullptr,
                          schema({attribute("NAME"), attribute("SURNAME")}));
    ContactList noSchema(std::vector<std::shared_ptr<ContactSummary>>{});
    ContactList noSurname(std::vector<std::shared_ptr<ContactSummary>>{}, nullptr, nullptr,
                          schema({attribute("NAME"), attribute("COMPANY")}));
    struct Case {
        const ContactList *page;
        QStringList values;
        const char *title;
    };
    // With name and surname in the schema, values are trimmed and put together as "Berg, Anna
    // (Acme)", and empty parts take their comma or brackets with them. When every value is blank,
    // or the schema is absent or has no surname, the values are joined as they came with one blank
    // between them. So " ", " " and "" give four blanks, and "Anna", "" and "Acme" give two blanks
    // in the middle. A row may be shorter than its schema.
    const Case cases[] = {
        {&named, {" Anna ", "Berg", "Acme"}, "Berg, Anna (Acme)"},
        {&noCompany, {" Anna ", "Berg"}, "Berg, Anna"},
        {&named, {"Anna", "", "Acme"}, "Anna (Acme)"},
        {&named, {"", "Berg", "Acme"}, "Berg (Acme)"},
        {&named, {"", "", "Acme"}, "Acme"},
        {&named, {" ", " ", ""}, "    "},
        {&named, {"Anna"}, "Anna"},
        {&noSchema, {"Anna", "", "Acme"}, "Anna  Acme"},
        {&noSurname, {"Anna", "Acme"}, "Anna Acme"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContactSummaryValues::summaryTitleFormatter(*c.page)(*row(c.values)), QString::fromLatin1(c.title)) << c.title;

    // The numbers are spread over two blocks, with an empty private number, a fax number and the
    // same address in both, so that gathering, filtering and sorting each show in the results.
    const Contact contact(
        std::nullopt,
        {std::make_shared<Block>(
             std::vector<Attribute::Ptr>{attribute("OFFICE_PHONE_NUMBER", "0301234567"), attribute("EMAIL", "a@x.example"),
                                         attribute("MOBILE_PHONE_NUMBER", "017155501"), attribute("PRIVATE_PHONE_NUMBER", "")}),
         std::make_shared<Block>(std::vector<Attribute::Ptr>{
             attribute("FAX_NUMBER", "0301"), attribute("PHONE_NUMBER", "017155500"), attribute("EMAIL", "a@x.example")})},
        true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {});
    // Numbers of both blocks are sorted as text, which puts "017155500" from the second block
    // first. The empty number and the fax number are left out.
    EXPECT_EQ(ContactSummaryValues::allPhoneNumbers(contact), (QStringList{"017155500", "017155501", "0301234567"}));
    // Addresses, unlike what one might expect, are not made unique: the one that stands in both
    // blocks is returned twice.
    EXPECT_EQ(ContactSummaryValues::allEMailAddresses(contact), (QStringList{"a@x.example", "a@x.example"}));

    // Drag data: the row survives; other programs' data of the wrong shape is refused.
    const auto summary =
        std::make_shared<ContactSummary>(QMap<QString, QString>{{"INTERNAL_NUMBER", "210"}}, QStringLiteral("c-3"),
                                         QStringList{"030", ""}, QStringList{"Hannah", "Schulz"});
    // The two summaries are compared by their encoded form, which covers the additional values,
    // the identifier, the numbers (an empty one included) and the summary values at once.
    const auto back = ContactSummaryValues::contactSummaryFromPropertyListData(ContactSummaryValues::propertyListData(*summary));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->encode(), summary->encode());
    for (const QByteArray &bad :
         {QByteArray("x"), QByteArray(), QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"),
          QByteArray(ContactSummaryValues::MaxDragDataBytes + 1, ' ')})
        EXPECT_FALSE(ContactSummaryValues::contactSummaryFromPropertyListData(bad));
}

// A row read back from drag data must equal the one written, and data that is not exactly a
// contact row must give null, not a row with some fields filled in.
TEST(ContactSummaryValuesTest, DragDataRoundTripsAndRefusesWhatIsNoContactRow)
{
    ContactSummary summary({{QStringLiteral("jid"), QStringLiteral("anna@example.com")}}, QStringLiteral("c-1"),
                           {QStringLiteral("201"), QStringLiteral("+49 171 5550100")},
                           {QStringLiteral("Anna"), QStringLiteral("Berger")});
    const QByteArray data = ContactSummaryValues::propertyListData(summary);
    ASSERT_FALSE(data.isEmpty());
    const auto back = ContactSummaryValues::contactSummaryFromPropertyListData(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->encode(), summary.encode());

    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    // After the inputs that are no XML property list come well-formed lists of the wrong shape: an
    // array at the top, a number as the identifier, a number among the phone numbers, an array as
    // an additional value and arrays nested in the summary values. Then follow a document that
    // breaks off and dictionaries that lack one field each.
    const QByteArray refused[] = {
        QByteArray(),
        QByteArray("not a property list"),
        QByteArray("bplist00\x01\x02", 10),
        head + "<array><string>x</string></array></plist>",
        head + "<dict><key>id</key><integer>4</integer><key>additionalValues</key><dict/>"
               "<key>phoneNumberValues</key><array/><key>summaryValues</key><array/></dict></plist>",
        head + "<dict><key>id</key><string>c</string><key>additionalValues</key><dict/>"
               "<key>phoneNumberValues</key><array><integer>1</integer></array><key>summaryValues</key><array/></dict></plist>",
        head + "<dict><key>id</key><string>c</string><key>additionalValues</key><dict><key>k</key><array/></dict>"
               "<key>phoneNumberValues</key><array/><key>summaryValues</key><array/></dict></plist>",
        head + "<dict><key>id</key><string>c</string><key>additionalValues</key><dict/>"
               "<key>phoneNumberValues</key><array/><key>summaryValues</key><array><array><array><array/></array></array></"
               "array></dict></plist>",
        head + "<dict><key>id</key><string>c</string>",
        // Each of the four fields is needed.
        head + "<dict><key>id</key><string>c</string>"
               "<key>phoneNumberValues</key><array/><key>summaryValues</key><array/></dict></plist>",
        head + "<dict><key>additionalValues</key><dict/>"
               "<key>phoneNumberValues</key><array/><key>summaryValues</key><array/></dict></plist>",
        head + "<dict><key>id</key><string>c</string><key>additionalValues</key><dict/>"
               "<key>summaryValues</key><array/></dict></plist>",
        head + "<dict><key>id</key><string>c</string><key>additionalValues</key><dict/>"
               "<key>phoneNumberValues</key><array/></dict></plist>",
    };
    for (const QByteArray &bytes : refused)
        EXPECT_EQ(ContactSummaryValues::contactSummaryFromPropertyListData(bytes), nullptr) << bytes.toStdString();
}

TEST(AvatarImageTest, CentredCircleOfTheShorterSideAtTheScreensDensity)
{
    // The picture is twice as wide as high. A centred square of the shorter side takes columns 25
    // to 74 of the 100, so the outer quarters must not reach the circle.
    const QImage landscape = TestSupport::landscapePicture(QSize(100, 50));
    // 54 points at a plain and a dense screen: 54 or 108 pixels, the ratio on the image.
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage circle = TVXAvatarImage54ValueTransformer().transformedValue(landscape, ratio);
        // The size is in pixels: 54 x 54 at ratio 1 and 108 x 108 at ratio 2. The ratio stored on
        // the image keeps both at 54 points when drawn.
        ASSERT_EQ(circle.size(), QSize(54, 54) * ratio) << ratio;
        EXPECT_EQ(circle.devicePixelRatio(), ratio);
        // The centre in pixels is 27 at ratio 1 and 54 at ratio 2.
        const int middle = int(27 * ratio);
        EXPECT_EQ(circle.pixelColor(middle, middle), QColor(Qt::blue)) << ratio; // the middle square only
        // Points just inside the circle's left, right and top rim, for example x = 1 and x = 52 at
        // ratio 1, or x = 106 at ratio 2. A picture squeezed to fit instead of cropped would show
        // its side colours there.
        for (const QPoint edge : {QPoint(1, middle), QPoint(int(54 * ratio) - 2, middle), QPoint(middle, 1)}) {
            const QColor c = circle.pixelColor(edge);
            EXPECT_EQ(c.red(), 0) << ratio << " no red at the edge"; // neither stretched nor the sides
        }
        EXPECT_EQ(circle.pixelColor(0, 0).alpha(), 0); // outside the circle
    }
    // Without a ratio the size in pixels equals the size in points.
    EXPECT_EQ(TVXAvatarImageValueTransformer::circularImage(landscape, 54).size(), QSize(54, 54));
}

// Each member's placeholder is its own image at its own size, returned unscaled for no picture, whichever other
// parts of the program are there.
TEST(AvatarImageTest, NoPictureGivesThePlaceholderOfTheMember)
{
    // One member of the transformer family, with the size it must report and the size of its
    // placeholder, which need not be the same.
    struct Case {
        std::unique_ptr<TVXAvatarImageValueTransformer> transformer;
        int size;
        QSizeF placeholder; // points
    };
    // The 54 point member has a placeholder of 56 points. Do not derive the one from the other:
    // the placeholder is handed out at its own size.
    Case cases[] = {{std::make_unique<TVXAvatarImageValueTransformer>(), 32, QSizeF(32, 32)},
                    {std::make_unique<TVXAvatarImage42ValueTransformer>(), 42, QSizeF(42, 42)},
                    {std::make_unique<TVXAvatarImage54ValueTransformer>(), 54, QSizeF(56, 56)}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.transformer->size(), c.size);
        const QImage placeholder = c.transformer->placeholderImage();
        ASSERT_FALSE(placeholder.isNull()) << c.size;
        // Dividing the pixels by the image's ratio gives points, so the check holds for
        // placeholders stored at any density.
        EXPECT_EQ(QSizeF(placeholder.size()) / placeholder.devicePixelRatio(), c.placeholder) << c.size;
        // Equal cache keys mean the same image data, not merely an equal picture. Even when ratio
        // 2 is asked for, the placeholder is neither scaled nor redrawn.
        EXPECT_EQ(c.transformer->transformedValue(QImage(), 2.0).cacheKey(), placeholder.cacheKey());
    }
}

// Checks the title text and its bold part for one search after another, then the order in which a
// search ranks its titles.
TEST(SuggestionTitlesTest, BoldWordStartsAndRanking)
{
    struct Case {
        const char *name, *organization, *search, *title, *bold;
    };
    // Bold marks the first word that starts with the search, in the name or the organization. "nn"
    // lies inside a word and marks nothing, and of "Anna Anders" only the first "An" is bold. The
    // organization follows in brackets, stands alone when there is no name, and is left out for
    // "+49". The "\xC3\xBCl" and Cyrillic rows make sure that a letter beyond ASCII is not taken
    // for the end of a word.
    const Case cases[] = {
        {"Anna Berg", "Acme", "be", "Anna Berg (Acme)", "Be"},
        {"Anna Berg", "Acme", "ac", "Anna Berg (Acme)", "Ac"},
        {"Anna Berg", "Acme", "nn", "Anna Berg (Acme)", ""},
        {"Anna Berg", "Acme", "+49", "Anna Berg", ""},
        {"", "Acme", "ac", "Acme", "Ac"},
        {"Anna Anders", "", "an", "Anna Anders", "An"},
        // Word starts of every script, case folded beyond ASCII.
        {"Mesut \xC3\x96zil", "", "\xC3\xB6z", "Mesut \xC3\x96zil", "\xC3\x96z"},
        {"\xC3\x89lodie Roux", "\xC3\x89tudes", "\xC3\xA9t", "\xC3\x89lodie Roux (\xC3\x89tudes)", "\xC3\x89t"},
        {"\xC3\x89lodie Roux", "", "\xC3\xA9l", "\xC3\x89lodie Roux", "\xC3\x89l"},
        {"Hans M\xC3\xBCller", "", "\xC3\xBCl", "Hans M\xC3\xBCller", ""},
        {"Hans M\xC3\xBCller", "", "m\xC3\xBC", "Hans M\xC3\xBCller", "M\xC3\xBC"},
        {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "", "\xD0\xB2\xD0\xB0", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", ""},
    };
    for (const Case &c : cases) {
        const TVXSuggestionTitle title = TVXSuggestionsViewController::titleForName(
            QString::fromUtf8(c.name), QString::fromUtf8(c.organization), QString::fromUtf8(c.search));
        EXPECT_EQ(title.text, QString::fromUtf8(c.title)) << c.search;
        EXPECT_EQ(boldText(title), QString::fromUtf8(c.bold)) << c.search;
        // A search's titles share one expression, used again and again: the same titles.
        const QRegularExpression expression = TVXSuggestionsViewController::titleExpression(QString::fromUtf8(c.search));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(TVXSuggestionsViewController::titleForName(QString::fromUtf8(c.name), QString::fromUtf8(c.organization),
                                                                 expression),
                      title)
                << c.search;
    }
    // Four titles in mixed order, with a lower case and an accented beginning, to be ranked for
    // "an".
    QList<TVXSuggestionItem> items;
    for (const char *name : {"anna", "Bernd", "Anton", "\xC3\x84nne"}) {
        TVXSuggestionItem item;
        item.attributedTitle.text = QString::fromUtf8(name);
        items.append(item);
    }
    QStringList ranked;
    for (const auto &item : TVXSuggestionsViewController::sortSuggestionsArray(items, QStringLiteral("an")))
        ranked.append(item.title());
    // Titles that begin with the search come first, whatever their case or accents, so "Änne"
    // stands before "Bernd". Among them "Anton" precedes "anna", since capitals sort before small
    // letters here.
    EXPECT_EQ(ranked, (QStringList{"Anton", "anna", QString::fromUtf8("\xC3\x84nne"), "Bernd"}));
}

// Runs searches and picture requests against cards in a real folder, changing the folder between
// them.
TEST(ContactSearchTest, PrefixesOfNameFieldsIgnoringCaseAndDiacritics)
{
    QTemporaryDir dir;
    writeCard(dir, QStringLiteral("1.vcf"), "UID:m\r\nN:M\xC3\xBCller;Hans;;;\r\nTEL:201\r\n");
    writeCard(dir, QStringLiteral("2.vcf"), "UID:j\r\nN:Smith;John;;;\r\nORG:Acme\r\nTEL:202\r\n");
    writeCard(dir, QStringLiteral("3.vcf"), "UID:n\r\nN:Acker;Nora;;;\r\nORG:Acme\r\n"); // no number: never found
    writeCard(dir, QStringLiteral("4.vcf"), "UID:k\r\nN:Klein;Karl;;;\r\nORG:ACME Labs\r\nTEL:203\r\n");
    // The search keeps using the book it is given, so the book is declared first and therefore
    // destroyed last.
    VCardFolderAddressBook book(dir.path());
    TVXContactSearch search(&book);
    // Runs one search to its end and gives the identifiers found, joined with commas. A failed
    // search also reads as "", because value_or puts an empty list in place of a missing result.
    const auto found = [&](const char *text) {
        auto promise = search.contactsForText(QString::fromUtf8(text));
        EXPECT_TRUE(TestSupport::waitFor(promise));
        QStringList ids;
        for (const auto &contact : promise.value().value_or(QList<VCardContact>{}))
            ids.append(contact.contact.identifier);
        return ids.join(QLatin1Char(','));
    };
    EXPECT_EQ(found("mul"), QStringLiteral("m"));
    EXPECT_EQ(found("MÜL"), QStringLiteral("m"));
    // The typed text is compared as a whole with the start of a single field. "Jo Sm" begins
    // neither John nor Smith, so typing parts of two names finds nobody.
    EXPECT_EQ(found("Jo Sm"), QString());
    // The organization is searched as well, ignoring case: Acme and ACME Labs match. Nora's card
    // has the same organization but no number, so it stays out.
    EXPECT_EQ(found("acm"), QStringLiteral("j,k"));
    EXPECT_EQ(found("nor"), QString());
    // An empty text finds nobody instead of everybody.
    EXPECT_EQ(found(""), QString());
    // Pictures: none for a contact without, the same from the cache; an unknown identifier is an error.
    auto none = search.imageForContactIdentifier(QStringLiteral("j"));
    ASSERT_TRUE(TestSupport::waitFor(none));
    // A known contact without a picture is a success with a null image. Callers have to tell this
    // from a rejected promise, which stands for an unknown identifier.
    EXPECT_TRUE(none.isFulfilled() && none.value()->isNull());
    auto unknown = search.imageForContactIdentifier(QStringLiteral("nobody"));
    ASSERT_TRUE(TestSupport::waitFor(unknown));
    EXPECT_TRUE(unknown.isRejected());
    // Several pictures in one request: each by its identifier, none for a contact without, an error for an unknown one.
    writeCard(dir, QStringLiteral("6.vcf"), "UID:p\r\nN:Red;Pia;;;\r\nTEL:205\r\n" + photoLine(Qt::red));
    // Invalidating does not mean that the new card is readable on return, so the search is
    // repeated until Pia turns up before her picture is asked for.
    book.invalidate();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return found("pia") == QStringLiteral("p"); }));
    auto several = search.imagesForContactIdentifiers({QStringLiteral("p"), QStringLiteral("j"), QStringLiteral("nobody")});
    ASSERT_TRUE(TestSupport::waitFor(several));
    ASSERT_TRUE(several.isFulfilled());
    const TVXContactSearch::ContactImages images = *several.value();
    // Two entries for three identifiers: "j" is listed with a null image, while "nobody" has no
    // image entry and is counted among the errors. One unknown identifier does not fail the whole
    // request.
    EXPECT_EQ(images.images.size(), 2);
    const QImage red = images.images.value(QStringLiteral("p"));
    ASSERT_FALSE(red.isNull());
    // The centre pixel is enough to recognise the picture, as photoLine fills it with a single
    // colour.
    EXPECT_EQ(red.pixelColor(red.width() / 2, red.height() / 2), QColor(Qt::red));
    EXPECT_TRUE(images.images.contains(QStringLiteral("j")) && images.images.value(QStringLiteral("j")).isNull());
    EXPECT_EQ(images.errors.size(), 1);
    // A new card is found after the folder's change.
    writeCard(dir, QStringLiteral("5.vcf"), "UID:z\r\nN:Muster;Max;;;\r\nTEL:204\r\n");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return found("mu") == QStringLiteral("m,z"); }));
}

// The folder's store behind a grant of access, as a desktop's permission would give or take it, counting how often
// a picture is asked of it.
class GrantedBook : public VCardFolderAddressBook {
public:
    using VCardFolderAddressBook::VCardFolderAddressBook;
    // Access needs both the test's grant and the folder's own answer, so taking the grant away
    // denies access while the folder itself stays readable.
    bool isAuthorized() const override { return granted && VCardFolderAddressBook::isAuthorized(); }
    std::optional<Error> thumbnail(const QString &identifier, QImage *image) const override
    {
        // Counted before the store is asked, so a request that fails counts too. That is why an
        // unknown identifier shows up in the total each time.
        ++pictureReads;
        return VCardFolderAddressBook::thumbnail(identifier, image);
    }
    // Both members are atomic, so that a read or count from a thread other than the test's is well
    // defined. The counter is mutable because thumbnail is const.
    std::atomic<bool> granted{true};
    mutable std::atomic<int> pictureReads{0};
};

// A blue picture of a chosen size. The size is what tells an old photo from its replacement: 8 x 4
// first, 6 x 6 later.
QByteArray png(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return data;
}

// Pictures are asked of the store once per contact, a contact without one included, until the store changes; an
// identifier the store does not know is asked again each time. Without access to the store, every search finds
// nobody and every picture fails with the store's error; access given back counts from the store's next change.
TEST(ContactSearchTest, PicturesAreCachedUntilTheStoreChangesAndNothingIsFoundWithoutAccess)
{
    QTemporaryDir dir;
    writeCard(dir, QStringLiteral("anna.vcf"),
              "UID:anna\r\nN:Berg;Anna;;;\r\nTEL:201\r\nPHOTO;ENCODING=b;TYPE=PNG:" + png({8, 4}).toBase64() + "\r\n");
    writeCard(dir, QStringLiteral("anton.vcf"), "UID:anton\r\nN:Weber;Anton;;;\r\nTEL:202\r\n");
    GrantedBook book(dir.path());
    TVXContactSearch search(&book);
    // Waits for the promise and returns it unopened, so that each caller can check for success, a
    // null image or an error.
    const auto picture = [&](const char *identifier) {
        auto promise = search.imageForContactIdentifier(QString::fromLatin1(identifier));
        EXPECT_TRUE(TestSupport::waitFor(promise));
        return promise;
    };
    const auto found = [&](const char *text) {
        auto promise = search.contactsForText(QString::fromLatin1(text));
        EXPECT_TRUE(TestSupport::waitFor(promise));
        QStringList ids;
        for (const auto &contact : promise.value().value_or(QList<VCardContact>{}))
            ids.append(contact.contact.identifier);
        return ids.join(QLatin1Char(','));
    };

    // The first round fills the cache and the second has to be answered from it, except for the
    // unknown identifier.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto anna = picture("anna");
        ASSERT_TRUE(anna.isFulfilled());
        EXPECT_EQ(anna.value()->size(), QSize(8, 4));
        auto anton = picture("anton");
        ASSERT_TRUE(anton.isFulfilled());
        EXPECT_TRUE(anton.value()->isNull());
        EXPECT_TRUE(picture("nobody").isRejected());
    }
    EXPECT_EQ(book.pictureReads, 4);        // anna, anton, and the unknown twice
    EXPECT_TRUE(picture("").isFulfilled()); // no identifier: nothing asked
    EXPECT_EQ(book.pictureReads, 4);

    // A new picture for Anna: the change empties the cache, both are asked again.
    QSaveFile replaced(dir.filePath(QStringLiteral("anna.vcf")));
    // The card is replaced by a file renamed over it when commit succeeds, so a reader of the
    // folder meets either the old card or the new one, never half of one.
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
    replaced.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nN:Berg;Anna;;;\r\nTEL:201\r\nPHOTO;ENCODING=b;TYPE=PNG:" +
                   png({6, 6}).toBase64() + "\r\nEND:VCARD\r\n");
    ASSERT_TRUE(replaced.commit());
    // Until the change is noticed, the cache may still answer with the 8 x 4 picture, so the
    // request is repeated until the new size appears.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return picture("anna").value().value_or(QImage()).size() == QSize(6, 6); }));
    // The fallback is a 1 x 1 image, which is not null. A rejected promise would therefore fail
    // this check instead of passing as a contact without a picture.
    EXPECT_TRUE(picture("anton").value().value_or(QImage(1, 1, QImage::Format_RGB32)).isNull());
    // The 4 reads from before plus one each for Anna and Anton make 6. More are allowed, because
    // the wait above may have asked the store again before the new card was in place.
    EXPECT_GE(book.pictureReads, 6);
    // Once both pictures have been fetched again, further requests must leave the counter where it
    // is.
    const int reads = book.pictureReads;
    picture("anna");
    picture("anton");
    EXPECT_EQ(book.pictureReads, reads);

    // Access taken away, told by the store's change: nobody is found, pictures fail with the store's error.
    EXPECT_EQ(found("an"), QStringLiteral("anna,anton"));
    // Changing the flag tells nobody. The search learns of it from didChange, and since that takes
    // effect with a delay, the result is waited for.
    book.granted = false;
    emit book.didChange();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return found("an").isEmpty(); }));
    auto denied = picture("anna");
    // Anna's picture was in the cache a moment ago. It must be refused all the same, so losing
    // access has to drop cached pictures too.
    ASSERT_TRUE(denied.isRejected());
    EXPECT_EQ(denied.error()->domain(), VCardFolderAddressBook::ErrorDomain);
    EXPECT_EQ(denied.error()->code(), int(VCardFolderAddressBook::NotAuthorized));
    // Given back: found again from the store's next change on.
    book.granted = true;
    // Checked without waiting: the grant is back, but no change has been signalled yet, so the
    // search still answers as it did without access.
    EXPECT_TRUE(found("an").isEmpty());
    emit book.didChange();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return found("an") == QLatin1String("anna,anton"); }));
    EXPECT_EQ(picture("anna").value().value_or(QImage()).size(), QSize(6, 6));
}

// The dial-field shape: a window with the field; suggestions from a vCard folder only.
class SuggestionsTest : public ::testing::Test {
protected:
    // Puts three contacts into the folder before the book opens it, then joins book, search, field
    // and controller in that order. The second source, the server's address book, is null, so
    // every suggestion comes from the cards. Anna has two numbers and with them a submenu, while
    // the other two have one each.
    void SetUp() override
    {
        writeCard(dir, QStringLiteral("1.vcf"),
                  "UID:anna\r\nN:Berg;Anna;;;\r\nORG:Acme\r\nTEL;TYPE=work:201\r\nTEL;TYPE=cell:0171 5550100\r\n");
        writeCard(dir, QStringLiteral("2.vcf"), "UID:anton\r\nN:Weber;Anton;;;\r\nTEL:202\r\n");
        writeCard(dir, QStringLiteral("3.vcf"), "UID:bernd\r\nN:Anders;Bernd;;;\r\nTEL:203\r\n");
        book = std::make_unique<VCardFolderAddressBook>(dir.path());
        search = std::make_unique<TVXContactSearch>(book.get());
        window = std::make_unique<QWidget>();
        // The layout makes the field and the controller children of the window, which deletes
        // them. The fixture's two raw pointers only refer to them.
        auto *layout = new QVBoxLayout(window.get());
        field = new QLineEdit;
        controller = new TVXSuggestionsViewController(window.get());
        layout->addWidget(field);
        layout->addWidget(controller);
        controller->setSources(search.get(), nullptr);
        controller->setSuggestionsTextField(field);
        window->resize(300, 80);
        window->show();
        field->setFocus();
    }
    // Sends one key press per character straight to the field, with the character as text and no
    // key code. sendEvent does not return to the event loop in between, so no timer can fire
    // between two characters: to the controller this is typing without any pause.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
    // Sends a key without text, for moving, closing and deleting. The effect is complete on return
    // unless the controller itself defers it.
    void key(int code)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
    }
    TVXSuggestionsWindowController *popup() { return controller->suggestionsWindowController(); }
    // Reads the titles from the menu, not from the screen. They can be read while the pop-up is
    // hidden, which lets a test prove that old rows are gone and not just out of sight.
    QStringList shownTitles()
    {
        QStringList titles;
        for (const auto &item : popup()->menu()->items())
            titles.append(item.title());
        return titles;
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // window with its controller goes before the search, the search before the book, and the
    // folder last. Each one uses those declared before it.
    QTemporaryDir dir;
    std::unique_ptr<VCardFolderAddressBook> book;
    std::unique_ptr<TVXContactSearch> search;
    std::unique_ptr<QWidget> window;
    QLineEdit *field = nullptr;
    TVXSuggestionsViewController *controller = nullptr;
};

TEST_F(SuggestionsTest, TypingSearchesAfterThePauseAndKeysMoveThroughTheRows)
{
    // "an" begins Anna, Anton and the family name Anders, so all three contacts are found by
    // different fields.
    type(QStringLiteral("an"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup()->isShown(); }));
    // Ranked: titles beginning with the text first.
    EXPECT_EQ(shownTitles(), (QStringList{"Anna Berg (Acme)", "Anton Weber", "Bernd Anders"}));
    // -1 means that no row is selected. Opening the list selects nothing, so the field still holds
    // only what was typed.
    EXPECT_EQ(popup()->menu()->selectedRow(), -1);
    key(Qt::Key_Down); // nothing selected: the first row, completing the field after the typed part
    EXPECT_EQ(popup()->menu()->selectedRow(), 0);
    EXPECT_EQ(field->text(), QStringLiteral("Anna Berg (Acme)"));
    // The two typed letters stay outside the selection and the completed rest is selected, so the
    // next character typed replaces the completion and not the user's own text.
    EXPECT_EQ(field->selectedText(), QStringLiteral("na Berg (Acme)"));
    ASSERT_TRUE(controller->selectedContactSuggestion());
    // A selected contact stands for its first number until another one is chosen in the submenu.
    EXPECT_EQ(controller->selectedContactSuggestion()->value(), QStringLiteral("201"));
    key(Qt::Key_Up); // on the first row: nothing changes
    EXPECT_EQ(popup()->menu()->selectedRow(), 0);
    key(Qt::Key_Right); // two numbers: the submenu with its first number highlighted
    ASSERT_TRUE(popup()->menu()->isSubmenuOpen());
    EXPECT_EQ(popup()->menu()->submenu()->selectedRow(), 0);
    key(Qt::Key_Down); // the second number becomes the selection; the field keeps the contact's title
    ASSERT_TRUE(controller->selectedContactSuggestion());
    EXPECT_TRUE(controller->selectedContactSuggestion()->isPhoneNumber);
    EXPECT_EQ(controller->selectedContactSuggestion()->value(),
              QStringLiteral("0171 5550100")); // as stored: no normaliser before a login
    EXPECT_EQ(field->text(), QStringLiteral("Anna Berg (Acme)"));
    // Leaving the submenu returns to the contact's row, which has stayed selected in the main
    // list.
    key(Qt::Key_Left);
    EXPECT_FALSE(popup()->menu()->isSubmenuOpen());
    EXPECT_EQ(popup()->menu()->selectedRow(), 0);
    // Up with nothing selected picks the last row; Escape closes, Escape again searches and reopens.
    popup()->menu()->selectRow(-1);
    key(Qt::Key_Up);
    // Three rows are shown, so the last one has index 2.
    EXPECT_EQ(popup()->menu()->selectedRow(), 2);
    key(Qt::Key_Escape);
    EXPECT_FALSE(popup()->isShown());
}

// Covers the two ways in which editing the text keeps the list away: a deletion closes it, and a
// text without matches never opens it.
TEST_F(SuggestionsTest, ADeleteClosesThePopUpAndFastTypingSearchesOnce)
{
    type(QStringLiteral("be"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup()->isShown(); }));
    // Both are found by a word beginning with "be", but only Bernd's title itself begins with it.
    // That puts him ahead of Anna Berg, although her title comes first in the alphabet.
    EXPECT_EQ(shownTitles(), (QStringList{"Bernd Anders", "Anna Berg (Acme)"}));
    key(Qt::Key_Down);
    // Down has completed the field with a selected rest, so Backspace edits that text. The pop-up
    // and the chosen contact must be gone at once, and the checks do not wait.
    key(Qt::Key_Backspace);
    EXPECT_FALSE(popup()->isShown());
    EXPECT_FALSE(controller->selectedContactSuggestion());
    // Typed on at once: only the last text is searched, and a text nobody matches keeps the pop-up closed.
    field->clear();
    type(QStringLiteral("zq"));
    type(QStringLiteral("x"));
    // This wait is meant to run out: the pop-up must not appear during the full 400 ms.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return popup()->isShown(); }, 400));
}

// A list stays only while a search may still add to it: once the searches for a text nobody matches have ended,
// the pop-up of the earlier text is gone with its rows, and Down completes nothing.
TEST_F(SuggestionsTest, ASearchThatEndsWithoutContactsDropsTheEarlierList)
{
    type(QStringLiteral("an"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup()->isShown(); }));
    ASSERT_EQ(shownTitles().size(), 3);
    // The field now holds "anzz". The list of "an" may stay up while that search runs, so its end
    // is waited for.
    type(QStringLiteral("zz"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !popup()->isShown(); })) << "the list of \"an\" stays";
    // The rows must be gone as well as the window. If they remained, Down could still complete the
    // field with Anna.
    EXPECT_TRUE(shownTitles().isEmpty());
    key(Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("anzz"));
    EXPECT_FALSE(controller->selectedContactSuggestion());
    // Typing back to a known text offers its contacts again.
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    type(QStringLiteral("t"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup()->isShown(); }));
    EXPECT_EQ(shownTitles(), QStringList{"Anton Weber"});
}

// Each kind of number gets its icon, from the vCard's whole type set and from the server's column schema; numbers
// are offered as stored before the first login (no normaliser yet).
TEST(SuggestionIconsTest, EachKindOfNumberOfBothAddressBooks)
{
    // The eight numbers of the card cover single types, combined types and no type at all. Each
    // number's value is its position, so the expected lists can be read side by side.
    QList<VCardContact> cards;
    ASSERT_TRUE(VCardReader::read("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nN:Berg;Anna;Maria;Dr.;\r\nORG:Acme\r\n"
                                  "TEL;TYPE=HOME,FAX:1\r\nTEL;TYPE=WORK;TYPE=FAX:2\r\nTEL;TYPE=HOME:3\r\nTEL;TYPE=WORK:4\r\n"
                                  "TEL;TYPE=CELL:5\r\nTEL;TYPE=MAIN:6\r\nTEL:7\r\nTEL;TYPE=FAX:8\r\nEND:VCARD\r\n",
                                  QStringLiteral("a.vcf"), false, &cards));
    TVXSuggestionsViewController controller;
    // No source is needed here, since the contacts are handed to the conversion directly instead
    // of being searched for.
    controller.setSources(nullptr, nullptr);
    const auto local = controller.suggestionsFromContacts(cards, QStringLiteral("ann"));
    ASSERT_EQ(local.size(), 1);
    // The full-name form, not given and family name only.
    EXPECT_EQ(local[0].title(), QStringLiteral("Dr. Anna Maria Berg (Acme)"));
    QStringList icons, numbers;
    for (const auto &number : local[0].phoneNumbers) {
        icons.append(number.icon);
        numbers.append(number.number);
    }
    // Numbers keep the order of the card; they are not sorted by kind.
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    // FAX wins over HOME and WORK, whether the types are given in one list or in repeated
    // parameters. MAIN gets the internal icon, and a number without a type the general one.
    EXPECT_EQ(icons, (QStringList{"phone_icon_fax", "phone_icon_fax", "phone_icon_home", "phone_icon_business",
                                  "phone_icon_mobile", "phone_icon_intern", "phone_icon_phone", "phone_icon_fax"}));

    // These columns describe the phone numbers by position. There are five of them for the six
    // numbers below, so the last number has no column.
    std::vector<Attribute::Ptr> columns;
    for (const char *key : {"PRIVATE_PHONE_NUMBER", "OFFICE_PHONE_NUMBER", "MOBILE_PHONE_NUMBER", "FAX_NUMBER", "PHONE_NUMBER"})
        columns.push_back(attribute(key));
    const auto server = std::make_shared<ContactSummary>(QMap<QString, QString>{{"INTERNAL_NUMBER", "210"}}, QStringLiteral("c"),
                                                         QStringList{"11", "12", "13", "14", "15", "16"},
                                                         QStringList{"Hannah", "Schulz", "Example"});
    // The schema of the numbers is the third argument and the schema of the summary values the
    // fourth. The fourth is null here, so the title is built from the positions of the values
    // alone.
    const ContactList page(std::vector<ContactSummary::Ptr>{server}, nullptr, std::make_shared<Block>(columns), nullptr);
    const auto remote = TVXSuggestionsViewController::suggestionsFromContactList(page, QStringLiteral("sch"));
    ASSERT_EQ(remote.size(), 1);
    icons.clear();
    numbers.clear();
    for (const auto &number : remote[0].phoneNumbers) {
        icons.append(number.icon);
        numbers.append(number.number);
    }
    // The internal number is not among the row's phone numbers but in its additional values, and
    // it is put in front of them.
    EXPECT_EQ(numbers, (QStringList{"210", "11", "12", "13", "14", "15", "16"}));
    // "15" gets the general icon from its column PHONE_NUMBER. "16" gets the same one because it
    // has no column, so a row longer than its schema loses no number.
    EXPECT_EQ(icons, (QStringList{"phone_icon_intern", "phone_icon_home", "phone_icon_business", "phone_icon_mobile",
                                  "phone_icon_fax", "phone_icon_phone", "phone_icon_phone"}));
    // By position: value 1, a blank, value 0; a row with one name only gets no stray blank.
    EXPECT_EQ(remote[0].title(), QStringLiteral("Schulz Hannah (Example)"));
    const auto company = std::make_shared<ContactSummary>(QMap<QString, QString>{}, QStringLiteral("d"), QStringList{"11"},
                                                          QStringList{"", "", "Example"});
    const ContactList companyPage(std::vector<ContactSummary::Ptr>{company}, nullptr, std::make_shared<Block>(columns), nullptr);
    // value(0) gives an empty suggestion if the list is empty, so a missing row fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(TVXSuggestionsViewController::suggestionsFromContactList(companyPage, QStringLiteral("ex")).value(0).title(),
              QStringLiteral("Example"));
}

// Two contacts of one name with different pictures: each row gets its own portrait.
TEST_F(SuggestionsTest, EachPortraitGoesToItsOwnRowAndNonASCIITitlesAreRankedAndBold)
{
    // With the fixture's Anna there are now four contacts named Anna Berg: one with a red picture,
    // one with a blue one and two without. Only their numbers tell the rows apart.
    writeCard(dir, QStringLiteral("4.vcf"), "UID:red\r\nN:Berg;Anna;;;\r\nTEL:301\r\n" + photoLine(Qt::red));
    writeCard(dir, QStringLiteral("5.vcf"), "UID:blue\r\nN:Berg;Anna;;;\r\nTEL:302\r\n" + photoLine(Qt::blue));
    writeCard(dir, QStringLiteral("6.vcf"), "UID:none\r\nN:Berg;Anna;;;\r\nTEL:303\r\n");
    writeCard(dir, QStringLiteral("7.vcf"), "UID:oz\r\nN:\xC3\x96zil;Mesut;;;\r\nTEL:304\r\n");
    book->invalidate();
    // The new cards become searchable some time after the book is invalidated. Typing starts only
    // when all four are found, otherwise the pop-up could open with fewer rows.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        auto found = search->contactsForText(QStringLiteral("berg"));
        return TestSupport::waitFor(found) && found.value()->size() == 4;
    }));
    type(QStringLiteral("berg"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup()->isShown(); }));
    // Finds a row by its number and gives one of three answers: the centre colour of its picture,
    // an invalid colour if it has no picture, or green if there is no such row. Green is valid, so
    // a missing row fails the checks for "no picture" instead of passing them.
    const auto colourOf = [&](const QString &number) {
        for (const auto &item : popup()->menu()->items())
            if (item.value() == number)
                return item.image.isNull() ? QColor() : item.image.pixelColor(item.image.width() / 2, item.image.height() / 2);
        return QColor(Qt::green);
    };
    // Pictures may arrive after the rows are shown, so both are waited for before their colours
    // are compared.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colourOf("301").isValid() && colourOf("302").isValid(); }));
    EXPECT_EQ(colourOf(QStringLiteral("301")), QColor(Qt::red));
    EXPECT_EQ(colourOf(QStringLiteral("302")), QColor(Qt::blue));
    EXPECT_FALSE(colourOf(QStringLiteral("303")).isValid()); // no picture: the placeholder is drawn
    EXPECT_FALSE(colourOf(QStringLiteral("201")).isValid());

    field->clear();
    type(QString::fromUtf8("\xC3\xB6z"));
    // Waits for the exact titles and not for a visible pop-up, because the list of the earlier
    // text could still be there and would end the wait too soon.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownTitles() == QStringList{QString::fromUtf8("Mesut \xC3\x96zil")}; }));
    EXPECT_EQ(boldText(popup()->menu()->items().value(0).attributedTitle), QString::fromUtf8("\xC3\x96z"));
}

// Accessibility clients see the shown pop-up as the field's last child, the field as the pop-up's parent, an open
// submenu as the pop-up's last child; the field keeps its text interface.
TEST_F(SuggestionsTest, AccessibilitySeesThePopUpAsTheFieldsLastChild)
{
    QAccessibleInterface *fieldAccessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(fieldAccessible);
    // The number of children without the pop-up. It is also the index at which the pop-up has to
    // appear, as it comes after the field's own children.
    const int before = fieldAccessible->childCount();
    type(QStringLiteral("an"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup()->isShown(); }));
    ASSERT_EQ(fieldAccessible->childCount(), before + 1);
    // Child, parent and index must agree with each other, or a client that walks down to the
    // pop-up could not find its way back to the field.
    QAccessibleInterface *window = fieldAccessible->child(before);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->object(), popup()->window());
    EXPECT_EQ(window->parent(), fieldAccessible);
    EXPECT_EQ(fieldAccessible->indexOfChild(window), before);
    // Adding a child must not cost the field its own role, value and text, which are what a client
    // reads out while the user types.
    ASSERT_TRUE(fieldAccessible->textInterface());
    EXPECT_EQ(fieldAccessible->textInterface()->text(0, 2), QStringLiteral("an"));
    EXPECT_EQ(fieldAccessible->text(QAccessible::Value), QStringLiteral("an"));
    EXPECT_EQ(fieldAccessible->role(), QAccessible::EditableText);

    // Taken while no submenu is open, so this count is the index of the submenu once it has been
    // added.
    const int rows = window->childCount();
    key(Qt::Key_Down);
    key(Qt::Key_Right); // Anna Berg has two numbers
    ASSERT_TRUE(popup()->menu()->isSubmenuOpen());
    ASSERT_EQ(window->childCount(), rows + 1);
    EXPECT_EQ(window->child(rows)->object(), popup()->menu()->submenu());
    EXPECT_EQ(window->child(rows)->parent(), window);
    key(Qt::Key_Left);
    EXPECT_EQ(window->childCount(), rows);

    key(Qt::Key_Escape);
    EXPECT_FALSE(popup()->isShown());
    // With the pop-up closed the field must have no extra child left, so that clients do not reach
    // a hidden window.
    EXPECT_EQ(fieldAccessible->childCount(), before);
}

// Typing faster than the pause searches only the last text, in the user's own address book as well.
TEST_F(SuggestionsTest, FastTypingSearchesOnlyTheLastText)
{
    QStringList searched;
    QMutex mutex;
    // The handler writes to two local variables, so it has to be removed before they go out of
    // scope. The mutex guards the list, since messages may be delivered on another thread.
    const int handler =
        Log::addHandler(Log::Level::Debug, [&](Log::Level, const QString &message, const char *, const char *, int) {
            if (message.startsWith(QLatin1String("contactsForText text: "))) {
                // The prefix "contactsForText text: " has 22 characters; what follows it is the
                // searched text.
                QMutexLocker lock(&mutex);
                searched.append(message.mid(22));
            }
        });
    type(QStringLiteral("ant"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup()->isShown(); }));
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("Anton Weber")});
    // The flush comes before the handler is removed, so that messages still waiting are counted.
    // Otherwise a search too many could go unnoticed.
    Log::flush();
    Log::removeHandler(handler);
    QMutexLocker lock(&mutex);
    // One entry only: neither "a" nor "an" was searched, although each was the field's text for a
    // moment.
    EXPECT_EQ(searched, QStringList{QStringLiteral("ant")});
}

// Dragged by its background, the contact detail popover becomes a window of its own that outside clicks leave;
// closed, it is a popover again.
TEST(ContactDetailPopoverTest, ADragTearsItOffIntoAWindowOfItsOwn)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    TVXContactDetailPopover popover(&window);
    popover.setContact(std::make_shared<Contact>(
        std::nullopt,
        std::vector<Block::Ptr>{std::make_shared<Block>(std::vector<Attribute::Ptr>{
            attribute("NAME", "Anna"), attribute("SURNAME", "Berg"), attribute("OFFICE_PHONE_NUMBER", "030 1234567")})},
        true, QStringLiteral("c-1"), std::nullopt, std::nullopt, std::nullopt, std::vector<Tag::Ptr>{}));
    popover.showRelativeTo(&window, QRect(10, 10, 50, 20), Qt::RightEdge);
    ASSERT_TRUE(popover.isVisible());
    // A point in the middle of the popover's top edge, 12 pixels down, where the press meets the
    // background.
    const QPoint start = popover.mapToGlobal(QPoint(popover.width() / 2, 12));
    // Positions are given in global coordinates and converted for each event, because the popover
    // moves during the drag and a fixed local point would drift with it. A release reports no
    // button as still held, as in a real mouse event.
    const auto send = [&](QEvent::Type type, const QPoint &global) {
        QMouseEvent event(type, popover.mapFromGlobal(global), global, Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&popover, &event);
    };
    const QPoint before = popover.pos();
    send(QEvent::MouseButtonPress, start);
    send(QEvent::MouseMove, start + QPoint(1, 0)); // within the drag distance: still a popover
    EXPECT_FALSE(popover.isDetached());
    // 40 to the right and 30 down is well past the drag distance, so this move tears the popover
    // off.
    send(QEvent::MouseMove, start + QPoint(40, 30));
    send(QEvent::MouseButtonRelease, start + QPoint(40, 30));
    ASSERT_TRUE(popover.isDetached());
    EXPECT_TRUE(popover.isVisible());
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_EQ(popover.windowTitle(), QStringLiteral("Anna Berg"));
    const auto near = [](const QPoint &a, const QPoint &b) { return (a - b).manhattanLength() <= 6; }; // a frame's margin
    // The torn-off window follows the pointer: it must have moved by the same 40 and 30, give or
    // take the few pixels that a window frame may add.
    EXPECT_TRUE(near(popover.pos(), before + QPoint(40, 30)));
    const QPoint torn = popover.pos();
    // Outside clicks, Escape and new contacts leave the window.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(150, 150));
    QTest::keyClick(&window, Qt::Key_Escape);
    popover.showRelativeTo(&window, QRect(100, 100, 50, 20), Qt::RightEdge);
    EXPECT_TRUE(popover.isVisible());
    // Asking a detached window to show beside another rectangle leaves it where the user put it.
    EXPECT_EQ(popover.pos(), torn);
    // Closed, it shows as a popover again.
    popover.close();
    // Closing ends the detached state, so the same object is anchored and frameless again, and a
    // click outside hides it as at first.
    popover.showRelativeTo(&window, QRect(10, 10, 50, 20), Qt::RightEdge);
    EXPECT_FALSE(popover.isDetached());
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::FramelessWindowHint));
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_FALSE(popover.isVisible());
}

// A block without a translated label shows its name with each word capitalised.
TEST(ContactDetailTest, BlockHeadersCapitalizeEachWord)
{
    TVXContactDetailViewModel detail;
    // The second name is written as two literals because the letters b and e that follow \xBC
    // would otherwise be read as further hex digits of the escape.
    detail.setContact(std::make_shared<Contact>(
        std::nullopt,
        std::vector<Block::Ptr>{std::make_shared<Block>(std::vector<Attribute::Ptr>{attribute("OFFICE_PHONE_NUMBER", "1")},
                                                        QStringLiteral("PHONE numbers")),
                                std::make_shared<Block>(std::vector<Attribute::Ptr>{attribute("EMAIL", "a@b.example")},
                                                        QString::fromUtf8("\xC3\xBC"
                                                                          "ber-uns"))},
        true, QStringLiteral("c-1"), std::nullopt, std::nullopt, std::nullopt, std::vector<Tag::Ptr>{}));
    QStringList headers;
    for (const auto &row : detail.rows())
        if (row.header)
            headers.append(row.label);
    // Letters after the first are made small ("PHONE" gives "Phone"), a hyphen begins a new word
    // like a blank does, and the first letter may lie beyond ASCII.
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Phone Numbers"), QString::fromUtf8("\xC3\x9C"
                                                                                       "ber-Uns")}));
}

// The address book's texts: a translation in the table "AddressBook" wins, then the program's English text for the
// key, else the server's text as it came; the loading error reads in English and keeps the server's error.
TEST(AddressBookTexts, ATranslationThenTheProgramsEnglishThenTheServersText)
{
    struct Case {
        const char *key, *shown;
    };
    // Two keys with an English text, a name that came from the server, a key without an English
    // text and an empty text. The last three must come back unchanged, so an unknown key is shown
    // as it is.
    for (const Case &c : {Case{"contact.lastname", "Last Name"}, Case{"tag.customers", "Customers"},
                          Case{"Sales Team", "Sales Team"}, Case{"contact.nickname", "contact.nickname"}, Case{"", ""}})
        EXPECT_EQ(addressBookText(QString::fromUtf8(c.key)), QString::fromUtf8(c.shown)) << c.key;

    // Translates a single key and answers a null string for the rest, which Qt takes as "not
    // translated". isEmpty is overridden because a QTranslator that has loaded no file reports
    // itself as empty.
    class German : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char *context, const char *source, const char *, int) const override
        {
            return qstrcmp(context, "AddressBook") == 0 && qstrcmp(source, "contact.lastname") == 0 ? QStringLiteral("Nachname")
                                                                                                    : QString();
        }
    } german;
    QCoreApplication::installTranslator(&german);
    EXPECT_EQ(addressBookText(QStringLiteral("contact.lastname")), QStringLiteral("Nachname"));
    // The translator is installed but has no entry for this key, so the English text is used: the
    // fallback works key by key and not for a whole language.
    EXPECT_EQ(addressBookText(QStringLiteral("contact.company")), QStringLiteral("Company"));
    // The translator is a local object and installed for the whole application, so it is removed
    // before the other checks and tests run.
    QCoreApplication::removeTranslator(&german);

    const Error error = addressBookLoadingError(Error(QStringLiteral("REST"), 503, QStringLiteral("Service Unavailable")));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Cannot load the address book"));
    // A suggestion that began with "ErrorLoading" would be a bare key shown to the user instead of
    // its text.
    EXPECT_FALSE(error.localizedRecoverySuggestion().startsWith(QLatin1String("ErrorLoading")));
    // The server's error is kept whole under the underlying key, so its code 503 can still be
    // read. Without a server error the key is absent and not filled with an empty one.
    EXPECT_EQ(error.userInfoValue(Error::UnderlyingErrorKey).value<Error>().code(), 503);
    EXPECT_FALSE(addressBookLoadingError().userInfo().contains(Error::UnderlyingErrorKey));
}

// Editing, the name fields keep the name line's font, and Tab goes from them through the company to the rows in their
// order, then round again (Done is greyed without a connection).
TEST(ContactDetailTest, EditingKeepsTheNamesFontAndTabsFromTheNamesThroughTheRows)
{
    TVXContactDetailViewController detail;
    // No call in this test starts editing. Once this contact, which has no identifier, is shown,
    // the first name field is expected to take the focus by itself.
    detail.setRepresentedObject(
        std::make_shared<Contact>(std::nullopt,
                                  std::vector<Block::Ptr>{std::make_shared<Block>(std::vector<Attribute::Ptr>{
                                      attribute("NAME", "Anna"), attribute("SURNAME", "Berg"), attribute("COMPANY", "Acme"),
                                      attribute("OFFICE_PHONE_NUMBER", "030 1234567"), attribute("EMAIL", "anna@acme.example")})},
                                  true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector<Tag::Ptr>{}));
    detail.show();
    // Qt reports a focus widget only for an active window, so the view is activated before the
    // focus is waited for.
    QApplication::setActiveWindow(&detail);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QApplication::focusWidget() == detail.firstNameEditTextField(); }));
    const QFont nameFont = detail.findChild<QLabel *>(QStringLiteral("nameDisplayTextField"))->font();
    EXPECT_EQ(detail.firstNameEditTextField()->font(), nameFont);
    EXPECT_EQ(detail.findChild<QLineEdit *>(QStringLiteral("lastNameEditTextField"))->font(), nameFont);
    QStringList order;
    // Five fields and one step more: the sixth entry has to be "Anna" again, which proves that Tab
    // goes round.
    for (int i = 0; i < 6; ++i) {
        QWidget *focused = QApplication::focusWidget();
        const auto *field = qobject_cast<QLineEdit *>(focused);
        // A focused widget that is no line edit is recorded by its object name, so a wrong stop on
        // the way shows up in the failed comparison.
        order.append(field ? field->text() : focused ? focused->objectName() : QString());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("Anna"), QStringLiteral("Berg"), QStringLiteral("Acme"),
                                  QStringLiteral("030 1234567"), QStringLiteral("anna@acme.example"), QStringLiteral("Anna")}));
}
