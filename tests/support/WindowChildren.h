#pragma once
// A window's controls as tests and benchmarks reach them: by object name, the way
// findChild finds them, since the windows keep their controls to themselves.

#include "DBRichEdit.h"
#include "DataSource.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "PopupMenu.h"

#include <QAction>
#include <QObject>
#include <QString>

namespace vavo::testing {

/// parent's child named name, of type T; a missing one ends the run, since every test
/// after it would only fail for the same reason.
template <typename T> T *child(const QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("%s has no %s", qPrintable(parent.objectName()), name);
    return found;
}

// The main window's controls that tests drive most.
inline LookupComboBox *sectorPicker(const QObject &form) { return child<LookupComboBox>(form, "rxlc_Settore"); }
inline LookupComboBox *topicPicker(const QObject &form) { return child<LookupComboBox>(form, "RxLC_Argomenti"); }
inline LookupListBox *titleList(const QObject &form) { return child<LookupListBox>(form, "DBLookupListBox1"); }
inline DBRichEdit *bodyEditor(const QObject &form) { return child<DBRichEdit>(form, "RxDBRichEdit1"); }
inline QAction *menuItem(const QObject &form, const char *name) { return child<QAction>(form, name); }
inline PopupMenu *popupMenu(const QObject &form, const char *name) { return child<PopupMenu>(form, name); }

} // namespace vavo::testing
