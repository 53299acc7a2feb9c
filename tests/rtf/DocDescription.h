/*
 * Builds the one-line-per-block text that tests compare documents by. describe walks the blocks
 * from begin() through next() and joins one describeBlock line for each. describeBlock lists the
 * paragraph's non-default properties in "<...>", then appends each fragment's text after the
 * "[...]" that describeChar makes from its character format. Both helpers measure against fixed
 * defaults of Arial and 12 pt, and fall back to the document's default font where a format leaves
 * the family or size unset. Alongside Qt's own properties they read the codec's own properties
 * from RtfFormat.h: underline kind, charset, list start and list first indent.
 */
#pragma once
// A compact text picture of a QTextDocument's content and formats, for comparing
// documents in tests: one line per block, "<block properties>" then each fragment
// as "[character properties]text". Only properties that differ from the defaults
// (Arial 12 pt, left aligned, no margins) are shown.

#include "RtfFormat.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

namespace vavo::rtf::test {

// Six significant digits with 'g' drops trailing zeros and hides float noise, so 10.5 prints as
// "10.5" and 48.0 prints as "48".
inline QString num(double v) { return QString::number(v, 'g', 6); }

// name() gives "#rrggbb" in lower case with no alpha, so the brush's style and transparency never
// show.
inline QString colorName(const QBrush &b) { return b.color().name(); }

// Tags come in a fixed order (family, size, b, i, underline, s, fg, bg, sup/sub, cs, href, img),
// so two formats that match give the same text.
inline QString describeChar(const QTextDocument &doc, const QTextCharFormat &f)
{
    QStringList a;
    // When the format names no family, value(0) is empty and the document's default family stands
    // in; the family only shows when it is not Arial.
    QString family = f.fontFamilies().toStringList().value(0);
    if (family.isEmpty())
        family = doc.defaultFont().family();
    if (family != QLatin1String("Arial"))
        a << family;
    // Without its own point size the run takes the document's default size. For example, \fs21
    // sets 10.5 pt and prints "10.5pt".
    const double pt = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : doc.defaultFont().pointSizeF();
    if (pt != 12)
        a << num(pt) + QLatin1String("pt");
    // Any weight from DemiBold up counts as bold, not only QFont::Bold.
    if (f.fontWeight() >= QFont::DemiBold)
        a << QStringLiteral("b");
    if (f.fontItalic())
        a << QStringLiteral("i");
    // Qt styles with their own enum are named directly. Single underline and any other style fall
    // to the default branch, where the codec's kind property can tell double, word and thick
    // underlines apart.
    switch (f.underlineStyle()) {
    case QTextCharFormat::NoUnderline: break;
    case QTextCharFormat::DotLine: a << QStringLiteral("u:dot"); break;
    case QTextCharFormat::DashUnderline: a << QStringLiteral("u:dash"); break;
    case QTextCharFormat::DashDotLine: a << QStringLiteral("u:dashdot"); break;
    case QTextCharFormat::DashDotDotLine: a << QStringLiteral("u:dashdotdot"); break;
    case QTextCharFormat::WaveUnderline: a << QStringLiteral("u:wave"); break;
    default:
        // intProperty returns 0 when the property is unset, so a plain single underline prints as
        // "u".
        switch (f.intProperty(kUnderlineKindProperty)) {
        case UnderlineDouble: a << QStringLiteral("u:double"); break;
        case UnderlineWords: a << QStringLiteral("u:words"); break;
        case UnderlineThick: a << QStringLiteral("u:thick"); break;
        default: a << QStringLiteral("u"); break;
        }
    }
    if (f.fontStrikeOut())
        a << QStringLiteral("s");
    // The test is hasProperty, not a comparison with black, so an explicitly set black still
    // prints (for example, "fg=#000000" from a colour table with no automatic entry).
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        a << QLatin1String("fg=") + colorName(f.foreground());
    if (f.hasProperty(QTextFormat::BackgroundBrush))
        a << QLatin1String("bg=") + colorName(f.background());
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        a << QStringLiteral("sup");
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        a << QStringLiteral("sub");
    // Charset 0, the value of an unset property, prints nothing.
    if (f.intProperty(kCharsetProperty))
        a << QLatin1String("cs=") + QString::number(f.intProperty(kCharsetProperty));
    if (f.isAnchor())
        a << QLatin1String("href=") + f.anchorHref();
    // An image's format also passes the checks above, so other tags can appear before "img=". The
    // size is the format's width and height, not the image's pixel size.
    if (f.isImageFormat()) {
        const QTextImageFormat img = f.toImageFormat();
        a << QLatin1String("img=") + num(img.width()) + QLatin1Char('x') + num(img.height());
    }
    // A run with only default properties prints "[]", so each fragment keeps a visible boundary.
    return QLatin1Char('[') + a.join(QLatin1Char(' ')) + QLatin1Char(']');
}

// Paragraph tags are "<...>" and show only when they differ from zero or the default; after them
// comes each fragment of the block.
inline QString describeBlock(const QTextDocument &doc, const QTextBlock &block)
{
    const QTextBlockFormat f = block.blockFormat();
    QStringList a;
    // Only the horizontal bits count. The first matching branch wins, and left or leading
    // alignment prints nothing.
    const Qt::Alignment al = f.alignment() & Qt::AlignHorizontal_Mask;
    if (al & Qt::AlignHCenter)
        a << QStringLiteral("center");
    else if (al & Qt::AlignJustify)
        a << QStringLiteral("justify");
    else if (al & Qt::AlignRight)
        a << QStringLiteral("right");
    // The left indent in pixels adds the margin, the block's indent levels times indentWidth and,
    // below, the list's indent levels. For example, a list at indent 1 with Qt's indent width of
    // 40 and no margin prints li=40.
    double left = f.leftMargin() + f.indent() * doc.indentWidth();
    if (const QTextList *list = block.textList()) {
        left += list->format().indent() * doc.indentWidth();
        switch (list->format().style()) {
        case QTextListFormat::ListDecimal: a << QStringLiteral("list=decimal"); break;
        case QTextListFormat::ListLowerAlpha: a << QStringLiteral("list=alpha"); break;
        case QTextListFormat::ListUpperAlpha: a << QStringLiteral("list=ALPHA"); break;
        case QTextListFormat::ListLowerRoman: a << QStringLiteral("list=roman"); break;
        case QTextListFormat::ListUpperRoman: a << QStringLiteral("list=ROMAN"); break;
        default: a << QStringLiteral("list=bullet"); break;
        }
        // The number the writer gives it: a long list is read as several lists, each
        // starting where the one before ended.
        const QTextListFormat lf = list->format();
        const QVariant start = lf.property(kListStartProperty);
        // itemNumber counts from 0, so the start is added, or 1 when the property is unset. For
        // example, \pnstart3 on the first item gives 0 + 3 = "item=3".
        a << QLatin1String("item=") + QString::number(list->itemNumber(block) + (start.isValid() ? start.toInt() : 1));
        // ListDisc lists never print a marker; numbered styles print one only when it differs from
        // a bare number followed by ".".
        if (lf.style() != QTextListFormat::ListDisc) {
            // A suffix that was never set counts as ".". A prefix of "(" and a suffix of ")" print
            // "marker=(#)".
            const QString suffix = lf.hasProperty(QTextFormat::ListNumberSuffix) ? lf.numberSuffix() : QStringLiteral(".");
            if (!lf.numberPrefix().isEmpty() || suffix != QLatin1String("."))
                a << QLatin1String("marker=") + lf.numberPrefix() + QLatin1Char('#') + suffix;
        }
    }
    // The tests below compare doubles with zero, so any property that is exactly 0 is left out.
    if (left)
        a << QLatin1String("li=") + num(left);
    if (f.rightMargin())
        a << QLatin1String("ri=") + num(f.rightMargin());
    if (f.textIndent())
        a << QLatin1String("fi=") + num(f.textIndent());
    // lfi prints whenever the property exists, even when it is 0; fi prints only when it is
    // non-zero.
    if (f.hasProperty(kListFirstIndentProperty))
        a << QLatin1String("lfi=") + num(f.doubleProperty(kListFirstIndentProperty));
    if (f.topMargin())
        a << QLatin1String("sb=") + num(f.topMargin());
    if (f.bottomMargin())
        a << QLatin1String("sa=") + num(f.bottomMargin());
    // Single height, the default, and any other type print nothing; "lh>=" marks a minimum height.
    switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight: a << QLatin1String("lh=") + num(f.lineHeight()) + QLatin1Char('%'); break;
    case QTextBlockFormat::MinimumHeight: a << QLatin1String("lh>=") + num(f.lineHeight()); break;
    case QTextBlockFormat::FixedHeight: a << QLatin1String("lh=") + num(f.lineHeight()); break;
    default: break;
    }
    const QList<QTextOption::Tab> tabs = f.tabPositions();
    for (const QTextOption::Tab &t : tabs) {
        // Left tabs print as a bare position; right, centre and delimiter tabs print with r, c or
        // d in front, as in "tab=r192".
        const char *kind = t.type == QTextOption::RightTab ? "r" : t.type == QTextOption::CenterTab ? "c"
                         : t.type == QTextOption::DelimiterTab ? "d" : "";
        a << QLatin1String("tab=") + QLatin1String(kind) + num(t.position);
    }
    QString out;
    if (!a.isEmpty())
        out += QLatin1Char('<') + a.join(QLatin1Char(' ')) + QLatin1Char('>');
    // Each fragment gets its own "[...]" prefix, even when the next fragment has the same format.
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        QString text = frag.text();
        // Tabs, line separators and the object replacement character that stands for an image
        // become "\t", "\n" and "\o". That keeps each block on one line and makes images visible.
        text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
        text.replace(QChar::LineSeparator, QLatin1String("\\n"));
        text.replace(QChar::ObjectReplacementCharacter, QLatin1String("\\o"));
        out += describeChar(doc, frag.charFormat()) + text;
    }
    return out;
}

/// The whole document, blocks separated by newlines.
inline QString describe(const QTextDocument &doc)
{
    // A document always has at least one block, so an empty document describes as "" and an empty
    // last paragraph leaves a trailing newline.
    QStringList lines;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        lines << describeBlock(doc, b);
    return lines.join(QLatin1Char('\n'));
}

} // namespace vavo::rtf::test
