// The contacts subsystem's pure parts and offscreen widgets: the phone-number formatter, summary values and drag
// data, avatars, the search of the user's own address book, suggestion titles and ranking, and the suggestion
// pop-up's keys over a real vCard folder.
#include "AddressBookTexts.h"
#include "ContactSummaryValues.h"
#include "TVXAddressBookPhoneNumberFormatter.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXContactSearch.h"
#include "TVXSuggestionsViewController.h"
#include "TVXSuggestionsWindowController.h"
#include "TestSupport.h"
#include "VCardFolderAddressBook.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTranslator>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

Attribute::Ptr attribute(const char *key, const char *value = nullptr)
{
    return std::make_shared<Attribute>(std::nullopt, Attribute::DisplayKey(QString::fromLatin1(key)), std::nullopt,
                                       QString::fromLatin1(key).toLower(),
                                       value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt);
}

ContactSummary::Ptr row(const QStringList &values)
{
    return std::make_shared<ContactSummary>(QMap<QString, QString>{}, QStringLiteral("c"), QStringList{}, values);
}

QString boldText(const TVXSuggestionTitle &title)
{
    QStringList runs;
    for (const auto &run : title.bold)
        runs.append(title.text.mid(run.first, run.second));
    return runs.join(QLatin1Char('|'));
}

void writeCard(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n");
}

} // namespace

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
    QString typed = QStringLiteral("030x");
    int pos = 4;
    EXPECT_EQ(formatter.validate(typed, pos), QValidator::Acceptable);
    EXPECT_EQ(typed, QStringLiteral("030"));
    EXPECT_EQ(pos, 3);
}

TEST(ContactSummaryValuesTest, TitlesByTheSchemaAndSortedNumbers)
{
    const auto schema = [](std::vector<Attribute::Ptr> columns) { return std::make_shared<Block>(std::move(columns)); };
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

    const Contact contact(
        std::nullopt,
        {std::make_shared<Block>(
             std::vector<Attribute::Ptr>{attribute("OFFICE_PHONE_NUMBER", "0301234567"), attribute("EMAIL", "a@x.example"),
                                         attribute("MOBILE_PHONE_NUMBER", "017155501"), attribute("PRIVATE_PHONE_NUMBER", "")}),
         std::make_shared<Block>(std::vector<Attribute::Ptr>{
             attribute("FAX_NUMBER", "0301"), attribute("PHONE_NUMBER", "017155500"), attribute("EMAIL", "a@x.example")})},
        true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {});
    EXPECT_EQ(ContactSummaryValues::allPhoneNumbers(contact), (QStringList{"017155500", "017155501", "0301234567"}));
    EXPECT_EQ(ContactSummaryValues::allEMailAddresses(contact), (QStringList{"a@x.example", "a@x.example"}));

    // Drag data: the row survives; other programs' data of the wrong shape is refused.
    const auto summary =
        std::make_shared<ContactSummary>(QMap<QString, QString>{{"INTERNAL_NUMBER", "210"}}, QStringLiteral("c-3"),
                                         QStringList{"030", ""}, QStringList{"Hannah", "Schulz"});
    const auto back = ContactSummaryValues::contactSummaryFromPropertyListData(ContactSummaryValues::propertyListData(*summary));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->encode(), summary->encode());
    for (const QByteArray &bad :
         {QByteArray("x"), QByteArray(), QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"),
          QByteArray(ContactSummaryValues::MaxDragDataBytes + 1, ' ')})
        EXPECT_FALSE(ContactSummaryValues::contactSummaryFromPropertyListData(bad));
}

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

TEST(AvatarImageTest, CentredCircleOfTheShorterSide)
{
    QImage landscape(100, 50, QImage::Format_ARGB32);
    landscape.fill(Qt::red);
    for (int y = 0; y < 50; ++y)
        for (int x = 25; x < 75; ++x)
            landscape.setPixelColor(x, y, Qt::blue);
    const QImage circle = TVXAvatarImageValueTransformer::circularImage(landscape, 54);
    ASSERT_EQ(circle.size(), QSize(54, 54));
    EXPECT_EQ(circle.pixelColor(27, 27), QColor(Qt::blue));                       // the middle square only
    EXPECT_EQ(circle.pixelColor(27, 2).blue(), circle.pixelColor(27, 2).alpha()); // no red at the edge
    EXPECT_EQ(circle.pixelColor(0, 0).alpha(), 0);                                // outside the circle
    TVXAvatarImage42ValueTransformer portrait;
    EXPECT_EQ(portrait.size(), 42);
    EXPECT_EQ(portrait.transformedValue(QImage()).cacheKey(), portrait.placeholderImage().cacheKey());
}

