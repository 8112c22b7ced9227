/*
 * Holds two editing dialogs and the models behind them, for plain bookmarks and for call-response
 * addresses. A model takes a record through setConfig, receives each edit from the dialog's
 * fields, and writes back to its record only when save finds the input valid. The dialogs connect
 * both ways: field signals call the model's setters, and the model's signals run a bind lambda
 * that copies the model into the fields and error labels. The equality checks in the setters keep
 * this circle from running on. A dialog ends with 1 after a successful save and with 0 on cancel.
 */
#include "TVXEditBrowserConfigWindowControllers.h"

#include "TVXBrowserConfigValidation.h"
#include "TVXBrowserController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace V = TVXBrowserConfigValidation;
using C = TVXBrowserController;

namespace {

QString key(const char *k)
{
    return QString::fromLatin1(k);
}

// A missing entry and one that is not a string both read as empty text.
QString textOf(const QVariantMap &config, const char *k)
{
    const QVariant value = config.value(key(k));
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

QLabel *errorLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #e0605a;"));
    // Hidden from the start; the dialog's bind shows it when the model marks the field invalid.
    label->setVisible(false);
    return label;
}

} // namespace

// --- Bookmark model

void TVXEditBookmarkViewModel::setConfig(const QVariantMap &config)
{
    // The whole record is kept, so entries this editor does not know survive a save.
    m_config = config;
    setName(textOf(config, C::NameKey));
    setUrl(textOf(config, C::URLKey));
    setIsRurerure(config.value(key(C::IsRurerureKey)).toBool());
    // The setters return early for an unchanged value and would leave its mark standing, so both
    // marks are cleared here as well.
    setInvalid(m_invalidName, false, &TVXEditBookmarkViewModel::invalidNameChanged);
    setInvalid(m_invalidURL, false, &TVXEditBookmarkViewModel::invalidURLChanged);
}

void TVXEditBookmarkViewModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    // Stored before any signal goes out: bind copies the model into the field, and the old name
    // would overwrite what the user has just typed.
    m_name = name;
    setInvalid(m_invalidName, false, &TVXEditBookmarkViewModel::invalidNameChanged);
    emit nameChanged();
}

void TVXEditBookmarkViewModel::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    setInvalid(m_invalidURL, false, &TVXEditBookmarkViewModel::invalidURLChanged);
    emit urlChanged();
}

void TVXEditBookmarkViewModel::setIsRurerure(bool on)
{
    if (on == m_isRurerure)
        return;
    m_isRurerure = on;
    emit isRurerureChanged();
}

