#include "EditFunctionKeyViewController.h"

#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyEditorSelectItemsViewController.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeyNames.h"
#include "Log.h"
#include "QuickDialFunctionKeyEditorViewController.h"
#include "TVXAlertViewController.h"
#include "TVXAlertWindow.h"
#include "TVXSuggestionsWindowController.h"
#include "TVXTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, key);
}

} // namespace

// --- Adding several keys

AddMultipleFunctionKeysViewModel::AddMultipleFunctionKeysViewModel(FunctionKeyEditorViewModel *owner, QObject *parent)
    : QAbstractTableModel(parent), m_owner(owner)
{
    if (owner)
        connect(owner, &FunctionKeyEditorViewModel::functionKeysChanged, this, &AddMultipleFunctionKeysViewModel::reload);
}

void AddMultipleFunctionKeysViewModel::reload()
{
    beginResetModel();
    endResetModel();
}

int AddMultipleFunctionKeysViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_owner ? 0 : int(m_owner->functionKeys().size());
}

QVariant AddMultipleFunctionKeysViewModel::data(const QModelIndex &index, int role) const
{
    if (!m_owner || !index.isValid() || size_t(index.row()) >= m_owner->functionKeys().size())
        return {};
    const FunctionKey &key = *m_owner->functionKeys()[size_t(index.row())];
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (index.column() == 0)
        return key.name();
    if (key.blfAccountID())
        for (const auto &account : m_owner->editInformation().accounts)
            if (account && account->accountID() == *key.blfAccountID())
                return account->primaryInternalPhoneNumber();
    return key.poNumber().value_or(key.displayNumberID() ? QString::number(*key.displayNumberID()) : QString());
}

QVariant AddMultipleFunctionKeysViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? text("Name") : text("Target");
}

Qt::ItemFlags AddMultipleFunctionKeysViewModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool AddMultipleFunctionKeysViewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_owner || role != Qt::EditRole || index.column() != 0 || size_t(index.row()) >= m_owner->functionKeys().size())
        return false;
    m_owner->functionKeys()[size_t(index.row())]->setName(
        value.toString().simplified().left(FunctionKeyEditorConstants::MaxNameLength));
    emit dataChanged(index, index);
    return true;
}

void AddMultipleFunctionKeysViewModel::removeRowsAt(const QList<int> &rows)
{
    if (!m_owner)
        return;
    FunctionKey::List kept;
    const FunctionKey::List &keys = m_owner->functionKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (i == 0 || !rows.contains(int(i)))
            kept.push_back(keys[i]);
    m_owner->setFunctionKeys(kept);
}

// --- The popover

EditFunctionKeyViewController::EditFunctionKeyViewController(std::unique_ptr<FunctionKeyEditorViewModel> viewModel,
                                                             QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_viewModel(std::move(viewModel)), m_stack(new QStackedWidget(this)),
      m_name(new QLineEdit(this)), m_kind(new QComboBox(this)), m_fields(new QWidget(this)),
      m_fieldsLayout(new QFormLayout(m_fields)), m_table(new QTableView(this)),
      m_rows(new AddMultipleFunctionKeysViewModel(m_viewModel.get(), this)), m_done(new QPushButton(text("Done"), this))
{
    setObjectName(QStringLiteral("EditFunctionKeyViewController"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(true);
    QPalette light = palette();
    light.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf4));
    light.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, QColor(0x20, 0x20, 0x20));
    light.setColor(QPalette::Button, QColor(0xe8, 0xe8, 0xe8));
    light.setColor(QPalette::ButtonText, QColor(0x20, 0x20, 0x20));
    setPalette(light);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    auto *single = new QWidget(this);
    auto *singleLayout = new QFormLayout(single);
    singleLayout->setContentsMargins(0, 0, 0, 0);
    m_name->setMaxLength(FunctionKeyEditorConstants::MaxNameLength);
    singleLayout->addRow(text("Name"), m_name);
    singleLayout->addRow(text("Type"), m_kind);
    m_fieldsLayout->setContentsMargins(0, 0, 0, 0);
    singleLayout->addRow(m_fields);

    auto *multiple = new QWidget(this);
    auto *multipleLayout = new QVBoxLayout(multiple);
    multipleLayout->setContentsMargins(0, 0, 0, 0);
    multipleLayout->addWidget(new QLabel(text("These keys will be added:"), multiple));
    m_table->setModel(m_rows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    multipleLayout->addWidget(m_table);
    auto *remove = new QPushButton(text("Remove"), multiple);
    multipleLayout->addWidget(remove, 0, Qt::AlignLeft);
    connect(remove, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
            rows.append(index.row());
        m_rows->removeRowsAt(rows);
    });

    m_stack->addWidget(single);
    m_stack->addWidget(multiple);
    layout->addWidget(m_stack);
    m_done->setDefault(true);
    layout->addWidget(m_done, 0, Qt::AlignRight);

    const auto &kinds = FunctionKeyKinds::allCases();
    auto *kindItems = new QStandardItemModel(m_kind);
    for (const auto &kind : kinds) {
        auto *item = new QStandardItem(FunctionKeyKinds::displayName(kind));
        item->setData(kind.rawValue(), Qt::UserRole);
        const bool offered = m_viewModel && m_viewModel->availableTypes().contains(kind);
        item->setEnabled(offered);
        kindItems->appendRow(item);
    }
    m_kind->setModel(kindItems);

    connect(m_done, &QPushButton::clicked, this, &EditFunctionKeyViewController::done);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &name) {
        if (m_frame)
            m_frame->setName(name);
    });
    connect(m_kind, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!m_frame || index < 0)
            return;
        m_frame->setType(FunctionKey::FunctionKeyType(m_kind->itemData(index).toString()));
        buildFields();
    });
    if (m_viewModel)
        connect(m_viewModel.get(), &FunctionKeyEditorViewModel::modeChanged, this, &EditFunctionKeyViewController::showMode);
    qApp->installEventFilter(this);
    showMode();
}

