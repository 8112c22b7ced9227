// The binding of a view to its view model: connections follow the bound model, a deleted model reads as none.
#include "TVXViewModelBinding.h"

#include <gtest/gtest.h>

namespace {

class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(int a READ a NOTIFY aChanged)
    Q_PROPERTY(int b READ b NOTIFY bChanged)
    Q_PROPERTY(int constant READ a CONSTANT)
public:
    int a() const { return 1; }
    int b() const { return 2; }
signals:
    void aChanged();
    void bChanged();
};

class View : public QObject {
    Q_OBJECT
public:
    int refreshes = 0;
    TVXViewModelBinding<Model> model;
public slots:
    void refresh() { ++refreshes; }
};

} // namespace

TEST(ViewModelBinding, FollowsTheBoundModelOnly)
{
    View view;
    Model first, second;
    view.model.bindEveryChange(&first, &view, "refresh()");
    EXPECT_EQ(view.refreshes, 1); // once at binding
    emit first.aChanged();
    emit first.bChanged();
    EXPECT_EQ(view.refreshes, 3);

    view.model.bindEveryChange(&second, &view, "refresh()");
    EXPECT_EQ(view.model.get(), &second);
    emit first.aChanged(); // the old model is no longer heard
    EXPECT_EQ(view.refreshes, 4);
    emit second.bChanged();
    EXPECT_EQ(view.refreshes, 5);

    // Chosen signals to any callable; none bound runs the refresh only.
    int chosen = 0;
    view.model.bind(
        &first,
        [&](Model *m) { return QList<QMetaObject::Connection>{QObject::connect(m, &Model::bChanged, [&] { ++chosen; })}; },
        [&] { ++chosen; });
    emit first.aChanged();
    emit first.bChanged();
    emit second.bChanged();
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(view.refreshes, 5);
    view.model.bind(nullptr, [&] { ++chosen; });
    emit first.bChanged();
    EXPECT_EQ(chosen, 3);
    EXPECT_EQ(view.model.get(), nullptr);

    auto *gone = new Model;
    view.model.bindEveryChange(gone, &view, "refresh()");
    delete gone;
    EXPECT_EQ(static_cast<Model *>(view.model), nullptr);
}

#include "ViewModelBindingTest.moc"
