/*
 * Declares the editing state and the dialogs for two kinds of record, a bookmark and a
 * call-response URL, both carried as a QVariantMap. Each dialog hands config() and setConfig()
 * straight to its view model, so a caller loads a record, lets the user edit it and reads the
 * result back from the same object. The models keep the record in m_config apart from the edited
 * fields, which lets a refused save leave the record as it was. Fields are Qt properties, and
 * failed checks have signals of their own, so a view can update its warnings apart from its
 * values.
 */
#pragma once

#include <QDialog>
#include <QVariantMap>

// Only pointers to these widgets appear below, so forward declarations are enough; code that uses
// the widgets has to include their Qt headers.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The bookmark editor's state: the record's fields as edited, and which field failed the last save. save() checks
// every field and writes the record back only when all pass.
//
// Main thread.
class TVXEditBookmarkViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool isRurerure READ isRurerure WRITE setIsRurerure NOTIFY isRurerureChanged)
    Q_PROPERTY(bool invalidName READ invalidName NOTIFY invalidNameChanged)
    Q_PROPERTY(bool invalidURL READ invalidURL NOTIFY invalidURLChanged)
public:
    using QObject::QObject;
    // Returns a copy of the stored record, not a map built from the fields: a name or URL held
    // only in m_name or m_url is not in it.
    QVariantMap config() const { return m_config; }
    void setConfig(const QVariantMap &config);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool isRurerure() const { return m_isRurerure; }
    void setIsRurerure(bool on);
    bool invalidName() const { return m_invalidName; }
    bool invalidURL() const { return m_invalidURL; }

    bool save();

signals:
    void nameChanged();
    void urlChanged();
    void isRurerureChanged();
    void invalidNameChanged();
    void invalidURLChanged();

private:
    // Takes the flag by reference and its signal as a member pointer, so one function serves both
    // flags, for example setInvalid(m_invalidName, true,
    // &TVXEditBookmarkViewModel::invalidNameChanged). The flag and the signal have to be passed as
    // a matching pair.
    void setInvalid(bool &field, bool value, void (TVXEditBookmarkViewModel::*changed)());
    QVariantMap m_config;
    QString m_name;
    QString m_url;
    bool m_isRurerure = false;
    // Two separate flags, so the name and the URL can be marked at the same time.
    bool m_invalidName = false;
    bool m_invalidURL = false;
};

// The call-response URL editor's state, as the bookmark editor's, with the template, the call state and direction,
// the caller filter and the two switches.
class TVXEditCallResponseURLViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString defaultURL READ defaultURL WRITE setDefaultURL NOTIFY changed)
    Q_PROPERTY(QString callResponseURL READ callResponseURL WRITE setCallResponseURL NOTIFY changed)
    Q_PROPERTY(int callState READ callState WRITE setCallState NOTIFY changed)
    Q_PROPERTY(int callDirection READ callDirection WRITE setCallDirection NOTIFY changed)
    Q_PROPERTY(QString callerIDFilter READ callerIDFilter WRITE setCallerIDFilter NOTIFY changed)
    Q_PROPERTY(bool showInMenu READ showInMenu WRITE setShowInMenu NOTIFY changed)
    Q_PROPERTY(bool openInBrowser READ openInBrowser WRITE setOpenInBrowser NOTIFY changed)
    Q_PROPERTY(int invalidFields READ invalidFields NOTIFY invalidFieldsChanged)
