#pragma once
// The RTF groups of a text that start with a given control word, for comparing what
// the codec keeps with what it read.

#include <QStringList>
#include <QStringView>

#include <vector>

namespace vavo::rtf::test {

/// Each group whose first control word (after an optional \*) is name, from its "{"
/// to its "}" as it stands in the text, at any depth, in order of its end. \bin data
/// and escaped braces are passed over.
inline QStringList groupsNamed(QStringView rtf, QStringView name)
{
    QStringList out;
    struct Open
    {
        qsizetype at;
        bool match;
    };
    std::vector<Open> open;
    const qsizetype n = rtf.size();
    const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    for (qsizetype i = 0; i < n;) {
        const QChar c = rtf[i];
        if (c == u'\\') {
            if (i + 1 < n && isLetter(rtf[i + 1])) {
                qsizetype j = i + 1;
                while (j < n && isLetter(rtf[j]))
                    ++j;
                const QStringView word = rtf.mid(i + 1, j - i - 1);
                qsizetype k = j;
                if (k < n && rtf[k] == u'-')
                    ++k;
                qint64 param = 0;
                while (k < n && rtf[k].isDigit() && param < (1 << 30))
                    param = param * 10 + rtf[k++].digitValue();
                if (k < n && rtf[k] == u' ')
                    ++k;
                if (word == u"bin" && param > 0)
                    k += param;
                i = k;
            } else {
                i += 2;
            }
            continue;
        }
        if (c == u'{') {
            qsizetype j = i + 1;
            while (j < n && (rtf[j] == u'\r' || rtf[j] == u'\n'))
                ++j;
            if (rtf.mid(j).startsWith(u"\\*"))
                j += 2;
            while (j < n && (rtf[j] == u'\r' || rtf[j] == u'\n' || rtf[j] == u' '))
                ++j;
            bool match = false;
            if (j < n && rtf[j] == u'\\' && rtf.mid(j + 1).startsWith(name)) {
                const qsizetype end = j + 1 + name.size();
                match = end >= n || !isLetter(rtf[end]);
            }
            open.push_back({i, match});
        } else if (c == u'}' && !open.empty()) {
            if (open.back().match)
                out << rtf.mid(open.back().at, i - open.back().at + 1).toString();
            open.pop_back();
        }
        ++i;
    }
    return out;
}

} // namespace vavo::rtf::test
