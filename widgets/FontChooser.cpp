#include "FontChooser.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace vavo {

namespace {

FontChooser *g_installed = nullptr;

// The sixteen colours of the classic font chooser.
struct NamedColor {
    const char *name;
    QRgb rgb;
};
constexpr NamedColor kColors[] = {
    {"Nero", qRgb(0, 0, 0)},         {"Marrone", qRgb(128, 0, 0)},       {"Verde", qRgb(0, 128, 0)},
    {"Oliva", qRgb(128, 128, 0)},    {"Blu marino", qRgb(0, 0, 128)},    {"Porpora", qRgb(128, 0, 128)},
    {"Foglia di tè", qRgb(0, 128, 128)}, {"Grigio", qRgb(128, 128, 128)}, {"Argento", qRgb(192, 192, 192)},
    {"Rosso", qRgb(255, 0, 0)},      {"Lime", qRgb(0, 255, 0)},          {"Giallo", qRgb(255, 255, 0)},
    {"Blu", qRgb(0, 0, 255)},        {"Fucsia", qRgb(255, 0, 255)},      {"Acqua", qRgb(0, 255, 255)},
    {"Bianco", qRgb(255, 255, 255)},
};

QIcon swatch(const QColor &color)
{
    QPixmap pm(16, 12);
    pm.fill(color);
    return QIcon(pm);
}

void addColor(QComboBox *box, const QString &name, const QColor &color)
{
    box->addItem(swatch(color), name, color);
}

// The entry of the font dialog's style list that draws a font: the dialog lists the faces'
// own style names ("Regular", "Bold Italic") and looks the seed up by name. Without a
// style name of its own a font is named in the user's language ("Normale", "Grassetto
// corsivo"), which matches no entry, and the dialog then opened on its first one, often
// "Bold Italic". The face the system draws the font in names its style; failing that,
// the listed style nearest in weight and slant.
QString listedStyle(const QFont &font, const QString &family)
{
    const QStringList styles = QFontDatabase::styles(family);
    const QString drawn = QFontInfo(font).styleName();
    if (styles.contains(drawn) && QFontDatabase::bold(family, drawn) == font.bold()
        && QFontDatabase::italic(family, drawn) == font.italic())
        return drawn;
    QString best;
    int bestScore = std::numeric_limits<int>::max();
    for (const QString &style : styles) {
        int score = std::abs(QFontDatabase::weight(family, style) - font.weight());
        if (QFontDatabase::italic(family, style) != font.italic())
            score += 10000;
        if (score < bestScore) {
            bestScore = score;
            best = style;
        }
    }
    return best;
}

// Names the font dialog's fields and lists for screen readers. The dialog's three columns
// (face, style, size) each have a read-only field over a list, and one label whose buddy
// is either of them: the other one read without a name. Both take the label's caption,
// and an object name by which tests find them.
void nameFontDialogParts(QFontDialog *fonts)
{
    const auto edits = fonts->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly);
    const auto lists = fonts->findChildren<QListView *>(Qt::FindDirectChildrenOnly);
    const auto labels = fonts->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    const auto captionOf = [&labels](const QWidget *w) {
        for (const QLabel *label : labels) {
            if (label->buddy() == w) {
                QString caption = label->text();
                caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
                return caption.remove(QLatin1Char(':')).trimmed();
            }
        }
        return QString();
    };
    const char *const parts[] = {"family", "style", "size"};
    for (qsizetype i = 0; i < std::min<qsizetype>({edits.size(), lists.size(), std::size(parts)}); ++i) {
        edits[i]->setObjectName(QLatin1String(parts[i]) + QStringLiteral("Edit"));
        lists[i]->setObjectName(QLatin1String(parts[i]) + QStringLiteral("List"));
        QString caption = captionOf(lists[i]);
        if (caption.isEmpty())
            caption = captionOf(edits[i]);
        if (caption.isEmpty())
            continue;
        edits[i]->setAccessibleName(caption);
        lists[i]->setAccessibleName(caption);
    }
}

} // namespace

FontChooser &FontChooser::current()
{
    static DialogFontChooser real;
    return g_installed ? *g_installed : real;
}