// Serves both marks: the caller passes the flag to change and the signal that belongs to it, which
// is emitted only on a real change.
void TVXEditBookmarkViewModel::setInvalid(bool &field, bool value, void (TVXEditBookmarkViewModel::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

bool TVXEditBookmarkViewModel::save()
{
    // Both checks run before the return, so a form with an empty name and a bad address shows both
    // messages at once.
    const bool nameOK = V::isValidName(m_name);
    const bool urlOK = V::isValidURL(m_url);
    setInvalid(m_invalidName, !nameOK, &TVXEditBookmarkViewModel::invalidNameChanged);
    setInvalid(m_invalidURL, !urlOK, &TVXEditBookmarkViewModel::invalidURLChanged);
    if (!nameOK || !urlOK)
        return false;
    // Only the record gets the trimmed name; m_name keeps the spaces as typed. Up to here the
    // record is untouched, so a refused save leaves it whole.
    m_config.insert(key(C::NameKey), m_name.trimmed());
    m_config.insert(key(C::URLKey), V::absoluteString(m_url));
    // Written as a number, 1 or 0, which setConfig reads back with toBool.
    m_config.insert(key(C::IsRurerureKey), m_isRurerure ? 1 : 0);
    return true;
}

// --- Call-response URL model

QStringList TVXEditCallResponseURLViewModel::placeholders()
{
    return {QStringLiteral("$(callerid)"), QStringLiteral("$(calleridNational)"), QStringLiteral("$(calleridCanonical)")};
}

void TVXEditCallResponseURLViewModel::setConfig(const QVariantMap &config)
{
    // The fields are assigned directly instead of through their setters, so the dialog is
    // refreshed by one changed signal after all are set, and never sees half of the old record and
    // half of the new one. A missing call state or direction reads as 0, the first entry of its
    // list.
    m_config = config;
    m_name = textOf(config, C::NameKey);
    m_defaultURL = textOf(config, C::URLKey);
    m_callResponseURL = textOf(config, C::CallResponseURLKey);
    m_callState = config.value(key(C::CallStateKey)).toInt();
    m_callDirection = config.value(key(C::CallDirectionKey)).toInt();
    m_callerIDFilter = textOf(config, C::CallerIDFilterKey);
    m_showInMenu = config.value(key(C::ShowInMenuKey)).toBool();
    m_openInBrowser = config.value(key(C::OpenInBrowserKey)).toBool();
    emit changed();
    setInvalid(0);
}

// Shared by the text setters; which is the error bit of the field being set.
void TVXEditCallResponseURLViewModel::set(QString &field, const QString &value, Field which)
{
    if (field == value)
        return;
    field = value;
    emit changed();
    // Takes away this field's bit and leaves the others: with name and default URL both marked,
    // typing a name leaves only the default URL marked. Since changed went out before, the label
    // disappears with the second signal.
    setInvalid(m_invalid & ~which);
}

// The value comes from a fixed list and has no error bit, so there is no mark to clear.
void TVXEditCallResponseURLViewModel::setCallState(int v)
{
    if (v == m_callState)
        return;
    m_callState = v;
    emit changed();
}

void TVXEditCallResponseURLViewModel::setCallDirection(int v)
{
    if (v == m_callDirection)
        return;
    m_callDirection = v;
    emit changed();
}

void TVXEditCallResponseURLViewModel::setShowInMenu(bool v)
{
    // Ends the loop with the dialog: bind sets the check box, its toggled signal calls back here,
    // and the value is by then the same.
    if (v == m_showInMenu)
        return;
    m_showInMenu = v;
    emit changed();
}

void TVXEditCallResponseURLViewModel::setOpenInBrowser(bool v)
{
    if (v == m_openInBrowser)
        return;
    m_openInBrowser = v;
    emit changed();
}

// Replaces the whole set of marks; 0 clears them all.
void TVXEditCallResponseURLViewModel::setInvalid(int fields)
{
    if (fields == m_invalid)
        return;
    m_invalid = fields;
    emit invalidFieldsChanged();
}

bool TVXEditCallResponseURLViewModel::save()
{
    // Collects one bit for each failing field instead of stopping at the first, so that all the
    // messages appear together.
    int invalid = 0;
    if (!V::isValidName(m_name))
        invalid |= NameField;
    if (!V::isValidURL(m_defaultURL))
        invalid |= DefaultURLField;
    if (!V::isValidURL(m_callResponseURL))
        invalid |= CallResponseURLField;
    if (!V::isValidCallerIDFilter(m_callerIDFilter))
        invalid |= CallerIDFilterField;
    // Called for a valid form too, where 0 removes the marks of an earlier attempt.
    setInvalid(invalid);
    if (invalid)
        return false;
    // Nothing is written before this point, so a refused save leaves the record as it was.
    m_config.insert(key(C::NameKey), m_name.trimmed());
    m_config.insert(key(C::URLKey), V::absoluteString(m_defaultURL));
    // The template keeps its placeholders as written.
    m_config.insert(key(C::CallResponseURLKey), m_callResponseURL.trimmed());
    m_config.insert(key(C::CallStateKey), m_callState);
    m_config.insert(key(C::CallDirectionKey), m_callDirection);
    m_config.insert(key(C::CallerIDFilterKey), m_callerIDFilter.trimmed());
    m_config.insert(key(C::ShowInMenuKey), m_showInMenu ? 1 : 0);
    m_config.insert(key(C::OpenInBrowserKey), m_openInBrowser ? 1 : 0);
    return true;
}

// --- Bookmark editor

TVXEditBookmarkWindowController::TVXEditBookmarkWindowController(QWidget *parent)
    : QDialog(parent), m_model(new TVXEditBookmarkViewModel(this))
{
    setObjectName(QStringLiteral("TVXEditBookmarkWindowController"));
    setWindowTitle(tr("Bookmark"));
    // Blocks input to the parent window while the dialog is open, but not to the program's
    // unrelated windows.
    setWindowModality(Qt::WindowModal);
    m_nameTextField = new QLineEdit(this);
    m_URLTextField = new QLineEdit(this);
    m_URLTextField->setPlaceholderText(QStringLiteral("https://"));
    m_isRurerureCheckBox = new QCheckBox(tr("Door camera image"), this);
    m_invalidNameLabel = errorLabel(tr("Please enter a name."), this);
    m_invalidURLLabel = errorLabel(tr("Please enter an http or https address."), this);
    auto *form = new QFormLayout;
    form->addRow(tr("Name:"), m_nameTextField);
    form->addRow(QString(), m_invalidNameLabel);
    form->addRow(tr("URL:"), m_URLTextField);
    form->addRow(QString(), m_invalidURLLabel);
    form->addRow(QString(), m_isRurerureCheckBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    // textEdited reports the user's typing and not setText, so bind can fill the fields without
    // calling the setters again.
    connect(m_nameTextField, &QLineEdit::textEdited, m_model, &TVXEditBookmarkViewModel::setName);
    connect(m_URLTextField, &QLineEdit::textEdited, m_model, &TVXEditBookmarkViewModel::setUrl);
    // toggled also fires when bind calls setChecked; the setter then finds the same value and
    // stops.
    connect(m_isRurerureCheckBox, &QCheckBox::toggled, m_model, &TVXEditBookmarkViewModel::setIsRurerure);
    const auto bind = [this] {
        // Compared first because setText moves the cursor to the end, which would disturb typing
        // in the middle of the text.
        if (m_nameTextField->text() != m_model->name())
            m_nameTextField->setText(m_model->name());
        if (m_URLTextField->text() != m_model->url())
            m_URLTextField->setText(m_model->url());
        m_isRurerureCheckBox->setChecked(m_model->isRurerure());
        m_invalidNameLabel->setVisible(m_model->invalidName());
        m_invalidURLLabel->setVisible(m_model->invalidURL());
    };
    // One lambda serves all five signals, which can share a list because they have the same type.
    for (auto signal : {&TVXEditBookmarkViewModel::nameChanged, &TVXEditBookmarkViewModel::urlChanged,
                        &TVXEditBookmarkViewModel::isRurerureChanged, &TVXEditBookmarkViewModel::invalidNameChanged,
                        &TVXEditBookmarkViewModel::invalidURLChanged})
        connect(m_model, signal, this, bind);
    // Goes through this class's save instead of QDialog's accept, so the dialog stays open while
    // the input is invalid.
    connect(buttons, &QDialogButtonBox::accepted, this, &TVXEditBookmarkWindowController::save);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    // Brings the widgets in line with the model before the first signal arrives.
    bind();
}

void TVXEditBookmarkWindowController::save()
{
    // 1 is the value of QDialog::Accepted. On a refused save the model's signals have already
    // shown the messages.
    if (m_model->save())
        done(1);
}

// --- Call-response URL editor

TVXEditCallResponseURLWindowController::TVXEditCallResponseURLWindowController(QWidget *parent)
    : QDialog(parent), m_model(new TVXEditCallResponseURLViewModel(this))
{
    setObjectName(QStringLiteral("TVXEditCallResponseURLWindowController"));
    setWindowTitle(tr("Call-Response URL"));
    setWindowModality(Qt::WindowModal);
    m_nameTextField = new QLineEdit(this);
    m_defaultURLTextField = new QLineEdit(this);
    m_defaultURLTextField->setPlaceholderText(QStringLiteral("https://"));
    m_callResponseURLTextField = new QLineEdit(this);
    m_callResponseURLTextField->setPlaceholderText(QStringLiteral("https://crm.example.com/find?number=$(callerid)"));
    m_insertCallerIDPlaceholderButton = new QToolButton(this);
    m_insertCallerIDPlaceholderButton->setText(tr("Insert"));
    m_insertCallerIDPlaceholderButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_insertCallerIDPlaceholderButton);
    // Matched to the placeholders by position, so both lists must keep the same order. A
    // placeholder without a title would get an empty menu entry, since value(i) does not fail past
    // the end.
    const QStringList titles{tr("Caller ID"), tr("Caller ID (national)"), tr("Caller ID (international)")};
    const QStringList placeholders = TVXEditCallResponseURLViewModel::placeholders();
    for (int i = 0; i < placeholders.size(); ++i) {
        QAction *item = menu->addAction(titles.value(i));
        item->setData(placeholders.at(i));
        // The placeholder is copied into the lambda, because the local list is gone by the time
        // the entry is chosen.
        connect(item, &QAction::triggered, this, [this, p = placeholders.at(i)] { insertCallerIDPlaceholder(p); });
    }
    m_insertCallerIDPlaceholderButton->setMenu(menu);
    m_callStatePopUpButton = new QComboBox(this);
    // The number is stored as the item's data and is what the record holds: choosing "Connected"
    // saves 2. Entries can be reordered or retitled, but their numbers must stay, or existing
    // records would change meaning.
    const QList<QPair<QString, int>> states{{tr("Never"), 0}, {tr("Ringing"), 1}, {tr("Connected"), 2}, {tr("Hung up"), 3}};
    for (const auto &[title, tag] : states)
        m_callStatePopUpButton->addItem(title, tag);
    // Same scheme as the states: "Outgoing" saves 2, whatever its place in the list.
    m_callDirectionPopUpButton = new QComboBox(this);
    const QList<QPair<QString, int>> directions{{tr("Incoming and outgoing"), 0}, {tr("Incoming"), 1}, {tr("Outgoing"), 2}};
    for (const auto &[title, tag] : directions)
        m_callDirectionPopUpButton->addItem(title, tag);
    m_callerIDFilterTextField = new QLineEdit(this);
    m_callerIDFilterTextField->setPlaceholderText(tr("e.g. 030*"));
    m_showInMenuCheckBox = new QCheckBox(tr("Show in menus"), this);
    m_openInBrowserCheckBox = new QCheckBox(tr("Open in default browser"), this);
    m_invalidNameLabel = errorLabel(tr("Please enter a name."), this);
    m_invalidDefaultURLLabel = errorLabel(tr("Please enter an http or https address."), this);
    m_invalidCallResponseURLLabel = errorLabel(tr("Please enter an http or https address."), this);
    m_invalidCallerIDFilterLabel = errorLabel(tr("Only digits, * and ? are allowed."), this);

    auto *templateRow = new QHBoxLayout;
    templateRow->addWidget(m_callResponseURLTextField, 1);
    templateRow->addWidget(m_insertCallerIDPlaceholderButton);
    auto *form = new QFormLayout;
    form->addRow(tr("Name:"), m_nameTextField);
    form->addRow(QString(), m_invalidNameLabel);
    form->addRow(tr("Default URL:"), m_defaultURLTextField);
    form->addRow(QString(), m_invalidDefaultURLLabel);
    form->addRow(tr("Call-response URL:"), templateRow);
    form->addRow(QString(), m_invalidCallResponseURLLabel);
    form->addRow(tr("Open when:"), m_callStatePopUpButton);
    form->addRow(tr("Calls:"), m_callDirectionPopUpButton);
    form->addRow(tr("Caller ID filter:"), m_callerIDFilterTextField);
    form->addRow(QString(), m_invalidCallerIDFilterLabel);
    form->addRow(QString(), m_showInMenuCheckBox);
    form->addRow(QString(), m_openInBrowserCheckBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(520);

    auto *m = m_model;
    connect(m_nameTextField, &QLineEdit::textEdited, m, &TVXEditCallResponseURLViewModel::setName);
    connect(m_defaultURLTextField, &QLineEdit::textEdited, m, &TVXEditCallResponseURLViewModel::setDefaultURL);
    // textChanged here, unlike the other fields, because a placeholder may be added with setText,
    // which does not emit textEdited; the model would miss it. The echo from bind ends at the
    // equality check in set.
    connect(m_callResponseURLTextField, &QLineEdit::textChanged, m, &TVXEditCallResponseURLViewModel::setCallResponseURL);
    connect(m_callerIDFilterTextField, &QLineEdit::textEdited, m, &TVXEditCallResponseURLViewModel::setCallerIDFilter);
    // activated fires only when the user picks an entry, not on setCurrentIndex, so bind cannot
    // write back into the model. The index is translated into the entry's number first.
    connect(m_callStatePopUpButton, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { m_model->setCallState(m_callStatePopUpButton->itemData(i).toInt()); });
    connect(m_callDirectionPopUpButton, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { m_model->setCallDirection(m_callDirectionPopUpButton->itemData(i).toInt()); });
    connect(m_showInMenuCheckBox, &QCheckBox::toggled, m, &TVXEditCallResponseURLViewModel::setShowInMenu);
    connect(m_openInBrowserCheckBox, &QCheckBox::toggled, m, &TVXEditCallResponseURLViewModel::setOpenInBrowser);
    const auto bind = [this] {
        // Leaves a field alone when it already shows the text, so the cursor stays in place while
        // the user types.
        const auto setText = [](QLineEdit *field, const QString &text) {
            if (field->text() != text)
                field->setText(text);
        };
        setText(m_nameTextField, m_model->name());
        setText(m_defaultURLTextField, m_model->defaultURL());
        setText(m_callResponseURLTextField, m_model->callResponseURL());
        setText(m_callerIDFilterTextField, m_model->callerIDFilter());
        // findData gives -1 for a number with no entry; the first entry is then shown, without
        // changing the model's number.
        const int state = m_callStatePopUpButton->findData(m_model->callState());
        m_callStatePopUpButton->setCurrentIndex(state < 0 ? 0 : state);
        const int direction = m_callDirectionPopUpButton->findData(m_model->callDirection());
        m_callDirectionPopUpButton->setCurrentIndex(direction < 0 ? 0 : direction);
        m_showInMenuCheckBox->setChecked(m_model->showInMenu());
        m_openInBrowserCheckBox->setChecked(m_model->openInBrowser());
        const int invalid = m_model->invalidFields();
        // Each label looks at its own bit, so several can be visible at once.
        m_invalidNameLabel->setVisible(invalid & TVXEditCallResponseURLViewModel::NameField);
        m_invalidDefaultURLLabel->setVisible(invalid & TVXEditCallResponseURLViewModel::DefaultURLField);
        m_invalidCallResponseURLLabel->setVisible(invalid & TVXEditCallResponseURLViewModel::CallResponseURLField);
        m_invalidCallerIDFilterLabel->setVisible(invalid & TVXEditCallResponseURLViewModel::CallerIDFilterField);
    };
    // Both signals run the full bind: edits arrive through the first, and marks set or cleared by
    // save through the second.
    connect(m, &TVXEditCallResponseURLViewModel::changed, this, bind);
    connect(m, &TVXEditCallResponseURLViewModel::invalidFieldsChanged, this, bind);
    connect(buttons, &QDialogButtonBox::accepted, this, &TVXEditCallResponseURLWindowController::save);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    // Sets the first selections and hides the labels before any record has been given.
    bind();
}

// Both ways of changing the text emit textChanged, which carries the placeholder into the model.
// With focus, insert also replaces a selection: if "123" is selected in "number=123", only those
// digits give way to the placeholder.
void TVXEditCallResponseURLWindowController::insertCallerIDPlaceholder(const QString &placeholder)
{
    // At the cursor when the template is being edited, else at its end.
    if (m_callResponseURLTextField->hasFocus())
        m_callResponseURLTextField->insert(placeholder);
    else
        m_callResponseURLTextField->setText(m_callResponseURLTextField->text() + placeholder);
}

void TVXEditCallResponseURLWindowController::save()
{
    // When save refuses, the dialog stays open with the failing fields marked, and the user can
    // correct them and try again.
    if (m_model->save())
        done(1);
}
