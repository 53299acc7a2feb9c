#pragma once
// What the sector and topic dialog tests share: a fresh store, recorded message boxes,
// the dialog under test, and its controls by object name.

#include "CatalogueStore.h"
#include "DBGrid.h"
#include "DataSource.h"
#include "MessageBoxes.h"
#include "Query.h"
#include "WindowChildren.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace cattest {

template <typename Dialog> class DialogTest {
protected:
    std::unique_ptr<Store> store;
    std::unique_ptr<Dialog> dialog;
    std::unique_ptr<vavo::RecordingMessageBoxes> boxes;

    void setUp()
    {
        store = std::make_unique<Store>();
        boxes = std::make_unique<vavo::RecordingMessageBoxes>();
    }

    void tearDown()
    {
        dialog.reset();
        boxes.reset();
        store.reset();
    }

    template <typename T> T *child(const char *name) const { return vavo::testing::child<T>(*dialog, name); }
    QLineEdit *edit1() const { return child<QLineEdit>("Edit1"); }
    QLineEdit *edit2() const { return child<QLineEdit>("Edit2"); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QAction *item(const char *name) const { return child<QAction>(name); }
    QGroupBox *renameGroup() const { return child<QGroupBox>("gb_01"); }
    vavo::DBGrid *grid() const { return child<vavo::DBGrid>("DBGrid1"); }
    vavo::Query *list() const { return child<vavo::Query>("qry_Lista"); }
    vavo::DataSource *listSource() const { return child<vavo::DataSource>("ds_Lista"); }

    QStringList listed() const
    {
        QStringList out;
        const QAbstractItemModel *m = grid()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }

    /// Chooses a row in the grid as the user does, with the mouse.
    void clickRow(int row)
    {
        vavo::DBGrid *g = grid();
        const QRect r = g->visualRect(g->model()->index(row, 0));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(list()->recNo(), row);
    }

    void add(const QString &text, bool withEnter)
    {
        edit1()->setText(text);
        if (withEnter)
            QTest::keyClick(edit1(), Qt::Key_Return);
        else
            QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    }
};

} // namespace cattest
