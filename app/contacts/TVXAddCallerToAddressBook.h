#pragma once

#include "DefaultAPI.h"
#include "Error.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <nlohmann/json.hpp> // the models hold JSON members

class QWidget;
#include "TVXContactDetailViewController.h"
class TVXRESTAPI;

// Puts a caller into the server's address book from a list row: a popover at the row first shows the contact detail
// loading; when page 0 of a search for the number holds a contact, the popover asks "View Existing Contact" or
// "Create New Contact"; a new contact is the scheme's empty contact in the first tag that is not "folder/users",
// with the name in its first surname attribute and the number in its first phone attribute, opened for editing.
// Any failure closes the popover and shows one error sheet. The program's context holds one for the lists.
//
// Main thread only.
class TVXAddCallerToAddressBook : public QObject {
    Q_OBJECT
public:
    explicit TVXAddCallerToAddressBook(TVXRESTAPI *api = nullptr, QObject *parent = nullptr);
    ~TVXAddCallerToAddressBook() override;

    // name "---" counts as none; an empty number does nothing. The popover shows beside anchorRect of anchor when
    // given (none: the run goes on without it).
    void addToTolvanexAddressBook(const QString &number, const QString &name, QWidget *anchor, const QRect &anchorRect = {});
    TVXContactDetailPopover *popover() const { return m_popover; }

    // The steps, for tests: the duplicate's ID or none; the filled new contact.
    Promise<std::optional<QString>> existingContactID(const QString &number);
    Promise<Contact::Ptr> newContact(const QString &number, const std::optional<QString> &name);

signals:
    // The duplicate question is shown, answered (1000: view the existing one), or the run failed.
    void questionShown();
    void failed(const Error &error);

private:
    TVXRESTAPI *api() const;
    void fail(const Error &error, QWidget *anchor);
    void showQuestion(const QString &number, const QString &id, const std::optional<QString> &name);
    void createNew(const QString &number, const std::optional<QString> &name);

    QPointer<TVXRESTAPI> m_api;
    QPointer<TVXContactDetailPopover> m_popover;
    QPointer<QWidget> m_anchor;
};
