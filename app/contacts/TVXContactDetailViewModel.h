#pragma once

#include "DefaultAPI.h"

#include "Error.h"
#include <nlohmann/json.hpp> // the models hold JSON members

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

class TVXRESTAPI;

// Finds the telephone state and picture of a contact's chat address (the function keys' search by chat address,
// type 103): the key library installs it into the program's context. found is called on the main thread with the
// first key's picture (null for none) and state string, or never when nothing is found.
class ContactDetailKeySearchProtocol {
public:
    virtual ~ContactDetailKeySearchProtocol() = default;
    virtual QString startSearch(const QString &jabberID,
                                std::function<void(const QImage &image, const QString &state)> found) = 0;
    virtual void stopSearch(const QString &searchID) = 0;
};

// One server contact shown, edited and saved, without widgets. Three states: loading (no contact), viewing (rows for
// the attributes with values, NAME/SURNAME/COMPANY in the header), editing (rows for every attribute). Saving an
// existing contact puts it, reads it back and shows the fresh one, posting
// "TVXContactDetailViewControllerDidSaveContactNotification"; a new contact is posted and the popover closes. A failed
// save goes back to editing with the user's changes and reports the error.
//
// Main thread only.
class TVXContactDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool editButtonEnabled READ isEditButtonEnabled NOTIFY editButtonEnabledChanged)
public:
    enum State { Loading, Viewing, Editing };
    enum class Button { None, Call, Mail, Browse };
    struct Row {
        bool header = false;
        int block = -1;
        int attribute = -1; // -1 for a header
        QString label;
        QString value;
        Button button = Button::None;
        bool phoneNumber = false; // edited through the phone-number formatter
    };

    explicit TVXContactDetailViewModel(TVXRESTAPI *api = nullptr, QObject *parent = nullptr);
    ~TVXContactDetailViewModel() override;

    const Contact::Ptr &contact() const { return m_contact; }
    // A contact with an ID shows in viewing, one without in editing; none shows loading. The same contact again
    // changes nothing; another discards unsaved edits.
    void setContact(const Contact::Ptr &contact);
    State state() const { return m_state; }
    const QList<Row> &rows() const { return m_rows; }

    QString displayName() const;
    QString firstName() const { return m_firstName; }
    QString lastName() const { return m_lastName; }
    QString organization() const { return m_organization; }
    void setFirstName(const QString &text) { m_firstName = text; }
    void setLastName(const QString &text) { m_lastName = text; }
    void setOrganization(const QString &text) { m_organization = text; }
    void setValue(int block, int attribute, const QString &text);
    // Editing of a row's value ended: an edited number is stored in canonical form (the phone-number formatter's
    // object value). Returns the value as stored. A save ends every row's editing.
    QString endEditingValue(int block, int attribute);

    bool isEditButtonEnabled() const;
    QImage avatarImage() const { return m_avatar; }
    QString phoneStatusImageName() const;

    void edit();
    void save();
    // What a row's button does: call the number, mail the address, open the page.
    void activateRow(int index);
    // The address a row's button opens: "mailto:" with the address percent-encoded, or the page (http/https only,
    // "http://" put in front of a value without ":"); empty when the row has no such button.
    static QUrl mailURL(const QString &address);
    static QUrl browserURL(const QString &value);

signals:
    void stateChanged();
    void rowsChanged();
    void headerChanged();
    void editButtonEnabledChanged();
    void phoneStatusChanged();
    void closeRequested();
    void errorOccurred(const Error &error);

private:
    TVXRESTAPI *api() const;
    void rebuild();
    void startKeySearch();
    void stopKeySearch();
    void applyEdits();
    void openURL(const QUrl &url);
    Attribute *attributeAt(int block, int attribute) const;

    QPointer<TVXRESTAPI> m_api;
    Contact::Ptr m_contact;
    State m_state = Loading;
    QList<Row> m_rows;
    QString m_firstName, m_lastName, m_organization;
    QSet<QPair<int, int>> m_editedNumbers; // (block, attribute) of numbers typed into since they were shown
    QString m_keySearchID;
    QImage m_avatar;
    QString m_phoneState;
};