EditFunctionKeyViewController::~EditFunctionKeyViewController()
{
    qApp->removeEventFilter(this);
}

FunctionKeyEditorSelectItemsViewController *EditFunctionKeyViewController::selectItemsViewController() const
{
    return m_fields->findChild<FunctionKeyEditorSelectItemsViewController *>();
}

QuickDialFunctionKeyEditorViewController *EditFunctionKeyViewController::quickDialViewController() const
{
    return m_quickDial.data();
}

void EditFunctionKeyViewController::showMode()
{
    const bool several = m_viewModel && m_viewModel->mode() == FunctionKeyEditorViewModel::Mode::addMultiple;
    if (several) {
        m_rows->reload();
        m_stack->setCurrentIndex(1);
        m_table->setFocus();
        TVX_LOG_INFO("Key editor adds {} keys.", m_viewModel->functionKeys().size());
    } else {
        showFrame();
        m_stack->setCurrentIndex(0);
    }
    adjustSize();
}

void EditFunctionKeyViewController::showFrame()
{
    EditSingleFunctionKeyViewModel *frame = m_viewModel ? m_viewModel->editSingleFunctionKeyViewModel() : nullptr;
    if (frame == m_frame && frame)
        return;
    if (m_frame)
        disconnect(m_frame, nullptr, this, nullptr);
    m_frame = frame;
    if (!frame)
        return;
    m_name->setText(frame->name());
    connect(frame, &EditSingleFunctionKeyViewModel::nameChanged, this, [this] {
        if (m_frame && m_name->text() != m_frame->name())
            m_name->setText(m_frame->name());
    });
    m_kind->setCurrentIndex(m_kind->findData(frame->type().rawValue(), Qt::UserRole));
    buildFields();
}