public:
    // Powers of two, so one int can hold several failed fields: a bad name and a bad call-response
    // URL give 1 | 4 = 5, and all four give 15. A further field would need the next free bit, 16.
    enum Field { NameField = 1, DefaultURLField = 2, CallResponseURLField = 4, CallerIDFilterField = 8 };
    // The placeholders the editor's menu inserts.
    static QStringList placeholders();

    using QObject::QObject;
    QVariantMap config() const { return m_config; }
    void setConfig(const QVariantMap &config);

    QString name() const { return m_name; }
    // Passes the field's bit along with the text, so that set() knows which field is being edited.
    // The other text setters do the same with their own bits.
    void setName(const QString &v) { set(m_name, v, NameField); }
    QString defaultURL() const { return m_defaultURL; }
    void setDefaultURL(const QString &v) { set(m_defaultURL, v, DefaultURLField); }
    QString callResponseURL() const { return m_callResponseURL; }
    void setCallResponseURL(const QString &v) { set(m_callResponseURL, v, CallResponseURLField); }
    int callState() const { return m_callState; }
    // set() takes a QString reference, so the int and bool values need setters of their own. They
    // have no Field bit either, so invalidFields() cannot point to them.
    void setCallState(int v);
    int callDirection() const { return m_callDirection; }
    void setCallDirection(int v);
    QString callerIDFilter() const { return m_callerIDFilter; }
    void setCallerIDFilter(const QString &v) { set(m_callerIDFilter, v, CallerIDFilterField); }
    bool showInMenu() const { return m_showInMenu; }
    void setShowInMenu(bool v);
    bool openInBrowser() const { return m_openInBrowser; }
    void setOpenInBrowser(bool v);
    // Field bits joined with |, 0 when none is marked. Test one with a mask, as in invalidFields()
    // & DefaultURLField; comparing with == fails as soon as two fields are marked.
    int invalidFields() const { return m_invalid; }

    bool save();

signals:
    // Shared by all eight writable properties, so a listener cannot tell which one changed and has
    // to read again each value it shows.
    void changed();
    void invalidFieldsChanged();

private:
    void set(QString &field, const QString &value, Field which);
    // Takes an int instead of a Field because a combination such as 1 | 2 = 3 is not one of the
    // enumerators.
    void setInvalid(int fields);
    QVariantMap m_config;
    QString m_name, m_defaultURL, m_callResponseURL, m_callerIDFilter;
    int m_callState = 0;
    int m_callDirection = 0;
    bool m_showInMenu = false;
    bool m_openInBrowser = false;
    int m_invalid = 0;
};

// The bookmark editor: a sheet over its model; Save ends it with 1 when the fields pass, Cancel with 0.
class TVXEditBookmarkWindowController : public QDialog {
    Q_OBJECT
public:
    explicit TVXEditBookmarkWindowController(QWidget *parent = nullptr);
    TVXEditBookmarkViewModel *model() const { return m_model; }
    QVariantMap config() const { return m_model->config(); }
    void setConfig(const QVariantMap &config) { m_model->setConfig(config); }
    // The dialog results 1 and 0 are QDialog::Accepted and QDialog::Rejected, so a caller can tell
    // from the result whether config() holds a saved edit.
    void save();

private:
    // Has no initial value here, and config() and setConfig() use it without a null check, so the
    // constructor must set it before either is called.
    TVXEditBookmarkViewModel *m_model;
    QLineEdit *m_nameTextField;
    QLineEdit *m_URLTextField;
    QCheckBox *m_isRurerureCheckBox;
    QLabel *m_invalidNameLabel;
    QLabel *m_invalidURLLabel;
};

// The call-response URL editor, as the bookmark editor, with the placeholder menu that inserts at the cursor.
class TVXEditCallResponseURLWindowController : public QDialog {
    Q_OBJECT
public:
    explicit TVXEditCallResponseURLWindowController(QWidget *parent = nullptr);
    TVXEditCallResponseURLViewModel *model() const { return m_model; }
    QVariantMap config() const { return m_model->config(); }
    void setConfig(const QVariantMap &config) { m_model->setConfig(config); }
    void save();
    void insertCallerIDPlaceholder(const QString &placeholder);

private:
    TVXEditCallResponseURLViewModel *m_model;
    QLineEdit *m_nameTextField;
    QLineEdit *m_defaultURLTextField;
    QLineEdit *m_callResponseURLTextField;
    QComboBox *m_callStatePopUpButton;
    QComboBox *m_callDirectionPopUpButton;
    QLineEdit *m_callerIDFilterTextField;
    QCheckBox *m_showInMenuCheckBox;
    QCheckBox *m_openInBrowserCheckBox;
    QToolButton *m_insertCallerIDPlaceholderButton;
    // One label for each Field bit, in the order of the bits.
    QLabel *m_invalidNameLabel;
    QLabel *m_invalidDefaultURLLabel;
    QLabel *m_invalidCallResponseURLLabel;
    QLabel *m_invalidCallerIDFilterLabel;
};
