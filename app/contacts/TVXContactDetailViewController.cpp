/*
 * Builds the widgets that show and edit one contact, and wraps them in a popover. The controller
 * keeps no copy of the contact: typing and clicks go to the view model, whose signals lead back to
 * updateHeader for the upper part and rebuildRows for the list below it. The rows are thrown away
 * and built anew, and their fields reach the contact's data by block and attribute index. The
 * popover adjusts its size on contentSizeChanged, closes on closeRequested and takes its window
 * title from the model.
 */
#include "TVXContactDetailViewController.h"

#include "ContactsImages.h"
#include "Log.h"
#include "TVXAddressBookPhoneNumberFormatter.h"
#include "TVXAlertViewController.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXContactDetailViewModel.h"
#include "TVXTheme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLineEdit *editField(const QString &name, const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    return field;
}

// An empty name means that the row has no action; rebuildRows then adds no button to it.
QString buttonImage(TVXContactDetailViewModel::Button button)
{
    switch (button) {
    case TVXContactDetailViewModel::Button::Call:
        return QStringLiteral("icon_call_contactdetail");
    case TVXContactDetailViewModel::Button::Mail:
        return QStringLiteral("icon_email_contactdetail");
    case TVXContactDetailViewModel::Button::Browse:
        return QStringLiteral("icon_browser_contactdetail");
    default:
        return QString();
    }
}

} // namespace

