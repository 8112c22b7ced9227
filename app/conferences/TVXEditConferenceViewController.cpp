/*
 * Builds the editing sheet around a shared conference view model and saves it. The fields are
 * filled from the model first and connected afterwards; from then on the user's changes are
 * written to the model as they are made, not collected at the end. Saving commits what is still
 * pending, covers the sheet with a progress sheet and waits for the model's promise. Success
 * closes the editor and then posts the notification, while failure leaves it open under an error
 * sheet.
 */
#include "TVXEditConferenceViewController.h"

#include "ConferenceSheets.h"
#include "ConferenceSupport.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "TVXAlertViewController.h"
#include "TVXConferenceParticipantsViewController.h"
#include "TVXProgressViewController.h"
#include "TVXViewExtensions.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct Occurrence {
    const char *rawValue;
    const char *english; // shown while no translation names the raw value
};
// The order here is the order in the selector. The macro only marks the English texts for
// extraction; the lookup happens at run time in titleOf().
const Occurrence Occurrences[] = {
    {"ONCE", QT_TRANSLATE_NOOP("Conferences", "Once")},
    {"EVERYDAY", QT_TRANSLATE_NOOP("Conferences", "Every day")},
    {"EVERYWEEK", QT_TRANSLATE_NOOP("Conferences", "Every week")},
    {"EVERYMONTH", QT_TRANSLATE_NOOP("Conferences", "Every month")},
};

// Looks the raw value up first; getting it back unchanged is taken to mean that no translation
// exists. "EVERYDAY" coming back as "EVERYDAY" therefore leads to a lookup of "Every day".
QString titleOf(const Occurrence &occurrence)
{
    const QString translated = ConferenceSupport::text(occurrence.rawValue);
    return translated == QLatin1String(occurrence.rawValue) ? ConferenceSupport::text(occurrence.english) : translated;
}

} // namespace

// The view model must not be null. The participants' controller reads m_viewModel, not the
// parameter, which has already been moved from; this relies on m_viewModel being declared before
// m_participants.
TVXEditConferenceViewController::TVXEditConferenceViewController(std::shared_ptr<TVXConferenceViewModel> viewModel,
                                                                 QWidget *parent)
    : QDialog(parent), m_viewModel(std::move(viewModel)), m_name(new QLineEdit(this)), m_date(new QDateTimeEdit(this)),
      m_occurrence(new QComboBox(this)), m_box(new QGroupBox(ConferenceSupport::text("Participants"), this)),
      m_participants(new TVXConferenceParticipantsViewController(m_viewModel->participantsViewModel(), this)),
      m_apply(new QPushButton(ConferenceSupport::text("Save"), this)),
      m_cancel(new QPushButton(ConferenceSupport::text("Cancel"), this))
{
    setObjectName(QStringLiteral("TVXEditConferenceViewController"));
    setWindowTitle(ConferenceSupport::text("Edit Conference"));
    // Blocks input to the parent window while the sheet is open, but not to unrelated windows.
    setWindowModality(Qt::WindowModal);

    for (const Occurrence &occurrence : Occurrences) {
        const QString rawValue = QString::fromLatin1(occurrence.rawValue);
        // The list behind occurences() gets just the table's entries; an unknown value added to
        // the selector below does not appear in it.
        m_occurences.append({{QString::fromLatin1(OccurenceKey), rawValue}, {QString::fromLatin1(NameKey), titleOf(occurrence)}});
        m_occurrence->addItem(titleOf(occurrence), rawValue);
    }
    const QString current = m_viewModel->managedConference()->occurrence().rawValue();
    if (m_occurrence->findData(current) < 0)
        m_occurrence->addItem(current, current); // an occurrence this client does not know stays as it is
    m_occurrence->setCurrentIndex(m_occurrence->findData(current));
    // Connected after the initial selection, so opening the editor does not write the occurrence
    // back to the model.
    connect(m_occurrence, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_viewModel->managedConference()->setOccurrence(ManagedConference::Occurrence(m_occurrence->itemData(index).toString()));
    });

    m_name->setPlaceholderText(ConferenceSupport::text("Conference name"));
    m_name->setText(m_viewModel->name().value_or(QString()));
    // textEdited reports typing but not setText(), so a name set by code reaches the model only
    // through the comparison in apply(). An emptied field is stored as no name, not as an empty
    // string.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_viewModel->setName(text.isEmpty() ? std::nullopt : std::optional<QString>(text)); });
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Shown and edited in local time, and set before the connection below so that filling the
    // field does not count as an edit.
    m_date->setDateTime(m_viewModel->date().toLocalTime());
    connect(m_date, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &date) { m_viewModel->setDate(date); });

    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    boxLayout->addWidget(m_participants);

    auto *form = new QFormLayout;
    form->addRow(ConferenceSupport::text("Name:"), m_name);
    form->addRow(ConferenceSupport::text("Start:"), m_date);
    form->addRow(ConferenceSupport::text("Repeat:"), m_occurrence);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    // Lets Enter in the name field press Save.
    m_apply->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, &TVXEditConferenceViewController::apply);
    connect(m_cancel, &QPushButton::clicked, this, &TVXEditConferenceViewController::cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_box, 1);
    layout->addLayout(buttons);
    resize(620, 440);
    m_name->setFocus();
}

TVXEditConferenceViewController::~TVXEditConferenceViewController() = default;

void TVXEditConferenceViewController::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The event comes for losing activation as well as gaining it, hence the second check.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        TVX_LOG_DEBUG("The conference editor has the keyboard.");
}

void TVXEditConferenceViewController::apply()
{
    if (isSaving())
        return;
    // A field still being typed in commits first.
    if (m_name->text() != m_viewModel->name().value_or(QString()))
        m_viewModel->setName(m_name->text().isEmpty() ? std::nullopt : std::optional<QString>(m_name->text()));
    // Has to run before save(), or an edit still open in the participants' part would be missing
    // from what is saved.
    m_participants->commitEditing();
    m_progress = new TVXProgressViewController(this);
    // Closing hides the progress at once and deletes it later, which clears the guarded pointer.
    // Either state makes isSaving() false, so Save works again after a failure.
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    m_progress->open();
    // The editor may be destroyed while the save is under way; each continuation checks this
    // before touching it.
    QPointer<TVXEditConferenceViewController> self(this);
    m_viewModel->save()
        .then([self] {
            if (!self)
                return;
            // As the add-participants sheet: the progress goes with the editor, not a turn later.
            if (self->m_progress)
                self->m_progress->close();
            self->accept();
            NotificationCenter::defaultCenter()->post(QString::fromLatin1(DidSaveConferenceNotification), self.data());
        })
        .finally([self] {
            // Matters for a failed save, which skips the step above: the progress has to go before
            // the error sheet appears. After a success it is already closed.
            if (self && self->m_progress)
                self->m_progress->close();
        })
        .then([self] {
            if (self)
                emit self->saveFinished(true);
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error saving conference: {}", error.toString());
            if (!self)
                return;
            // The editor is not closed here, so the fields and the model keep the edits for
            // another try.
            presentErrorOnSheet(self, error);
            emit self->saveFinished(false);
        });
}

// Just closes the sheet. Edits have already gone into the view model and are not rolled back here,
// so whoever still holds that model sees them.
void TVXEditConferenceViewController::cancel()
{
    reject();
}