TEST(SuggestionTitlesTest, BoldWordStartsAndRanking)
{
    struct Case {
        const char *name, *organization, *search, *title, *bold;
    };
    const Case cases[] = {
        {"Anna Berg", "Acme", "be", "Anna Berg (Acme)", "Be"},
        {"Anna Berg", "Acme", "ac", "Anna Berg (Acme)", "Ac"},
        {"Anna Berg", "Acme", "nn", "Anna Berg (Acme)", ""},
        {"Anna Berg", "Acme", "+49", "Anna Berg", ""},
        {"", "Acme", "ac", "Acme", "Ac"},
        {"Anna Anders", "", "an", "Anna Anders", "An"},
    };
    for (const Case &c : cases) {
        const TVXSuggestionTitle title = TVXSuggestionsViewController::titleForName(
            QString::fromUtf8(c.name), QString::fromUtf8(c.organization), QString::fromUtf8(c.search));
        EXPECT_EQ(title.text, QString::fromUtf8(c.title)) << c.search;
        EXPECT_EQ(boldText(title), QString::fromUtf8(c.bold)) << c.search;
    }
    QList<TVXSuggestionItem> items;
    for (const char *name : {"anna", "Bernd", "Anton", "\xC3\x84nne"}) {
        TVXSuggestionItem item;
        item.attributedTitle.text = QString::fromUtf8(name);
        items.append(item);
    }
    QStringList ranked;
    for (const auto &item : TVXSuggestionsViewController::sortSuggestionsArray(items, QStringLiteral("an")))
        ranked.append(item.title());
    EXPECT_EQ(ranked, (QStringList{"Anton", "anna", QString::fromUtf8("\xC3\x84nne"), "Bernd"}));
}

TEST(ContactSearchTest, PrefixesOfNameFieldsIgnoringCaseAndDiacritics)
{
    QTemporaryDir dir;
    writeCard(dir, QStringLiteral("1.vcf"), "UID:m\r\nN:M\xC3\xBCller;Hans;;;\r\nTEL:201\r\n");
    writeCard(dir, QStringLiteral("2.vcf"), "UID:j\r\nN:Smith;John;;;\r\nORG:Acme\r\nTEL:202\r\n");
    writeCard(dir, QStringLiteral("3.vcf"), "UID:n\r\nN:Acker;Nora;;;\r\nORG:Acme\r\n"); // no number: never found
    writeCard(dir, QStringLiteral("4.vcf"), "UID:k\r\nN:Klein;Karl;;;\r\nORG:ACME Labs\r\nTEL:203\r\n");
    VCardFolderAddressBook book(dir.path());
    TVXContactSearch search(&book);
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
    EXPECT_EQ(found("Jo Sm"), QString());
    EXPECT_EQ(found("acm"), QStringLiteral("j,k"));
    EXPECT_EQ(found("nor"), QString());
    EXPECT_EQ(found(""), QString());
    // Pictures: none for a contact without, the same from the cache; an unknown identifier is an error.
    auto none = search.imageForContactIdentifier(QStringLiteral("j"));
    ASSERT_TRUE(TestSupport::waitFor(none));
    EXPECT_TRUE(none.isFulfilled() && none.value()->isNull());
    auto unknown = search.imageForContactIdentifier(QStringLiteral("nobody"));
    ASSERT_TRUE(TestSupport::waitFor(unknown));
    EXPECT_TRUE(unknown.isRejected());
    // A new card is found after the folder's change.
    writeCard(dir, QStringLiteral("5.vcf"), "UID:z\r\nN:Muster;Max;;;\r\nTEL:204\r\n");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return found("mu") == QStringLiteral("m,z"); }));
}