void FontChooser::install(FontChooser *chooser) { g_installed = chooser; }

std::optional<FontChoice> DialogFontChooser::choose(const FontChoice &initial, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Carattere"));

    auto *fonts = new QFontDialog(&dialog);
    fonts->setWindowFlags(Qt::Widget);
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    nameFontDialogParts(fonts);
    QFont seed(initial.family);
    if (initial.pointSize > 0)
        seed.setPointSize(initial.pointSize);
    seed.setBold(initial.bold);
    seed.setItalic(initial.italic);
    seed.setUnderline(initial.underline);
    seed.setStrikeOut(initial.strikeOut);
    // The dialog lists installed faces only. A name the system knows only through a
    // substitute (Arial, drawn in Liberation Sans where no Arial is installed) would
    // leave it on the first face of its list: it opens on the face that draws the text.
    const QString shownFamily = QFontInfo(seed).family();
    seed.setFamilies({shownFamily});
    const QString shownStyle = listedStyle(seed, shownFamily);
    if (!shownStyle.isEmpty())
        seed.setStyleName(shownStyle);
    fonts->setCurrentFont(seed);

    auto *colors = new QComboBox(&dialog);
    colors->setObjectName(QStringLiteral("colorList"));
    for (const NamedColor &c : kColors)
        addColor(colors, QString::fromUtf8(c.name), QColor(c.rgb));
    int index = colors->findData(initial.color);
    if (index < 0 && initial.color.isValid()) {
        addColor(colors, QStringLiteral("Personalizzato"), initial.color);
        index = colors->count() - 1;
    }
    colors->addItem(QStringLiteral("Altro colore..."));
    const int otherIndex = colors->count() - 1;
    colors->setCurrentIndex(index < 0 ? 0 : index);
    int lastColor = colors->currentIndex();
    QObject::connect(colors, &QComboBox::activated, &dialog, [&, colors, otherIndex](int i) {
        if (i != otherIndex) {
            lastColor = i;
            return;
        }
        const QColor picked = QColorDialog::getColor(colors->itemData(lastColor).value<QColor>(), &dialog);
        if (!picked.isValid()) {
            colors->setCurrentIndex(lastColor);
            return;
        }
        int found = colors->findData(picked);
        if (found < 0) {
            colors->insertItem(otherIndex, swatch(picked), QStringLiteral("Personalizzato"), picked);
            found = otherIndex;
        }
        colors->setCurrentIndex(found);
        lastColor = found;
    });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto *colorRow = new QHBoxLayout;
    auto *colorLabel = new QLabel(QStringLiteral("Colore:"), &dialog);
    colorLabel->setBuddy(colors); // read as the list's label (the combo box's name is its text)
    colorRow->addWidget(colorLabel);
    colorRow->addWidget(colors, 1);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(fonts);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;

    const QFont f = fonts->currentFont();
    FontChoice result;
    // The face kept as it was opened keeps the body's own name for it.
    result.family = f.family() == shownFamily ? initial.family : f.family();
    result.pointSize = f.pointSize() > 0 ? f.pointSize() : initial.pointSize;
    // A style left as it was opened keeps the selection's own bold and italic: a face
    // without, say, a bold style of its own must not lose the bold of the text.
    const bool styleKept = !shownStyle.isEmpty() && f.styleName() == shownStyle;
    result.bold = styleKept ? initial.bold : f.bold();
    result.italic = styleKept ? initial.italic : f.italic();
    result.underline = f.underline();
    result.strikeOut = f.strikeOut();
    result.color = colors->itemData(lastColor).value<QColor>();
    return result;
}

ScriptedFontChooser::ScriptedFontChooser()
{
    m_previous = g_installed;
    install(this);
}

ScriptedFontChooser::~ScriptedFontChooser() { install(m_previous); }

std::optional<FontChoice> ScriptedFontChooser::choose(const FontChoice &initial, QWidget *)
{
    m_seeds.push_back(initial);
    if (m_answers.empty())
        return std::nullopt;
    const Answer answer = m_answers.front();
    m_answers.pop_front();
    if (answer.cancel)
        return std::nullopt;
    return answer.choice;
}

} // namespace vavo