void EditFunctionKeyViewController::buildFields()
{
    while (m_fieldsLayout->rowCount() > 0)
        m_fieldsLayout->removeRow(0);
    FunctionKeyTypeEditorViewModel *editor = m_frame ? m_frame->currentViewModel() : nullptr;
    if (!editor)
        return;
    for (const FunctionKeyEditorField &field : editor->fields()) {
        const auto choices = field.choices ? field.choices() : QList<FunctionKeyEditorField::Choice>{};
        switch (field.type) {
        case FunctionKeyEditorField::Type::text: {
            if (field.chooseSuggestion) {
                auto *quickDial = new QuickDialFunctionKeyEditorViewController(m_fields);
                m_quickDial = quickDial;
                quickDial->numberField()->setText(field.value().toString());
                quickDial->clean = field.clean;
                quickDial->numberEdited = [field](const QString &value) { field.setValue(value); };
                quickDial->suggestionChosen = field.chooseSuggestion;
                m_fieldsLayout->addRow(field.label, quickDial);
                break;
            }
            auto *line = new QLineEdit(m_fields);
            line->setText(field.value().toString());
            line->setMaxLength(2048);
            connect(line, &QLineEdit::textEdited, this, [field, line](const QString &value) {
                const QString clean = field.clean ? field.clean(value) : value;
                if (clean != value)
                    line->setText(clean);
                field.setValue(clean);
            });
            m_fieldsLayout->addRow(field.label, line);
            break;
        }
        case FunctionKeyEditorField::Type::choice: {
            auto *box = new QComboBox(m_fields);
            for (const auto &choice : choices)
                box->addItem(choice.title, choice.value);
            const int current = box->findData(field.value());
            box->setCurrentIndex(current);
            if (current < 0 && box->count() > 0) {
                box->setCurrentIndex(0);
                field.setValue(box->itemData(0));
            }
            connect(box, qOverload<int>(&QComboBox::activated), this,
                    [field, box](int index) { field.setValue(box->itemData(index)); });
            m_fieldsLayout->addRow(field.label, box);
            break;
        }
        case FunctionKeyEditorField::Type::checklist: {
            auto *list = new QListWidget(m_fields);
            const QVariantList checked = field.value().toList();
            for (const auto &choice : choices) {
                auto *item = new QListWidgetItem(choice.title, list);
                item->setData(Qt::UserRole, choice.value);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(checked.contains(choice.value) ? Qt::Checked : Qt::Unchecked);
            }
            list->setMaximumHeight(140);
            connect(list, &QListWidget::itemChanged, this, [field, list] {
                QVariantList values;
                for (int i = 0; i < list->count(); ++i)
                    if (list->item(i)->checkState() == Qt::Checked)
                        values.append(list->item(i)->data(Qt::UserRole));
                field.setValue(values);
            });
            m_fieldsLayout->addRow(field.label, list);
            break;
        }
        case FunctionKeyEditorField::Type::search: {
            auto *select = new FunctionKeyEditorSelectItemsViewController(field.several, m_fields);
            QList<FunctionKeyEditorSelectItemsModel::Item> items;
            for (const auto &choice : choices)
                items.append({choice.value, choice.title});
            select->setItems(items, field.value().toList());
            select->setMinimumHeight(180);
            connect(select, &FunctionKeyEditorSelectItemsViewController::selectionChanged, this,
                    [field, select] { field.setValue(select->selectedValues()); });
            m_fieldsLayout->addRow(field.label, select);
            break;
        }
        }
    }
    adjustSize();
}

void EditFunctionKeyViewController::popUp(const QRect &anchor)
{
    adjustSize();
    QPoint at(anchor.right() + 8, anchor.center().y() - height() / 2);
    if (const QScreen *screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        if (at.x() + width() > area.right())
            at.setX(anchor.left() - width() - 8);
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
    raise();
    activateWindow();
    m_name->setFocus();
    TVX_LOG_INFO("Key editor opened for slot {}.", m_viewModel ? m_viewModel->keyPosition() : -1);
}

bool EditFunctionKeyViewController::done()
{
    if (!m_viewModel) {
        close();
        return true;
    }
    if (m_frame)
        m_frame->setName(m_name->text());
    if (const auto error = m_viewModel->confirm()) {
        TVX_LOG_INFO("Key editor refuses the key: {}", error->toString());
        m_error = presentErrorAsSheet(this, *error);
        return false;
    }
    m_confirmed = true;
    close();
    return true;
}

bool EditFunctionKeyViewController::ownsWidget(QWidget *widget) const
{
    // The number field's suggestion windows are the popover's own.
    if (m_quickDial && widget) {
        TVXSuggestionsMenuViewController *menu = m_quickDial->suggestionsWindowController()->menu();
        if (widget == menu || widget == menu->submenu())
            return true;
    }
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

bool EditFunctionKeyViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A press outside: on another window of the program, and not while a list or an error of its own is up.
        if (widget && !ownsWidget(widget->window()) && !QApplication::activePopupWidget() && !m_error)
            close();
    }
    return QWidget::eventFilter(watched, event);
}

void EditFunctionKeyViewController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_stack->currentIndex() == 0) {
        done();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditFunctionKeyViewController::closeEvent(QCloseEvent *event)
{
    if (!m_confirmed && m_viewModel) {
        TVX_LOG_INFO("Key editor closed without confirming.");
        m_viewModel->discard();
    }
    QWidget::closeEvent(event);
}

void EditFunctionKeyViewController::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(tvx_grayColor(0.6), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
