#pragma once

#include "osc/oscmessage.h"

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>
#include <QVector>

#include <cstring>
#include <string_view>
#include <vector>

// Which keys of a listener or handler table a message's address matches. A
// key is a prefix (the address starts with it) or exact (the address is
// it), both compared as the text the address decodes to, on its UTF-8
// bytes: since UTF-8 keeps code points whole, a byte prefix is a text
// prefix. A key without an exact UTF-8 form (a lone surrogate) is compared
// as text.
//
// A small table tests each key, its last bytes first (keys of one family
// differ near their end), which for a dozen keys costs less than walking
// the tree. A larger one is a tree of the keys' shared leading bytes that
// one walk along the address reads, so that a message tests only the keys
// on its way, however many there are. Built once and never changed: a table that changes builds a
// new one.
class OSCAddressIndex
{
public:
    struct Key
    {
        QString text;
        bool exact = false;
    };

    // Matches are the keys' positions in the list given at construction,
    // ascending. A table rarely has more keys on one address's way.
    using Matches = QVarLengthArray<int, 16>;

    // Up to this many keys are tested one by one.
    static constexpr int MostKeysTested = 12;

    enum class Form { Chosen, Tree };

    OSCAddressIndex();
    // Form::Tree builds the tree whatever the size (for tests that compare
    // the two forms).
    explicit OSCAddressIndex(const QVector<Key> &keys, Form form = Form::Chosen);

    // Calls found(position) for each key that matches, ascending. The
    // one-by-one test is inline: a call per key would cost more than it.
    template<typename Found>
    void forEachMatch(const OSCMessage &message, Found &&found) const
    {
        if (m_tree) {
            Matches matches;
            walk(message, matches);
            for (const int key : matches)
                found(key);
            return;
        }
        const Tested *const keys = m_tested.data();
        const int count = int(m_tested.size());
        if (m_allByBytes) {
            const std::string_view address = message.addressUtf8();
            for (int k = 0; k < count; ++k) {
                if (matches(keys[k], address))
                    found(k);
            }
            return;
        }
        for (int k = 0; k < count; ++k) {
            if (keys[k].byBytes ? matches(keys[k], message.addressUtf8())
                                 : matchesAsText(m_testedForms[size_t(k)].text, keys[k].exact, message))
                found(k);
        }
    }

    // Whether the text's UTF-8 form decodes back to it (no lone surrogate).
    static bool hasUtf8Form(const QString &text);

private:
    // A key as the one-by-one test reads it: what every message reads
    // first, packed; the key's own forms apart (m_testedForms).
    struct Tested
    {
        // The last eight bytes, when there are that many.
        quint64 tail = 0;
        // The UTF-8 form's bytes, held by m_testedForms.
        const char *bytes = nullptr;
        quint32 length = 0;
        // How many bytes an address may have beyond the key: none for an
        // exact key, any number for a prefix.
        quint32 slack = 0;
        bool exact = false;
        bool byBytes = true;
    };
    struct TestedForm
    {
        QByteArray utf8;
        QString text;
    };
    struct Node
    {
        // The bytes from the parent to this node, in m_labels; the first
        // is kept here so that choosing a child reads no label.
        quint32 labelBegin = 0;
        quint32 labelLength = 0;
        uchar firstByte = 0;
        // Children lie together in m_nodes.
        quint32 firstChild = 0;
        quint32 childCount = 0;
        // Keys whose bytes end at this node, in m_ends.
        quint32 firstEnd = 0;
        quint32 endCount = 0;
    };
    struct End
    {
        int key;
        bool exact;
    };
    struct ByteKey
    {
        QByteArray utf8;
        End end;
    };
    struct TextKey
    {
        QString text;
        End end;
    };

    template<typename Word>
    static Word wordAt(const char *bytes)
    {
        Word word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }

    // Keys are mostly a few bytes: a call to memcmp costs more than
    // comparing them here, a word at a time, the last word overlapping.
    static bool sameBytes(const char *a, const char *b, size_t length)
    {
        if (length >= 8) {
            for (size_t at = 0; at + 8 < length; at += 8) {
                if (wordAt<quint64>(a + at) != wordAt<quint64>(b + at))
                    return false;
            }
            return wordAt<quint64>(a + length - 8) == wordAt<quint64>(b + length - 8);
        }
        if (length >= 4) {
            return wordAt<quint32>(a) == wordAt<quint32>(b)
                   && wordAt<quint32>(a + length - 4) == wordAt<quint32>(b + length - 4);
        }
        for (size_t at = 0; at < length; ++at) {
            if (a[at] != b[at])
                return false;
        }
        return true;
    }

    static bool matches(const Tested &key, std::string_view address)
    {
        const size_t length = key.length;
        if (address.size() < length || address.size() - length > key.slack)
            return false;
        if (length < 8)
            return sameBytes(address.data(), key.bytes, length);
        return wordAt<quint64>(address.data() + length - 8) == key.tail
               && sameBytes(address.data(), key.bytes, length - 8);
    }
    static bool matchesAsText(const QString &key, bool exact, const OSCMessage &message);
    void buildTree(const QVector<Key> &keys);
    // Fills node from keys [begin, end), sorted by bytes, which share
    // their first depth bytes.
    void build(quint32 node, const std::vector<ByteKey> &keys, size_t begin, size_t end, size_t depth);
    void walk(const OSCMessage &message, Matches &into) const;

    bool m_tree = false;
    bool m_allByBytes = true;
    std::vector<Tested> m_tested;
    std::vector<TestedForm> m_testedForms;
    std::vector<Node> m_nodes;
    std::vector<End> m_ends;
    QByteArray m_labels;
    std::vector<TextKey> m_textKeys;
};
