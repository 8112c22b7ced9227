#pragma once

#include "DefaultAPI.h"

#include "TVXPopover.h"
#include <nlohmann/json.hpp> // the models hold JSON members

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TVXContactDetailViewModel;
class TVXRESTAPI;

// The view of one server contact: picture and telephone state, the name and organisation (fields while editing),
// then each block's header and its rows (name, value, a call, mail or browser button), and the Edit/Done button.
// Binds to TVXContactDetailViewModel. Main thread only.
class TVXContactDetailViewController : public QWidget {
    Q_OBJECT
public:
    explicit TVXContactDetailViewController(TVXRESTAPI *api = nullptr, QWidget *parent = nullptr);
    ~TVXContactDetailViewController() override;

    TVXContactDetailViewModel *viewModel() const { return m_model; }
    void setRepresentedObject(const Contact::Ptr &contact);
    Contact::Ptr representedObject() const;
    QPushButton *editButton() const { return m_editButton; }
    QLabel *nameDisplayTextField() const { return m_name; }
    QLineEdit *firstNameEditTextField() const { return m_firstName; }
    QLineEdit *lastNameEditTextField() const { return m_lastName; }
    QLineEdit *organizationEditTextField() const { return m_organizationEdit; }
    // The value fields of the rows, in row order (none for headers).
    QList<QLineEdit *> valueFields() const;

signals:
    void contentSizeChanged();
    void closeRequested();

private:
    void rebuildRows();
    void updateHeader();

    TVXContactDetailViewModel *m_model;
    QLabel *m_image;
    QLabel *m_phoneStatus;
    QLabel *m_name;
    QLabel *m_organization;
    QLineEdit *m_firstName;
    QLineEdit *m_lastName;
    QLineEdit *m_organizationEdit;
    QPushButton *m_editButton;
    QProgressBar *m_progress;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
};

// The popover of a contact: a TVXContactDetailViewController as its content.
class TVXContactDetailPopover : public TVXPopover {
    Q_OBJECT
public:
    explicit TVXContactDetailPopover(QWidget *parent = nullptr, TVXRESTAPI *api = nullptr);
    TVXContactDetailViewController *detailViewController() const { return m_detail; }
    Contact::Ptr contact() const { return m_detail->representedObject(); }
    void setContact(const Contact::Ptr &contact) { m_detail->setRepresentedObject(contact); }

protected:
    // The program's other windows dismiss it too.
    bool popoverClosesForOtherWindows() const override { return true; }
    // Dragged by its background, it becomes a window of its own.
    bool popoverShouldDetach() override { return true; }
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TVXContactDetailViewController *m_detail;
};
