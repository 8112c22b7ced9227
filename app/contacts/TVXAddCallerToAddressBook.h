#pragma once

#include "DefaultAPI.h"
#include "Error.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>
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
// Runs are independent: each has its own popover, and what a run learns late never reaches another run's popover
// (a popover closed meanwhile, by a newer run or the user, gets nothing more). Main thread only.
class TVXAddCallerToAddressBook : public QObject {
    Q_OBJECT
public:
    explicit TVXAddCallerToAddressBook(TVXRESTAPI *api = nullptr, QObject *parent = nullptr);
    ~TVXAddCallerToAddressBook() override;

    // name "---" counts as none; an empty number does nothing. view: the list's view, whose window takes the error
    // sheet. The popover shows beside anchorRect of view (the whole view when the rectangle is null); without a view
    // the run goes on without popover and sheet.
    void addToTolvanexAddressBook(const QString &number, const QString &name, QWidget *view, const QRect &anchorRect = {});
    // The newest run's popover.
    TVXContactDetailPopover *popover() const { return m_popover; }

    // The steps, for tests: the duplicate's ID or none; the filled new contact.
    Promise<std::optional<QString>> existingContactID(const QString &number);
    Promise<Contact::Ptr> newContact(const QString &number, const std::optional<QString> &name);

signals:
    // The duplicate question is shown, answered (1000: view the existing one), or the run failed.
    void questionShown();
    void failed(const Error &error);

private:
    // One run's popover and view.
    struct Run {
        QPointer<TVXContactDetailPopover> popover;
        QPointer<QWidget> view;
    };
    using RunPtr = std::shared_ptr<const Run>;

    TVXRESTAPI *api() const;
    void fail(const RunPtr &run, const Error &error);
    void showQuestion(const RunPtr &run, const QString &number, const QString &id, const std::optional<QString> &name);
    void createNew(const RunPtr &run, const QString &number, const std::optional<QString> &name);

    QPointer<TVXRESTAPI> m_api;
    QPointer<TVXContactDetailPopover> m_popover;
};
