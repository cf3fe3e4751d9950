/*
 * Builds the two forms of the address table and walks the tree form. The constructor either packs
 * each key for the one-by-one test (its tail word, a pointer to its bytes and its slack) or hands
 * the keys to buildTree. buildTree splits them into UTF-8 byte keys and text keys, sorts the byte
 * keys, and has build lay out a prefix tree across m_nodes, m_labels and m_ends. walk follows the
 * address's bytes once from the root, collecting ends, then tests the text keys and sorts the
 * positions.
 */
#include "oscaddressindex.h"

#include "osc/oscmessage.h"

#include <algorithm>
#include <limits>

OSCAddressIndex::OSCAddressIndex() = default;

OSCAddressIndex::OSCAddressIndex(const QVector<Key> &keys, Form form)
{
    // A forced tree, or more keys than the one-by-one test is worth, goes to the tree instead.
    if (form == Form::Tree || keys.size() > MostKeysTested) {
        buildTree(keys);
        return;
    }
    m_tested.reserve(size_t(keys.size()));
    m_testedForms.reserve(size_t(keys.size()));
    for (const Key &key : keys) {
        Tested tested;
        TestedForm form;
        tested.exact = key.exact;
        // A prefix accepts any number of extra address bytes. For the prefix "/a" and the address
        // "/abc", 4 - 2 = 2 is within the slack, but the exact key "/a" has a slack of 0 and
        // fails.
        tested.slack = key.exact ? 0 : std::numeric_limits<quint32>::max();
        tested.byBytes = hasUtf8Form(key.text);
        if (tested.byBytes) {
            form.utf8 = key.text.toUtf8();
            // Moving the array below keeps its data where it is.
            tested.bytes = form.utf8.constData();
            tested.length = quint32(form.utf8.size());
            // matches reads the tail only for keys of eight bytes or more, so shorter keys leave
            // it zero.
            if (tested.length >= 8)
                tested.tail = wordAt<quint64>(tested.bytes + tested.length - 8);
        } else {
            form.text = key.text;
            // One text key sends forEachMatch down its per-key branch for every message.
            m_allByBytes = false;
        }
        m_tested.push_back(tested);
        // m_tested and m_testedForms stay parallel: index k is the key's position in the list.
        m_testedForms.push_back(std::move(form));
    }
}

void OSCAddressIndex::buildTree(const QVector<Key> &keys)
{
    m_tree = true;
    // Node 0 is the root, with an empty label.
    m_nodes.resize(1);
    std::vector<ByteKey> byteKeys;
    byteKeys.reserve(size_t(keys.size()));
    for (int i = 0; i < keys.size(); ++i) {
        const Key &key = keys.at(i);
        if (hasUtf8Form(key.text))
            byteKeys.push_back({key.text.toUtf8(), {i, key.exact}});
        else
            m_textKeys.push_back({key.text, {i, key.exact}});
    }
    // Sorting puts keys that share leading bytes together and each key before its extensions, such
    // as "/a" before "/a/b". Ties are broken by position, so duplicate ends are stored in
    // ascending order.
    std::sort(byteKeys.begin(), byteKeys.end(), [](const ByteKey &a, const ByteKey &b) {
        return a.utf8 < b.utf8 || (a.utf8 == b.utf8 && a.end.key < b.end.key);
    });
    build(0, byteKeys, 0, byteKeys.size(), 0);
}

bool OSCAddressIndex::matchesAsText(const QString &key, bool exact, const OSCMessage &message)
{
    return exact ? message.address() == key : message.addressStartsWith(key);
}

bool OSCAddressIndex::hasUtf8Form(const QString &text)
{
    return QString::fromUtf8(text.toUtf8()) == text;
}

void OSCAddressIndex::build(quint32 node, const std::vector<ByteKey> &keys, size_t begin, size_t end, size_t depth)
{
    // Sorted, so the keys that end here come first.
    m_nodes[node].firstEnd = quint32(m_ends.size());
    // Every key in the range shares the first depth bytes, so the keys exactly depth long equal
    // that shared run and sort first.
    for (; begin < end && size_t(keys[begin].utf8.size()) == depth; ++begin)
        m_ends.push_back(keys[begin].end);
    m_nodes[node].endCount = quint32(m_ends.size()) - m_nodes[node].firstEnd;

    // The rest in groups by their next byte, one child each.
    std::vector<std::pair<size_t, size_t>> groups;
    for (size_t at = begin; at < end;) {
        // Every key left is longer than depth, so reading the byte at depth is in range.
        const char byte = keys[at].utf8.at(int(depth));
        size_t next = at + 1;
        while (next < end && keys[next].utf8.at(int(depth)) == byte)
            ++next;
        groups.emplace_back(at, next);
        at = next;
    }
    const quint32 firstChild = quint32(m_nodes.size());
    m_nodes[node].firstChild = firstChild;
    m_nodes[node].childCount = quint32(groups.size());
    // Siblings are allocated together before any recursion. References into m_nodes are taken only
    // after this resize and are not kept across build, which grows the vector again.
    m_nodes.resize(m_nodes.size() + groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        // What a sorted group shares is what its first and last share.
        const QByteArray &first = keys[groups[g].first].utf8;
        const QByteArray &last = keys[groups[g].second - 1].utf8;
        // The group already shares its byte at depth. For "/osc/a" and "/osc/b" at depth 0, shared
        // reaches 5, giving the label "/osc/" and child children at 'a' and 'b'.
        size_t shared = depth + 1;
        while (shared < size_t(first.size()) && shared < size_t(last.size()) && first.at(int(shared)) == last.at(int(shared)))
            ++shared;
        Node &child = m_nodes[firstChild + g];
        child.labelBegin = quint32(m_labels.size());
        child.labelLength = quint32(shared - depth);
        child.firstByte = uchar(first.at(int(depth)));
        m_labels.append(first.constData() + depth, int(shared - depth));
        build(firstChild + quint32(g), keys, groups[g].first, groups[g].second, shared);
    }
}

void OSCAddressIndex::walk(const OSCMessage &message, Matches &into) const
{
    const Node *const nodes = m_nodes.data();
    // A table without byte keys does not need the address's bytes.
    if (nodes[0].childCount != 0 || nodes[0].endCount != 0) {
        const std::string_view address = message.addressUtf8();
        const char *const bytes = address.data();
        const size_t size = address.size();
        const char *const labels = m_labels.constData();
        size_t at = 0;
        const Node *node = nodes;
        for (;;) {
            for (quint32 e = node->firstEnd, last = e + node->endCount; e < last; ++e) {
                // A prefix key matches at every node the walk reaches, but an exact key matches
                // only once the whole address is consumed.
                if (!m_ends[e].exact || at == size)
                    into.append(m_ends[e].key);
            }
            if (at == size)
                break;
            const Node *child = nodes + node->firstChild;
            const Node *const end = child + node->childCount;
            const uchar byte = uchar(bytes[at]);
            while (child != end && child->firstByte != byte)
                ++child;
            // at never exceeds size, so size - at cannot wrap. A label that does not fit or does
            // not match means no deeper key can match.
            if (child == end || child->labelLength > size - at
                || !sameBytes(bytes + at, labels + child->labelBegin, child->labelLength))
                break;
            at += child->labelLength;
            node = child;
        }
    }
    for (const TextKey &key : m_textKeys) {
        if (matchesAsText(key.text, key.end.exact, message))
            into.append(key.end.key);
    }
    // Ends are collected by depth and text keys come last, so sorting restores ascending
    // positions.
    if (into.size() > 1)
        std::sort(into.begin(), into.end());
}