TVXContactDetailViewController::TVXContactDetailViewController(TVXRESTAPI *api, QWidget *parent)
    : QWidget(parent), m_model(new TVXContactDetailViewModel(api, this))
{
    setObjectName(QStringLiteral("TVXContactDetailViewController"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(8);

    auto *header = new QHBoxLayout;
    m_image = new QLabel;
    m_image->setFixedSize(42, 42);
    m_phoneStatus = new QLabel;
    m_phoneStatus->setFixedSize(14, 14);
    m_phoneStatus->setScaledContents(true);
    // Both labels share grid cell 0,0, so the small status image lies over the bottom right corner
    // of the picture.
    auto *picture = new QGridLayout;
    picture->addWidget(m_image, 0, 0, Qt::AlignCenter);
    picture->addWidget(m_phoneStatus, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    header->addLayout(picture);
    auto *names = new QVBoxLayout;
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("nameDisplayTextField"));
    QFont light = m_name->font();
    light.setPointSizeF(light.pointSizeF() * 1.4);
    light.setWeight(QFont::Light);
    m_name->setFont(light);
    m_organization = new QLabel;
    m_organization->setObjectName(QStringLiteral("organizationDisplayTextField"));
    m_firstName = editField(QStringLiteral("firstNameEditTextField"), tr("First Name"));
    m_lastName = editField(QStringLiteral("lastNameEditTextField"), tr("Last Name"));
    m_organizationEdit = editField(QStringLiteral("organizationEditTextField"), tr("Company"));
    // Edited, the name keeps the look of the name line.
    m_firstName->setFont(light);
    m_lastName->setFont(light);
    auto *editNames = new QHBoxLayout;
    editNames->addWidget(m_firstName);
    editNames->addWidget(m_lastName);
    names->addWidget(m_name);
    names->addLayout(editNames);
    names->addWidget(m_organization);
    names->addWidget(m_organizationEdit);
    header->addLayout(names, 1);
    m_editButton = new QPushButton(tr("Edit"));
    m_editButton->setObjectName(QStringLiteral("editButton"));
    header->addWidget(m_editButton, 0, Qt::AlignTop);
    outer->addLayout(header);

    m_progress = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator, as no progress figure is known while
    // loading.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    outer->addWidget(m_progress);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(3);
    outer->addWidget(m_rows);
    outer->addStretch(1);
    setMinimumWidth(320);

    // textEdited is emitted for the user's typing but not for setText, so the texts that
    // updateHeader puts into these fields do not run back into the model as edits.
    connect(m_firstName, &QLineEdit::textEdited, m_model, &TVXContactDetailViewModel::setFirstName);
    connect(m_lastName, &QLineEdit::textEdited, m_model, &TVXContactDetailViewModel::setLastName);
    connect(m_organizationEdit, &QLineEdit::textEdited, m_model, &TVXContactDetailViewModel::setOrganization);
    // One button serves both steps: in Editing it reads Done and saves, in the other states it
    // starts editing.
    connect(m_editButton, &QPushButton::clicked, this, [this] {
        if (m_model->state() == TVXContactDetailViewModel::Editing)
            m_model->save();
        else
            m_model->edit();
    });
    // updateHeader comes first because it makes the name fields visible, so the first name field
    // is on view when it gets the focus.
    connect(m_model, &TVXContactDetailViewModel::stateChanged, this, [this] {
        updateHeader();
        rebuildRows();
        if (m_model->state() == TVXContactDetailViewModel::Editing)
            m_firstName->setFocus();
    });
    connect(m_model, &TVXContactDetailViewModel::headerChanged, this, [this] { updateHeader(); });
    connect(m_model, &TVXContactDetailViewModel::rowsChanged, this, [this] { rebuildRows(); });
    connect(m_model, &TVXContactDetailViewModel::phoneStatusChanged, this, [this] { updateHeader(); });
    connect(m_model, &TVXContactDetailViewModel::editButtonEnabledChanged, this,
            [this] { m_editButton->setEnabled(m_model->isEditButtonEnabled()); });
    connect(m_model, &TVXContactDetailViewModel::closeRequested, this, &TVXContactDetailViewController::closeRequested);
    connect(m_model, &TVXContactDetailViewModel::errorOccurred, this,
            [this](const Error &error) { presentErrorAsSheet(window(), error); });
    updateHeader();
}

TVXContactDetailViewController::~TVXContactDetailViewController() = default;

// A null contact is allowed: the model goes to Loading, which shows the progress bar and no rows.
void TVXContactDetailViewController::setRepresentedObject(const Contact::Ptr &contact)
{
    m_model->setContact(contact);
}

// Null while a save is under way, since the model lets go of its contact until the server has
// answered.
Contact::Ptr TVXContactDetailViewController::representedObject() const
{
    return m_model->contact();
}

// Reads everything afresh from the model, so it can be called at any time and serves several
// signals. The labels and the edit fields occupy the same layout permanently; the state only
// decides which of them are visible.
void TVXContactDetailViewController::updateHeader()
{
    const auto state = m_model->state();
    const bool editing = state == TVXContactDetailViewModel::Editing;
    m_progress->setVisible(state == TVXContactDetailViewModel::Loading);
    m_editButton->setVisible(state != TVXContactDetailViewModel::Loading);
    m_editButton->setText(editing ? tr("Done") : tr("Edit"));
    m_editButton->setEnabled(m_model->isEditButtonEnabled());
    m_name->setText(m_model->displayName());
    m_name->setVisible(!editing);
    m_organization->setText(m_model->organization());
    m_organization->setVisible(!editing && !m_model->organization().isEmpty());
    for (QLineEdit *field : {m_firstName, m_lastName, m_organizationEdit})
        field->setVisible(editing);
    // setText would move the cursor to the end, so a field is written only when it differs from
    // the model. While the user types in the middle of a name, the model already has the same text
    // and the cursor stays where it is.
    if (m_firstName->text() != m_model->firstName())
        m_firstName->setText(m_model->firstName());
    if (m_lastName->text() != m_model->lastName())
        m_lastName->setText(m_model->lastName());
    if (m_organizationEdit->text() != m_model->organization())
        m_organizationEdit->setText(m_model->organization());
    // The label's own ratio is used, so the picture fits the screen the view is on: 42 points at
    // ratio 2 give 84 pixels. A null avatar gives the placeholder.
    m_image->setPixmap(QPixmap::fromImage(
        TVXAvatarImage42ValueTransformer().transformedValue(m_model->avatarImage(), m_image->devicePixelRatioF())));
    m_phoneStatus->setPixmap(QPixmap::fromImage(contactsImage(m_model->phoneStatusImageName())));
}

// The search goes by object name below m_rows. Rows that were replaced are not found, even before
// they are deleted, because rebuildRows takes away their parent at once.
QList<QLineEdit *> TVXContactDetailViewController::valueFields() const
{
    return m_rows->findChildren<QLineEdit *>(QStringLiteral("valueLabel"));
}

void TVXContactDetailViewController::rebuildRows()
{
    // takeAt hands over the layout item but does not delete its widget, so both have to be
    // disposed of here.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        // Out of the view at once (a row may be the sender of what rebuilds them, so it goes later).
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const bool editing = m_model->state() == TVXContactDetailViewModel::Editing;
    const auto &rows = m_model->rows();
    // The index i counts headers too, as activateRow expects a position in the model's complete
    // list.
    for (int i = 0; i < rows.size(); ++i) {
        const auto &row = rows.at(i);
        if (row.header) {
            auto *label = new QLabel(row.label);
            label->setObjectName(QStringLiteral("blockHeader"));
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
            label->setContentsMargins(0, 6, 0, 0);
            m_rowsLayout->addWidget(label);
            continue;
        }
        auto *line = new QWidget;
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *name = new QLabel(row.label);
        name->setObjectName(QStringLiteral("nameLabel"));
        name->setMinimumWidth(90);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette palette = name->palette();
        palette.setColor(QPalette::WindowText, tvx_labelColor().darker(140));
        name->setPalette(palette);
        auto *value = new QLineEdit(row.value);
        value->setObjectName(QStringLiteral("valueLabel"));
        value->setReadOnly(!editing);
        value->setFrame(editing);
        // The validator is a child of the field and is deleted with it. Fields that are only read
        // need none.
        if (editing && row.phoneNumber)
            value->setValidator(new TVXAddressBookPhoneNumberFormatter(value));
        // Copied by value for the handlers below: row refers into the model's list, which is
        // replaced when the model rebuilds, while the field may live on until its deferred
        // deletion.
        const int block = row.block, attribute = row.attribute;
        // textChanged also reports changes made by the program, hence the check that the user is
        // editing before anything is written to the contact.
        connect(value, &QLineEdit::textChanged, m_model, [this, block, attribute](const QString &text) {
            if (m_model->state() == TVXContactDetailViewModel::Editing)
                m_model->setValue(block, attribute, text);
        });
        // An edited number shows as it is stored once the field is left.
        if (editing && row.phoneNumber)
            connect(value, &QLineEdit::editingFinished, m_model, [this, value, block, attribute] {
                // Hiding a field that has the focus can itself emit editingFinished. If that
                // happens after the model has left Editing, the indices no longer belong to an
                // edit and must not be used.
                if (m_model->state() != TVXContactDetailViewModel::Editing)
                    return;
                // Without the blocker, setText would emit textChanged, and setValue would mark the
                // number as edited again just after endEditingValue had cleared that mark.
                const QSignalBlocker quiet(value);
                value->setText(m_model->endEditingValue(block, attribute));
            });
        layout->addWidget(name);
        layout->addWidget(value, 1);
        const QString image = buttonImage(row.button);
        if (!image.isEmpty()) {
            auto *button = new QToolButton;
            button->setObjectName(QStringLiteral("button"));
            button->setAutoRaise(true);
            QIcon icon;
            // The Active pixmap is the one an auto-raised tool button draws while the pointer is
            // over it.
            icon.addPixmap(QPixmap::fromImage(contactsImage(image + QStringLiteral("_regular"))), QIcon::Normal);
            icon.addPixmap(QPixmap::fromImage(contactsImage(image + QStringLiteral("_mo"))), QIcon::Active);
            button->setIcon(icon);
            connect(button, &QToolButton::clicked, m_model, [this, i] { m_model->activateRow(i); });
            layout->addWidget(button);
        }
        m_rowsLayout->addWidget(line);
    }
    // The size is settled before the signal goes out, because the popover answers it by updating
    // its content size.
    adjustSize();
    emit contentSizeChanged();
}

TVXContactDetailPopover::TVXContactDetailPopover(QWidget *parent, TVXRESTAPI *api)
    : TVXPopover(parent), m_detail(new TVXContactDetailViewController(api))
{
    setContentView(m_detail);
    connect(m_detail, &TVXContactDetailViewController::contentSizeChanged, this, [this] { updateContentSize(); });
    connect(m_detail, &TVXContactDetailViewController::closeRequested, this, [this] { close(); });
    // Torn off, the window is titled with the contact's name.
    const auto title = [this] { setWindowTitle(m_detail->viewModel()->displayName()); };
    connect(this, &TVXPopover::didDetach, this, title);
    // The contact, and with it the name, can change after the popover was torn off, so the title
    // follows the header as well as the moment of detaching.
    connect(m_detail->viewModel(), &TVXContactDetailViewModel::headerChanged, this, title);
}

void TVXContactDetailPopover::showEvent(QShowEvent *event)
{
    TVXPopover::showEvent(event);
    TVX_LOG_INFO("Contact detail shown.");
}

void TVXContactDetailPopover::hideEvent(QHideEvent *event)
{
    TVXPopover::hideEvent(event);
    TVX_LOG_INFO("Contact detail hidden.");
}
