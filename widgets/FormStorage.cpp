/*
 * Saves and restores a window's placement in an INI store, one group per form named after its
 * class. SaveFormPlacement writes the show state, the normal rectangle, the DPI and the maximised
 * corner, each position under a plain key and under one tagged with the screen size.
 * RestoreFormPlacement reads them back in the same group, and the two hand the open store to
 * saveExtra and restoreExtra. FormStorage uses those hooks for named integers, by default widths
 * of child widgets found by object name. ShowCloseWatcher runs callbacks on a form's first show
 * and on each close through guarded().
 */
#include "FormStorage.h"

#include "ErrorGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QWidget>
#include <optional>

namespace vavo {

namespace {

// The values as they are named in both stores.
const QString kFormVersion = QStringLiteral("FormVersion");
const QString kFlags = QStringLiteral("Flags");
const QString kShowCmd = QStringLiteral("ShowCmd");
const QString kPixelsPerInch = QStringLiteral("PixelsPerInch");
const QString kMinMaxPos = QStringLiteral("MinMaxPos");
const QString kNormPos = QStringLiteral("NormPos");
const QString kVisible = QStringLiteral("Visible");

// Show states as the stores record them.
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
// These two are recognised only on restore, as minimised; saving writes only 1, 2 or 3.
constexpr int kMinimize = 6;
constexpr int kShowMinNoActive = 7;
// Flag: a minimised window goes back to maximised when restored.
constexpr int kRestoreToMaximized = 2;

// May be null when no screen exists; every caller here checks and falls back.
QScreen *primaryScreen() { return QGuiApplication::primaryScreen(); }

// A value as text; absent when the store lacks it. A hand-edited INI line such as
// "NormPos=1,2,3,4" (no quotes) reads back as a list, which is joined again.
std::optional<QString> readText(QSettings &store, const QString &key)
{
    if (!store.contains(key))
        return std::nullopt;
    const QVariant v = store.value(key);
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

std::optional<int> readInt(QSettings &store, const QString &key)
{
    const auto text = readText(store, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Surrounding blanks are ignored, so " 96 " reads as 96; text that is no number gives absent,
    // and callers then take their default.
    const int v = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

QString fourNumbers(int a, int b, int c, int d)
{
    // Joins the four numbers with commas and no spaces, for example 10,20,810,620.
    return QStringLiteral("%1,%2,%3,%4").arg(a).arg(b).arg(c).arg(d);
}

// "left,top,right,bottom"; anything else is no position.
std::optional<QRect> parsePosition(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Right and bottom are exclusive; widths beyond Qt's limit could not be set anyway.
    const qint64 width = qint64(v[2]) - v[0];
    const qint64 height = qint64(v[3]) - v[1];
    // Width has no lower bound here; RestoreFormPlacement drops a rectangle whose width is not
    // positive.
    if (width > QWIDGETSIZE_MAX || height > QWIDGETSIZE_MAX || height < -QWIDGETSIZE_MAX)
        return std::nullopt;
    // NormPos 10,20,810,620 becomes a rectangle at (10,20) sized 800 by 600.
    return QRect(v[0], v[1], int(width), int(height));
}

// A window placed wholly outside every screen's work area (say, saved on a monitor that is
// gone) is brought back onto the primary screen, as the system does for a stored placement.
QRect keepOnScreen(const QRect &rect)
{
    const auto screens = QGuiApplication::screens();
    for (QScreen *s : screens) {
        if (s->availableGeometry().intersects(rect))
            return rect;
    }
    QScreen *screen = primaryScreen();
    if (!screen)
        return rect;
    const QRect area = screen->availableGeometry();
    QRect placed = rect;
    // Only the corner moves: with a work area from 0 to 1919 and a window 800 wide at left 2500,
    // left becomes min(2500, 1120) = 1120; a window wider than the area starts at its left edge.
    placed.moveLeft(qMax(area.left(), qMin(rect.left(), area.right() + 1 - rect.width())));
    placed.moveTop(qMax(area.top(), qMin(rect.top(), area.bottom() + 1 - rect.height())));
    return placed;
}

QString classNameOf(const QObject *object)
{
    const QString name = QString::fromLatin1(object->metaObject()->className());
    // Strips any namespace, so vavo::MainForm gives the group name MainForm.
    const int cut = name.lastIndexOf(QLatin1String("::"));
    return cut < 0 ? name : name.mid(cut + 2);
}

class ShowCloseWatcher : public QObject {
    Q_OBJECT
public:
    ShowCloseWatcher(QWidget *form, std::function<void()> onFirstShow, std::function<void()> onClose)
        : QObject(form), m_form(form), m_onFirstShow(std::move(onFirstShow)), m_onClose(std::move(onClose))
    {
        form->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_form)
            return false;
        // m_shown limits the first-show callback to one run, while the close callback runs on
        // every Close event, before the form itself handles it.
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            if (m_onFirstShow)
                guarded(m_form, m_onFirstShow);
        } else if (event->type() == QEvent::Close && m_onClose) {
            guarded(m_form, m_onClose);
        }
        return false;
    }

private:
    QWidget *m_form;
    std::function<void()> m_onFirstShow;
    std::function<void()> m_onClose;
    bool m_shown = false;
};

} // namespace

QString layoutStoreFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vavo");
}

QString registryStorePath() { return layoutStoreFolder() + QStringLiteral("/Vavo.conf"); }

QString settingsFilePath()
{
    // The executable's name without its extensions names the file; an empty name falls back to
    // Vavo.INI.
    QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("Vavo");
    return layoutStoreFolder() + QLatin1Char('/') + base + QStringLiteral(".INI");
}

int screenPixelsPerInch()
{
    QScreen *screen = primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

QString screenSizeSuffix()
{
    QScreen *screen = primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(0, 0);
    // Gives, for example, (1920x1080); appended to position keys so each screen size keeps its own
    // entry, and (0x0) with no screen.
    return QStringLiteral("(%1x%2)").arg(size.width()).arg(size.height());
}

void centreOnScreen(QWidget *form)
{
    QScreen *screen = form->screen();
    if (!screen)
        screen = primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Keeps the form's size and puts its centre on the centre of the work area of the form's
    // screen, or of the primary one.
    QRect rect(QPoint(0, 0), form->size());
    rect.moveCenter(area.center());
    form->setGeometry(rect);
}

void watchShowAndClose(QWidget *form, std::function<void()> onFirstShow, std::function<void()> onClose)
{
    new ShowCloseWatcher(form, std::move(onFirstShow), std::move(onClose));
}

FormPlacement::FormPlacement(QWidget *form) : FormPlacement(form, QString()) {}

// An empty storePath makes openStore use settingsFilePath(); FormStorage passes the path of
// Vavo.conf instead.
FormPlacement::FormPlacement(QWidget *form, QString storePath)
    : QObject(form), m_form(form), m_section(classNameOf(form)), m_storePath(std::move(storePath))
{
}

void FormPlacement::setMinTrackSize(QSize size) { m_form->setMinimumSize(size); }

void FormPlacement::setPreventResize(bool prevent)
{
    // While set, RestoreFormPlacement keeps this size and applies no stored show state, so it
    // matters only when called before restoring.
    m_preventResize = prevent;
    if (prevent)
        m_form->setFixedSize(m_form->size());
}

std::unique_ptr<QSettings> FormPlacement::openStore() const
{
    const QString path = m_storePath.isEmpty() ? settingsFilePath() : m_storePath;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void FormPlacement::SaveFormPlacement()
{
    QDir().mkpath(layoutStoreFolder());
    auto store = openStore();
    store->beginGroup(m_section);

    const Qt::WindowStates state = m_form->windowState();
    const bool minimized = state.testFlag(Qt::WindowMinimized);
    const bool maximized = state.testFlag(Qt::WindowMaximized);
    // A window both minimised and maximised stores ShowCmd 2 with Flags 2, so restoring brings it
    // back minimised and maximised again.
    const int showCmd = minimized ? kShowMinimized : maximized ? kShowMaximized : kShowNormal;
    const int flags = minimized && maximized ? kRestoreToMaximized : 0;

    QRect normal = m_form->normalGeometry();
    if (!normal.isValid())
        normal = m_form->geometry();
    // There is no icon position to record; the maximised position is the work area's corner.
    QPoint maxPos(-1, -1);
    if (QScreen *screen = m_form->screen())
        maxPos = screen->availableGeometry().topLeft();
    const QString minMax = fourNumbers(-1, -1, maxPos.x(), maxPos.y());
    // Right and bottom are stored exclusive: left 10 and width 800 give 810, which parsePosition
    // subtracts back.
    const QString normPos = fourNumbers(normal.left(), normal.top(), normal.left() + normal.width(),
                                        normal.top() + normal.height());
    const QString suffix = screenSizeSuffix();

    store->setValue(kFormVersion, QStringLiteral("0"));
    store->setValue(kFlags, QString::number(flags));
    store->setValue(kShowCmd, QString::number(showCmd));
    store->setValue(kPixelsPerInch, QString::number(screenPixelsPerInch()));
    store->setValue(kMinMaxPos, minMax);
    // Writing the plain key too means a later start on another screen size still finds a position.
    store->setValue(kMinMaxPos + suffix, minMax);
    store->setValue(kNormPos, normPos);
    store->setValue(kNormPos + suffix, normPos);
    store->setValue(kVisible, QStringLiteral("0"));
    saveExtra(*store);
    store->endGroup();
    // The layout is a convenience: a store that cannot be written never stops a close.
    store->sync();
}

void FormPlacement::RestoreFormPlacement()
{
    auto store = openStore();
    store->beginGroup(m_section);

    // A DPI entry that is missing or unreadable takes the current value, as any unreadable
    // number of these stores takes its default.
    const int storedPpi = readInt(*store, kPixelsPerInch).value_or(screenPixelsPerInch());
    std::optional<QString> posText = readText(*store, kNormPos + screenSizeSuffix());
    // A missing or empty size-tagged entry falls back to the plain NormPos.
    if (!posText || posText->isEmpty())
        posText = readText(*store, kNormPos);
    const std::optional<QRect> pos = posText ? parsePosition(*posText) : std::nullopt;
    // The position is applied only when the stored DPI equals the screen's current one and the
    // parsed width is positive; otherwise the form keeps its geometry.
    if (pos && storedPpi == screenPixelsPerInch() && pos->width() > 0) {
        QRect rect = *pos;
        if (m_preventResize)
            rect.setSize(m_form->size());
        // The position is the normal one: a window that an earlier store maximised or
        // minimised keeps that state around its new normal place.
        const Qt::WindowStates state = m_form->windowState();
        // Minimised and maximised are lifted first so setGeometry changes the normal geometry,
        // then put back.
        const Qt::WindowStates sized = state & (Qt::WindowMinimized | Qt::WindowMaximized);
        if (sized)
            m_form->setWindowState(state & ~sized);
        m_form->setGeometry(keepOnScreen(rect));
        if (sized)
            m_form->setWindowState(state);
    }

    if (!m_preventResize) {
        if (const auto text = readText(*store, kShowCmd)) {
            bool ok = false;
            const int showCmd = text->trimmed().toInt(&ok);
            const int flags = readInt(*store, kFlags).value_or(0);
            // Starts from the current state with minimised and maximised cleared, so a ShowCmd
            // that is not a number, or is normal, leaves the form normal.
            Qt::WindowStates state = m_form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
            if (ok && (showCmd == kShowMinimized || showCmd == kMinimize || showCmd == kShowMinNoActive)) {
                state |= Qt::WindowMinimized;
                if (flags & kRestoreToMaximized)
                    state |= Qt::WindowMaximized;
            } else if (ok && showCmd == kShowMaximized) {
                state |= Qt::WindowMaximized;
            }
            m_form->setWindowState(state);
        }
    }

    // Runs even when the position was skipped, so stored properties are restored regardless of DPI
    // or screen size.
    restoreExtra(*store);
    store->endGroup();
}

FormStorage::FormStorage(QWidget *form) : FormPlacement(form, registryStorePath()) {}

void FormStorage::addStoredProp(const QString &name, Getter get, Setter set)
{
    if (!get || !set) {
        // Without an accessor, the name's part before the first dot names a child widget:
        // list.Width uses the child named list, read as its width and set through setWidgetWidth.
        const QString control = name.section(QLatin1Char('.'), 0, 0);
        QWidget *owner = form();
        if (!get)
            get = [owner, control] {
                QWidget *w = owner->findChild<QWidget *>(control);
                // A missing child reads as width 0, and the default setter then does nothing.
                return w ? w->width() : 0;
            };
        if (!set)
            set = [owner, control](int width) {
                if (QWidget *w = owner->findChild<QWidget *>(control))
                    setWidgetWidth(w, width);
            };
    }
    m_props.push_back({name, std::move(get), std::move(set)});
}

QStringList FormStorage::storedProps() const
{
    QStringList names;
    for (const Prop &p : m_props)
        names << p.name;
    return names;
}

void FormStorage::saveExtra(QSettings &store)
{
    // Each key is the name with dots turned to underscores, so list.Width is stored as list_Width.
    for (const Prop &p : m_props)
        store.setValue(QString(p.name).replace(QLatin1Char('.'), QLatin1Char('_')), QString::number(p.get()));
}

void FormStorage::restoreExtra(QSettings &store)
{
    for (const Prop &p : m_props) {
        const auto text = readText(store, QString(p.name).replace(QLatin1Char('.'), QLatin1Char('_')));
        if (!text)
            continue;
        bool ok = false;
        const int value = text->trimmed().toInt(&ok);
        // A missing key leaves the property untouched, while one that is no number sets it to 0.
        p.set(ok ? value : 0);
    }
}

void setWidgetWidth(QWidget *widget, int width)
{
    width = qMax(0, width);
    if (auto *splitter = qobject_cast<QSplitter *>(widget->parentWidget())) {
        QList<int> sizes = splitter->sizes();
        const int index = splitter->indexOf(widget);
        if (index >= 0 && sizes.size() > 1) {
            // The width is taken from, or given to, the next pane, or the previous one for the
            // last pane, so the splitter's total is kept: sizes 200,600 with the first set to 300
            // become 300,500.
            const int neighbour = index + 1 < sizes.size() ? index + 1 : index - 1;
            sizes[neighbour] = qMax(0, sizes[neighbour] + sizes[index] - width);
            sizes[index] = width;
            splitter->setSizes(sizes);
            return;
        }
    }
    // A widget of fixed width is fixed again at the new width; any other is resized, keeping its
    // height.
    if (widget->minimumWidth() == widget->maximumWidth())
        widget->setFixedWidth(width);
    else
        widget->resize(width, widget->height());
}

} // namespace vavo

#include "FormStorage.moc"