// The dial-field shape: a window with the field; suggestions from a vCard folder only.
class SuggestionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeCard(dir, QStringLiteral("1.vcf"),
                  "UID:anna\r\nN:Berg;Anna;;;\r\nORG:Acme\r\nTEL;TYPE=work:201\r\nTEL;TYPE=cell:0171 5550100\r\n");
        writeCard(dir, QStringLiteral("2.vcf"), "UID:anton\r\nN:Weber;Anton;;;\r\nTEL:202\r\n");
        writeCard(dir, QStringLiteral("3.vcf"), "UID:bernd\r\nN:Anders;Bernd;;;\r\nTEL:203\r\n");
        book = std::make_unique<VCardFolderAddressBook>(dir.path());
        search = std::make_unique<TVXContactSearch>(book.get());
        window = std::make_unique<QWidget>();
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
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
    void key(int code)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
    }
    TVXSuggestionsWindowController *popup() { return controller->suggestionsWindowController(); }
    QStringList shownTitles()
    {
        QStringList titles;
        for (const auto &item : popup()->menu()->items())
            titles.append(item.title());
        return titles;
    }

    QTemporaryDir dir;
    std::unique_ptr<VCardFolderAddressBook> book;
    std::unique_ptr<TVXContactSearch> search;
    std::unique_ptr<QWidget> window;
    QLineEdit *field = nullptr;
    TVXSuggestionsViewController *controller = nullptr;
};

TEST_F(SuggestionsTest, TypingSearchesAfterThePauseAndKeysMoveThroughTheRows)
{
    type(QStringLiteral("an"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup()->isShown(); }));
    // Ranked: titles beginning with the text first.
    EXPECT_EQ(shownTitles(), (QStringList{"Anna Berg (Acme)", "Anton Weber", "Bernd Anders"}));
    EXPECT_EQ(popup()->menu()->selectedRow(), -1);
    key(Qt::Key_Down); // nothing selected: the first row, completing the field after the typed part
    EXPECT_EQ(popup()->menu()->selectedRow(), 0);
    EXPECT_EQ(field->text(), QStringLiteral("Anna Berg (Acme)"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("na Berg (Acme)"));
    ASSERT_TRUE(controller->selectedContactSuggestion());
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
    key(Qt::Key_Left);
    EXPECT_FALSE(popup()->menu()->isSubmenuOpen());
    EXPECT_EQ(popup()->menu()->selectedRow(), 0);
    // Up with nothing selected picks the last row; Escape closes, Escape again searches and reopens.
    popup()->menu()->selectRow(-1);
    key(Qt::Key_Up);
    EXPECT_EQ(popup()->menu()->selectedRow(), 2);
    key(Qt::Key_Escape);
    EXPECT_FALSE(popup()->isShown());
}

TEST_F(SuggestionsTest, ADeleteClosesThePopUpAndFastTypingSearchesOnce)
{
    type(QStringLiteral("be"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup()->isShown(); }));
    EXPECT_EQ(shownTitles(), (QStringList{"Bernd Anders", "Anna Berg (Acme)"}));
    key(Qt::Key_Down);
    key(Qt::Key_Backspace);
    EXPECT_FALSE(popup()->isShown());
    EXPECT_FALSE(controller->selectedContactSuggestion());
    // Typed on at once: only the last text is searched, and a text nobody matches keeps the pop-up closed.
    field->clear();
    type(QStringLiteral("zq"));
    type(QStringLiteral("x"));
    EXPECT_FALSE(TestSupport::waitUntil([&] { return popup()->isShown(); }, 400));
}

// The address book's texts: a translation in the table "AddressBook" wins, then the program's English text for the
// key, else the server's text as it came; the loading error reads in English and keeps the server's error.
TEST(AddressBookTexts, ATranslationThenTheProgramsEnglishThenTheServersText)
{
    struct Case {
        const char *key, *shown;
    };
    for (const Case &c : {Case{"contact.lastname", "Last Name"}, Case{"tag.customers", "Customers"},
                          Case{"Sales Team", "Sales Team"}, Case{"contact.nickname", "contact.nickname"}, Case{"", ""}})
        EXPECT_EQ(addressBookText(QString::fromUtf8(c.key)), QString::fromUtf8(c.shown)) << c.key;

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
    EXPECT_EQ(addressBookText(QStringLiteral("contact.company")), QStringLiteral("Company"));
    QCoreApplication::removeTranslator(&german);

    const Error error = addressBookLoadingError(Error(QStringLiteral("REST"), 503, QStringLiteral("Service Unavailable")));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Cannot load the address book"));
    EXPECT_FALSE(error.localizedRecoverySuggestion().startsWith(QLatin1String("ErrorLoading")));
    EXPECT_EQ(error.userInfoValue(Error::UnderlyingErrorKey).value<Error>().code(), 503);
    EXPECT_FALSE(addressBookLoadingError().userInfo().contains(Error::UnderlyingErrorKey));
}
