#pragma once

#include "Error.h"
#include "VCardReader.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The user's own address book on this computer, as the lookup and the search read it: its contacts in a stable
// order, one contact's thumbnail, saving a new contact and
// changing or removing one it saved. Reads may run on any thread; didChange is posted on the
// main thread after anything in the store changed (this program's own saves included).
class SystemAddressBook : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemAddressBook() override = default;

    // Whether the store can be read at all.
    virtual bool isAuthorized() const = 0;
    // Calls visit for each contact in the store's order until it answers false; an error when the store cannot be
    // read. Photos are not included.
    virtual std::optional<Error> enumerate(const std::function<bool(const VCardContact &)> &visit) const = 0;
    // The contact's picture, a null image when it has none; an error for an identifier the store does not know.
    virtual std::optional<Error> thumbnail(const QString &identifier, QImage *image) const = 0;
    // Saves a new contact and names its identifier.
    virtual std::optional<Error> save(const VCardContact &contact, QString *identifier) = 0;
    // Replaces a contact this program saved, as long as nothing else has changed it (same identifier); an error for
    // any other contact, so that what other programs wrote is never rewritten here.
    virtual std::optional<Error> update(const VCardContact &contact) = 0;
    // Removes a contact this program saved, on the same terms as update().
    virtual std::optional<Error> remove(const QString &identifier) = 0;

signals:
    void didChange();
};
