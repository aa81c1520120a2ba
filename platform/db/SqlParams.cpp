/*
 * Rewrites SQL text in one left-to-right pass, putting a plain ? where each named or bare marker
 * stood and recording its name at the same position in a list. The first two words are read up
 * front, because they decide whether the text is returned untouched, scanned only up to the body
 * of a block, or scanned to the end. Literals, quoted identifiers and comments are copied whole,
 * so a colon or question mark inside them is not taken for a marker. The scan keeps no state
 * between calls.
 */
#include "SqlParams.h"

namespace {

bool isParamIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isParamIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Skips blanks and comments from i; returns the index of the next significant character.
qsizetype skipBlank(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    while (i < n) {
        if (s[i].isSpace()) {
            ++i;
        } else if (s[i] == u'-' && i + 1 < n && s[i + 1] == u'-') {
            // Stops on the newline itself, which the next pass skips as a blank; a comment that
            // ends the text simply runs to its end.
            while (i < n && s[i] != u'\n')
                ++i;
        } else if (s[i] == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else {
            break;
        }
    }
    return i;
}

// Moves i past the word, so a second call reads the following one. The result is empty, with i on
// the obstacle, when something like an opening parenthesis comes next.
QString wordAt(const QString &s, qsizetype &i)
{
    i = skipBlank(s, i);
    const qsizetype b = i;
    while (i < s.size() && isParamIdentChar(s[i]))
        ++i;
    return s.mid(b, i - b).toUpper();
}

} // namespace

ParsedSql parseSqlParams(const QString &sql)
{
    ParsedSql out;
    qsizetype p = 0;
    const QString w1 = wordAt(sql, p);
    const QString w2 = wordAt(sql, p);
    // In these statements :name can be a local variable of a body, so the text goes back unchanged
    // with no names.
    if (w1 == u"CREATE" || w1 == u"ALTER" || w1 == u"RECREATE" || w1 == u"DECLARE"
        || w1 == u"SET" || (w1 == u"DROP")) {
        out.sql = sql;
        return out;
    }
    const bool block = w1 == u"EXECUTE" && w2 == u"BLOCK";

    const qsizetype n = sql.size();
    QString &r = out.sql;
    r.reserve(n);
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // literal or quoted identifier, doubled quote inside
            qsizetype j = i + 1;
            // A doubled quote stays inside the literal: 'it''s :x' is copied as one piece. Without
            // a closing quote the rest of the text is copied.
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            r += sql.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if ((c == u'-' && i + 1 < n && sql[i + 1] == u'-') || (c == u'/' && i + 1 < n && sql[i + 1] == u'*')) {
            const qsizetype j = skipBlank(sql, i);
            r += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (block) {
            if (c == u'(') ++depth;
            else if (c == u')') --depth;
            else if (depth == 0 && isParamIdentStart(c) && (i == 0 || !isParamIdentChar(sql[i - 1]))) {
                qsizetype j = i;
                while (j < n && isParamIdentChar(sql[j]))
                    ++j;
                if (sql.mid(i, j - i).toUpper() == u"AS") {
                    r += sql.mid(i);
                    return out;
                }
                r += sql.mid(i, j - i);
                i = j;
                continue;
            }
        }
        if (c == u':' || c == u'?') {
            const qsizetype j = i + 1;
            if (j < n && sql[j] == u'"') {
                QString name;
                qsizetype k = j + 1;
                while (k < n) {
                    if (sql[k] == u'"') {
                        if (k + 1 < n && sql[k + 1] == u'"') {
                            name += u'"';
                            k += 2;
                            continue;
                        }
                        break;
                    }
                    name += sql[k++];
                }
                out.names << name;
                r += u'?';
                i = k + 1;
                continue;
            }
            if (j < n && isParamIdentStart(sql[j])) {
                qsizetype k = j;
                while (k < n && isParamIdentChar(sql[k]))
                    ++k;
                // A repeated name is added again, so A = :X OR B = :X gives A = ? OR B = ? with
                // names X, X. Case is kept as written.
                out.names << sql.mid(j, k - j);
                r += u'?';
                i = k;
                continue;
            }
            if (c == u'?') {
                out.names << QString();
                r += u'?';
                ++i;
                continue;
            }
        }
        // A colon that starts no name also lands here and is copied as is.
        r += c;
        ++i;
    }
    return out;
}
