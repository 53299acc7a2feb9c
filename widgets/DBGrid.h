#pragma once
// A read-only, one-column data grid over a DataSource.
//
// The grid shows one field of every row of the source's query, with the query's current
// row drawn selected. Choosing a row (mouse, arrow keys, Page Up/Down, Home, End) makes it
// the query's current row; when the query moves by itself, the selection follows.
// The model reads the query's buffered rows on demand (Query::value), so a move never
// rebuilds anything and a long list costs no more than the rows on screen.

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QTableView>

#include "DataSource.h"
#include "Database.h"
#include "Query.h"

namespace vavo {

class DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(QObject *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    /// The query shown, or nullptr when there is no source or no data set.
    Query *query() const;

    void setFieldName(const QString &name);
    QString fieldName() const { return m_fieldName; }
    void setTitle(const QString &title);
    QString title() const { return m_title; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    /// Re-reads the row count and the field's column (after open, close, or a change of rows).
    void refresh();
    /// Tells the view that the current row's values changed.
    void currentRecordChanged();

private:
    QPointer<DataSource> m_source;
    QString m_fieldName;
    QString m_title;
    int m_rows = 0;
    int m_column = -1;
};

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_model->dataSource(); }
    /// The one column: the field shown, its title and its width in pixels.
    void setColumn(const QString &fieldName, const QString &title, int width);
    QString fieldName() const { return m_model->fieldName(); }
    QString columnTitle() const { return m_model->title(); }

    DBGridModel *gridModel() const { return m_model; }
    /// The row drawn selected (-1 when none).
    int selectedRow() const;

signals:
    /// The user made another row the current row.
    void rowChosen(int row);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    /// With one column, Home and End go to the first and last row.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    void connectSource();
    void followQuery();

    DBGridModel *m_model;
    QPointer<DataSource> m_connected;
    bool m_following = false;
};

} // namespace vavo
